#pragma once
// The local socket through which `orvamy-gif --start/--stop/--toggle` reaches
// the running program (see app/remote_command.h for the lines exchanged).
// Supports: one socket per user, `$XDG_RUNTIME_DIR/orvamy-gif.socket`, else
// `/tmp/orvamy-gif-UID.socket`, readable by that user only; a socket left by
// a program that was killed is taken over; a second start of the program
// leaves the first one's socket alone and asks it to show its window. Does
// not: carry anything but the three commands and that request.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <string_view>

#include "app/remote_command.h"

namespace orvamy::qt {

QString CommandSocketPath();
// The file whose lock marks the running copy (posix::SingleCopyLock), beside
// the socket. Needs no Qt application.
QString SingleCopyLockPath();

// Called on the UI thread only.
class CommandServer final : public QObject {
 public:
  // Answers a command with the program's state (app/remote_command.h).
  using CommandHandler = std::function<std::string_view(RemoteCommand)>;
  CommandServer(CommandHandler on_command, std::function<void()> on_show_window);

  enum class ListenOutcome { kListening, kAnotherCopyAnswers, kFailed };
  // Starts listening; `error` says why for the last two.
  ListenOutcome Listen(QString& error);

 private:
  void Accept();
  std::string_view Answer(std::string_view line);

  CommandHandler on_command_;
  std::function<void()> on_show_window_;
  QLocalServer server_;
};

// What became of a command sent from the command line.
enum class SendOutcome { kAnswered, kNoneRunning, kNoAnswer };

// Sends `command` to the running program and waits a few seconds for its
// answer line. Needs a QCoreApplication. Called on the main thread only.
SendOutcome SendRemoteCommand(RemoteCommand command, std::string& answer);
// Asks the running program to bring its window to the front; true when it
// did. A copy that is still starting gets up to `patience` to begin
// listening. Needs a QCoreApplication. Called on the main thread only.
bool AskRunningCopyToShowItsWindow(int patience_milliseconds);

}  // namespace orvamy::qt
