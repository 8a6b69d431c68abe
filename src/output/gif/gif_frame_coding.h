#pragma once
// The LZW coding of one indexed frame, on one thread or, for large frames, on
// two at once: the frame thread codes the head while the writer codes the
// tail, then the writer joins the two bit strings (see gif_lzw.h).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "output/gif/gif_frame.h"
#include "output/gif/gif_lzw.h"

namespace orvamy::gif {

// The head of a large frame, handed from the frame thread to the writer.
// Thread-safe.
class FrameHead {
 public:
  // Called by the frame thread only, before the frame is sent. Makes a head
  // used before ready for another frame (its memory is kept).
  void Restart() {
    std::lock_guard lock(mutex_);
    done_ = false;
    ok_ = false;
  }
  // Called by the frame thread only, once its bits are complete (or, with
  // ok false, abandoned).
  void Finish(bool ok) {
    std::lock_guard lock(mutex_);
    done_ = true;
    ok_ = ok;
    ready_.notify_all();
  }
  // Called by the writer only. Waits for Finish; false when abandoned.
  bool Wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return done_; });
    return ok_;
  }
  LzwBits bits;  // the frame thread's until Finish, then the writer's

 private:
  std::mutex mutex_;  // guards done_, ok_
  std::condition_variable ready_;
  bool done_ = false;
  bool ok_ = false;
};

// Called on the frame thread, which holds its own handle of `frame` (the
// writer may have it at the same time). Codes the first head_count indices
// into frame.head and marks the head finished, also when coding fails.
void CodeFrameHead(IndexedFrame& frame, LzwWorkspace& workspace);

// Called on the writer. Appends the frame's image data: the whole frame coded
// here, or its tail coded here and joined to the head once that is finished.
// `scratch` holds the bits coded here. Throws when the head was abandoned.
void AppendFrameImage(IndexedFrame& frame, LzwWorkspace& workspace, LzwBits& scratch,
                      std::vector<std::uint8_t>& out);

}  // namespace orvamy::gif
