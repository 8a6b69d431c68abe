#pragma once
// The main window's logic, written against ports: back ends build the widgets,
// forward every event here and carry out what the ports ask. Owns everything
// the program keeps for its lifetime: the controls' mirror, the pointer
// position, the frame canvas, the recorder, the preview and the hot keys.
// Every method is called on the UI thread only.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/controls_model.h"
#include "app/integer_box.h"
#include "app/remote_command.h"
#include "capture/compose.h"
#include "capture/frame_canvas.h"
#include "hotkeys/hotkey_dispatcher.h"
#include "ports/ports.h"
#include "ports/recording_control.h"
#include "preview/preview_controller.h"
#include "record/recorder.h"

namespace orvamy {

// Told once at start-up when the system refused F7 or F8.
inline constexpr std::string_view kHotkeysTakenText =
    "热键 F7/F8 已被其他程序占用，按下它们不会录制或停止；窗口上的“录制”和“停止”按钮照常可用。";

// Told once at start-up where the desktop lets no program take global keys
// (Wayland without a shortcuts portal): how to bind them instead.
inline constexpr std::string_view kHotkeysByCommandText =
    "这个桌面不允许程序自己注册全局热键 F7/F8。请在桌面的键盘快捷键设置里把 F7 绑定到命令"
    "“orvamy-gif --start”，把 F8 绑定到“orvamy-gif --stop”；窗口上的“录制”和“停止”按钮照常可用。";

// Told once where the desktop keeps the program's shortcuts but has assigned
// no keys to them (KDE Plasma binds nothing until the user picks the keys).
inline constexpr std::string_view kHotkeysNotAssignedText =
    "桌面登记了本程序的快捷键“开始录制 GIF”和“停止录制并保存 GIF”，但还没有给它们指定按键，"
    "所以 F7/F8 在窗口外不起作用。请在系统设置的“快捷键”页里为 orvamy-gif 指定 F7 和 F8，"
    "或者把 F7、F8 分别绑定到命令“orvamy-gif --start”和“orvamy-gif --stop”；"
    "窗口上的“录制”和“停止”按钮照常可用。";
// The second button of that box where the desktop can open its own dialog.
inline constexpr std::string_view kOpenShortcutSettingsChoice = "指定按键…";

// Told once when the desktop ends the screen sharing under a running program
// (Wayland: the user stopped it from the desktop's own controls).
inline constexpr std::string_view kScreenSharingEndedText =
    "桌面结束了屏幕共享，本程序无法再录制；已录下的部分照常保存。要再次录制，请重新打开本程序。";
// The disabled Record button's tooltip from then on.
inline constexpr std::string_view kRecordUnavailableReason =
    "桌面结束了屏幕共享，本程序无法再录制。要再次录制，请重新打开本程序。";

// How F7 and F8 reach the program where the desktop, not the program,
// decides about global keys (Wayland).
enum class DesktopKeys {
  kRegistered,   // the keys were granted (or the system registers them itself)
  kByCommand,    // no program may take global keys: bind them to commands
  kNotAssigned,  // a shortcuts service that has bound no keys to ours yet
};

struct AppPorts {
  ScreenSource& screen;
  PointerSource& pointer;
  Clock& clock;
  LocalTimeSource& local_time;
  RecorderView& recorder_view;
  MessagePort& messages;
  ClipboardExporter& clipboard;
  HotkeyRegistrar& hotkeys;
  PreviewWindowPort& preview_window;
  TimerPort& preview_timer;
  MainWindowView& window;
  SaveLocations locations;
  // Where one-time notices are remembered between runs; null: every run.
  NoticeMemory* notices = nullptr;
};

class AppController {
 public:
  explicit AppController(AppPorts ports);
  ~AppController();
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  // Start-up, once the window and its controls exist: puts the window on top
  // (the "always on top" box starts ticked) and registers F7 and F8.
  void OnWindowCreated();
  // The window is on screen: when F7 or F8 does not work outside the window
  // the Record and Stop buttons' tooltips say why from now on, and a box says
  // it once: a key another program holds, once a run; a desktop that gives no
  // keys (DesktopKeys), once for good (NoticeMemory). The registrations stay
  // as they are.
  void OnWindowShown();
  // The window is about to close (close button, Alt+F4, Esc): the preview
  // goes, a running recording is abandoned unsaved and its thread joined.
  void OnWindowClosing();

  // The process is asked to end (SIGTERM/SIGINT/SIGHUP, the session ends):
  // the running recording is stopped and saved as F8 would save it, without a
  // message box; returns once it is on disk. The back end then exits, with a
  // status that says whether anything recorded was lost (false).
  bool OnEndRequested() { return recorder_.StopAndSaveQuietly(); }

