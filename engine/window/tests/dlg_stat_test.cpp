// The "Transfer Status" dialog with real download tasks from a loopback HTTP server that
// holds its answers, so the tasks stay running while the dialog shows them.
#include "engine/window/dlg_stat.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <string>
#include <vector>

#include "engine/sys_file.h"
#include "engine/window/tests/engine_ui_fixture.h"
#include "platform/qt/tests/qt_test_support.h"
#include "platform/testing/test_servers.h"

namespace engine::testing {
namespace {

using platform::qt::testing::ExpectScreenshot;
using platform::qt::testing::RunUntil;

// Collects every row's text in order, so that a whole list can be checked in one expectation; an
// empty list gives an empty vector.
std::vector<std::string> Lines(const QListWidget& list) {
  std::vector<std::string> lines;
  for (int row = 0; row < list.count(); ++row)
    lines.push_back(list.item(row)->text().toStdString());
  return lines;
}

// Sends one left-button event straight to `target`, with a global position mapped from the local
// point. sendEvent delivers it before it returns, so the caller needs no run of the loop.
void SendMouse(QWidget* target, QEvent::Type type, const QPoint& at) {
  QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

class DlgStatTest : public EngineUiTest {
 protected:
  // ShowXfer, and the dialog it made.
  CDlgStat& ShowXfer() {
    View().ShowXfer();
    return *Ui().DlgStat();
  }
  // Finds a child widget by its object name; when the widget is missing, the failure message names
  // it.
  template <typename Widget>
  static Widget& Child(CDlgStat& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return *widget;
  }
};

// The server holds both answers, so both download tasks are still running while the dialog is
// read. Only the release at the end lets them finish.
TEST_F(DlgStatTest, TwoDownloadsShowFourLinesAndTheirCount) {
  // Serves "/file<n>" only once the test releases it.
  platform::testing::HeldHttpServer server(R"(/file\d)", "data");
  ASSERT_TRUE(server.Start());
  StartEngine();
  const std::string first = server.Url("/file1");
  const std::string second = server.Url("/file2");
  CSysFile file;
  // Get answers 0 once the download task is started; it does not wait for the body, which the
  // server is still holding.
  ASSERT_EQ(file.Get(platform::BStr(Root() + "/temp/1.bin"), platform::BStr(first),
                     platform::BStr(""), platform::BStr("")),
            0);
  ASSERT_EQ(file.Get(platform::BStr(Root() + "/temp/2.bin"), platform::BStr(second),
                     platform::BStr(""), platform::BStr("")),
            0);
  // The dialog does not exist before the first ShowXfer.
  EXPECT_EQ(Ui().DlgStat(), nullptr);
  CDlgStat& dialog = ShowXfer();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.isModal());
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Transfer Status");
  auto& list = Child<QListWidget>(dialog, "taskList");
  auto& status = Child<QLabel>(dialog, "status");
  // The list is refreshed through the event loop, so the test waits until the status shows both
  // tasks and the list has their lines. Each task gives two lines, its name and a tab-indented
  // status line, so two tasks make four.
  ASSERT_TRUE(RunUntil([&] { return status.text() == "cTask = 2" && list.count() == 4; }));
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"-- " + first, "\t-- task.file.status 0",
                                                   "-- " + second, "\t-- task.file.status 0"}));
  // The current row is the last of the four lines.
  EXPECT_EQ(list.currentRow(), 3);
  ExpectScreenshot(&dialog, "engine/transfer_status.png");

  // Later calls toggle the one dialog.
  EXPECT_EQ(&ShowXfer(), &dialog);
  // The second call hid the same dialog, and the third shows it again.
  EXPECT_FALSE(dialog.isVisible());
  ShowXfer();
  EXPECT_TRUE(dialog.isVisible());

  // Once the answers are released, both downloads finish, the refresh empties the list, and the
  // first file holds the served body.
  server.Release();
  ASSERT_TRUE(RunUntil([&] { return status.text() == "cTask = 0" && list.count() == 0; }));
  EXPECT_EQ(ReadRootFile("temp/1.bin"), "data");
}

TEST_F(DlgStatTest, HandlersAddTheirLinesUntilTheNextRefresh) {
  StartEngine();
  CDlgStat& dialog = ShowXfer();
  auto& list = Child<QListWidget>(dialog, "taskList");
  // Cancel adds a handler line and hides the dialog.
  Child<QPushButton>(dialog, "cancelButton").click();
  EXPECT_FALSE(dialog.isVisible());
  ShowXfer();
  // No refresh runs in between: the loop does not run until RunUntil below.
  list.setCurrentRow(0);
  // The centre of the first row, in the viewport coordinates that visualItemRect gives, is where
  // every mouse event lands.
  const QPoint line = list.visualItemRect(list.item(0)).center();
  // Press, release, double click, release is the order Qt delivers for a double click on the row.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    SendMouse(list.viewport(), type, line);
  }
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape sent to the dialog cancels it like the button does: it adds the second cancel line,
  // whose number is now 2, and hides the dialog.
  QCoreApplication::sendEvent(&dialog, &escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(Lines(list), (std::vector<std::string>{
                             "CDlgStat::OnCancel( 1 )", "CDlgStat::OnSelchangeListLog( 1 )",
                             "CDlgStat::OnDblclkListLog( 1 )", "CDlgStat::OnCancel( 2 )"}));

  // Hidden, the dialog keeps them; the next refresh of the shown dialog clears them.
  ShowXfer();
  // Once the dialog is shown again, the loop runs a refresh, which replaces the handler lines with
  // the task list, and that list is empty.
  ASSERT_TRUE(RunUntil([&] { return list.count() == 0; }));
  // Dismiss hides the dialog without adding a line, so the list stays empty.
  Child<QPushButton>(dialog, "dismissButton").click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(list.count(), 0);
}

TEST_F(DlgStatTest, AnimationCyclesThroughEightFrames) {
  StartEngine();
  CDlgStat& dialog = ShowXfer();
  auto& animation = Child<QLabel>(dialog, "animation");
  // The first frame is taken before any tick, and the loop adds one image for each change of the
  // pixmap. It ends with kAnimationFrames + 1 images, so the last can be compared with the first.
  std::vector<QImage> frames{animation.pixmap().toImage()};
  while (frames.size() <= CDlgStat::kAnimationFrames) {
    // The cache key changes whenever the label gets a new pixmap, so waiting for a different key
    // waits for the next frame without comparing images.
    const qint64 shown = animation.pixmap().cacheKey();
    ASSERT_TRUE(RunUntil([&] { return animation.pixmap().cacheKey() != shown; }));
    frames.push_back(animation.pixmap().toImage());
  }
  // Every pair among the first kAnimationFrames images must differ; with eight frames, that is 28
  // pairs.
  for (size_t frame = 1; frame < CDlgStat::kAnimationFrames; ++frame) {
    for (size_t earlier = 0; earlier < frame; ++earlier) {
      EXPECT_NE(frames[frame], frames[earlier]) << frame << " " << earlier;
    }
  }
  // After a full cycle the label is back at its first image: with eight frames, image 8 equals
  // image 0.
  EXPECT_EQ(frames[CDlgStat::kAnimationFrames], frames[0]);
}

}  // namespace
}  // namespace engine::testing
