#!/usr/bin/env python3
"""orvamy-gifenc's command line, run as a user would run it.

Usage: gifenc_cli_test.py PATH/TO/orvamy-gifenc

Each case writes a few small BMP files, runs the tool in a fresh folder and
checks the exit code, what it printed, and whether a GIF was left behind: a job
with a frame that cannot be read must name that file and write nothing. Further
tables cover what a large input may cost (memory, measured after the run), the
end signals and a full disk.
"""

import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile


def bmp(w, h, bits=24, colour=(40, 120, 200), truncate=0):
    """An uncompressed bottom-up BMP file image; `truncate` bytes cut off its end."""
    row = (w * bits // 8 + 3) & ~3
    size = 54 + row * h
    data = b"BM" + struct.pack("<IHHI", size, 0, 0, 54)
    data += struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, row * h, 2835, 2835, 0, 0)
    pixel = bytes(reversed(colour)) + (b"\0" if bits == 32 else b"")
    for _ in range(h):
        line = pixel * w if bits in (24, 32) else b"\x01" * (w * bits // 8)
        data += line + b"\0" * (row - len(line))
    return data[:len(data) - truncate] if truncate else data


def eight_bit(w, h):
    """A palette BMP (8 bits per pixel): valid, but not a depth the builder reads."""
    return bmp(w, h, bits=8)


def compressed(w, h):
    data = bytearray(bmp(w, h))
    data[30:34] = struct.pack("<I", 1)  # BI_RLE8
    return bytes(data)


# name: (files to write, arguments after the tool, exit code, what must be printed
#        (stream, text), what must NOT be printed, whether out.gif must exist)
CASES = {
    "help lists every option": (
        {}, ["--help"], 0,
        [("out", s) for s in ("-d DELAY", "-o FILE", "--lossless", "--help", "--version",
                                   "usage:")], [], False),
    "short help": ({}, ["-h"], 0, [("out", "usage:")], [], False),
    "version": ({}, ["--version"], 0, [("out", "orvamy-gifenc ")], [], False),
    "unknown option": ({}, ["--fast", "-o", "out.gif", "a.bmp"], 2,
                       [("err", "unknown option --fast"), ("err", "usage:")], [], False),
    "bad delay": ({}, ["-d", "x1", "-o", "out.gif", "a.bmp"], 2,
                  [("err", "bad delay 'x1'")], [], False),
    "no output named": ({"a.bmp": bmp(8, 6)}, ["a.bmp"], 2, [("err", "no output file")], [], False),
    "no frames": ({}, ["-o", "out.gif"], 2, [("err", "no frames given")], [], False),
    "missing frame": (
        {"a.bmp": bmp(8, 6)}, ["-o", "out.gif", "a.bmp", "gone.bmp"], 1,
        [("err", "cannot read frame gone.bmp")], [], False),
    "a folder as a frame": (
        {"a.bmp": bmp(8, 6), "dir/x.bmp": bmp(8, 6)}, ["-o", "out.gif", "a.bmp", "dir"], 1,
        [("err", "cannot read frame dir")], [], False),
    "truncated pixels": (
        {"a.bmp": bmp(8, 6), "b.bmp": bmp(8, 6, truncate=10)}, ["-o", "out.gif", "a.bmp", "b.bmp"],
        1, [("err", "b.bmp is truncated")], [], False),
    "truncated headers": (
        {"a.bmp": bmp(8, 6)[:30]}, ["-o", "out.gif", "a.bmp"], 1,
        [("err", "a.bmp is truncated")], [], False),
    "empty file": ({"a.bmp": b""}, ["-o", "out.gif", "a.bmp"], 1,
                   [("err", "a.bmp is not a BMP image")], [], False),
    "not a BMP": ({"a.bmp": b"GIF89a" + b"\0" * 80}, ["-o", "out.gif", "a.bmp"], 1,
                  [("err", "a.bmp is not a BMP image")], [], False),
    "8-bit BMP": (
        {"a.bmp": bmp(8, 6), "b.bmp": eight_bit(8, 6)}, ["-o", "out.gif", "a.bmp", "b.bmp"], 1,
        [("err", "b.bmp is a 8-bit BMP image")], [], False),
    "compressed BMP": ({"a.bmp": compressed(8, 6)}, ["-o", "out.gif", "a.bmp"], 1,
                       [("err", "a.bmp is a compressed BMP image")], [], False),
    "24- and 32-bit frames": (
        {"a.bmp": bmp(8, 6), "b.bmp": bmp(8, 6, bits=32, colour=(200, 30, 30))},
        ["-d", "10", "-o", "out.gif", "a.bmp", "b.bmp"], 0, [("out", "out.gif")],
        [("err", "")], True),
    "other sizes: one warning naming the first": (
        {"a.bmp": bmp(16, 8), "b.bmp": bmp(16, 8, colour=(9, 9, 9)),
         "small.bmp": bmp(10, 5, colour=(250, 0, 0)), "big.bmp": bmp(20, 12, colour=(0, 250, 0))},
        ["-o", "out.gif", "a.bmp", "b.bmp", "small.bmp", "big.bmp"], 0,
        [("err", "warning: small.bmp is 10x5, not 16x8 like the first frame"),
         ("out", "out.gif")], [("err", "big.bmp")], True),
    "lossless": (
        {"a.bmp": bmp(8, 6), "b.bmp": bmp(8, 6, colour=(1, 2, 3))},
        ["--lossless", "-o", "out.gif", "a.bmp", "b.bmp"], 0, [("out", "out.gif")], [("err", "")],
        True),
    # A large frame, a smaller one, then a file cut off inside its headers: the
    # job is abandoned while the encoder still codes the large frame.
    "abandoned after a large frame": (
        {"a.bmp": bmp(640, 480), "b.bmp": bmp(350, 250, colour=(1, 2, 3)),
         "c.bmp": bmp(350, 250)[:25]}, ["-o", "out.gif", "a.bmp", "b.bmp", "c.bmp"], 1,
        [("err", "c.bmp is truncated")], [], False),
    "an existing file is kept": (
        {"a.bmp": bmp(8, 6), "out.gif": b"keep me"}, ["-o", "out.gif", "a.bmp"], 0,
        [("out", "out-2.gif")], [], True),
}


# What AddressSanitizer and UBSan print when the tool is built with them.
SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def gif_size(path):
    with open(path, "rb") as f:
        head = f.read(10)
    if head[:6] not in (b"GIF87a", b"GIF89a"):
        return None
    return struct.unpack("<HH", head[6:10])


def run_case(tool, name, case):
    files, args, code, wanted, unwanted, gif_expected = case
    problems = []
    with tempfile.TemporaryDirectory(prefix="gifenc-cli-") as folder:
        for path, data in files.items():
            full = os.path.join(folder, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        before = set(os.listdir(folder))
        r = subprocess.run([tool, *args], cwd=folder, capture_output=True, text=True, timeout=60,
                           stdin=subprocess.DEVNULL)
        printed = {"out": r.stdout, "err": r.stderr}
        if r.returncode < 0:
            problems.append(f"ended by signal {-r.returncode}")
        for report in SANITIZER_REPORTS:
            if report in r.stderr:
                problems.append(f"a sanitizer report ({report!r})")
        if r.returncode != code:
            problems.append(f"exit code {r.returncode}, expected {code}")
        for stream, text in wanted:
            if text not in printed[stream]:
                problems.append(f"std{stream} lacks {text!r}")
        for stream, text in unwanted:
            if (text == "" and printed[stream]) or (text and text in printed[stream]):
                problems.append(f"std{stream} should not show {text or 'anything'!r}")
        new = set(os.listdir(folder)) - before
        if gif_expected:
            written = r.stdout.strip().splitlines()[-1] if r.stdout.strip() else ""
            if not written or not os.path.exists(os.path.join(folder, written)):
                problems.append(f"no GIF written (printed {written!r})")
            elif name.startswith("other sizes") and gif_size(os.path.join(folder, written)) != (16, 8):
                problems.append(f"GIF size {gif_size(os.path.join(folder, written))}, expected the "
                                "first frame's 16x8")
            if "out.gif" in files and open(os.path.join(folder, "out.gif"), "rb").read() != b"keep me":
                problems.append("the existing out.gif was changed")
        elif new:
            problems.append(f"left behind: {sorted(new)}")
        if problems:
            problems.append(f"stdout: {r.stdout!r}\n    stderr: {r.stderr[:3000]!r}")
    return problems


def gif_frame_count(path):
    """The number of images in a GIF, walking its blocks."""
    data = open(path, "rb").read()
    at = 13 + (3 << ((data[10] & 7) + 1) if data[10] & 0x80 else 0)
    frames = 0

    def skip_sub_blocks(at):
        while data[at]:
            at += data[at] + 1
        return at + 1

    while data[at] != 0x3B:
        if data[at] == 0x21:
            at = skip_sub_blocks(at + 2)
        elif data[at] == 0x2C:
            flags = data[at + 9]
            at += 10 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
            at = skip_sub_blocks(at + 1)
            frames += 1
        else:
            raise ValueError(f"unknown block {data[at]:#x} at {at}")
    return frames


def noise(w, h, seed):
    """A BMP of random pixels: it hardly compresses."""
    rng = random.Random(seed)
    row = (w * 3 + 3) & ~3
    data = bytearray(bmp(w, h))
    data[54:] = bytes(rng.getrandbits(8) for _ in range(row * h))
    return bytes(data)


def bmp_header(w, h, bits=24):
    """Only the 54 bytes of headers of a w x h image."""
    return bmp(1, 1, bits)[:18] + struct.pack("<ii", w, h) + bmp(1, 1, bits)[26:54]


def run_tool(tool, args, cwd, env=None):
    """Runs the tool; (exit code, stdout, stderr, peak RSS in MB)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen([tool, *args], cwd=cwd, stdout=out, stderr=err,
                             stdin=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return (p.returncode, out.read().decode(errors="replace"), err.read().decode(errors="replace"),
                usage.ru_maxrss // 1024)


def sanitizer_problems(code, stderr):
    problems = [f"ended by signal {-code}"] if code < 0 else []
    return problems + [f"a sanitizer report ({r!r})" for r in SANITIZER_REPORTS if r in stderr]


def leftovers(*folders):
    """Spool files (hidden, .orvamy-...) and GIFs found in `folders`."""
    found = []
    for folder in folders:
        for name in os.listdir(folder):
            if name.startswith(".orvamy-") or name.endswith(".gif"):
                found.append(os.path.join(os.path.basename(folder), name))
    return found


# Large inputs: a file stands for (its first bytes, its size: the rest a hole
# of zeros, which costs no disk). Each must be refused at once, before its
# pixels are read: the tool's peak memory stays far below the file's size.
# name: (files, frames, memory to plan with in MiB (None: what the machine
#        has), what stderr must show)
GB = 1 << 30
LARGE_INPUTS = {
    "a 1 GB file that is no BMP": (
        {"a.bmp": (b"GIF89a", GB)}, ["a.bmp"], None, "a.bmp is not a BMP image"),
    "1 GB short of what its headers call for": (
        {"a.bmp": (bmp_header(30000, 20000), GB)}, ["a.bmp"], None,
        "a.bmp is truncated (1073741824 bytes; its headers call for 1800000054)"),
    "a first frame too large for the memory": (
        {"a.bmp": (bmp_header(8000, 8000), 54 + 24000 * 8000)}, ["a.bmp"], 1000,
        "a.bmp is 8000x8000: encoding it needs about 5312.0 MB of memory"),
    "a later frame too large for the memory": (
        {"a.bmp": (bmp(8, 6), 0), "b.bmp": (bmp_header(8000, 8000, 32), 54 + 32000 * 8000)},
        ["a.bmp", "b.bmp"], 100, "b.bmp is 8000x8000: encoding it needs about"),
}
# Far below the 1 GB or more that reading any of those files whole would take.
LARGE_INPUT_RSS_MB = 300


def run_large_input(tool, name, case):
    files, frames, memory_mb, wanted = case
    problems = []
    with tempfile.TemporaryDirectory(prefix="gifenc-large-") as folder:
        for path, (head, size) in files.items():
            with open(os.path.join(folder, path), "wb") as f:
                f.write(head)
                if size > len(head):
                    f.truncate(size)
        env = dict(os.environ)
        env.pop("ORVAMY_GIFENC_MEMORY_MB", None)
        if memory_mb is not None:
            env["ORVAMY_GIFENC_MEMORY_MB"] = str(memory_mb)
        code, stdout, stderr, rss_mb = run_tool(tool, ["-o", "out.gif", *frames], folder, env)
        problems += sanitizer_problems(code, stderr)
        if code != 1:
            problems.append(f"exit code {code}, expected 1")
        if wanted not in stderr:
            problems.append(f"stderr lacks {wanted!r}")
        if rss_mb > LARGE_INPUT_RSS_MB:
            problems.append(f"peak RSS {rss_mb} MB: the file was read")
        if leftovers(folder):
            problems.append(f"left behind: {leftovers(folder)}")
        if problems:
            problems.append(f"stdout: {stdout!r}\n    stderr: {stderr[:3000]!r}")
    return problems


# End signals. The frames are given in order, "PIPE" being a named pipe: the
# tool waits in it for its frame, the signal is sent then, and only then the
# frame is written, so it is always pending when the tool looks.
# name: (signal, frames, exit code, what stderr must show, frames in the GIF
#        (None: no GIF))
SIGNALS = {
    "SIGTERM before any frame: nothing written": (
        signal.SIGTERM, ["PIPE", "b.bmp"], 128 + signal.SIGTERM,
        "SIGTERM: stopped before any frame was added; nothing written", None),
    "SIGINT after two frames: those saved": (
        signal.SIGINT, ["a.bmp", "b.bmp", "PIPE", "a.bmp"], 3,
        "SIGINT: stopped after 2 of 4 frames; saving those", 2),
    "SIGHUP after one frame: it is saved": (
        signal.SIGHUP, ["a.bmp", "PIPE"], 3, "SIGHUP: stopped after 1 of 2 frames", 1),
}


def run_signal_case(tool, name, case):
    signal_number, frames, code, wanted, gif_frames = case
    problems = []
    with tempfile.TemporaryDirectory(prefix="gifenc-signal-") as folder:
        temp = os.path.join(folder, "tmp")  # the system's temporary folder, for the spool
        os.mkdir(temp)
        for path, data in {"a.bmp": noise(64, 48, 1), "b.bmp": noise(64, 48, 2)}.items():
            with open(os.path.join(folder, path), "wb") as f:
                f.write(data)
        os.mkfifo(os.path.join(folder, "PIPE"))
        err_path = os.path.join(folder, "stderr.txt")
        with open(err_path, "wb") as err, tempfile.TemporaryFile() as out:
            p = subprocess.Popen([tool, "-o", "out.gif", *frames], cwd=folder, stdout=out,
                                 stderr=err, stdin=subprocess.DEVNULL,
                                 env=dict(os.environ, TMPDIR=temp))
            try:
                # Opening blocks until the tool opens the pipe for its frame.
                with open(os.path.join(folder, "PIPE"), "wb") as pipe:
                    p.send_signal(signal_number)
                    pipe.write(noise(64, 48, 3))
                p.wait(timeout=120)
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
            out.seek(0)
            stdout = out.read().decode(errors="replace")
        stderr = open(err_path, encoding="utf-8", errors="replace").read()
        problems += sanitizer_problems(p.returncode, stderr)
        if p.returncode != code:
            problems.append(f"exit code {p.returncode}, expected {code}")
        if wanted not in stderr:
            problems.append(f"stderr lacks {wanted!r}")
        gifs = [n for n in os.listdir(folder) if n.endswith(".gif")]
        if gif_frames is None and gifs:
            problems.append(f"a GIF was written: {gifs}")
        if gif_frames is not None:
            if gifs != ["out.gif"] or stdout.strip() != "out.gif":
                problems.append(f"GIFs {gifs}, printed {stdout!r}; expected out.gif")
            elif gif_frame_count(os.path.join(folder, "out.gif")) != gif_frames:
                problems.append(f"{gif_frame_count(os.path.join(folder, 'out.gif'))} frames in the "
                                f"GIF, expected {gif_frames}")
        spools = [n for d in (folder, temp) for n in os.listdir(d) if n.startswith(".orvamy-")]
        if spools:
            problems.append(f"spool files left behind: {spools}")
        if problems:
            problems.append(f"stdout: {stdout!r}\n    stderr: {stderr[:3000]!r}")
    return problems


# A full disk, made of a small tmpfs mounted in a mount namespace of the run's
# own (root, or a user namespace). The GIF (three frames of noise, about 70 KB)
# cannot fit in it.
# name: (whether the temporary folder is on the small disk too)
FULL_DISK = {
    "the output folder's disk is full": False,
    "the output and temporary folders' disk is full": True,
}
FULL_DISK_SCRIPT = """
mount -t tmpfs -o size=64k tmpfs "$1" || exit 99
disk=$1; shift
"$@"; code=$?
echo "on the disk:" $(ls -A "$disk") >&2
exit $code
"""


def can_mount_tmpfs():
    if not shutil.which("unshare"):
        return False
    with tempfile.TemporaryDirectory() as folder:
        r = subprocess.run(["unshare", "-rm", "sh", "-c", FULL_DISK_SCRIPT, "sh", folder, "true"],
                           capture_output=True)
        return r.returncode == 0


def run_full_disk(tool, name, temp_on_disk):
    problems = []
    with tempfile.TemporaryDirectory(prefix="gifenc-full-") as folder:
        disk = os.path.join(folder, "disk")
        temp = disk if temp_on_disk else os.path.join(folder, "tmp")
        os.mkdir(disk)
        os.makedirs(temp, exist_ok=True)
        frames = []
        for n in range(3):
            frames.append(f"f{n}.bmp")
            with open(os.path.join(folder, frames[-1]), "wb") as f:
                f.write(noise(160, 120, 10 + n))
        r = subprocess.run(
            ["unshare", "-rm", "sh", "-c", FULL_DISK_SCRIPT, "sh", disk, tool,
             "-o", os.path.join(disk, "out.gif"), *frames],
            cwd=folder, capture_output=True, text=True, timeout=120,
            env=dict(os.environ, TMPDIR=temp))
        problems += sanitizer_problems(r.returncode, r.stderr)
        if r.returncode != 1:
            problems.append(f"exit code {r.returncode}, expected 1")
        if "disk is full" not in r.stderr:
            problems.append("stderr does not say the disk is full")
        # The script's last line lists what was left on the small disk.
        tail = r.stderr.strip().splitlines()[-1] if r.stderr.strip() else ""
        if tail != "on the disk:":
            problems.append(f"left {tail!r}")
        if not temp_on_disk and leftovers(temp):
            problems.append(f"left behind: {leftovers(temp)}")
        if problems:
            problems.append(f"stdout: {r.stdout!r}\n    stderr: {r.stderr[:3000]!r}")
    return problems


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tool = os.path.abspath(sys.argv[1])
    runs = [(name, lambda n=name, c=case: run_case(tool, n, c)) for name, case in CASES.items()]
    runs += [(name, lambda n=name, c=case: run_large_input(tool, n, c))
             for name, case in LARGE_INPUTS.items()]
    if sys.platform.startswith("linux"):
        runs += [(name, lambda n=name, c=case: run_signal_case(tool, n, c))
                 for name, case in SIGNALS.items()]
        if can_mount_tmpfs():
            runs += [(name, lambda n=name, c=case: run_full_disk(tool, n, c))
                     for name, case in FULL_DISK.items()]
        else:
            print("skipped the full-disk cases: no small tmpfs can be mounted here")
    failed = 0
    for name, run in runs:
        problems = run()
        if problems:
            failed += 1
            print(f"FAIL {name}:\n  " + "\n  ".join(problems))
    print(f"{len(runs) - failed} of {len(runs)} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
