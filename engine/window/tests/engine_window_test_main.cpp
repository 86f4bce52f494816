// The main of the engine window tests: every test runs offscreen with the Qt UI host chosen,
// in one QApplication on the main thread, and with the suite's time running four times as
// fast (the clock reads the scale once, before any test).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("FRESHLINE_UI", "qt", 1);
  ::setenv("FRESHLINE_TIME_SCALE", "0.25", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
