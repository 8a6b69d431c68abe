#!/usr/bin/env python3
"""The installed orvamy-gif, started from PATH as a user who cannot write in
/usr/bin, records a short GIF (see ./run): the file lands in the user's
Pictures folder, the outcome box says so, the window is the one the desktop
entry names, with the icon of the theme."""

import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "linux"))
import e2e  # noqa: E402  (the Linux suite's helpers: pointer, windows, GIF blocks)
from e2e import wait_for, run, out, move  # noqa: E402


def window_icon_sizes(window):
    """The sizes in the window's _NET_WM_ICON, e.g. [(16, 16), (256, 256)]."""
    text = out("xprop", "-id", window, "_NET_WM_ICON", check=False)
    return [(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", text)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True, help="the user's home, with Pictures")
    parser.add_argument("--uid", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("launcher", nargs="+", help="the command that starts orvamy-gif")
    args = parser.parse_args()

    pictures = os.path.join(args.home, "Pictures")
    before_pictures = set(os.listdir(pictures))
    before_bin = set(os.listdir("/usr/bin"))
    log = open(args.log, "wb")
    env = {"HOME": args.home, "PATH": "/usr/local/bin:/usr/bin:/bin", "DISPLAY": os.environ["DISPLAY"],
           "XDG_RUNTIME_DIR": os.environ["XDG_RUNTIME_DIR"], "LANG": "C.UTF-8"}
    # The user's own program by name, as the menu entry's Exec= starts it.
    command = args.launcher + ["setpriv", "--reuid=%d" % args.uid, "--regid=%d" % args.uid,
                               "--clear-groups", "--", "orvamy-gif"]
    proc = subprocess.Popen(command, stdout=log, stderr=log, env=env, cwd="/")
    try:
        def find(name):
            ids = out("xdotool", "search", "--all", "--pid", str(proc.pid), "--name",
                      "^" + re.escape(name) + "$", check=False).split()
            return ids[0] if ids else None

        def launcher_pid_or_child():
            # setpriv and unshare exec the program, so its pid is the one started.
            return proc.poll() is None and find(e2e.TITLE)

        window = wait_for("the main window of the installed program", launcher_pid_or_child, 30)
        wm_class = out("xprop", "-id", window, "WM_CLASS")
        assert '"orvamy-gif", "orvamy-gif"' in wm_class, wm_class  # the entry's StartupWMClass
        sizes = window_icon_sizes(window)
        # The theme's PNG sizes (Qt's own icon, what a build tree shows, has one size).
        assert (16, 16) in sizes and max(sizes)[0] >= 128, "window icon sizes %s" % sizes
        print("ok   window: WM_CLASS orvamy-gif, icon sizes %s" % sorted(set(sizes)), flush=True)
        os.makedirs(args.shots, exist_ok=True)
        run("import", "-window", "root", os.path.join(args.shots, "installed-main-window.png"), check=False)

        x, y = e2e.Program.client_origin(window)
        left, top, w, h = e2e.RECORD
        move(x + left + w // 2, y + top + h // 2)
        run("xdotool", "click", "1")
        caption = lambda: out("xdotool", "getwindowname", window)  # noqa: E731
        frames = lambda: int(caption()[3:]) if caption().startswith("帧数：") else 0  # noqa: E731
        for p in (e2e.P1, e2e.P2):
            move(*p)
            seen = frames()
            wait_for("frames at %s" % (p,), lambda: frames() >= seen + 2, 60)
        left, top, w, h = e2e.STOP
        move(x + left + w // 2, y + top + h // 2)
        run("xdotool", "click", "1")
        box = wait_for("the outcome box", lambda: find(e2e.MESSAGE_TITLE), 60)

        new = sorted(set(os.listdir(pictures)) - before_pictures)
        assert len(new) == 1 and re.fullmatch(r"GIF.*\.gif", new[0]), "new in Pictures: %s" % new
        path = os.path.join(pictures, new[0])
        width, height, delays = e2e.gif_info(path)
        assert (width, height) == (350, 250) and len(delays) >= 2, (width, height, delays)  # two places
        assert os.stat(path).st_uid == args.uid, "the GIF belongs to uid %d" % os.stat(path).st_uid
        log.flush()
        messages = re.findall(r"orvamy-gif: message: (.*)", open(args.log, encoding="utf-8").read())
        assert messages and e2e.SAVED_ELSEWHERE + path in messages[-1], messages
        assert set(os.listdir("/usr/bin")) == before_bin, "new in /usr/bin: %s" % (
            set(os.listdir("/usr/bin")) - before_bin)
        print("ok   recorded %s (%d frames), the box says where" % (path, len(delays)), flush=True)
        run("import", "-window", "root", os.path.join(args.shots, "installed-outcome.png"), check=False)

        run("xdotool", "windowactivate", "--sync", box, check=False)
        run("xdotool", "key", "Return", check=False)
        wait_for("the box to close", lambda: find(e2e.MESSAGE_TITLE) is None, 15)
        run("xdotool", "windowactivate", "--sync", window, check=False)
        run("xdotool", "key", "Escape", check=False)
        assert proc.wait(30) == 0, "exit status %s" % proc.returncode
        print("ok   Esc ends it with status 0", flush=True)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        log.close()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as error:
        print("FAIL %s" % error, flush=True)
        sys.exit(1)
