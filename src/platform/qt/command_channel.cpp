#include "platform/qt/command_channel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace orvamy::qt {
namespace {

constexpr int kConnectMilliseconds = 2000;
constexpr int kAnswerMilliseconds = 5000;
// A sender that connects and says nothing is cut off after this long, so
// it cannot hold a connection open for ever.
constexpr int kLineMilliseconds = 2000;

// Whether a program answers on `path` (a socket file left by a killed
// program refuses the connection).
bool SomeoneListens(const QString& path) {
  QLocalSocket probe;
  probe.connectToServer(path);
  const bool answered = probe.waitForConnected(kConnectMilliseconds);
  probe.abort();
  return answered;
}

// The per-user runtime file with this ending: in $XDG_RUNTIME_DIR, else in
// the temporary folder with the user's number in its name.
QString RuntimeFilePath(const QString& ending) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) {
    return QDir(runtime).filePath(QStringLiteral("orvamy-gif.") + ending);
  }
  return QDir::temp().filePath(QStringLiteral("orvamy-gif-%1.%2").arg(getuid()).arg(ending));
}

// Sends one line and waits for the answer line.
SendOutcome SendLine(std::string_view word, std::string& answer) {
  QLocalSocket socket;
  socket.connectToServer(CommandSocketPath());
  if (!socket.waitForConnected(kConnectMilliseconds)) return SendOutcome::kNoneRunning;
  socket.write(QByteArray(word.data(), static_cast<qsizetype>(word.size())) + '\n');
  if (!socket.waitForBytesWritten(kAnswerMilliseconds)) return SendOutcome::kNoAnswer;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kAnswerMilliseconds)) return SendOutcome::kNoAnswer;
  }
  answer = socket.readLine(static_cast<qint64>(kRemoteLineLimit) + 1).trimmed().toStdString();
  return SendOutcome::kAnswered;
}

}  // namespace

QString CommandSocketPath() { return RuntimeFilePath(QStringLiteral("socket")); }

QString SingleCopyLockPath() { return RuntimeFilePath(QStringLiteral("lock")); }

CommandServer::CommandServer(CommandHandler on_command, std::function<void()> on_show_window)
    : on_command_(std::move(on_command)), on_show_window_(std::move(on_show_window)) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] { Accept(); });
}

CommandServer::ListenOutcome CommandServer::Listen(QString& error) {
  const QString path = CommandSocketPath();
  // Ask first: with access options set, QLocalServer makes the socket aside
  // and renames it into place, which would silently take the socket of a
  // copy that is running.
  if (SomeoneListens(path)) {
    error = QStringLiteral("another orvamy-gif already answers on %1").arg(path);
    return ListenOutcome::kAnotherCopyAnswers;
  }
  QLocalServer::removeServer(path);  // left behind by a program that was killed
  if (server_.listen(path)) return ListenOutcome::kListening;
  error = QStringLiteral("cannot listen on %1: %2").arg(path, server_.errorString());
  return ListenOutcome::kFailed;
}

std::string_view CommandServer::Answer(std::string_view line) {
  if (IsShowWindowLine(line)) {
    on_show_window_();
    return kRemoteAnswerShown;
  }
  const auto command = ParseRemoteCommandLine(line);
  return command ? on_command_(*command) : kRemoteAnswerUnknown;
}

void CommandServer::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kLineMilliseconds, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
      if (!socket->canReadLine()) {
        // No line end within the limit: not one of ours.
        if (socket->bytesAvailable() > static_cast<qint64>(kRemoteLineLimit)) socket->abort();
        return;
      }
      const QByteArray line = socket->readLine(static_cast<qint64>(kRemoteLineLimit) + 1);
      const std::string_view answer =
          Answer(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
      socket->write(QByteArray(answer.data(), static_cast<qsizetype>(answer.size())) + '\n');
      socket->disconnectFromServer();  // after the answer is written
    });
  }
}

SendOutcome SendRemoteCommand(RemoteCommand command, std::string& answer) {
  return SendLine(RemoteCommandWord(command), answer);
}

bool AskRunningCopyToShowItsWindow(int patience_milliseconds) {
  const QDeadlineTimer deadline(patience_milliseconds);
  for (;;) {
    std::string answer;
    switch (SendLine(kRemoteShowWindowWord, answer)) {
      case SendOutcome::kAnswered:
        return answer == kRemoteAnswerShown;
      case SendOutcome::kNoAnswer:
        return false;
      case SendOutcome::kNoneRunning:
        // It holds the lock but is not listening yet: it has only just started.
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
        break;
    }
  }
}

}  // namespace orvamy::qt
