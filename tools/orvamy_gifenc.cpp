// orvamy-gifenc [-d DELAY] [--lossless] -o OUT.gif FRAME.bmp ...
//
// Feeds 24- or 32-bit BMP files through the GIF builder exactly as the
// recorder does: BeginAnimation, the animation size taken from the first
// frame, AddFrame per file in order, then SaveAnimation. Prints the path
// actually written (OUT-2.gif, ... when OUT.gif exists). A frame that cannot
// be read stops the job before anything is written; a frame is read only
// after its headers were found sound and its size fits in memory.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/bmp.h"
#include "frame_input.h"
#include "output/gif/gif_builder.h"
#include "output/gif/gif_spool.h"
#include "platform/console/end_signals.h"
#include "platform/console/machine.h"
#include "platform/console/terminal.h"

namespace {

#ifndef ORVAMY_VERSION
#define ORVAMY_VERSION "unknown"
#endif

constexpr std::string_view kUsage =
    "usage: orvamy-gifenc [-d DELAY] [--lossless] -o OUT.gif FRAME.bmp ...\n"
    "       orvamy-gifenc --help | --version\n"
    "Encodes 24- or 32-bit BMP frames into an animated GIF as the recorder does.\n"
    "The first frame sets the size; frames of another size are drawn at the top\n"
    "left (with a warning).\n"
    "  -d DELAY    display time of each frame in hundredths of a second (default 20;\n"
    "              0 and 1 mean frames captured 1/100 s apart, written with delays\n"
    "              of at least 2 so that the animation plays as long as recorded)\n"
    "  -o FILE     the GIF to write; an existing file is never overwritten\n"
    "  --lossless  every pixel in its exact colour, or the nearest colour of the\n"
    "              frame's table where a frame has more than 256 colours; no other\n"
    "              colour stands in to make the file smaller (larger files)\n"
    "  -h, --help  show this text and exit\n"
    "  --version   show the version and exit\n"
    "A progress line (frames done, frames per second) is shown on standard error\n"
    "for long jobs when it is a terminal.\n"
    "A job whose frame size needs more memory than the machine has available is\n"
    "refused before it starts (ORVAMY_GIFENC_MEMORY_MB=N: plan with N MiB instead).\n"
    "SIGTERM, SIGINT or SIGHUP ends the job after the frame being read: the frames\n"
    "added before it are saved.\n"
    "Exit status: 0 saved; 1 a frame could not be read, the job needs more memory\n"
    "than there is, or the GIF could not be written (nothing is left behind);\n"
    "2 bad usage; 3 ended by a signal, the frames before it saved; 128+N ended by\n"
    "signal N before any frame was added, nothing written.\n";

// Exit statuses besides 0, 1 and 2.
constexpr int kExitSavedBeforeSignal = 3;
constexpr int kExitSignalBase = 128;

// The GIF builder's peak memory per pixel of the animation, measured on its
// worst case: frames of photo-like content that change everywhere, which are
// quantised and carry their source colours and error limits to the writer
// (3000x3000 plasma frames: 683 MB, 76 bytes per pixel; screen content peaks
// near 46). Checked against the memory available before a job starts, so
// that a size the machine cannot hold is refused at once rather than after
// minutes of swapping.
constexpr std::uint64_t kBuilderBytesPerPixel = 80;

struct Options {
  int delay = 20;
  bool lossless = false;
  std::string output;
  std::vector<std::string> frames;
};

// What the command line asks for: a job, or only a text to print.
enum class Request { kEncode, kHelp, kVersion };

std::optional<int> ParseDelay(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

std::optional<Options> ParseArguments(int argc, char** argv, Request& request, std::string& error) {
  Options options;
  request = Request::kEncode;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-d" || arg == "-o") {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return std::nullopt;
      }
      const std::string_view value = argv[++i];
      if (arg == "-o") {
        options.output = value;
      } else if (const auto delay = ParseDelay(value)) {
        options.delay = *delay;
      } else {
        error = "bad delay '" + std::string(value) + "': a whole number 0..65535 expected";
        return std::nullopt;
      }
    } else if (arg == "--lossless") {
      options.lossless = true;
    } else if (arg == "-h" || arg == "--help") {
      request = Request::kHelp;
      return std::nullopt;
    } else if (arg == "--version") {
      request = Request::kVersion;
      return std::nullopt;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + std::string(arg);
      return std::nullopt;
    } else {
      options.frames.emplace_back(arg);
    }
  }
  if (options.output.empty()) {
    error = "no output file (-o OUT.gif)";
    return std::nullopt;
  }
  if (options.frames.empty()) {
    error = "no frames given";
    return std::nullopt;
  }
  return options;
}

// "12 kB", "3136.0 MB": an amount of memory or disk space for a message.
std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1000000) {
    std::snprintf(text, sizeof text, "%llu kB", static_cast<unsigned long long>(bytes / 1000));
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return text;
}

// The memory a job may plan with: what the machine has available, or the
// amount ORVAMY_GIFENC_MEMORY_MB names. nullopt when neither says.
std::optional<std::uint64_t> MemoryForJob() {
  if (const char* megabytes = std::getenv("ORVAMY_GIFENC_MEMORY_MB")) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(megabytes, &end, 10);
    if (end != megabytes && *end == '\0') return static_cast<std::uint64_t>(value) << 20;
  }
  return orvamy::AvailableMemoryBytes();
}

// Why a frame of this size cannot be taken with the memory there is; empty
// when it can. The first frame sets the animation's size and with it what
// the builder holds; a later frame needs its file image and its picture.
std::string WhyNoRoom(const orvamy::BmpHeader& header, bool first, std::uint64_t available) {
  const auto pixels =
      static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
  const std::uint64_t need =
      header.FileSize() + pixels * (first ? kBuilderBytesPerPixel : sizeof(std::uint32_t));
  if (need <= available) return {};
  return "is " + std::to_string(header.width) + "x" + std::to_string(header.height) +
         ": encoding it needs about " + Megabytes(need) + " of memory, and " +
         Megabytes(available) + " is available";
}

// Opens a frame file for reading: a regular file (its size then known) or a
// pipe; nullopt for a folder or what cannot be opened.
struct OpenFrame {
  std::ifstream stream;
  std::optional<std::uint64_t> size;
};

std::optional<OpenFrame> Open(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || fs::is_directory(status)) return std::nullopt;  // a folder opens, but has no bytes
  OpenFrame frame;
  if (fs::is_regular_file(status)) {
    const auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    frame.size = size;
  }
  frame.stream.open(path, std::ios::binary);
  if (!frame.stream) return std::nullopt;
  return frame;
}

// Our spool file (named with this process's id), left in place by a failed
// save; its size, or nullopt when there is none.
std::optional<std::uintmax_t> SpoolSize(const std::filesystem::path& out_folder,
                                        std::uint64_t owner) {
  namespace fs = std::filesystem;
  for (const fs::path& folder : orvamy::gif::SpoolFolders({out_folder.string()})) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.ends_with(".gif.part") && orvamy::gif::SpoolOwner(name) == owner) {
        const auto size = fs::file_size(it->path(), ec);
        if (!ec) return size;
      }
    }
  }
  return std::nullopt;
}

// Why the GIF could not be written, told as the disk being full where a
// folder it needed has less room than the GIF (or, when even its frames could
// not be kept, next to none): the standard library reports a copy that ran
// out of room as an input/output error.
std::string WhySaveFailed(const orvamy::SaveResult& result, const std::filesystem::path& out_folder,
                          std::uint64_t owner) {
  namespace fs = std::filesystem;
  constexpr std::uintmax_t kNextToNone = 256 * 1024;
  const std::uintmax_t gif_size = SpoolSize(out_folder, owner).value_or(0);
  // The GIF is placed in the output folder; its frames were kept in the
  // temporary folder, which then holds them already.
  std::vector<std::pair<fs::path, std::uintmax_t>> needs{
      {out_folder, std::max(gif_size, kNextToNone)}};
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (!ec) needs.emplace_back(temp, kNextToNone);
  for (const auto& [folder, needed] : needs) {
    const fs::space_info space = fs::space(folder, ec);
    if (!ec && space.available < needed) {
      return "the disk is full (" + folder.string() + ": " + Megabytes(space.available) + " free)";
    }
  }
  return result.error;
}

