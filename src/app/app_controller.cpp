#include "app/app_controller.h"

#include "form/main_window_layout.h"
#include "app/wheel_sizing.h"

namespace orvamy {
namespace {

// The names under which NoticeMemory keeps the one-time notices.
std::string_view NoticeName(DesktopKeys keys) {
  return keys == DesktopKeys::kNotAssigned ? "hotkeys-not-assigned" : "hotkeys-by-command";
}

}  // namespace

AppController::AppController(AppPorts ports)
    : ports_(std::move(ports)),
      record_button_(ports_.recorder_view),
      recorder_(RecorderPorts{ports_.screen, ports_.pointer, model_, pointer_position_, canvas_,
                              ports_.clock, ports_.local_time, record_button_,
                              ports_.messages, ports_.clipboard, ports_.locations,
                              &preview_}),
      starts_(recorder_),
      preview_(ports_.preview_window, ports_.preview_timer, ports_.pointer, model_,
               pointer_position_),
      hotkeys_(starts_) {}

AppController::~AppController() { OnWindowClosing(); }

void AppController::OnWindowCreated() {
  // The box starts ticked, so the window starts on top to match it.
  ports_.window.SetAlwaysOnTop(FindControl(ControlId::OnTopBox).initially_ticked);
  hotkeys_.RegisterKeys(ports_.hotkeys);
}

void AppController::UseDesktopKeys(DesktopKeys keys, std::function<void()> open_shortcut_settings) {
  desktop_keys_ = keys;
  open_shortcut_settings_ = std::move(open_shortcut_settings);
}

std::string_view AppController::HotkeyHint() const {
  switch (desktop_keys_) {
    case DesktopKeys::kByCommand:
      return kHotkeysByCommandText;
    case DesktopKeys::kNotAssigned:
      return kHotkeysNotAssignedText;
    case DesktopKeys::kRegistered:
      break;
  }
  if (hotkeys_.start_id() != 0 && hotkeys_.stop_id() != 0) return {};
  return kHotkeysTakenText;
}

void AppController::OnWindowShown() {
  if (told_hotkeys_ || closing_) return;
  const std::string_view hint = HotkeyHint();
  if (hint.empty()) return;
  told_hotkeys_ = true;
  ports_.window.SetHotkeyHint(hint);
  if (desktop_keys_ == DesktopKeys::kRegistered) {
    // A key another program holds may be free next time: told every run.
    ports_.messages.ShowMessage(hint, kDefaultMessageTitle);
    return;
  }
  // The desktop will not change its mind, and the user may well have bound
  // the keys as told: once is enough, the tooltips keep the hint.
  const std::string_view notice = NoticeName(desktop_keys_);
  if (ports_.notices) {
    if (ports_.notices->WasTold(notice)) return;
    ports_.notices->RememberTold(notice);  // also when the box goes with the program
  }
  if (desktop_keys_ == DesktopKeys::kNotAssigned && open_shortcut_settings_) {
    if (ports_.messages.ShowMessageWithChoice(hint, kDefaultMessageTitle,
                                              kOpenShortcutSettingsChoice) &&
        !closing_) {
      open_shortcut_settings_();
    }
    return;
  }
  ports_.messages.ShowMessage(hint, kDefaultMessageTitle);
}

std::string_view AppController::OnRemoteCommand(RemoteCommand command) {
  if (closing_) return kRemoteAnswerIdle;
  // A recording that was asked to stop is being saved: for the sender it is
  // over, and a toggle starts the next one.
  const auto running = [this] {
    const RecorderState state = recorder_.State();
    return state == RecorderState::kStarting || state == RecorderState::kRecording;
  };
  const bool would_start =
      command == RemoteCommand::kStart || (command == RemoteCommand::kToggle && !running());
  if (would_start && starts_.closed()) return kRemoteAnswerUnavailable;
  switch (command) {
    case RemoteCommand::kStart:
      starts_.StartRecording();
      break;
    case RemoteCommand::kStop:
      recorder_.StopRecording();
      break;
    case RemoteCommand::kToggle:
      if (running()) {
        recorder_.StopRecording();
      } else {
        starts_.StartRecording();
      }
      break;
  }
  return running() ? kRemoteAnswerRecording : kRemoteAnswerIdle;
}

void AppController::OnScreenSharingEnded() {
  if (closing_ || starts_.closed()) return;
  starts_.Close();
  // Before the window is told: a recording ending from here on cannot enable
  // the button again.
  record_button_.Close();
  ports_.window.SetRecordUnavailable(kRecordUnavailableReason);
  // What was recorded up to here is worth keeping: saved with its outcome box.
  recorder_.StopRecording();
  ports_.messages.ShowMessage(kScreenSharingEndedText, kDefaultMessageTitle);
}

void AppController::OnWindowClosing() {
  if (closing_) return;
  closing_ = true;
  preview_.OnPreviewToggled(false, -1, {});
  recorder_.Shutdown();
}

void AppController::OnAboutClicked() { ports_.messages.ShowMessage(kAboutText, kAboutTitle); }

void AppController::OnAlwaysOnTopClicked(bool ticked) { ports_.window.SetAlwaysOnTop(ticked); }

void AppController::OnPreviewClicked(bool ticked, int opacity_index,
                                     std::string_view opacity_text) {
  preview_.OnPreviewToggled(ticked, opacity_index, opacity_text);
}

void AppController::OnWheel(int wheel_delta, Modifiers held) {
  const auto edit = ApplyWheel(WheelDistance(wheel_delta), held, model_.WidthText(),
                               model_.HeightText());
  if (!edit) return;
  if (edit->box == SizedBox::Width) {
    model_.SetWidthText(edit->text);
    ports_.window.SetWidthText(edit->text);
  } else {
    model_.SetHeightText(edit->text);
    ports_.window.SetHeightText(edit->text);
  }
}

}  // namespace orvamy
