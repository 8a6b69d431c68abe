#pragma once
// What a recording asks of the program's own marks on the screen (the preview
// frame): to keep out of the frames it reads.

#include "base/stop_signal.h"

namespace orvamy {

// Thread-safe: called on a recording's thread, once around its frame loop.
class CaptureClearance {
 public:
  virtual ~CaptureClearance() = default;
  // Before the first frame: returns once nothing the program shows on the
  // screen can appear in a frame until EndRecording(). False when `wake` asked
  // the recording to stop before that could be made sure.
  virtual bool BeginRecording(const StopSignal& wake) = 0;
  // After the last frame's pixels were read.
  virtual void EndRecording() = 0;
};

}  // namespace orvamy
