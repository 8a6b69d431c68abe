// orvamy-gif: records an animated GIF of the screen rectangle around the
// mouse pointer. Linux back end: Qt 6 widgets; on X11 xcb for the screen and
// the hot keys, on Wayland the desktop portal.
//
// Supports: X11 sessions at any depth the capture takes (see x11_screen.h);
// global F7/F8 by key grabs on the root window, whatever lock keys are on;
// `orvamy-gif --start`, `--stop` and `--toggle` sent to the running program
// over a local socket (for desktops that bind keys to commands); one copy
// per user (a second start brings the first one's window to the front);
// `--help` and `--version` without a display; the
// clipboard as text/html, image/gif, a file list and the QQ rich-edit format;
// the preview as a click-through band just outside the rectangle; saving
// beside the program, else in Pictures, else in the home folder;
// `--backend=x11|wayland` (or ORVAMY_BACKEND) to override the session's choice;
// Wayland sessions through the screen-cast portal and PipeWire, F7/F8 through
// the shortcuts portal where the desktop has one (linux_desktop.h).
// Does not: keep settings; keep the window on top or show the preview frame
// on Wayland (the boxes are disabled there, with the reason as a tooltip).

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_controller.h"
#include "app/command_line.h"
#include "app/remote_command.h"
#include "output/gif/gif_spool.h"
#include "platform/posix/display_backend.h"
#include "platform/posix/exit_signals.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/single_copy_lock.h"
#include "platform/posix/told_notices.h"
#include "platform/qt/command_channel.h"
#include "platform/qt/linux_desktop.h"
#include "platform/qt/main_window.h"
#include "platform/qt/preview_window.h"
#include "platform/qt/qt_clipboard.h"
#include "platform/qt/qt_messages.h"
#include "platform/qt/ui_bridge.h"

namespace {

using orvamy::AppController;
using orvamy::qt::LinuxDesktop;
using orvamy::qt::MainWindow;

// How long a second start waits for a copy that holds the lock but is not
// listening yet (it was started a moment before).
constexpr int kStartingCopyPatienceMilliseconds = 10000;

void Say(const std::string& line) { std::fprintf(stderr, "orvamy-gif: %s\n", line.c_str()); }

// `orvamy-gif --start/--stop/--toggle`: sent to the running copy; its answer
// becomes our exit status.
int SendCommand(int argc, char** argv, orvamy::RemoteCommand command) {
  const QCoreApplication app(argc, argv);
  std::string answer;
  switch (orvamy::qt::SendRemoteCommand(command, answer)) {
    case orvamy::qt::SendOutcome::kAnswered: {
      std::printf("%s\n", answer.c_str());
      const orvamy::CommandAnswerOutcome outcome = orvamy::InterpretCommandAnswer(answer);
      if (!outcome.note.empty()) Say(std::string(outcome.note));
      return outcome.exit_status;
    }
    case orvamy::qt::SendOutcome::kNoneRunning:
      Say("no running orvamy-gif received --" +
          std::string(orvamy::RemoteCommandWord(command)) + ": start the program first");
      return 1;
    case orvamy::qt::SendOutcome::kNoAnswer:
      break;
  }
  Say("the running orvamy-gif did not answer");
  return 3;
}

// A second start: the running copy brings its window to the front, and this
// one ends without a window of its own.
int HandOverToRunningCopy(int argc, char** argv) {
  const QCoreApplication app(argc, argv);
  if (orvamy::qt::AskRunningCopyToShowItsWindow(kStartingCopyPatienceMilliseconds)) {
    Say("already running: its window was brought to the front");
    return 0;
  }
  Say("another orvamy-gif runs but did not answer; end it before starting a new one");
  return 3;
}

// The font, icon and desktop entry every window of the program shares.
void DressApplication() {
  // The desktop entry's name: Wayland's app id, by which the desktop finds the
  // entry's icon and name for the window (on X11 the entry's StartupWMClass).
  QGuiApplication::setDesktopFileName(QStringLiteral("orvamy-gif"));
  // The installed icon (hicolor theme) in the title bar and the task switcher;
  // from a build tree, where the theme has none, Qt's own.
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("orvamy-gif")));
  QFont font = QApplication::font();
  font.setPixelSize(12);  // the size the control table's boxes were laid out for
  QApplication::setFont(font);
}

