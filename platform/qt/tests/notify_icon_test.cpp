// Notification-area icons where the desktop has none (an offscreen program): refused, so the
// program can tell the user another way.
#include "platform/qt/notify_icon.h"

#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "platform/qt/tests/qt_test_support.h"

namespace platform::qt::testing {
namespace {

using NotifyIconWithoutTrayTest = QtLoopTest;

TEST_F(NotifyIconWithoutTrayTest, AddingIsRefusedAndNothingIsKept) {
  EXPECT_FALSE(IsNotificationAreaAvailable());
  NOTIFYICONDATA icon;
  icon.hWnd = Window();
  icon.uID = 1;
  icon.uFlags = NIF_TIP;
  icon.szTip = "Freshline";
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, icon));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, icon));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, icon));
}

}  // namespace
}  // namespace platform::qt::testing
