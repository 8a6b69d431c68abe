#include "platform/qt/qt_messages.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/line_breaks.h"
#include "form/main_window_layout.h"

namespace orvamy::qt {
namespace {

// The widest line a box gets, in pixels: about 30 Chinese characters at the
// program's 12 px font, well inside the width at which Qt starts wrapping a
// box's text by itself (half the screen, at most 500 px).
constexpr int kWidestBoxLine = 360;

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The text in lines that end at punctuation or spaces: left to itself, Qt
// breaks Chinese text between any two characters, inside words.
QString InWholeWords(const QString& text, const QFont& font, const QScreen* screen) {
  const QFontMetrics metrics(font);
  int widest = kWidestBoxLine;
  if (screen) widest = std::min(widest, screen->availableGeometry().width() / 2 - 40);
  const std::string utf8 = text.toStdString();
  const std::vector<std::string> lines =
      BreakAtWordEdges(utf8, widest, [&metrics](std::string_view line) {
        return metrics.horizontalAdvance(Text(line));
      });
  QStringList joined;
  for (const std::string& line : lines) joined << Text(line);
  return joined.join(QLatin1Char('\n'));
}

// A child of the main window: a dialog transient for it, which window
// managers keep above it and focus when it opens. Its button says 确定, as
// on a Chinese system; with `choice`, a second button before it.
std::unique_ptr<QMessageBox> MakeBox(const QString& text, const QString& title, QWidget* owner,
                                     const QString& choice = {}) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, title, QString(),
                                           QMessageBox::Ok, owner);
  box->setTextFormat(Qt::PlainText);
  box->setText(InWholeWords(text, box->font(), owner ? owner->screen() : box->screen()));
  box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  if (!choice.isEmpty()) box->addButton(choice, QMessageBox::AcceptRole);
  // Words only, as the system's own boxes have them (some desktop themes add
  // an icon to every dialog button).
  for (QAbstractButton* button : box->buttons()) button->setIcon(QIcon());
  box->setDefaultButton(QMessageBox::Ok);
  box->setWindowFlag(Qt::WindowStaysOnTopHint);  // the main window may be on top
  return box;
}

void Log(std::string_view text) {
  std::string line(text);
  for (char& ch : line) {
    if (ch == '\n') ch = ' ';
  }
  std::fprintf(stderr, "orvamy-gif: message: %s\n", line.c_str());
  std::fflush(stderr);
}

bool InMessageBox(QObject* watched) {
  if (!watched->isWidgetType()) return false;
  return qobject_cast<QMessageBox*>(static_cast<QWidget*>(watched)->window()) != nullptr;
}

}  // namespace

RepeatedKeyFilter::RepeatedKeyFilter() { qApp->installEventFilter(this); }

RepeatedKeyFilter::~RepeatedKeyFilter() { qApp->removeEventFilter(this); }

bool RepeatedKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  if (type == QEvent::KeyRelease) {
    // Whoever gets it: the repeat's press may go to a box opened since.
    last_release_scan_code_ = key->nativeScanCode();
    last_release_time_ = key->timestamp();
    return false;
  }
  // Time 0 marks an event another program sent, never the server's repeat.
  const bool repeated = key->isAutoRepeat() ||
                        (key->timestamp() != 0 && key->timestamp() == last_release_time_ &&
                         key->nativeScanCode() == last_release_scan_code_);
  return repeated && InMessageBox(watched);
}

void ShowLoneMessage(std::string_view text, std::string_view title) {
  Log(text);
  MakeBox(Text(text), Text(title.empty() ? kDefaultMessageTitle : title), nullptr)->exec();
}

QtMessages::~QtMessages() { DismissAll(); }

bool QtMessages::ShowMessageWithChoice(std::string_view text, std::string_view title,
                                       std::string_view choice) {
  if (!bridge_.OnUiThread()) {
    ShowMessage(text, title);  // not asked from elsewhere; the text names the step
    return false;
  }
  Log(text);
  const auto box = MakeBox(Text(text), Text(title.empty() ? kDefaultMessageTitle : title),
                           &owner_, Text(choice));
  box->exec();
  const QAbstractButton* clicked = box->clickedButton();
  return clicked != nullptr && clicked != box->button(QMessageBox::Ok);
}

void QtMessages::ShowMessage(std::string_view text, std::string_view title) {
  Log(text);
  const QString qtext = Text(text);
  const QString qtitle = Text(title.empty() ? kDefaultMessageTitle : title);

  if (bridge_.OnUiThread()) {
    MakeBox(qtext, qtitle, &owner_)->exec();
    return;
  }

  const std::shared_ptr<Waiter> waiter = bridge_.NewWaiter();
  bridge_.Post([this, waiter, qtext, qtitle] {
    if (waiter->IsSettled()) return;  // dismissed before it could be shown
    QMessageBox* box = MakeBox(qtext, qtitle, &owner_).release();  // the main window owns it
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    QObject::connect(box, &QMessageBox::finished, [waiter] { waiter->Settle(true); });
    QObject::connect(box, &QObject::destroyed, [waiter] { waiter->Settle(false); });
    {
      std::lock_guard lock(mutex_);
      std::erase_if(open_, [](const QPointer<QMessageBox>& b) { return b.isNull(); });
      open_.emplace_back(box);
    }
    box->show();
    box->raise();
    box->activateWindow();
  });
  bridge_.Await(waiter);
}

void QtMessages::DismissAll() {
  bridge_.CancelAll();
  if (!bridge_.OnUiThread()) return;  // the boxes themselves belong to the UI thread
  std::vector<QPointer<QMessageBox>> boxes;
  {
    std::lock_guard lock(mutex_);
    boxes.swap(open_);
  }
  for (const QPointer<QMessageBox>& box : boxes) {
    if (box) box->close();
  }
}

}  // namespace orvamy::qt
