#pragma once
// The preview frame: while the preview box is ticked, a click-through frame
// follows the pointer every 100 ms and marks the rectangle a recording captures.
//
// While a recording runs the frame steps aside, unless the system leaves it
// out of screen copies: it is hidden before the first frame is read and comes
// back after the last. A frame that kept following would be in the frames:
// it moves with the pointer, and every place it leaves shows its black until
// the window beneath draws itself again, which is up to the program that owns
// that window (docs/architecture.md, "The preview frame and recordings").

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "capture/compose.h"
#include "ports/capture_clearance.h"
#include "ports/ports.h"

namespace orvamy {

inline constexpr int kPreviewTickMilliseconds = 100;
// How long a recording waits after the frame went before it reads the first
// pixels: the windows beneath draw the places the frame covered again in this
// time (Wine draws a window's pixels back up to 50 ms after they were bared).
inline constexpr std::chrono::milliseconds kPreviewGoneSettle{150};

// Opacity (0..255) for the list's selection: 30% -> 76 ... 5% -> 12. When no
// item is selected (text typed into the box) the item whose text matches is
// used, else 15%: the frame must never turn into an opaque window over the
// very area being recorded.
int PreviewAlpha(int selection_index, std::string_view box_text);

class PreviewController final : public CaptureClearance {
 public:
  PreviewController(PreviewWindowPort& window, TimerPort& timer, PointerSource& pointer,
                    const ParameterBoxes& boxes, PointerPosition& position);
  ~PreviewController() override;
  PreviewController(const PreviewController&) = delete;
  PreviewController& operator=(const PreviewController&) = delete;

  // Called on the UI thread only. The preview box was clicked; its new state
  // and the opacity box as it stands.
  void OnPreviewToggled(bool ticked, int opacity_index, std::string_view opacity_text);
  // Called on the UI thread only. A tick of the preview timer.
  void OnTick();
  // Called on the UI thread only. The preview window went away by other means
  // than unticking the box.
  void OnWindowClosedExternally(MainWindowView& view);

  // Thread-safe.
  bool IsOn() const { return on_.load(); }

  // CaptureClearance, called on a recording's thread. BeginRecording returns
  // at once while the preview is off or left out of screen copies; otherwise
  // once the UI thread has hidden the frame and the places it covered had
  // kPreviewGoneSettle to be drawn again.
  bool BeginRecording(const StopSignal& wake) override;
  void EndRecording() override { recording_.store(false); }

 private:
  struct Handover;  // a recording's request to the UI thread and its answer

  void SwitchOff();
  // Whether the frame must keep off the screen now: a recording runs and
  // copies of the screen would show the frame.
  bool SteppedAside() const { return recording_.load() && !left_out_.load(); }
  // UI thread: hides the frame for a recording; whether it was on screen.
  bool StepAside();

  PreviewWindowPort& window_;
  TimerPort& timer_;
  PointerSource& pointer_;
  const ParameterBoxes& boxes_;
  PointerPosition& position_;
  // on_ and left_out_ are written on the UI thread only, recording_ on a
  // recording's thread only. The recording sets recording_ before it reads
  // on_, the UI thread sets on_ before it reads recording_ (all sequentially
  // consistent): so either the recording asks the UI thread to hide the frame,
  // or the UI thread sees the recording and never shows it.
  std::atomic<bool> on_{false};
  std::atomic<bool> left_out_{false};  // the open frame is left out of screen copies
  std::atomic<bool> recording_{false};
  std::optional<std::optional<ScreenRect>> placed_;  // last placement; outer empty: none yet
  // False once the controller is gone: work still queued for the UI thread
  // then leaves the window alone (both happen on the UI thread).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvamy
