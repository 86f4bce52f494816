// The main of the Qt bridge tests: every test runs offscreen with the Qt UI host chosen, in
// one QApplication on the main thread, the thread whose platform loop the tests attach.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("FRESHLINE_UI", "qt", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
