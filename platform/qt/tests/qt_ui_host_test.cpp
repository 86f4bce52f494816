/*
 * Tests the Qt UI host by checking that MessageBox and ShowDialog build the Qt widgets their
 * Windows-style requests describe, and that they answer with the button pressed or with the
 * dismiss button on Escape. Each fixture test installs the Qt host on top of HostRootTest and
 * removes it again before the base teardown. A test registers a callback with WhenModalShown that
 * inspects the modal widget, compares a screenshot and then closes it, and the blocking call under
 * test returns the answer. The worker-thread test checks that a box asked for off the GUI thread
 * is still shown on it, while RunGuarded pumps the loop until the worker posts WM_QUIT.
 */
#include "platform/qt/qt_ui_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <map>
#include <string>
#include <thread>

#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/msgloop.h"
#include "platform/qt/tests/qt_test_support.h"
#include "platform/ui/ui.h"

namespace platform::qt::testing {
namespace {

// How a case closes the modal: by clicking its default button, or by Escape, which must answer the
// dismiss button rather than the default one.
enum class Close { kDefaultButton, kEscape };

class QtUiHostTest : public platform::testing::HostRootTest {
 protected:
  // The base setup runs first and the host is installed after it; TearDown undoes the two steps in
  // reverse, so no test leaves the Qt host installed.
  void SetUp() override {
    HostRootTest::SetUp();
    InstallQtUiHost();
  }
  void TearDown() override {
    InstallUiHost(nullptr);
    HostRootTest::TearDown();
  }
};

// QCoreApplication::sendEvent delivers the key press synchronously, so the widget has handled
// Escape before this returns.
void PressEscape(QWidget* widget) {
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &escape);
}

// The dismiss rule is Cancel if present, else No, else the first button: MB_ABORTRETRYIGNORE has
// neither Cancel nor No, so Abort answers.
TEST(MessageBoxDismissButtonTest, CancelElseNoElseTheFirstButton) {
  EXPECT_EQ(MessageBoxDismissButton(MessageBoxButtons(MB_OK)), IDOK);
  EXPECT_EQ(MessageBoxDismissButton(MessageBoxButtons(MB_OKCANCEL)), IDCANCEL);
  EXPECT_EQ(MessageBoxDismissButton(MessageBoxButtons(MB_YESNOCANCEL)), IDCANCEL);
  EXPECT_EQ(MessageBoxDismissButton(MessageBoxButtons(MB_YESNO)), IDNO);
  EXPECT_EQ(MessageBoxDismissButton(MessageBoxButtons(MB_RETRYCANCEL)), IDCANCEL);
  EXPECT_EQ(MessageBoxDismissButton(MessageBoxButtons(MB_ABORTRETRYIGNORE)), IDABORT);
}

TEST_F(QtUiHostTest, MessageBoxShowsItsTypeAndAnswersTheButtonPressed) {
  using SB = QMessageBox::StandardButton;
  struct Case {
    uint32_t type;
    QMessageBox::StandardButtons buttons;
    SB defaultButton;
    QMessageBox::Icon icon;
    Close close;
    int32_t answer;
  };
  // The default button follows MB_DEFBUTTONn (MB_YESNO | MB_DEFBUTTON2 defaults to No), while
  // Escape follows the dismiss rule, so MB_YESNO with Yes as default still answers IDNO on Escape.
  const Case cases[] = {
      {MB_OK, SB::Ok, SB::Ok, QMessageBox::NoIcon, Close::kDefaultButton, IDOK},
      {MB_OK | MB_ICONINFORMATION, SB::Ok, SB::Ok, QMessageBox::Information, Close::kEscape, IDOK},
      {MB_OKCANCEL | MB_TOPMOST, SB::Ok | SB::Cancel, SB::Ok, QMessageBox::NoIcon,
       Close::kDefaultButton, IDOK},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, SB::Yes | SB::No, SB::No, QMessageBox::Question,
       Close::kDefaultButton, IDNO},
      {MB_YESNO | MB_ICONWARNING, SB::Yes | SB::No, SB::Yes, QMessageBox::Warning, Close::kEscape,
       IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, SB::Yes | SB::No | SB::Cancel, SB::Cancel,
       QMessageBox::NoIcon, Close::kDefaultButton, IDCANCEL},
      {MB_YESNOCANCEL, SB::Yes | SB::No | SB::Cancel, SB::Yes, QMessageBox::NoIcon, Close::kEscape,
       IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2 | MB_ICONERROR, SB::Abort | SB::Retry | SB::Ignore,
       SB::Retry, QMessageBox::Critical, Close::kDefaultButton, IDRETRY},
      {MB_RETRYCANCEL | MB_SYSTEMMODAL, SB::Retry | SB::Cancel, SB::Retry, QMessageBox::NoIcon,
       Close::kEscape, IDCANCEL},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    // Numbering the captions makes each box distinct, and the same index names its screenshot.
    const std::string caption = "Box " + std::to_string(++index);
    bool seen = false;
    WhenModalShown([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      // A failed ASSERT only returns from the lambda; seen then stays false, and the EXPECT_TRUE
      // after the call reports it.
      ASSERT_NE(box, nullptr);
      seen = true;
      EXPECT_EQ(box->windowTitle().toStdString(), caption);
      EXPECT_EQ(box->text().toStdString(), "Shall the upgrade go on?");
      EXPECT_EQ(box->standardButtons(), c.buttons);
      EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton);
      EXPECT_EQ(box->icon(), c.icon);
      // Both MB_TOPMOST and MB_SYSTEMMODAL must set the stays-on-top hint, and no other type may
      // set it.
      EXPECT_EQ(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                (c.type & (MB_TOPMOST | MB_SYSTEMMODAL)) != 0);
      ExpectScreenshot(box, "platform_qt/messagebox_" + std::to_string(index) + ".png");
      if (c.close == Close::kEscape) {
        PressEscape(box);
      } else {
        box->defaultButton()->click();
      }
    });
    // MessageBox blocks until the callback has closed the box, so seen is already settled when it
    // is checked.
    EXPECT_EQ(MessageBox(0, "Shall the upgrade go on?", caption, c.type), c.answer);
    EXPECT_TRUE(seen);
  }
}

