// Icons in the desktop's notification area, in the shape of Shell_NotifyIcon: a program adds
// an icon for one of its windows (the window and an id name it), changes its picture, tooltip
// and balloon, and deletes it; mouse events on the icon reach the window as its callback
// message, posted through the layer's message loop like any other.
//
// Design:
// - Each icon is a QSystemTrayIcon: the desktop's StatusNotifierItem host over D-Bus where a
//   desktop offers one, the XEmbed tray of X11 (a panel, trayer) otherwise. Icons belong to the
//   QApplication, so they go with it; a program deletes its icon before it ends.
// - A desktop without a notification area (no tray, no StatusNotifierItem host, offscreen
//   programs) refuses NIM_ADD with ERROR_NOT_SUPPORTED and keeps nothing, so the program knows
//   that nobody would see the icon and can tell the user through a desktop notification
//   instead (desktop_notification.h). IsNotificationAreaAvailable asks the same beforehand.
// - Callback message (NIF_MESSAGE): wParam is the icon's id, lParam the mouse event. The
//   desktop reports activations rather than single button transitions, so each becomes the
//   message Windows programs act on: a left press WM_LBUTTONDOWN, a left double click
//   WM_LBUTTONDBLCLK (after the WM_LBUTTONDOWN of its first press, as on Windows), the
//   context request WM_RBUTTONUP (where programs open their menus), a middle press
//   WM_MBUTTONDOWN. A click on a balloon posts NIN_BALLOONUSERCLICK.
// - Texts are cut to Windows' fields, at a character boundary: the tooltip to 127 bytes, the
//   balloon text to 255 and its title to 63. NIF_INFO with an empty text shows no balloon
//   (Windows' rule: an empty text removes the balloon).
// - The structure carries no size: there is one version of it here.
// - Screen readers name the icon by its tooltip (NIF_TIP): QSystemTrayIcon offers no other
//   accessible name, so a program gives every icon a tooltip.
//
// Shell_NotifyIcon may be called on any thread; the icons live on the GUI thread, and a call
// from another thread waits until the GUI thread has done it (RunOnGuiThread).
#pragma once

#include <QIcon>
#include <QRect>
#include <cstdint>
#include <string>

#include "platform/msgloop/msgloop.h"

namespace platform::qt {

// Commands.
constexpr uint32_t NIM_ADD = 0x00;
constexpr uint32_t NIM_MODIFY = 0x01;
constexpr uint32_t NIM_DELETE = 0x02;

// Which fields of NOTIFYICONDATA a command uses.
constexpr uint32_t NIF_MESSAGE = 0x01;
constexpr uint32_t NIF_ICON = 0x02;
constexpr uint32_t NIF_TIP = 0x04;
constexpr uint32_t NIF_INFO = 0x10;

// Balloon icons (dwInfoFlags).
constexpr uint32_t NIIF_NONE = 0x00;
constexpr uint32_t NIIF_INFO = 0x01;
constexpr uint32_t NIIF_WARNING = 0x02;
constexpr uint32_t NIIF_ERROR = 0x03;

// What the callback message carries in lParam.
constexpr intptr_t WM_LBUTTONDOWN = 0x0201;
constexpr intptr_t WM_LBUTTONUP = 0x0202;
constexpr intptr_t WM_LBUTTONDBLCLK = 0x0203;
constexpr intptr_t WM_RBUTTONDOWN = 0x0204;
constexpr intptr_t WM_RBUTTONUP = 0x0205;
constexpr intptr_t WM_MBUTTONDOWN = 0x0207;
constexpr intptr_t NIN_BALLOONUSERCLICK = WM_USER + 5;

// The error of Shell_NotifyIconGetRect while the desktop has not placed the icon yet (a
// system code, kept with this facility like the ERROR_INTERNET_* codes with theirs).
constexpr uint32_t ERROR_NOT_READY = 21;

// Field limits in bytes, without the terminating NUL of Windows' fixed arrays.
constexpr size_t kNotifyTipLimit = 127;
constexpr size_t kNotifyInfoLimit = 255;
constexpr size_t kNotifyInfoTitleLimit = 63;

struct NOTIFYICONDATA {
  HWND hWnd = 0;  // the owner window, which receives the callback message
  uint32_t uID = 0;
  uint32_t uFlags = 0;
  uint32_t uCallbackMessage = 0;
  QIcon hIcon;
  std::string szTip;
  std::string szInfo;
  std::string szInfoTitle;
  uint32_t dwInfoFlags = NIIF_NONE;
};

// NIM_ADD: a new icon for the window and id (ERROR_INVALID_WINDOW_HANDLE for a window that
// does not exist, ERROR_ALREADY_EXISTS when the pair has an icon, ERROR_NOT_SUPPORTED without
// a notification area). NIM_MODIFY: changes the fields that uFlags names. NIM_DELETE: removes
// the icon. Unknown pairs answer ERROR_INVALID_PARAMETER. False with the thread's last error.
bool Shell_NotifyIcon(uint32_t message, const NOTIFYICONDATA& data);

// Where the icon of the window and id is on the screen (global coordinates); false with
// ERROR_INVALID_PARAMETER for an unknown pair, or ERROR_NOT_READY while the desktop has not
// placed it yet.
bool Shell_NotifyIconGetRect(HWND hWnd, uint32_t uID, QRect* rect);

// Whether the desktop shows icons in a notification area now.
bool IsNotificationAreaAvailable();

}  // namespace platform::qt