// The desktop, or null after telling the user why nothing can be recorded.
std::unique_ptr<LinuxDesktop> OpenDesktopOrSayWhy(orvamy::posix::DisplayBackend backend) {
  std::string error;
  std::unique_ptr<LinuxDesktop> desktop = LinuxDesktop::Open(backend, error);
  if (desktop) return desktop;
  // Said where the user looks, then the program ends.
  orvamy::qt::ShowLoneMessage(error, orvamy::kDefaultMessageTitle);
  return nullptr;
}

// Serves `orvamy-gif --start/--stop/--toggle` (keys a desktop binds to them)
// and a second start's request for the window, from before the desktop is
// asked for the screen (Wayland: its dialog may stay open for minutes) until
// the program ends. Until Serve is called, every command is answered "waiting".
class CommandService {
 public:
  explicit CommandService(MainWindow& window)
      : window_(window),
        server_([this](orvamy::RemoteCommand command) { return Answer(command); },
                [this] { window_.BringToFront(); }) {}

  orvamy::qt::CommandServer::ListenOutcome Listen() {
    QString error;
    const auto outcome = server_.Listen(error);
    if (outcome == orvamy::qt::CommandServer::ListenOutcome::kFailed) {
      Say("commands from the command line will not reach this copy: " + error.toStdString());
    }
    return outcome;
  }

  // From now on commands go to `controller`.
  void Serve(AppController& controller) { controller_ = &controller; }

 private:
  std::string_view Answer(orvamy::RemoteCommand command) {
    // Nothing can run yet, so nothing is done: the sender hears why.
    if (!controller_) return orvamy::kRemoteAnswerWaiting;
    // The answer goes to the command line only: the window said it once.
    return controller_->OnRemoteCommand(command);
  }

  MainWindow& window_;
  AppController* controller_ = nullptr;
  orvamy::qt::CommandServer server_;
};

