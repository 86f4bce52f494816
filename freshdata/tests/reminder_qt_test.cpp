// The reminder dialog of AzuApplet code 3 in a Qt program: the real freshdata.dll loaded at
// run time into a process whose main thread runs Qt with the platform loop attached and the
// Qt UI host installed, the way a GUI host of the plug-in runs it. The call comes from a
// window message handled by that loop. Offscreen; every form of the dialog is saved under the
// build tree's artifacts/freshdata.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "freshdata/tests/freshdata_fixture.h"
#include "platform/msgloop/msgloop.h"
#include "platform/qt/qt_ui_host.h"
#include "platform/qt/tests/qt_test_support.h"
#include "platform/ui/ui.h"

namespace freshdata::testing {
namespace {

constexpr int32_t kAction = 3;
constexpr int32_t kReminder = 0;
constexpr int32_t kDownloadReminder = 301;
constexpr uint32_t kShowReminderMessage = platform::WM_APP + 1;

constexpr char kReminderText[] =
    "There are new upgrades available from QUORVEL for your computer. \nWould you like to run "
    "Freshline to view them now?";

// The visible push buttons of a dialog, left to right.
std::vector<QPushButton*> VisibleButtons(QDialog* dialog) {
  std::vector<QPushButton*> buttons;
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->isVisible()) buttons.push_back(button);
  }
  std::sort(buttons.begin(), buttons.end(),
            [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
  return buttons;
}

std::vector<std::string> Labels(const std::vector<QPushButton*>& buttons) {
  std::vector<std::string> labels;
  for (QPushButton* button : buttons) labels.push_back(button->text().toStdString());
  return labels;
}

QPushButton* ButtonLabelled(QDialog* dialog, const std::string& label) {
  for (QPushButton* button : VisibleButtons(dialog)) {
    if (button->text().toStdString() == label) return button;
  }
  return nullptr;
}

class ReminderQtTest : public FreshdataTest {
 protected:
  void SetUp() override {
    FreshdataTest::SetUp();
    ::setenv("FRESHLINE_UI", "qt", 1);  // the base fixture chose a UI script
    platform::qt::InstallQtUiHost();
  }

  void TearDown() override {
    platform::InstallUiHost(nullptr);
    FreshdataTest::TearDown();
  }

  // Has the program's loop call AzuApplet code 3 with `lParam`; `inspect` looks at the dialog
  // the call shows, then the button labelled `click` closes it. Returns when the call did.
  void AnswerReminder(int32_t lParam, const std::function<void(QDialog*)>& inspect,
                      const std::string& click) {
    bool shown = false;
    platform::qt::testing::WhenModalShown([&](QWidget* modal) {
      auto* dialog = qobject_cast<QDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      shown = true;
      inspect(dialog);
      QPushButton* button = ButtonLabelled(dialog, click);
      ASSERT_NE(button, nullptr) << click;
      button->click();
    });
    const platform::HWND window = platform::CreateWindow(
        "reminderhost", platform::testing::RandomName(), false,
        [this, lParam](platform::HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lp) {
          if (message != kShowReminderMessage) {
            return platform::DefWindowProc(hwnd, message, wParam, lp);
          }
          EXPECT_EQ(Api().AzuApplet(hwnd, kAction, 0, lParam), 0);
          platform::PostQuitMessage(0);
          return intptr_t{0};
        });
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(platform::PostMessage(window, kShowReminderMessage, 0, 0));
    EXPECT_EQ(platform::qt::testing::RunGuarded(), 0);
    platform::DestroyWindow(window);
    EXPECT_TRUE(shown) << "no Qt dialog was shown";
  }
};

TEST_F(ReminderQtTest, EachFormShowsItsTitleTextAndButtons) {
  struct Case {
    std::string name;
    int32_t lParam;
    std::optional<std::string> remindMethod;  // nothing: the value is missing
    std::string title;
    bool remindMe;
  };
  const Case cases[] = {
      {"reminder_reminders_off", kReminder, std::nullopt, "Freshline", true},
      {"reminder_reminders_on", kReminder, "SystemTray", "Freshline", false},
      {"download_reminder", kDownloadReminder, "None", "Freshline Download Reminder", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.remindMethod) SetString(kClientKey, "Remind Method", *c.remindMethod);
    ASSERT_EQ(GetString(kClientKey, "Remind Method"), c.remindMethod);
    AnswerReminder(
        c.lParam,
        [&](QDialog* dialog) {
          EXPECT_EQ(dialog->windowTitle().toStdString(), c.title);
          auto* text = dialog->findChild<QLabel*>("1000");
          ASSERT_NE(text, nullptr);
          EXPECT_EQ(text->text().toStdString(), kReminderText);

          const std::vector<QPushButton*> buttons = VisibleButtons(dialog);
          const std::vector<std::string> expected =
              c.remindMe ? std::vector<std::string>{"Yes", "No", "Remind me"}
                         : std::vector<std::string>{"Yes", "No"};
          ASSERT_EQ(Labels(buttons), expected);
          EXPECT_TRUE(buttons[0]->isDefault());
          for (QPushButton* button : buttons) EXPECT_EQ(button->y(), buttons[0]->y());
          if (!c.remindMe) {
            // The pair's middle is the dialog's, to the pixel that an odd width leaves over.
            const double pairMiddle = (buttons[0]->x() + buttons[1]->geometry().right() + 1) / 2.0;
            EXPECT_NEAR(pairMiddle, dialog->width() / 2.0, 1.0);
          }

          platform::qt::testing::ExpectScreenshot(dialog, "freshdata/" + c.name + ".png");
        },
        "No");
    // "No" leaves everything as it was.
    EXPECT_EQ(GetString(kClientKey, "Remind Method"), c.remindMethod);
  }
  EXPECT_FALSE(GetDword(kServicesKey, "PollForRemind"));
  EXPECT_EQ(WaitForLaunches(0), std::vector<std::string>{});
}

TEST_F(ReminderQtTest, RemindMeTurnsRemindersOn) {
  AnswerReminder(
      kReminder, [](QDialog*) {}, "Remind me");
  EXPECT_EQ(GetString(kClientKey, "Remind Method"), "SystemTray");
  EXPECT_EQ(GetDword(kServicesKey, "PollForRemind"), 1u);
  EXPECT_EQ(WaitForLaunches(0), std::vector<std::string>{});
}

TEST_F(ReminderQtTest, YesStartsTheUpgradesApplication) {
  SetString(kClientKey, "UI Launch Path", LAUNCH_RECORDER_PROGRAM);
  for (const int32_t lParam : {kReminder, kDownloadReminder}) {
    AnswerReminder(
        lParam, [](QDialog*) {}, "Yes");
  }
  // Started once by each form, without arguments.
  EXPECT_EQ(WaitForLaunches(2), (std::vector<std::string>{"", ""}));
}

}  // namespace
}  // namespace freshdata::testing
