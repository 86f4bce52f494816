/*
 * Shows notifications through the freedesktop notification service on the session bus and turns
 * the service's signals into messages posted to owner windows. The show and close calls make
 * blocking D-Bus calls through CallService. The single NotificationListener child of the
 * application maps the service's number for each notification to its owner, id and callback
 * message, so that replacing, closing and incoming signals find their owner. An entry is added
 * after each successful Notify and removed only when the service reports the notification closed.
 */
#include "platform/qt/desktop_notification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <optional>

#include "platform/last_error.h"

namespace platform::qt {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// The name that marks the listener among the application's children.
constexpr char kListenerName[] = "freshline.desktopNotifications";

// Records the error for GetLastError, so each failure reads as `return Fail(code);`.
bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// The notifications this application shows, by the service's number for them, and the
// service's signals about them. A child of the application; GUI thread only.
class NotificationListener : public QObject {
  Q_OBJECT

 public:
  struct Shown {
    HWND owner = 0;
    uint32_t id = 0;
    uint32_t callbackMessage = 0;
  };

  // Finds the listener by its object name among direct children and creates it on first use; the
  // application, as its Qt parent, deletes it.
  static NotificationListener& Of(QCoreApplication& application) {
    auto* listener =
        application.findChild<NotificationListener*>(kListenerName, Qt::FindDirectChildrenOnly);
    return listener ? *listener : *new NotificationListener(&application);
  }

  // The service's number of the notification of `owner` and `id`, if one is shown.
  std::optional<uint32_t> Find(HWND owner, uint32_t id) const {
    // A linear search, because the map is keyed by the service's number, not by owner and id.
    for (const auto& [serverId, shown] : m_shown) {
      if (shown.owner == owner && shown.id == id) return serverId;
    }
    return std::nullopt;
  }
  void Remember(uint32_t serverId, const Shown& shown) { m_shown[serverId] = shown; }

 public slots:
  void OnActionInvoked(uint serverId, const QString& actionKey) {
    const auto found = m_shown.find(serverId);
    bool isNumber = false;
    const int command = actionKey.toInt(&isNumber);
    // Keys that are not numbers, or are 0, are ignored, so a click never posts lParam 0, which
    // owners read as kNotificationClosed.
    if (found == m_shown.end() || !isNumber || command == 0) return;
    Post(found->second, command);
  }
  void OnClosed(uint serverId, uint /*reason*/) {
    const auto found = m_shown.find(serverId);
    if (found == m_shown.end()) return;
    const Shown shown = found->second;
    // Erased before posting, so a later Find for this owner and id finds nothing and the next show
    // asks for a new notification.
    m_shown.erase(found);
    Post(shown, kNotificationClosed);
  }

 private:
  explicit NotificationListener(QObject* application) : QObject(application) {
    setObjectName(kListenerName);
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kInterface, "ActionInvoked", this,
                SLOT(OnActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, "NotificationClosed", this,
                SLOT(OnClosed(uint, uint)));
  }

  static void Post(const Shown& shown, intptr_t event) {
    PostMessage(shown.owner, shown.callbackMessage, shown.id, event);
  }

  std::map<uint32_t, Shown> m_shown;
};

// Calls a method of the service; nullopt when nobody answers in time.
std::optional<QDBusMessage> CallService(const QString& method, const QVariantList& arguments) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  call.setArguments(arguments);
  QDBusMessage reply =
      bus.call(call, QDBus::Block, static_cast<int>(kNotificationReplyLimit.count()));
  if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
  return reply;
}

}  // namespace

bool ShowDesktopNotification(const DesktopNotification& notification) {
  if (!IsWindow(notification.owner)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  QStringList actions;
  for (const NotificationAction& action : notification.actions) {
    if (action.command == 0) return Fail(ERROR_INVALID_PARAMETER);
    // Each action adds its command as the key, then its label: command 7 "Open" adds "7", "Open";
    // that key comes back in ActionInvoked.
    actions << QString::number(action.command) << QString::fromStdString(action.label);
  }
  NotificationListener& listener = NotificationListener::Of(*QCoreApplication::instance());
  // 0 asks the service for a new notification; a remembered number asks it to replace that one.
  const uint32_t replaced = listener.Find(notification.owner, notification.id).value_or(0);
  // Notify's arguments in order: application name, replaced number, no icon, summary, body,
  // actions, no hints, and -1 for the server's default expiry.
  const std::optional<QDBusMessage> reply = CallService(
      "Notify", {QString::fromStdString(notification.applicationName), replaced, QString(),
                 QString::fromStdString(notification.title),
                 QString::fromStdString(notification.text), actions, QVariantMap(), int32_t{-1}});
  if (!reply || reply->arguments().size() != 1) return Fail(ERROR_NOT_SUPPORTED);
  // The single reply argument is the service's number for this notification.
  const uint32_t serverId = reply->arguments().front().toUInt();
  listener.Remember(serverId, {notification.owner, notification.id, notification.callbackMessage});
  return true;
}

bool CloseDesktopNotification(HWND owner, uint32_t id) {
  const std::optional<uint32_t> serverId =
      NotificationListener::Of(*QCoreApplication::instance()).Find(owner, id);
  if (!serverId) return Fail(ERROR_INVALID_PARAMETER);
  // The entry stays until the service's NotificationClosed signal removes it and posts the
  // closing.
  if (!CallService("CloseNotification", {*serverId})) return Fail(ERROR_NOT_SUPPORTED);
  return true;
}

}  // namespace platform::qt

#include "desktop_notification.moc"