// SIGTERM (log out, a service manager), SIGINT, SIGHUP: the running recording
// is saved as F8 would save it, without a box, then the program ends as when
// the window closes. Before the controller exists the window just closes.
class EndSignalWatch {
 public:
  EndSignalWatch(orvamy::posix::ExitSignals& exit_signals, MainWindow& window) {
    if (exit_signals.FileDescriptor() < 0) return;
    notifier_ =
        std::make_unique<QSocketNotifier>(exit_signals.FileDescriptor(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &window, [this, &exit_signals, &window] {
      if (exit_signals.TakePending() == 0) return;
      notifier_->setEnabled(false);  // once is enough
      if (!controller_) {
        window.close();
        return;
      }
      // Exit 0 when what was recorded is on disk, 1 when it could not be saved.
      QApplication::exit(controller_->OnEndRequested() ? 0 : 1);
    });
  }

  void Serve(AppController& controller) { controller_ = &controller; }

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
  AppController* controller_ = nullptr;
};

// The window and everything behind it, from the desktop's screen to the
// controller, until the window closes; the program's exit status.
int RunWindow(orvamy::posix::DisplayBackend backend, orvamy::posix::ExitSignals& exit_signals) {
  const bool wayland = backend == orvamy::posix::DisplayBackend::kWayland;
  // X11 answers at once and the window needs its window manager; Wayland may
  // ask the user first, so there the window comes first (see below).
  std::unique_ptr<LinuxDesktop> desktop;
  if (!wayland && !(desktop = OpenDesktopOrSayWhy(backend))) return 1;

  MainWindow window(desktop ? desktop->window_manager() : nullptr);
  CommandService commands(window);
  // Found only where the single-copy lock could not be taken (see main).
  if (commands.Listen() == orvamy::qt::CommandServer::ListenOutcome::kAnotherCopyAnswers) {
    Say("another orvamy-gif already runs");
    return 0;
  }
  EndSignalWatch end_signals(exit_signals, window);

  if (wayland) {
    // The portal may show its dialog (the first time) and the first pictures
    // take a moment: the window shows meanwhile, and says what it waits for.
    window.DisableWhatWaylandForbids();
    window.ShowWaitingForDesktop(true);
    window.show();
    desktop = OpenDesktopOrSayWhy(backend);
    if (window.closed()) return 0;  // closed, or an end signal, while waiting
    if (!desktop) return 1;
    window.ShowWaitingForDesktop(false);
  }

  orvamy::qt::UiBridge bridge(*qApp);
  orvamy::qt::QtMessages messages(bridge, window);  // boxes open above the window
  orvamy::qt::QtClipboard clipboard(bridge);
  orvamy::posix::SteadyClock clock;
  orvamy::posix::SystemLocalTime local_time;
  orvamy::qt::QtTimer preview_timer;

  AppController* controller_ptr = nullptr;
  orvamy::qt::QtPreviewWindow preview([&controller_ptr] {
    if (controller_ptr) controller_ptr->OnPreviewWindowClosed();
  });

  orvamy::posix::ToldNotices told_notices = orvamy::posix::ToldNotices::FromEnvironment();
  orvamy::SaveLocations locations = orvamy::posix::LinuxSaveLocations();
  // Temporary files of an earlier run that was killed while recording.
  orvamy::gif::RemoveStaleSpoolFiles(orvamy::gif::SpoolFolders(locations.directories),
                                     orvamy::posix::ProcessRunning);
  AppController controller(orvamy::AppPorts{
      desktop->screen(), desktop->pointer(), clock, local_time, window, messages, clipboard,
      desktop->hotkeys(), preview, preview_timer, window, std::move(locations), &told_notices});
  controller.UseDesktopKeys(desktop->Keys(), desktop->ShortcutSettings());
  controller_ptr = &controller;
  window.Attach(controller, preview_timer);

  controller.OnWindowCreated();  // on top, F7 and F8
  desktop->DeliverHotkeys(window, [&controller](std::int32_t id) { controller.OnHotkey(id); });
  commands.Serve(controller);
  end_signals.Serve(controller);

  // The desktop can end the screen sharing at any time (Wayland): the running
  // recording is then saved and the user told. A look four times a second
  // answers quickly enough and needs nothing from the stream threads.
  QTimer sharing_watch;
  QObject::connect(&sharing_watch, &QTimer::timeout, &window, [&] {
    if (!desktop->ScreenSharingEnded()) return;
    sharing_watch.stop();
    controller.OnScreenSharingEnded();
  });
  if (wayland) sharing_watch.start(250);

  window.show();
  // Once the event loop runs: what the desktop cannot do (a fixed rectangle),
  // then a box about taken hot keys, if any.
  QMetaObject::invokeMethod(
      &window,
      [&controller, &messages, note = desktop->Note()] {
        if (!note.empty()) messages.ShowMessage(note, orvamy::kDefaultMessageTitle);
        controller.OnWindowShown();
      },
      Qt::QueuedConnection);
  const int code = QApplication::exec();
  controller.OnWindowClosing();
  controller_ptr = nullptr;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const orvamy::ProgramCommandLine command_line = orvamy::ParseProgramCommandLine(arguments);
  switch (command_line.action) {
    case orvamy::ProgramAction::kError:
      Say(command_line.error);
      std::fputs(std::string(orvamy::kProgramUsage).c_str(), stderr);
      return 2;
    case orvamy::ProgramAction::kHelp:
      std::fputs(std::string(orvamy::kProgramUsage).c_str(), stdout);
      return 0;
    case orvamy::ProgramAction::kVersion:
      std::printf("orvamy-gif %s\n", ORVAMY_VERSION);
      return 0;
    case orvamy::ProgramAction::kSendCommand:
      return SendCommand(argc, argv, *command_line.command);
    case orvamy::ProgramAction::kRun:
      break;
  }

  // One copy per user: a second start hands over before it needs a display.
  const orvamy::posix::SingleCopyLock single_copy(
      orvamy::qt::SingleCopyLockPath().toStdString());
  switch (single_copy.state()) {
    case orvamy::posix::SingleCopyLock::State::kTakenByAnotherCopy:
      return HandOverToRunningCopy(argc, argv);
    case orvamy::posix::SingleCopyLock::State::kUnavailable:
      Say("cannot tell whether another copy runs: " + single_copy.error());
      break;
    case orvamy::posix::SingleCopyLock::State::kHeld:
      break;
  }

  const orvamy::posix::BackendChoice choice =
      orvamy::posix::ChooseDisplayBackendFromEnvironment(command_line.backend);
  if (!choice.backend) {
    Say(choice.error);
    return 2;
  }

  // Before any thread exists, so that every thread leaves the three to it.
  orvamy::posix::ExitSignals exit_signals;

  // X11: the screen, hot keys and window-manager calls speak X11, so Qt runs on
  // xcb too. Wayland: Qt's own platform, unless the user chose one.
  if (*choice.backend == orvamy::posix::DisplayBackend::kX11) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    setenv("QT_QPA_PLATFORM", "wayland", 0);
  }
  QApplication app(argc, argv);
  DressApplication();
  return RunWindow(*choice.backend, exit_signals);
}
