/*
 * Opens a GlobalShortcuts portal session on the session bus, binds the start and stop shortcuts,
 * and routes each Activated signal for that session to a callback. Open reads the interface
 * version through D-Bus Properties and creates the session through PortalRequest. It connects the
 * ShortcutListener before calling BindShortcuts, then records which shortcuts the answer lists,
 * with their trigger descriptions. Configure and the destructor reuse the stored session path; the
 * destructor disconnects the listener and closes the session without waiting. The Shortcut struct
 * and its streaming operators let Qt marshal the a(sa{sv}) list in both directions.
 */
#include "platform/wayland/portal_shortcuts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>

#include <algorithm>

#include "platform/wayland/portal_request.h"
#include "platform/wayland/wayland_messages.h"

namespace orvamy::wayland {
namespace {

constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";

// One entry of BindShortcuts' a(sa{sv}).
struct Shortcut {
  QString id;
  QVariantMap properties;
};

// Writes the entry as (sa{sv}); the order, id then properties, must match operator>> and the
// signature the portal expects.
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

}  // namespace
}  // namespace orvamy::wayland

// Needed, together with the qDBusRegisterMetaType calls in Open, so a QVariant can hold a Shortcut
// or a list of them.
Q_DECLARE_METATYPE(orvamy::wayland::Shortcut)

namespace orvamy::wayland {
namespace {

QString Latin(const char* text) {
  return QString::fromLatin1(text);
}

// The interface's version; 0 where the portal has no such interface.
unsigned ShortcutsVersion(QDBusConnection& bus) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      Latin(kPortalService), Latin(kPortalPath), QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  get.setArguments({Latin(kShortcutsInterface), QStringLiteral("version")});
  const QDBusMessage reply = bus.call(get, QDBus::Block, 10000);
  // An error reply, such as one for an unknown interface, counts as version 0, so Open reports the
  // portal as missing; the call blocks for up to 10 seconds.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
  const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
  // A value that does not convert gives 0 from toUInt, and max raises it to 1: 0 becomes 1, while
  // 2 stays 2.
  return std::max(1u, value.toUInt());  // it answered: at least the first version
}

QList<Shortcut> WantedShortcuts() {
  return {
      {Latin(kStartShortcutId),
       {{QStringLiteral("description"), QStringLiteral("开始录制 GIF")},
        {QStringLiteral("preferred_trigger"), QStringLiteral("F7")}}},
      {Latin(kStopShortcutId),
       {{QStringLiteral("description"), QStringLiteral("停止录制并保存 GIF")},
        {QStringLiteral("preferred_trigger"), QStringLiteral("F8")}}},
  };
}

// Turns a portal answer into the user's message, which is empty only for kAccepted; the return
// after the switch covers an outcome outside the listed cases.
std::string Explain(const PortalAnswer& answer) {
  switch (answer.outcome) {
    case PortalAnswer::Outcome::kAccepted:
      return {};
    case PortalAnswer::Outcome::kCancelled:
      return std::string(kShortcutsRefusedMessage) + "cancelled";
    case PortalAnswer::Outcome::kRefused:
      return std::string(kShortcutsRefusedMessage) + "refused";
    case PortalAnswer::Outcome::kTimedOut:
      return std::string(kShortcutsRefusedMessage) + "no answer";
    case PortalAnswer::Outcome::kCallFailed:
      return std::string(kShortcutsRefusedMessage) + answer.detail;
  }
  return std::string(kShortcutsRefusedMessage);
}

}  // namespace

ShortcutListener::ShortcutListener(QString session_path,
                                   std::function<void(const std::string&)> on_activated)
    : session_path_(std::move(session_path)), on_activated_(std::move(on_activated)) {}

void ShortcutListener::OnActivated(const QDBusObjectPath& session, const QString& shortcut_id,
                                   qulonglong, const QVariantMap&) {
  // The signal is broadcast for every session of ours; take our own only.
  if (session.path() != session_path_) return;
  on_activated_(shortcut_id.toStdString());
}

std::unique_ptr<GlobalShortcutsPortal> GlobalShortcutsPortal::Open(
    std::function<void(const std::string&)> on_activated, std::string& error,
    std::chrono::milliseconds timeout) {
  // Must run before BindShortcuts marshals the list and before its answer is read back; it runs
  // again on each Open.
  qDBusRegisterMetaType<Shortcut>();
  qDBusRegisterMetaType<QList<Shortcut>>();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    error = kNoSessionBusMessage;
    return nullptr;
  }
  const unsigned version = ShortcutsVersion(bus);
  if (version == 0) {
    error = kNoShortcutsPortalMessage;
    return nullptr;
  }
  PortalRequest request(bus);
  const QString interface = Latin(kShortcutsInterface);
  const PortalAnswer created =
      request.Call(interface, QStringLiteral("CreateSession"), {},
                   {{QStringLiteral("session_handle_token"), request.NewToken()}}, timeout);
  if (created.outcome != PortalAnswer::Outcome::kAccepted) {
    error = Explain(created);
    return nullptr;
  }
  auto portal = std::make_unique<GlobalShortcutsPortal>(OpenKey());
  portal->version_ = version;
  // Taken from the CreateSession results; if the entry is missing the path stays empty, and
  // Configure and the destructor then do nothing.
  portal->session_path_ = created.results.value(QStringLiteral("session_handle")).toString();
  // Listening before binding: a key pressed at once is not lost.
  portal->listener_ =
      std::make_unique<ShortcutListener>(portal->session_path_, std::move(on_activated));
  bus.connect(Latin(kPortalService), Latin(kPortalPath), interface, QStringLiteral("Activated"),
              portal->listener_.get(),
              SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));

  // The third argument is the parent window identifier, passed empty.
  const PortalAnswer bound =
      request.Call(interface, QStringLiteral("BindShortcuts"),
                   {QVariant::fromValue(QDBusObjectPath(portal->session_path_)),
                    QVariant::fromValue(WantedShortcuts()), QString()},
                   {}, timeout);
  // Returning here destroys `portal`, whose destructor disconnects the listener and closes the
  // session created above when its path is known.
  if (bound.outcome != PortalAnswer::Outcome::kAccepted) {
    error = Explain(bound);
    return nullptr;
  }
  // Only what the answer lists is bound: a success with an empty list (KDE
  // Plasma until the user assigns keys) binds nothing.
  const QVariant shortcuts = bound.results.value(QStringLiteral("shortcuts"));
  // A missing "shortcuts" entry gives an invalid QVariant, which fails this check and leaves both
  // shortcuts ungranted, just as an empty list does.
  if (shortcuts.canConvert<QDBusArgument>()) {
    QList<Shortcut> granted;
    shortcuts.value<QDBusArgument>() >> granted;
    for (const Shortcut& shortcut : granted) {
      const std::string trigger =
          shortcut.properties.value(QStringLiteral("trigger_description")).toString().toStdString();
      // Ids other than start and stop are ignored; a repeated id overwrites the trigger stored
      // earlier.
      if (shortcut.id == Latin(kStartShortcutId)) {
        portal->start_granted_ = true;
        portal->start_trigger_ = trigger;
      }
      if (shortcut.id == Latin(kStopShortcutId)) {
        portal->stop_granted_ = true;
        portal->stop_trigger_ = trigger;
      }
    }
  }
  return portal;
}

void GlobalShortcutsPortal::Configure() const {
  if (!CanConfigure() || session_path_.isEmpty()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(Latin(kPortalService), Latin(kPortalPath),
                                                     Latin(kShortcutsInterface),
                                                     QStringLiteral("ConfigureShortcuts"));
  call.setArguments({QVariant::fromValue(QDBusObjectPath(session_path_)), QString(),
                     QVariantMap()});
  // The dialog is the desktop's; nothing to wait for.
  QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() {
  // Without a session path there is nothing to close.
  if (session_path_.isEmpty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.disconnect(Latin(kPortalService), Latin(kPortalPath), Latin(kShortcutsInterface),
                 QStringLiteral("Activated"), listener_.get(),
                 SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
  // Closing the session object at the path the portal returned releases the keys; NoBlock keeps
  // the destructor from waiting for a reply.
  bus.call(QDBusMessage::createMethodCall(Latin(kPortalService), session_path_,
                                          QStringLiteral("org.freedesktop.portal.Session"),
                                          QStringLiteral("Close")),
           QDBus::NoBlock);
}

}  // namespace orvamy::wayland