TEST_F(QtUiHostTest, DialogShowsItsContentsAndAnswersButtonAndFields) {
  DialogRequest request;
  request.id = 150;
  request.title = "Upgrades ready";
  request.texts = {{"Intro", "New upgrades are ready."}, {"Size", "12 MB"}};
  request.buttons = {{IDOK, "Install"}, {1001, "Later"}};
  request.defaultButton = 1001;
  request.fields = {{"Name", "old name"}, {"Remind", "1"}};

  struct Case {
    Close close;
    DialogResult expected;
  };
  // Escape answers IDCANCEL yet still reports the field values, so both cases expect the "new
  // name" typed in the callback and the untouched "1".
  const Case cases[] = {
      {Close::kDefaultButton, {1001, {{"Name", "new name"}, {"Remind", "1"}}}},
      {Close::kEscape, {IDCANCEL, {{"Name", "new name"}, {"Remind", "1"}}}},
  };
  for (const Case& c : cases) {
    bool seen = false;
    WhenModalShown([&](QWidget* modal) {
      auto* dialog = qobject_cast<QDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      seen = true;
      EXPECT_EQ(dialog->windowTitle().toStdString(), "Upgrades ready");
      auto* intro = dialog->findChild<QLabel*>("Intro");
      ASSERT_NE(intro, nullptr);
      EXPECT_EQ(intro->text().toStdString(), "New upgrades are ready.");
      auto* name = dialog->findChild<QLineEdit*>("Name");
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->text().toStdString(), "old name");
      // The field is edited before closing, which shows that the answer reads the field widgets at
      // close time rather than echoing the request.
      name->setText("new name");
      ExpectScreenshot(dialog, "platform_qt/dialog.png");
      if (c.close == Close::kEscape) {
        PressEscape(dialog);
        // Returning here keeps the default-button click below from running after Escape.
        return;
      }
      // Only the default button is clicked, and since defaultButton is 1001 it must be the one
      // labelled "Later".
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->isDefault()) {
          EXPECT_EQ(button->text().toStdString(), "Later");
          button->click();
        }
      }
    });
    const DialogResult result = ShowDialog(request);
    EXPECT_TRUE(seen);
    EXPECT_EQ(result.button, c.expected.button);
    EXPECT_EQ(result.fields, c.expected.fields);
  }
}

