#include "platform/qt/notify_icon.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "platform/last_error.h"
#include "platform/qt/gui_thread.h"

namespace platform::qt {
namespace {

// The name that marks the icon set among the application's children.
constexpr char kIconSetName[] = "freshline.notifyIcons";

struct NotifyIcon {
  HWND owner = 0;
  uint32_t id = 0;
  uint32_t callbackMessage = 0;  // 0: no callback (NIF_MESSAGE never given)
  QSystemTrayIcon trayIcon;
};

// The icons of the application by owner window and id. A child of the application, so it
// lives and dies with it; touched on the GUI thread only.
class NotifyIconSet : public QObject {
 public:
  using Key = std::pair<HWND, uint32_t>;

  explicit NotifyIconSet(QObject* application) : QObject(application) {
    setObjectName(kIconSetName);
  }

  static NotifyIconSet& Of(QCoreApplication& application) {
    auto* set = dynamic_cast<NotifyIconSet*>(
        application.findChild<QObject*>(kIconSetName, Qt::FindDirectChildrenOnly));
    return set ? *set : *new NotifyIconSet(&application);
  }

  NotifyIcon* Find(const Key& key) {
    const auto found = m_icons.find(key);
    return found == m_icons.end() ? nullptr : found->second.get();
  }
  NotifyIcon& Add(const Key& key) {
    auto icon = std::make_unique<NotifyIcon>();
    icon->owner = key.first;
    icon->id = key.second;
    NotifyIcon& added = *icon;
    m_icons.emplace(key, std::move(icon));
    return added;
  }
  void Remove(const Key& key) { m_icons.erase(key); }

 private:
  std::map<Key, std::unique_ptr<NotifyIcon>> m_icons;
};

// The text as a QString of at most `limit` bytes of its UTF-8, never half a character.
QString CutText(const std::string& text, size_t limit) {
  size_t end = std::min(text.size(), limit);
  // A byte 10xxxxxx continues a character: the cut moves back to where one begins.
  while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(end));
}

intptr_t MouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return WM_LBUTTONDOWN;
    case QSystemTrayIcon::DoubleClick:
      return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context:
      return WM_RBUTTONUP;
    case QSystemTrayIcon::MiddleClick:
      return WM_MBUTTONDOWN;
    default:
      return 0;
  }
}

QSystemTrayIcon::MessageIcon BalloonIconOf(uint32_t infoFlags) {
  switch (infoFlags & 0x0F) {
    case NIIF_INFO:
      return QSystemTrayIcon::Information;
    case NIIF_WARNING:
      return QSystemTrayIcon::Warning;
    case NIIF_ERROR:
      return QSystemTrayIcon::Critical;
    default:
      return QSystemTrayIcon::NoIcon;
  }
}

void PostCallback(const NotifyIcon& icon, intptr_t event) {
  if (icon.callbackMessage != 0 && event != 0) {
    PostMessage(icon.owner, icon.callbackMessage, icon.id, event);
  }
}

void Connect(NotifyIcon& icon) {
  QObject::connect(&icon.trayIcon, &QSystemTrayIcon::activated, &icon.trayIcon,
                   [&icon](QSystemTrayIcon::ActivationReason reason) {
                     PostCallback(icon, MouseMessageOf(reason));
                   });
  QObject::connect(&icon.trayIcon, &QSystemTrayIcon::messageClicked, &icon.trayIcon,
                   [&icon] { PostCallback(icon, NIN_BALLOONUSERCLICK); });
}

// Applies the fields that uFlags names; the icon shows once it has a picture.
void Apply(NotifyIcon& icon, const NOTIFYICONDATA& data) {
  if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
  if (data.uFlags & NIF_ICON) icon.trayIcon.setIcon(data.hIcon);
  if (data.uFlags & NIF_TIP) {
    icon.trayIcon.setToolTip(CutText(data.szTip, kNotifyTipLimit));
  }
  icon.trayIcon.setVisible(!icon.trayIcon.icon().isNull());
  if ((data.uFlags & NIF_INFO) && !data.szInfo.empty()) {
    icon.trayIcon.showMessage(CutText(data.szInfoTitle, kNotifyInfoTitleLimit),
                              CutText(data.szInfo, kNotifyInfoLimit),
                              BalloonIconOf(data.dwInfoFlags));
  }
}

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

bool NotifyOnGuiThread(uint32_t message, const NOTIFYICONDATA& data) {
  NotifyIconSet& icons = NotifyIconSet::Of(*QCoreApplication::instance());
  const NotifyIconSet::Key key{data.hWnd, data.uID};
  NotifyIcon* icon = icons.Find(key);
  switch (message) {
    case NIM_ADD:
      if (!IsWindow(data.hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
      if (icon) return Fail(ERROR_ALREADY_EXISTS);
      if (!QSystemTrayIcon::isSystemTrayAvailable()) return Fail(ERROR_NOT_SUPPORTED);
      icon = &icons.Add(key);
      Connect(*icon);
      Apply(*icon, data);
      return true;
    case NIM_MODIFY:
      if (!icon) return Fail(ERROR_INVALID_PARAMETER);
      Apply(*icon, data);
      return true;
    case NIM_DELETE:
      if (!icon) return Fail(ERROR_INVALID_PARAMETER);
      icon->trayIcon.hide();
      icons.Remove(key);
      return true;
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
}

// Runs `work` on the GUI thread; its answer and its last error become the calling thread's.
template <typename Work>
bool RunWithLastError(Work work) {
  constexpr uint32_t kSuccess = ERROR_SUCCESS;
  uint32_t error = ERROR_NOT_SUPPORTED;  // stays so when no application runs the work
  const bool done = RunOnGuiThread(
      [&] {
        const bool ok = work();
        error = ok ? kSuccess : GetLastError();
        return ok;
      },
      false);
  SetLastError(done ? kSuccess : error);
  return done;
}

}  // namespace

bool Shell_NotifyIcon(uint32_t message, const NOTIFYICONDATA& data) {
  return RunWithLastError([&] { return NotifyOnGuiThread(message, data); });
}

bool Shell_NotifyIconGetRect(HWND hWnd, uint32_t uID, QRect* rect) {
  return RunWithLastError([&] {
    NotifyIcon* icon = NotifyIconSet::Of(*QCoreApplication::instance()).Find({hWnd, uID});
    if (!icon) return Fail(ERROR_INVALID_PARAMETER);
    const QRect geometry = icon->trayIcon.geometry();
    if (geometry.isEmpty()) return Fail(ERROR_NOT_READY);
    if (rect) *rect = geometry;
    return true;
  });
}

bool IsNotificationAreaAvailable() {
  return RunOnGuiThread([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, false);
}

}  // namespace platform::qt
