#pragma once
// The few things the portable core needs from an operating system. Back ends
// (platform/win32, platform/qt + platform/x11, platform/fake for tests)
// implement these; the core calls them and never includes an OS header.
// OS handles and toolkit types never appear here.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_array.h"
#include "base/pixels.h"
#include "base/stop_signal.h"

namespace orvamy {

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The parameter boxes and the marker box as the recorder and the preview read
// them. Thread-safe: each read returns one whole value, as if it read the
// control itself (the UI thread keeps a mirror up to date, app/controls_model.h).
class ParameterBoxes {
 public:
  virtual ~ParameterBoxes() = default;
  virtual std::string WidthText() const = 0;
  virtual std::string HeightText() const = 0;
  virtual std::string RateText() const = 0;
  virtual bool MarkerTicked() const = 0;
};

// Reads the screen. Thread-safe: called on the recorder thread.
class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // The rectangle's pixels into `into`, whose memory is reused from one frame
  // to the next (a full-HD frame is 8 MB): `rect.width` x `rect.height` of
  // them, 0x00RRGGBB, top row first, black where the rectangle leaves the
  // screen. False when the rectangle cannot be read or has no pixels; the
  // picture's content is then undefined.
  virtual bool CapturePixelsInto(Picture& into, ScreenRect rect) = 0;
};

// Where the mouse pointer is. Thread-safe.
class PointerSource {
 public:
  virtual ~PointerSource() = default;
  // nullopt when the position cannot be queried.
  virtual std::optional<ScreenPoint> QueryPointer() = 0;
};

// Steady time and waiting. Thread-safe.
class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  // Returns at `deadline`, or at once when a stop is requested on `wake` (a
  // stop must not wait out a whole frame interval).
  virtual void SleepUntil(TimePoint deadline, const StopSignal& wake) = 0;
};

// Local wall-clock time broken down, in whole seconds.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class LocalTimeSource {
 public:
  virtual ~LocalTimeSource() = default;
  virtual LocalTime NowLocal() = 0;
};

// The window as the recorder changes it. Thread-safe: back ends post the
// change to the UI thread, in call order.
class RecorderView {
 public:
  virtual ~RecorderView() = default;
  virtual void SetCaption(std::string text) = 0;
  virtual void SetRecordEnabled(bool enabled) = 0;
};

// Message boxes: the text, one OK button, no icon. Thread-safe.
class MessagePort {
 public:
  virtual ~MessagePort() = default;
  // Shows the box and returns when the user dismissed it. Called on the
  // recorder thread the main window stays usable; on the UI thread it is modal.
  virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
  // A box with a second button beside OK, named `choice`, for a step the user
  // may take at once; true when that button was pressed. Back ends whose boxes
  // have one button only show the text (the step is then named in the text).
  virtual bool ShowMessageWithChoice(std::string_view text, std::string_view title,
                                     std::string_view choice) {
    (void)choice;
    ShowMessage(text, title);
    return false;
  }
  // Closes every box still open so that threads waiting in ShowMessage return
  // (used when the program ends).
  virtual void DismissAll() = 0;
};

// Puts a saved GIF on the clipboard. Called on the recorder thread.
class ClipboardExporter {
 public:
  virtual ~ClipboardExporter() = default;
  // The HTML route (a one-image document plus the platform's richer forms).
  virtual bool CopyGifAsHtml(const std::string& path) = 0;
  // The "QQ_RichEdit_Format" route.
  virtual bool CopyGifForQQ(const std::string& path) = 0;
};

// The keys the core asks for. Each back end maps them to its own key codes.
enum class Key { kF7, kF8 };

// Modifier keys held down, as a set.
enum class Modifiers : unsigned { kNone = 0, kCtrl = 1, kShift = 2, kAlt = 4 };
constexpr Modifiers operator|(Modifiers a, Modifiers b) {
  return static_cast<Modifiers>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
// Whether every modifier of `wanted` is in `held`.
constexpr bool Has(Modifiers held, Modifiers wanted) {
  return (static_cast<unsigned>(held) & static_cast<unsigned>(wanted)) ==
         static_cast<unsigned>(wanted);
}

// System-wide hot keys. Called on the UI thread only.
class HotkeyRegistrar {
 public:
  virtual ~HotkeyRegistrar() = default;
  // Registers a key with exactly the given modifiers and returns its
  // identifier (never 0), or 0 when the system refuses it.
  virtual std::int32_t RegisterGlobalHotkey(Modifiers modifiers, Key key) = 0;
};

// The preview frame window. Called on the UI thread only, except RunOnUiThread.
class PreviewWindowPort {
 public:
  virtual ~PreviewWindowPort() = default;
  virtual void Open() = 0;
  virtual void Close() = 0;
  // 0 transparent .. 255 opaque; the window is always click-through.
  virtual void SetOpacity(int alpha) = 0;
  // Frames exactly this capture rectangle, never covering a pixel inside it
  // unless the frame is left out of screen copies; nullopt hides the frame.
  virtual void Place(std::optional<ScreenRect> capture_rect) = 0;
  // Returns once the display has carried out the last Place (the server has
  // moved or hidden the window), as far as the system lets a program know.
  virtual void ShowPlacementNow() = 0;
  // Whether the open frame is left out of screen copies, so that no capture
  // ever shows it wherever it stands.
  virtual bool LeftOutOfCaptures() const = 0;
  // Thread-safe. Runs `work` on the UI thread soon, after what is already
  // queued there; work still queued when the program ends is dropped unrun.
  virtual void RunOnUiThread(std::function<void()> work) = 0;
};

// A repeating timer on the UI thread; period 0 stops it.
class TimerPort {
 public:
  virtual ~TimerPort() = default;
  virtual void SetPeriod(int milliseconds) = 0;
};

// The main window as the UI-thread handlers change it. Called on the UI thread only.
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;
  virtual void SetWidthText(const std::string& text) = 0;
  virtual void SetHeightText(const std::string& text) = 0;
  virtual void SetAlwaysOnTop(bool on_top) = 0;
  virtual void SetPreviewTicked(bool ticked) = 0;
  // Nothing can be recorded any more: the Record button is disabled for good,
  // `reason` its tooltip. Applied after every RecorderView change already
  // made, so a recording that ends afterwards leaves the button disabled.
  virtual void SetRecordUnavailable(std::string_view reason) = 0;
  // F7/F8 do not work outside the window: `hint` says how to get them, where
  // the user looks again later (the Record and Stop buttons' tooltips).
  // Back ends without tooltips ignore it: the box has said it.
  virtual void SetHotkeyHint(std::string_view hint) { (void)hint; }
};

// Which one-time notices the user has already been given, kept between runs
// (the program's config folder). Called on the UI thread only.
class NoticeMemory {
 public:
  virtual ~NoticeMemory() = default;
  virtual bool WasTold(std::string_view notice) const = 0;
  // Best effort: where it cannot be kept, the notice comes again next time.
  virtual void RememberTold(std::string_view notice) = 0;
};

}  // namespace orvamy