// The live "frames done, frames per second" line for long jobs on a terminal.
// It starts after a second, so quick jobs print nothing, and is redrawn a few
// times a second in place.
class ProgressLine {
 public:
  ProgressLine(std::size_t total, bool enabled)
      : total_(total), enabled_(enabled), start_(Clock::now()), next_(start_ + kFirst) {}

  void FrameDone(std::size_t done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now < next_ && !(done == total_ && shown_)) return;  // the last count once shown
    next_ = now + kEvery;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    char line[96];
    std::snprintf(line, sizeof line, "\rorvamy-gifenc: %zu/%zu frames, %.1f frames/s", done, total_,
                  rate);
    std::cerr << line << std::flush;
    shown_ = true;
  }

  // Ends the line so that what follows starts on a fresh one.
  void Finish() {
    if (shown_) std::cerr << "\n" << std::flush;
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirst{1000};
  static constexpr std::chrono::milliseconds kEvery{250};
  std::size_t total_;
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point next_;
  bool shown_ = false;
};

// The frames' pass through the builder, one file at a time.
class Job {
 public:
  Job(const Options& options, orvamy::EndSignals& end_signals)
      : options_(options),
        end_signals_(end_signals),
        out_folder_(OutFolder(options.output)),
        owner_(orvamy::CurrentProcessId()),
        progress_(options.frames.size(), orvamy::StandardErrorIsTerminal()) {}

  int Run() {
    orvamy::BeginOptions begin;
    begin.work_directory = out_folder_;
    begin.lossless = options_.lossless;
    // Named after this process, so that a later start of the recorder can
    // remove the spool file should this process be killed outright.
    begin.spool_owner = owner_;
    orvamy::BeginAnimation(maker_, animation_, begin);
    frame_info_.delay = static_cast<std::uint16_t>(options_.delay);
    start_ = std::chrono::steady_clock::now();
    memory_ = MemoryForJob();

    const std::size_t total = options_.frames.size();
    for (std::size_t i = 0; i < total; ++i) {
      if (const int signal_number = end_signals_.TakePending()) return EndEarly(signal_number);
      if (!ReadFrame(i)) return 1;  // the maker is abandoned: nothing is written
      // A signal that came while the frame was read: the frame is not added.
      if (const int signal_number = end_signals_.TakePending()) return EndEarly(signal_number);
      AddFrame(i);
    }
    progress_.Finish();
    return Save() ? 0 : 1;
  }

 private:
  static std::filesystem::path OutFolder(const std::string& output) {
    const std::filesystem::path out_path(output);
    return out_path.has_parent_path() ? out_path.parent_path() : std::filesystem::path(".");
  }

  bool Refuse(const std::string& name, const std::string& why) {
    progress_.Finish();
    std::cerr << "orvamy-gifenc: " << name << " " << why << "\n";
    return false;
  }

  // Reads frame `i` into bytes_: its headers, then (for sound headers whose
  // size fits in memory) its pixels.
  bool ReadFrame(std::size_t i) {
    const std::string& name = options_.frames[i];
    auto file = Open(name);
    if (!file) {
      progress_.Finish();
      std::cerr << "orvamy-gifenc: cannot read frame " << name << "\n";
      return false;
    }
    std::string why;
    const auto header = orvamy::gifenc::ReadFrameHeaders(file->stream, file->size, bytes_, why);
    if (!header) return Refuse(name, why);
    if (i == 0 && (header->width > 65535 || header->height > 65535)) {
      return Refuse(name, "is " + std::to_string(header->width) + "x" +
                              std::to_string(header->height) +
                              "; a GIF is at most 65535 pixels wide and high");
    }
    if (memory_) {
      // Later frames of the first frame's size or smaller reuse what it took.
      const bool larger =
          i == 0 || header->width > largest_width_ || header->height > largest_height_;
      if (larger) {
        why = WhyNoRoom(*header, i == 0, *memory_);
        if (!why.empty()) return Refuse(name, why);
        largest_width_ = std::max(largest_width_, header->width);
        largest_height_ = std::max(largest_height_, header->height);
      }
    }
    if (!orvamy::gifenc::ReadFramePixels(file->stream, *header, bytes_, why))
      return Refuse(name, why);
    if (i == 0) {
      animation_.width = static_cast<std::uint16_t>(header->width);
      animation_.height = static_cast<std::uint16_t>(header->height);
    } else if (!size_warned_ &&
               (header->width != animation_.width || header->height != animation_.height)) {
      // Once: a recording of mixed sizes would otherwise print a line per frame.
      progress_.Finish();
      std::cerr << "orvamy-gifenc: warning: " << name << " is " << header->width << "x"
                << header->height << ", not " << animation_.width << "x" << animation_.height
                << " like the first frame; frames of another size are drawn at the top left\n";
      size_warned_ = true;
    }
    return true;
  }

