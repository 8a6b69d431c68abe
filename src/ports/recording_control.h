#pragma once
// What the buttons and the hot keys ask of the recorder.

#include <functional>

namespace orvamy {

class RecordingControl {
 public:
  // A stop decided now and carried out later, on another thread.
  using DeferredStop = std::function<void()>;

  virtual ~RecordingControl() = default;
  // Starts a recording on a thread of its own; refused while one runs.
  virtual void StartRecording() = 0;
  // Ends the running recording after its current frame. Thread-safe.
  virtual void StopRecording() = 0;
  // Called where the stop is asked for (F8, on the UI thread); the returned
  // call may run on any thread, later. It ends the recording that runs now and
  // no later one, and a start asked for before it has run is not refused.
  virtual DeferredStop PrepareStop() {
    return [this] { StopRecording(); };
  }
};

}  // namespace orvamy
