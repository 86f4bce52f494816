// The engine window's frame: its look, its position, its show state, its closing and its
// about box, with a real core in the offscreen application.
#include "engine/window/main_frame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_profile.h"
#include "engine/task_list.h"
#include "engine/veltra_application.h"
#include "engine/window/e7_form.h"
#include "engine/window/tests/engine_ui_fixture.h"
#include "platform/msgloop/msgloop.h"
#include "platform/qt/tests/qt_test_support.h"

namespace engine::testing {
namespace {

using platform::qt::testing::ExpectScreenshot;
using platform::qt::testing::RunUntil;
using platform::qt::testing::WhenModalShown;

class MainFrameTest : public EngineUiTest {
 protected:
  // The frame of the running window; only valid while Ui() still has one.
  CMainFrame& Frame() { return *Ui().Frame(); }
  // The frame and the platform window agree on `visible` (after the loop handled what was
  // posted).
  ::testing::AssertionResult ShowStateIs(bool visible) {
    // Both the platform window and the Qt frame must reach the state, and RunUntil lets show
    // requests posted to the window be handled. On timeout, the message reports both states.
    if (!RunUntil([&] {
          return platform::IsWindowVisible(Ui().Window()) == visible &&
                 Frame().isVisible() == visible;
        })) {
      return ::testing::AssertionFailure()
             << "window visible " << platform::IsWindowVisible(Ui().Window()) << ", frame visible "
             << Frame().isVisible() << ", expected " << visible;
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(MainFrameTest, FrameShowsTheTitleTheActingMenusAndTheStatusPanes) {
  WriteVerFile({"[bios.update]", "sClass=upgrades", "sDesc=BIOS 1.08", "[guide.html]",
                "sClass=html", "sDesc=User's guide"});
  SetProfileInt("Sys", "nLogLevel", 1);
  StartEngine();
  // An error line for the log list.
  EXPECT_FALSE(CTaskList::Instance().Cancel("ftp://nowhere/file.bin"));
  // The title is the version text followed by a fixed build stamp and the kind of build.
  const std::string title =
      std::string(FRESHLINE_VERSION_TEXT) + " - Jan 25 2007 @ 16:39:21 - RELEASE";
  EXPECT_EQ(Frame().windowTitle().toStdString(), title);
  char windowTitle[256] = {};
  // The platform window has the same title, so clients that read the window's text see what the
  // frame shows.
  platform::GetWindowText(Ui().Window(), windowTitle, sizeof windowTitle);
  EXPECT_EQ(windowTitle, title);
  // Looking up the engine class with no title finds this window.
  EXPECT_EQ(platform::FindWindow(kEngineWindowClass, nullptr), Ui().Window());

  // A minimise box but no maximise box, and no sizing border: one size, fitted to the form.
  EXPECT_TRUE(Frame().windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(Frame().windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  // Equal minimum and maximum sizes fix the frame's size. The form is at least its minimum size
  // hint, so none of it is clipped.
  EXPECT_EQ(Frame().minimumSize(), Frame().maximumSize());
  EXPECT_GE(Frame().Form().width(), Frame().Form().minimumSizeHint().width());
  EXPECT_GE(Frame().Form().height(), Frame().Form().minimumSizeHint().height());

  std::vector<std::string> menus;
  std::vector<std::string> items;
  // Each top-level menu, then its items. The expectations below allow exactly two menus with one
  // item each.
  for (QAction* menu : Frame().menuBar()->actions()) {
    menus.push_back(menu->text().toStdString());
    for (QAction* item : menu->menu()->actions()) items.push_back(item->text().toStdString());
  }
  EXPECT_EQ(menus, (std::vector<std::string>{"&View", "&Help"}));
  EXPECT_EQ(items, (std::vector<std::string>{"&Status Bar", "&About VELTRA..."}));

  EXPECT_EQ(Frame().statusBar()->currentMessage().toStdString(), "Ready");
  // Each keyboard indicator pane is a label whose object name is its text.
  for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
    auto* pane = Frame().statusBar()->findChild<QLabel*>(indicator);
    ASSERT_NE(pane, nullptr) << indicator;
    EXPECT_EQ(pane->text().toStdString(), indicator);
  }
  // The picture shows the frame laid out as it is shown.
  QCoreApplication::sendPostedEvents();
  ExpectScreenshot(&Frame(), "engine/main_frame.png");
}

TEST_F(MainFrameTest, FramePositionComesFromTheProfile) {
  struct Case {
    int x;  // -1: not in the profile
    int y;
    QPoint position;
  };
  // With no stored values the frame is at (350, 200), and a missing coordinate falls back on its
  // own: x 500 alone gives (500, 200).
  const Case cases[] = {{-1, -1, {350, 200}}, {10, 20, {10, 20}}, {500, -1, {500, 200}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("cs.x " + std::to_string(c.x) + " cs.y " + std::to_string(c.y));
    // Both values are deleted before each case, so nothing from an earlier case carries over.
    ASSERT_TRUE(DeleteProfileValue("MainFrame", "cs.x"));
    ASSERT_TRUE(DeleteProfileValue("MainFrame", "cs.y"));
    if (c.x >= 0) SetProfileInt("MainFrame", "cs.x", c.x);
    if (c.y >= 0) SetProfileInt("MainFrame", "cs.y", c.y);
    StartEngine();
    EXPECT_EQ(Frame().pos(), c.position);
    StopEngine();
  }
}

TEST_F(MainFrameTest, FrameFollowsTheWindowsShowStateWhoeverSetsIt) {
  // A window started hidden or shown begins in that state on both sides.
  for (bool visible : {false, true}) {
    StartEngine(visible);
    EXPECT_TRUE(ShowStateIs(visible)) << "at start";
    StopEngine();
  }
  StartEngine(false);
  const platform::HWND window = Ui().Window();
  struct Step {
    const char* how;
    std::function<void()> act;
    bool visible;
  };
  // The steps alternate, so each one changes the state. "show" ignores the case of its name: "1"
  // and "7" show the window, while "0" and the text "on" hide it.
  const Step steps[] = {
      {"show 1", [&] { EXPECT_EQ(View().DoCmd("show", "1"), 1); }, true},
      {"show 0", [&] { EXPECT_EQ(View().DoCmd("show", "0"), 1); }, false},
      {"SHOW 7", [&] { EXPECT_EQ(View().DoCmd("SHOW", "7"), 1); }, true},
      {"show of a text", [&] { EXPECT_EQ(View().DoCmd("show", "on"), 1); }, false},
      {"ShowWindow of another thread",
       [window] {
         // A ShowWindow from another thread still reaches the frame. The thread is joined, so the
         // call has returned before the state is polled.
         std::thread([window] { platform::ShowWindow(window, platform::SW_SHOW); }).join();
       },
       true},
      {"ShowWindow of the window's thread",
       [window] { platform::ShowWindow(window, platform::SW_HIDE); }, false},
  };
  // The steps run in order, each from the state the one before it left.
  for (const Step& step : steps) {
    step.act();
    EXPECT_TRUE(ShowStateIs(step.visible)) << step.how;
  }
}

TEST_F(MainFrameTest, StatusBarToggleHidesAndShowsTheStatusBar) {
  StartEngine();
  auto* toggle = Frame().findChild<QAction*>("statusBarToggle");
  ASSERT_NE(toggle, nullptr);
  // The height with the status bar shown.
  const int fullHeight = Frame().height();
  // Turning the bar off unchecks the action and shrinks the frame, which keeps one fixed size.
  // Turning it on again gives back the exact height.
  toggle->trigger();
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_FALSE(Frame().statusBar()->isVisibleTo(&Frame()));
  EXPECT_LT(Frame().height(), fullHeight);
  EXPECT_EQ(Frame().minimumSize(), Frame().maximumSize());
  toggle->trigger();
  EXPECT_TRUE(Frame().statusBar()->isVisibleTo(&Frame()));
  EXPECT_EQ(Frame().height(), fullHeight);
}

TEST_F(MainFrameTest, ClosingEndsTheCoreAndStoresTheClassBox) {
  struct Case {
    const char* how;
    std::function<void(CEngineUi&)> close;
  };
  const Case cases[] = {
      {"the frame closed", [](CEngineUi& ui) { ui.Frame()->close(); }},
      {"WM_CLOSE posted by a client",
       [](CEngineUi& ui) { platform::PostMessage(ui.Window(), platform::WM_CLOSE, 0, 0); }},
  };
  SetProfileInt("Sys", "fDebug", 1);
  int closed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Each case stores a different name, so the stored value shows that this close stored it.
    const std::string className = std::string("closed") + std::to_string(closed);
    StartEngine();
    auto* classBox = Frame().findChild<QComboBox*>("classBox");
    ASSERT_NE(classBox, nullptr);
    classBox->setEditText(QString::fromStdString(className));
    const platform::HWND window = Ui().Window();
    c.close(Ui());
    // Closing destroys the window through the loop, so the test waits until the window object no
    // longer has a frame.
    ASSERT_TRUE(RunUntil([&] { return Ui().Frame() == nullptr; }));
    EXPECT_FALSE(platform::IsWindow(window));
    EXPECT_EQ(platform::FindWindow(kEngineWindowClass, nullptr), 0u);
    // The destroy callback ran once more for each close, and it cleared the current core.
    EXPECT_EQ(DestroyedCount(), ++closed);
    EXPECT_EQ(CE7View::Current(), nullptr);
    EXPECT_EQ(GetProfileString("Sys", "sComboClass", ""), className);
    // The window is already gone; StopEngine only resets what is left and releases the core.
    StopEngine();
  }
}

TEST_F(MainFrameTest, AboutShowsTheVersionInAModalBox) {
  StartEngine();
  bool seen = false;
  // The about box is modal and runs its own loop, so the checks run from inside it. Clicking OK
  // closes it and lets trigger return.
  WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<QDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    seen = true;
    EXPECT_EQ(dialog->windowTitle().toStdString(), "About VELTRA");
    auto* version = dialog->findChild<QLabel*>("Version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text().toStdString(), FRESHLINE_VERSION_TEXT);
    ExpectScreenshot(dialog, "engine/about_box.png");
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      if (button->text() == "OK") button->click();
    }
  });
  auto* about = Frame().findChild<QAction*>("aboutAction");
  ASSERT_NE(about, nullptr);
  about->trigger();
  // `seen` shows that the callback ran before trigger returned.
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace engine::testing