  void AddFrame(std::size_t i) {
    // Capture times as a recording at this delay would have them; 0 ("no
    // pause") counts as 1 hundredth, the finest step a GIF can time.
    const auto captured_at =
        start_ + std::chrono::milliseconds(10 * std::max<std::int64_t>(options_.delay, 1) *
                                           static_cast<std::int64_t>(i));
    orvamy::AddFrame(maker_, frame_info_, bytes_, orvamy::FrameTiming{captured_at});
    ++count_;
    progress_.FrameDone(static_cast<std::size_t>(count_));
  }

  bool Save() {
    const orvamy::SaveResult result = orvamy::SaveAnimation(maker_, options_.output);
    if (!result) {
      std::cerr << "orvamy-gifenc: cannot write " << options_.output << ": "
                << WhySaveFailed(result, out_folder_, owner_) << "\n";
      return false;
    }
    std::cout << result.written_path << "\n";
    return true;
  }

  // Asked to end: the frames added so far are saved, as the recorder saves a
  // recording it is asked to end; with none, the spool goes with the maker.
  // Signals that come while saving are absorbed.
  int EndEarly(int signal_number) {
    progress_.Finish();
    const char* signal_name = orvamy::EndSignalName(signal_number);
    if (count_ == 0) {
      std::cerr << "orvamy-gifenc: " << signal_name
                << ": stopped before any frame was added; nothing written\n";
      return kExitSignalBase + signal_number;
    }
    std::cerr << "orvamy-gifenc: " << signal_name << ": stopped after " << count_ << " of "
              << options_.frames.size() << " frames; saving those\n";
    return Save() ? kExitSavedBeforeSignal : 1;
  }

  const Options& options_;
  orvamy::EndSignals& end_signals_;
  const std::filesystem::path out_folder_;
  const std::uint64_t owner_;
  orvamy::GifMaker maker_;
  orvamy::AnimationInfo animation_;
  orvamy::FrameInfo frame_info_;
  ProgressLine progress_;
  std::chrono::steady_clock::time_point start_;
  std::optional<std::uint64_t> memory_;
  std::int32_t largest_width_ = 0;
  std::int32_t largest_height_ = 0;
  bool size_warned_ = false;
  std::int32_t count_ = 0;
  orvamy::UninitialisedBytes bytes_;  // the frame file's image, its memory reused
};

}  // namespace

int main(int argc, char** argv) {
  // Before the builder starts its threads, which inherit the blocked signals.
  orvamy::EndSignals end_signals;
  std::string error;
  Request request = Request::kEncode;
  const auto options = ParseArguments(argc, argv, request, error);
  if (request == Request::kHelp) {
    std::cout << kUsage;
    return 0;
  }
  if (request == Request::kVersion) {
    std::cout << "orvamy-gifenc " << ORVAMY_VERSION << "\n";
    return 0;
  }
  if (!options) {
    std::cerr << "orvamy-gifenc: " << error << "\n" << kUsage;
    return 2;
  }
  try {
    Job job(*options, end_signals);
    return job.Run();
  } catch (const std::exception& e) {
    std::cerr << "orvamy-gifenc: " << e.what() << "\n";
    return 1;
  }
}