TEST_F(QtUiHostTest, DialogButtonRowSitsAtTheRightEdgeOrInTheMiddle) {
  DialogRequest request;
  request.title = "Placement";
  // The text is wider than the two buttons, so the row has slack and its placement can be told
  // apart.
  request.texts = {{"Text",
                    "A text wider than both buttons together, so that the row of buttons "
                    "has room to move within the dialog."}};
  request.buttons = {{IDYES, "Yes"}, {IDNO, "No"}};
  request.defaultButton = IDYES;
  for (const DialogButtonRow row : {DialogButtonRow::kRight, DialogButtonRow::kCentred}) {
    request.buttonRow = row;
    const bool centred = row == DialogButtonRow::kCentred;
    SCOPED_TRACE(centred ? "centred" : "right");
    bool seen = false;
    WhenModalShown([&](QWidget* dialog) {
      seen = true;
      const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
      // buttons[0] is taken as Yes and buttons[1] as No; the left-of check below holds that order.
      ASSERT_EQ(buttons.size(), 2);
      const QRect yes = buttons[0]->geometry();
      const QRect no = buttons[1]->geometry();
      EXPECT_EQ(yes.top(), no.top());
      EXPECT_LT(yes.right(), no.left());
      const int leftGap = yes.left();
      // QRect::right() is left + width - 1, so the pixels after the No button number width - right
      // - 1.
      const int rightGap = dialog->width() - no.right() - 1;
      if (centred) {
        // Within the pixel that splitting an odd width between the two sides leaves over.
        EXPECT_NEAR(leftGap, rightGap, 1);
      } else {
        // Right placement puts the row flush against the layout's right margin.
        EXPECT_EQ(rightGap, dialog->layout()->contentsMargins().right());
        EXPECT_GT(leftGap, rightGap + 1);  // the same dialog has room to centre the row
      }
      ExpectScreenshot(dialog, centred ? "platform_qt/dialog_centred_buttons.png"
                                       : "platform_qt/dialog_right_buttons.png");
      // Clicking No must make ShowDialog answer IDNO, whatever the default button is.
      buttons[1]->click();
    });
    EXPECT_EQ(ShowDialog(request).button, IDNO);
    EXPECT_TRUE(seen);
  }
}

// The box asked for on the worker thread must be created and shown on the GUI thread.
TEST_F(QtUiHostTest, BoxOfAWorkerThreadIsShownOnTheGuiThread) {
  bool shownOnGuiThread = false;
  WhenModalShown([&](QWidget* modal) {
    shownOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread() &&
                       modal->thread() == QCoreApplication::instance()->thread();
    // MB_DEFBUTTON2 makes No the default, so clicking it answers IDNO.
    static_cast<QMessageBox*>(modal)->defaultButton()->click();
  });
  // The GUI thread's id is taken before the worker starts, so the worker can post the quit message
  // to this loop.
  const uint32_t guiThread = MessageLoop::CurrentThreadId();
  int32_t answer = 0;
  std::thread worker([&answer, guiThread] {
    answer = MessageBox(0, "From a worker", "Worker", MB_YESNO | MB_DEFBUTTON2);
    // The WM_QUIT wParam 3 becomes RunGuarded's exit code, which shows the loop ended only after
    // the worker had its answer.
    PostThreadMessage(guiThread, WM_QUIT, 3, 0);
  });
  // This thread's message loop runs here while the worker waits on MessageBox, and the box has to
  // appear during this run.
  const int exitCode = RunGuarded();
  worker.join();
  EXPECT_EQ(exitCode, 3);
  EXPECT_TRUE(shownOnGuiThread);
  EXPECT_EQ(answer, IDNO);
}

}  // namespace
}  // namespace platform::qt::testing
