#pragma once
// The preview frame: while the preview box is ticked, a click-through frame
// follows the pointer every 100 ms and marks the rectangle a recording captures.
//
// A recording moves the frame too: before each frame's pixels are read, the
// frame is placed around that frame's own rectangle (from the same pointer
// reading) and the recording waits until the screen shows it there, so the
// frame never stands inside what is read however fast the pointer moves.
// Meanwhile ticks leave the frame where the recording put it.

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include "capture/compose.h"
#include "ports/ports.h"

namespace orvamy {

inline constexpr int kPreviewTickMilliseconds = 100;

// Opacity (0..255) for the list's selection: 30% -> 76 ... 5% -> 12. When no
// item is selected (text typed into the box) the item whose text matches is
// used, else 15%: the frame must never turn into an opaque window over the
// very area being recorded.
int PreviewAlpha(int selection_index, std::string_view box_text);

class PreviewController final : public FrameClearance {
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

  // FrameClearance, called on a recording's thread. Clear returns at once
  // while the preview is off; otherwise once the UI thread has placed the
  // frame around `rect` and the screen shows it.
  bool Clear(ScreenRect rect, const StopSignal* wake) override;
  void Release() override { reading_.store(false); }

 private:
  struct Handover;  // one Clear's request to the UI thread and its answer

  void SwitchOff();
  // UI thread: frames `rect`, or hides the frame when it has no pixels.
  void PlaceAround(const ScreenRect& rect);
  // UI thread: the placement a recording asked for, shown before it reads.
  void PlaceForReading(const ScreenRect& rect);

  PreviewWindowPort& window_;
  TimerPort& timer_;
  PointerSource& pointer_;
  const ParameterBoxes& boxes_;
  PointerPosition& position_;
  // Written on the UI thread only; read by a recording's thread. Together
  // with reading_ (set by the recording before it looks at on_) it makes sure
  // that either the recording asks for the frame to be placed, or the UI thread
  // sees the reading and leaves the frame alone (sequentially consistent).
  std::atomic<bool> on_{false};
  std::atomic<bool> reading_{false};  // from a Clear to its Release
  std::optional<std::optional<ScreenRect>> placed_;  // last placement; outer empty: none yet
  // False once the controller is gone: work still queued for the UI thread
  // then leaves the window alone (both run on the UI thread).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvamy
