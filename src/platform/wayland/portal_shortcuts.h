#pragma once
// System-wide hot keys on Wayland through the desktop portal
// (org.freedesktop.portal.GlobalShortcuts): "start" and "stop" with F7 and F8
// as the preferred keys. The desktop decides the keys in the end (it may ask
// the user); each press arrives as the portal's Activated signal.
// A desktop may accept the shortcuts and bind no key to them: KDE Plasma
// answers with an empty list until the user assigns the keys in its settings.
// The session stays open then, so keys assigned later work at once.

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orvamy::wayland {

inline constexpr char kStartShortcutId[] = "start";
inline constexpr char kStopShortcutId[] = "stop";

// Receives the Activated signal. Internal to GlobalShortcutsPortal.
class ShortcutListener : public QObject {
  Q_OBJECT
 public:
  // Called on the UI thread only.
  ShortcutListener(QString session_path, std::function<void(const std::string&)> on_activated);

 public Q_SLOTS:
  // Called on the UI thread only (the bus delivers signals there).
  void OnActivated(const QDBusObjectPath& session, const QString& shortcut_id, qulonglong timestamp,
                   const QVariantMap& options);

 private:
  QString session_path_;
  std::function<void(const std::string&)> on_activated_;
};

class GlobalShortcutsPortal {
 public:
  // Creates the session and binds "start" (F7) and "stop" (F8); each press
  // calls `on_activated` with the shortcut's id, on the UI thread. Null with
  // `error` set (a message for the user) where the portal has no such
  // interface or refuses. Called on the UI thread only: runs a local event
  // loop while it waits, at most `timeout` per call (binding may show a
  // dialog).
  static std::unique_ptr<GlobalShortcutsPortal> Open(
      std::function<void(const std::string&)> on_activated, std::string& error,
      std::chrono::milliseconds timeout = std::chrono::minutes(2));

  // Closes the session, which releases the keys. Called on the UI thread only.
  ~GlobalShortcutsPortal();
  GlobalShortcutsPortal(const GlobalShortcutsPortal&) = delete;
  GlobalShortcutsPortal& operator=(const GlobalShortcutsPortal&) = delete;

  // The keys the desktop says it bound (its own description, may be empty).
  // Thread-safe (fixed once open).
  const std::string& start_trigger() const { return start_trigger_; }
  const std::string& stop_trigger() const { return stop_trigger_; }
  // Whether the desktop's answer listed both shortcuts as bound. Thread-safe.
  bool KeysGranted() const { return start_granted_ && stop_granted_; }
  // Whether the desktop can show its own dialog for assigning the keys
  // (ConfigureShortcuts, version 2 of the interface). Thread-safe.
  bool CanConfigure() const { return version_ >= 2; }
  // Asks the desktop to show that dialog; returns at once. UI thread only.
  void Configure() const;

 private:
  struct OpenKey {
    explicit OpenKey() = default;
  };

 public:
  // Used by Open only. Called on the UI thread only.
  explicit GlobalShortcutsPortal(OpenKey) {}

 private:
  QString session_path_;
  std::unique_ptr<ShortcutListener> listener_;
  std::string start_trigger_;
  std::string stop_trigger_;
  bool start_granted_ = false;
  bool stop_granted_ = false;
  unsigned version_ = 0;
};

}  // namespace orvamy::wayland