  // The desktop stopped sharing the screen: the running recording is stopped
  // and saved as a Stop would save it, the user is told once, and the Record
  // button stays disabled with the reason as its tooltip. Later starts (hot
  // key, command) do nothing; a command's sender is answered
  // kRemoteAnswerUnavailable.
  void OnScreenSharingEnded();

  void OnRecordClicked() { starts_.StartRecording(); }
  void OnStopClicked() { recorder_.StopRecording(); }
  void OnAboutClicked();
  void OnAlwaysOnTopClicked(bool ticked);
  void OnPreviewClicked(bool ticked, int opacity_index, std::string_view opacity_text);
  void OnPreviewTimerTick() { preview_.OnTick(); }
  void OnPreviewWindowClosed() { preview_.OnWindowClosedExternally(ports_.window); }
  // A wheel message addressed to the window itself: delta in 120ths of a
  // notch, key state 1 Ctrl + 2 Shift + 4 Alt.
  void OnWheel(int wheel_delta, Modifiers held);
  void OnHotkey(std::int32_t id) { hotkeys_.OnHotkey(id); }
  // A command from another process (`orvamy-gif --start` and so on), acted on
  // like the buttons; returns the answer line for the sender (remote_command.h).
  // Never shows a box (the sender waits for the answer, and the command line
  // is where it is read): a start after the screen sharing ended answers
  // kRemoteAnswerUnavailable.
  std::string_view OnRemoteCommand(RemoteCommand command);
  // How the desktop gives global keys, before OnWindowShown. For kNotAssigned,
  // `open_shortcut_settings` (may be empty) opens the desktop's own dialog to
  // assign the keys; the box then offers it.
  void UseDesktopKeys(DesktopKeys keys, std::function<void()> open_shortcut_settings = {});
  void UseCommandsForHotkeys() { UseDesktopKeys(DesktopKeys::kByCommand); }

  // Mirrors of the controls the recorder and the preview read.
  void OnWidthTextChanged(std::string text) { model_.SetWidthText(std::move(text)); }
  void OnHeightTextChanged(std::string text) { model_.SetHeightText(std::move(text)); }
  void OnRateTextChanged(std::string text) { model_.SetRateText(std::move(text)); }
  void OnMarkerToggled(bool ticked) { model_.SetMarkerTicked(ticked); }

  // The integer boxes' rules, for the back ends' edit controls.
  static bool AcceptsTypedCharacter(char32_t typed) { return orvamy::AcceptsTypedCharacter(typed); }
  static std::optional<NormalisedBox> NormaliseOnFocusLoss(std::string_view text,
                                                           int selection_start) {
    return NormaliseIntegerBox(text, selection_start);
  }

  const HotkeyDispatcher& hotkeys() const { return hotkeys_; }
  const ControlsModel& model() const { return model_; }
  bool IsRecording() const { return recorder_.IsRecording(); }

 private:
  // Every start goes through here, stops straight on: once the screen is
  // gone a start does nothing (the button that could ask is disabled, and
  // the user was told). Called on the UI thread only, like every start; a
  // stop may come from any thread.
  class StartGate final : public RecordingControl {
   public:
    explicit StartGate(RecordingControl& recorder) : recorder_(recorder) {}
    void StartRecording() override {
      if (!closed_) recorder_.StartRecording();
    }
    void StopRecording() override { recorder_.StopRecording(); }
    DeferredStop PrepareStop() override { return recorder_.PrepareStop(); }
    void Close() { closed_ = true; }
    bool closed() const { return closed_; }

   private:
    RecordingControl& recorder_;
    bool closed_ = false;
  };

  // The recorder's changes to the window, passed on until the screen is gone:
  // from then on the Record button stays disabled, whatever the recorder
  // thread (which ends its recording meanwhile) would set. Thread-safe.
  class RecordButtonGate final : public RecorderView {
   public:
    explicit RecordButtonGate(RecorderView& view) : view_(view) {}
    void SetCaption(std::string text) override { view_.SetCaption(std::move(text)); }
    void SetRecordEnabled(bool enabled) override {
      if (!enabled || !closed_.load()) view_.SetRecordEnabled(enabled);
    }
    void Close() { closed_.store(true); }

   private:
    RecorderView& view_;
    std::atomic<bool> closed_{false};
  };

  // The hint for keys that do not work outside the window; empty when they do.
  std::string_view HotkeyHint() const;

  AppPorts ports_;
  RecordButtonGate record_button_;
  ControlsModel model_;
  PointerPosition pointer_position_;
  FrameCanvas canvas_;
  Recorder recorder_;  // keeps the preview out of its frames through preview_
  StartGate starts_;
  PreviewController preview_;
  HotkeyDispatcher hotkeys_;
  bool closing_ = false;
  bool told_hotkeys_ = false;
  DesktopKeys desktop_keys_ = DesktopKeys::kRegistered;
  std::function<void()> open_shortcut_settings_;
};

}  // namespace orvamy
