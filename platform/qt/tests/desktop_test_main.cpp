// The main of the desktop tests: a private desktop (Xvfb, a session bus, trayer) started
// before the one QApplication, which runs on it through xcb with the Qt UI host chosen.
// Listing the tests starts nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <iostream>

#include "platform/qt/tests/desktop_session.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  ::setenv("FRESHLINE_UI", "qt", 1);
  platform::qt::testing::DesktopSession session;
  if (!session.Failure().empty()) {
    std::cerr << "no desktop for the tests: " << session.Failure() << "\n";
    return 1;
  }
  QApplication application(argc, argv);
  if (!platform::qt::testing::DesktopSession::WaitForTray()) {
    std::cerr << "no desktop for the tests: the tray never took its selection\n";
    return 1;
  }
  return RUN_ALL_TESTS();
}
