#pragma once
// The small types the builder's operations share with the parts behind them
// (the encoder, the spool file): what a recording begins with, when a frame
// was captured, and how saving went.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace orvamy {

struct BeginOptions {
  // The folder the GIF will be saved in. The temporary file grows hidden in
  // the system's temporary folder when that is on the same volume (saving is
  // then a link), else beside the target. Empty: the system's temporary folder.
  std::filesystem::path work_directory;
  // True: every pixel is written in its exact colour or, where a frame has
  // too many colours, the nearest colour of the frame's table; no other
  // colour stands in for it to make the file smaller.
  bool lossless = false;
  // Written into the temporary file's name: the id of the process writing
  // it, so that a later start can remove the files of a process that has
  // ended (gif::RemoveStaleSpoolFiles). 0: unknown, never removed.
  std::uint64_t spool_owner = 0;
};

// The optional third argument of AddFrame: when the frame was captured. A
// frame lasts until the next frame's capture time (rounded to hundredths
// cumulatively, never below 2), so that the animation plays as long as it
// was recorded; frames without it last their nominal delay.
struct FrameTiming {
  std::chrono::steady_clock::time_point capture_time;
  // The exact interval the recorder paced this frame at (1000 / rate ms);
  // zero when unknown. Only the last frame needs it, when no end is marked.
  // A timed frame's whole-hundredth delay is not used at all: it truncates
  // the interval (30/s: 3 for 3.33) and would make the animation play fast.
  std::chrono::microseconds nominal_interval{0};
};

// Why frames could not be kept or a GIF not saved, for callers that word it
// in their own language.
enum class SaveFailure {
  kNone,
  kNotBegun,              // no animation was begun
  kNothingRecorded,       // no picture came
  kDiskFull,              // a folder the frames or the GIF needed has (next to) no room
  kFramesNotStored,       // no folder would take the frames as they came
  kTemporaryFileRemoved,  // the frames' file went while it was being written
  kFolderNotWritable,     // the target folder refused the GIF (read-only, no permission, gone)
  kNoFreeName,            // every numbered variant of the name is taken
  kEncoderFailed,         // the encoder stopped (out of memory, an internal fault)
};

struct SaveResult {
  bool saved = false;
  std::string written_path;  // the path actually written ("...-2.gif" when the name was taken)
  std::string error;         // why it failed, in English (tools, logs)
  SaveFailure failure = SaveFailure::kNone;  // the same, as a kind
  explicit operator bool() const { return saved; }
};

}  // namespace orvamy
