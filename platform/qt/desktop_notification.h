// Desktop notifications with actions, for desktops that show no notification area (GNOME
// without extensions, some tablets): the program tells the user through the desktop's
// notification service (org.freedesktop.Notifications on the session bus, through Qt D-Bus)
// and learns what the user chose as a message to its window, as it would from a tray icon.
//
// Design:
// - A notification is named, like a tray icon, by its owner window and an id of the
//   program's choosing; showing one again with the same pair replaces it on the desktop.
// - Actions are buttons with a command number (non-zero) and a label. When the user invokes
//   one, the owner receives the callback message with wParam = the id and lParam = the
//   command. When the notification closes (expired, dismissed, replaced by the program or
//   closed after an action, as servers do), the owner receives the callback message with
//   lParam = kNotificationClosed. Both are posted through the layer's message loop.
// - The desktop's answers arrive as D-Bus signals on the GUI thread's Qt loop; a program
//   that shows notifications runs that loop (RunQtApplication).
// - No service on the bus (a bare session, a machine without a desktop) or one that does not
//   answer within kNotificationReplyLimit makes ShowDesktopNotification answer false with
//   ERROR_NOT_SUPPORTED.
//
// GUI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/msgloop/msgloop.h"

namespace platform::qt {

// lParam of the callback message when the notification has closed.
constexpr intptr_t kNotificationClosed = 0;

// How long the service may take to answer a request (a hang guard of real time; desktops
// answer at once).
constexpr std::chrono::milliseconds kNotificationReplyLimit(5000);

struct NotificationAction {
  int32_t command = 0;  // non-zero: what the owner receives in lParam
  std::string label;
};

struct DesktopNotification {
  HWND owner = 0;
  uint32_t id = 0;
  uint32_t callbackMessage = 0;
  std::string applicationName;  // the program as the desktop names it ("Freshline")
  std::string title;
  std::string text;
  std::vector<NotificationAction> actions;
};

// Shows the notification (replacing the one of the same owner and id). False with
// ERROR_INVALID_WINDOW_HANDLE for an owner that is not a window, ERROR_INVALID_PARAMETER for
// an action command of 0, ERROR_NOT_SUPPORTED when no notification service answers.
bool ShowDesktopNotification(const DesktopNotification& notification);

// Withdraws the notification of the owner and id from the desktop; false with
// ERROR_INVALID_PARAMETER when none is shown. The owner still receives its closing.
bool CloseDesktopNotification(HWND owner, uint32_t id);

}  // namespace platform::qt
