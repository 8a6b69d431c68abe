/*
 * Builds the desktop behind LinuxDesktop for the chosen backend. On X11, one X11Screen serves as
 * both the screen and the pointer, and key grabs come back as ids through a socket notifier on the
 * hotkey descriptor. On Wayland, the capture provides the screen, and the pointer too when it
 * follows one; otherwise a fixed screen centre stands in. The shortcuts portal's string ids are
 * turned into the PortalHotkeys ids. Open picks the class and returns null, with a message for the
 * user, when the desktop cannot be recorded.
 */
#include "platform/qt/linux_desktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <cstdio>

#include "platform/x11/x11_hotkeys.h"
#include "platform/x11/x11_screen.h"
#include "platform/x11/x11_window_manager.h"
#if ORVAMY_HAVE_WAYLAND
#include "platform/wayland/portal_shortcuts.h"
#include "platform/wayland/wayland_capture.h"
#include "platform/wayland/wayland_messages.h"
#endif

namespace orvamy::qt {
namespace {

class X11Desktop final : public LinuxDesktop {
 public:
  bool ok() const { return screen_.ok(); }
  ScreenSource& screen() override { return screen_; }
  PointerSource& pointer() override { return screen_; }
  HotkeyRegistrar& hotkeys() override { return hotkeys_; }
  x11::X11WindowManager* window_manager() override { return &window_manager_; }
  DesktopKeys Keys() const override { return DesktopKeys::kRegistered; }
  std::function<void()> ShortcutSettings() const override { return {}; }
  std::string Note() const override { return {}; }
  bool ScreenSharingEnded() const override { return false; }

  void DeliverHotkeys(QObject& context, std::function<void(std::int32_t)> pressed) override {
    // A negative descriptor makes no notifier, so only the presses already queued below are
    // delivered. The notifier is connected with `context` as receiver, so destroying `context`
    // stops the delivery.
    if (hotkeys_.FileDescriptor() >= 0) {
      notifier_ = std::make_unique<QSocketNotifier>(hotkeys_.FileDescriptor(), QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context, [this, pressed] {
        for (const std::int32_t id : hotkeys_.TakePressed()) pressed(id);
      });
    }
    // Events read while the keys were being grabbed are already in xcb's queue.
    for (const std::int32_t id : hotkeys_.TakePressed()) pressed(id);
  }

 private:
  x11::X11Screen screen_;
  x11::X11Hotkeys hotkeys_;
  x11::X11WindowManager window_manager_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

#if ORVAMY_HAVE_WAYLAND

// Where the desktop shares no pointer position: the centre of the primary
// screen, in the desktop's logical pixels like the portal's monitors.
class ScreenCentre final : public PointerSource {
 public:
  // Without a primary screen, centre_ keeps its default value. Integer halves round down: a
  // 1365×768 screen at (1920,0) gives the centre (2602,384).
  ScreenCentre() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->geometry();
      centre_ = ScreenPoint{area.left() + area.width() / 2, area.top() + area.height() / 2};
    }
  }
  std::optional<ScreenPoint> QueryPointer() override { return centre_; }

 private:
  ScreenPoint centre_;
};

// F7/F8 as the shortcuts portal delivers them; the registrar hands out one
// identifier per key when the portal session is open, none otherwise.
class PortalHotkeys final : public HotkeyRegistrar {
 public:
  static constexpr std::int32_t kStartId = 1;
  static constexpr std::int32_t kStopId = 2;
  explicit PortalHotkeys(bool open) : open_(open) {}
  // Returns 0 when the portal is closed or any modifier is held. Otherwise F7 maps to kStartId and
  // every other key maps to kStopId.
  std::int32_t RegisterGlobalHotkey(Modifiers modifiers, Key key) override {
    if (!open_ || modifiers != Modifiers::kNone) return 0;
    return key == Key::kF7 ? kStartId : kStopId;
  }

 private:
  bool open_;
};

class WaylandDesktop final : public LinuxDesktop {
 public:
  explicit WaylandDesktop(std::unique_ptr<wayland::WaylandCapture> capture)
      : capture_(std::move(capture)) {
    std::string error;
    shortcuts_ = wayland::GlobalShortcutsPortal::Open(
        [this](const std::string& id) {
          if (!pressed_) return;
          if (id == wayland::kStartShortcutId) pressed_(PortalHotkeys::kStartId);
          if (id == wayland::kStopShortcutId) pressed_(PortalHotkeys::kStopId);
        },
        error);
    if (!shortcuts_) std::fprintf(stderr, "orvamy-gif: no global keys: %s\n", error.c_str());
    if (shortcuts_ && !shortcuts_->KeysGranted()) {
      std::fprintf(stderr, "orvamy-gif: the desktop bound no keys to the shortcuts yet\n");
    }
    // Made after the portal attempt, so registration hands out no ids when the portal failed to
    // open.
    hotkeys_ = std::make_unique<PortalHotkeys>(shortcuts_ != nullptr);
  }

  ScreenSource& screen() override { return capture_->screen(); }
  PointerSource& pointer() override {
    // Chosen on each call, so a capture that reports no pointer always yields the fixed centre.
    return capture_->FollowsPointer() ? capture_->pointer() : centre_;
  }
  HotkeyRegistrar& hotkeys() override { return *hotkeys_; }
  x11::X11WindowManager* window_manager() override { return nullptr; }
  DesktopKeys Keys() const override {
    if (!shortcuts_) return DesktopKeys::kByCommand;
    return shortcuts_->KeysGranted() ? DesktopKeys::kRegistered : DesktopKeys::kNotAssigned;
  }
  std::function<void()> ShortcutSettings() const override {
    if (!shortcuts_ || !shortcuts_->CanConfigure()) return {};
    // The returned function holds a raw pointer to the portal, so it may only be called while this
    // desktop exists.
    return [portal = shortcuts_.get()] { portal->Configure(); };
  }
  std::string Note() const override {
    return capture_->FollowsPointer() ? std::string() : std::string(wayland::kFixedRectangleNote);
  }
  bool ScreenSharingEnded() const override { return capture_->SharingEnded(); }
  void DeliverHotkeys(QObject&, std::function<void(std::int32_t)> pressed) override {
    pressed_ = std::move(pressed);
  }

 private:
  std::unique_ptr<wayland::WaylandCapture> capture_;
  ScreenCentre centre_;
  std::unique_ptr<wayland::GlobalShortcutsPortal> shortcuts_;
  std::unique_ptr<PortalHotkeys> hotkeys_;
  std::function<void(std::int32_t)> pressed_;
};

#endif

}  // namespace

// X11 reports failure only through ok(), so the message is set here. On Wayland, Start fills
// `error` itself.
std::unique_ptr<LinuxDesktop> LinuxDesktop::Open(posix::DisplayBackend backend, std::string& error) {
  if (backend == posix::DisplayBackend::kX11) {
    auto desktop = std::make_unique<X11Desktop>();
    if (desktop->ok()) return desktop;
    error = "无法打开 X 显示（DISPLAY），无法录制。";
    return nullptr;
  }
#if ORVAMY_HAVE_WAYLAND
  auto capture = wayland::WaylandCapture::Start(error);
  if (!capture) return nullptr;
  return std::make_unique<WaylandDesktop>(std::move(capture));
#else
  error = "这个版本编译时没有 Wayland 录制（缺少 PipeWire 或 Qt DBus）；请在 X11 会话中使用。";
  return nullptr;
#endif
}

}  // namespace orvamy::qt
