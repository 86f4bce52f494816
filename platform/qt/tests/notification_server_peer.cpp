// A desktop notification service for the tests: it owns org.freedesktop.Notifications on the
// session bus, records every request as a line in a file, and, when told to, invokes an
// action of each notification it shows, then closes it, as a user and a real service would.
//
//   notification_server_peer <record file> <action key to invoke, or ->
//
// Record lines (tab-separated): "ready"; "notify", the number given, the application, the
// replaced number, the title, the text, the actions (key and label pairs joined by "|");
// "close" and the number.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {

constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr uint kClosedByCall = 3;
constexpr uint kDismissed = 2;

class NotificationService : public QDBusVirtualObject {
 public:
  NotificationService(QString recordPath, QString invokedKey)
      : m_recordPath(std::move(recordPath)), m_invokedKey(std::move(invokedKey)) {}

  void Record(const QStringList& fields) {
    QFile file(m_recordPath);
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    QTextStream(&file) << fields.join('\t') << '\n';
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    if (member == "Notify" && arguments.size() == 8) return Notify(message, arguments, bus);
    if (member == "CloseNotification" && arguments.size() == 1) {
      const uint id = arguments[0].toUInt();
      Record({"close", QString::number(id)});
      bus.send(message.createReply());
      Signal(bus, "NotificationClosed", {id, kClosedByCall});
      return true;
    }
    if (member == "GetCapabilities") {
      bus.send(message.createReply(QStringList{"actions", "body"}));
      return true;
    }
    return false;
  }

 private:
  bool Notify(const QDBusMessage& message, const QVariantList& arguments,
              const QDBusConnection& bus) {
    const uint replaced = arguments[1].toUInt();
    const uint id = replaced != 0 ? replaced : ++m_lastId;
    Record({"notify", QString::number(id), arguments[0].toString(), QString::number(replaced),
            arguments[3].toString(), arguments[4].toString(),
            arguments[5].toStringList().join('|')});
    bus.send(message.createReply(QVariant(id)));
    if (!m_invokedKey.isEmpty()) {
      Signal(bus, "ActionInvoked", {id, m_invokedKey});
      Signal(bus, "NotificationClosed", {id, kDismissed});
    }
    return true;
  }

  static void Signal(const QDBusConnection& bus, const QString& name,
                     const QVariantList& arguments) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
    signal.setArguments(arguments);
    bus.send(signal);
  }

  QString m_recordPath;
  QString m_invokedKey;
  uint m_lastId = 40;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 3) return 2;
  const QString invoked = QString::fromUtf8(argv[2]);
  NotificationService service(QString::fromUtf8(argv[1]), invoked == "-" ? QString() : invoked);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerVirtualObject(kPath, &service) ||
      !bus.registerService("org.freedesktop.Notifications")) {
    return 1;
  }
  service.Record({"ready"});
  return application.exec();
}
