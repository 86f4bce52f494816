#include "platform/qt/qt_application.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/msgloop.h"
#include "platform/paths/paths.h"

namespace platform::qt {
namespace {

// The name that marks the attachment among the application's children.
constexpr char kAttachmentName[] = "freshline.messageLoopAttachment";

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

// Dispatches up to a slice of messages. A full slice leaves the rest for a continuation
// queued behind Qt's pending events: the loop's descriptor may already have been read
// empty, so the notifier would not come back for them, and a Qt busy with its own events
// would not reach its wait either.
void DispatchSlice(QPointer<QSocketNotifier> attachment) {
  MessageLoop& loop = MessageLoop::Current();
  MSG msg;
  for (int taken = 0; taken < kMessagesPerSlice; ++taken) {
    if (!loop.PeekMessage(&msg, true)) return;  // empty: the notifier wakes us for more
    if (msg.message == WM_QUIT) {
      QCoreApplication::exit(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (attachment.isNull()) return;  // a message ended the application
  QTimer::singleShot(0, attachment.data(), [attachment] { DispatchSlice(attachment); });
}

}  // namespace

bool NeedsOffscreenPlatform(const char* display, const char* waylandDisplay,
                            const char* qpaPlatform) {
  return !IsSet(display) && !IsSet(waylandDisplay) && !IsSet(qpaPlatform);
}

bool UseOffscreenWithoutDisplay() {
  if (!NeedsOffscreenPlatform(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                              std::getenv("QT_QPA_PLATFORM"))) {
    return false;
  }
  return ::setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;
}

bool ProvideRuntimeDirectory() {
  if (IsSet(std::getenv("XDG_RUNTIME_DIR"))) return true;
  // In the account's own directory: on a machine root only root and the administrators may
  // make directories in the machine's run/.
  const std::string accountRun = OwnRunDirectory(HostRoot(), "qt");
  if (accountRun.empty()) return false;
  const std::string directory = accountRun + "/runtime";
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid() || (info.st_mode & 0077) != 0) {
    return false;
  }
  return ::setenv("XDG_RUNTIME_DIR", directory.c_str(), 1) == 0;
}

bool AttachMessageLoop(QCoreApplication& application) {
  if (application.findChild<QSocketNotifier*>(kAttachmentName, Qt::FindDirectChildrenOnly)) {
    return true;
  }
  const int descriptor = MessageLoop::Current().EpollDescriptor();
  if (descriptor < 0) return false;
  // WM_QUIT ends the program, as with the platform's own loop; closing the last window must
  // not, or a box shown while no other window is visible would end it.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // The notifier is a child of the application, which owns and deletes it.
  QPointer<QSocketNotifier> attachment =
      new QSocketNotifier(descriptor, QSocketNotifier::Read, &application);
  attachment->setObjectName(kAttachmentName);
  QObject::connect(attachment.data(), &QSocketNotifier::activated, attachment.data(),
                   [attachment] { DispatchSlice(attachment); });
  // Some of the loop's work leaves its descriptor quiet: PostQuitMessage called from Qt code,
  // messages queued before the attachment whose wake-up was read already. So the loop also
  // gets a look each time Qt is about to wait, in nested loops too.
  QObject::connect(application.eventDispatcher(), &QAbstractEventDispatcher::aboutToBlock,
                   attachment.data(), [attachment] { DispatchSlice(attachment); });
  return true;
}

int RunQtApplication(QCoreApplication& application) {
  if (!AttachMessageLoop(application)) return -1;
  return application.exec();
}

}  // namespace platform::qt
