// Desktop notifications through a real session bus: a notification service started by the
// test records what it is shown and acts as the user, and the owner window hears of it.
#include "platform/qt/desktop_notification.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/last_error.h"
#include "platform/qt/tests/qt_test_support.h"
#include "platform/testing/child_process.h"

namespace platform::qt::testing {
namespace {

using platform::testing::ChildProcess;
using platform::testing::TestBinaryDirectory;

// The message the owner window receives for this notification's events; the test records every one
// of them.
constexpr uint32_t kCallback = WM_APP + 3;
constexpr uint32_t kNoticeId = 7;
constexpr int32_t kShowUpgrades = 101;
constexpr int32_t kLater = 102;

// Each test runs a Qt loop with a window that records kCallback messages as (wParam, lParam)
// pairs. The service, when started, logs what it was asked to show into a file.
class DesktopNotificationTest : public QtLoopTest {
 protected:
  void SetUp() override {
    QtLoopTest::SetUp();
    OnMessage([this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
      if (message == kCallback) m_events.emplace_back(wParam, lParam);
    });
  }

  // Starts the service; it invokes the action with `invokedKey` ("-": none) of whatever it
  // shows. Waits until it owns its name on the bus.
  void StartService(const std::string& invokedKey) {
    m_service = std::make_unique<ChildProcess>(TestBinaryDirectory() + "/notification_server_peer",
                                               std::vector<std::string>{RecordPath(), invokedKey});
    ASSERT_TRUE(m_service->Started());
    // rfind with start 0 is a prefix test: the service writes "ready" once it owns its bus name.
    ASSERT_TRUE(RunUntil([&] { return Record().rfind("ready", 0) == 0; }));
  }
  std::string RecordPath() const { return PathOf("notifications.txt"); }
  std::string Record() const { return ReadRootFile("notifications.txt"); }

  // A notification with two actions whose ids the tests expect to see echoed back.
  DesktopNotification Notice() const {
    DesktopNotification notice;
    notice.owner = Window();
    notice.id = kNoticeId;
    notice.callbackMessage = kCallback;
    notice.applicationName = "Freshline";
    notice.title = "QUORVEL- new updates available!";
    notice.text = "Two upgrades are ready for this computer.";
    notice.actions = {{kShowUpgrades, "Show upgrades"}, {kLater, "Later"}};
    return notice;
  }

  std::unique_ptr<ChildProcess> m_service;
  std::vector<std::pair<uintptr_t, intptr_t>> m_events;
};

// No service was started, so showing fails as unsupported.
TEST_F(DesktopNotificationTest, WithoutAServiceNothingIsShown) {
  EXPECT_FALSE(ShowDesktopNotification(Notice()));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_NOT_SUPPORTED));
}

// The service invokes action 101, so the owner should hear that action first and then the closing,
// both tagged with the notification id.
TEST_F(DesktopNotificationTest, TheChosenActionAndTheClosingReachTheOwner) {
  StartService(std::to_string(kShowUpgrades));
  ASSERT_TRUE(ShowDesktopNotification(Notice())) << GetLastError();
  ASSERT_TRUE(RunUntil([&] { return m_events.size() >= 2; }));
  const std::vector<std::pair<uintptr_t, intptr_t>> expected = {{kNoticeId, kShowUpgrades},
                                                                {kNoticeId, kNotificationClosed}};
  EXPECT_EQ(m_events, expected);
  // The record lists the application name, title, text and each action as id|label, exactly as
  // sent.
  EXPECT_EQ(Record(),
            "ready\n"
            "notify\t41\tFreshline\t0\tQUORVEL- new updates available!\t"
            "Two upgrades are ready for this computer.\t101|Show upgrades|102|Later\n");
}

// Showing the same id again should replace the notification, and closing it should withdraw it,
// which the owner hears as a single closing event.
TEST_F(DesktopNotificationTest, ShowingAgainReplacesAndClosingWithdraws) {
  StartService("-");
  ASSERT_TRUE(ShowDesktopNotification(Notice()));
  DesktopNotification again = Notice();
  again.text = "Three upgrades are ready for this computer.";
  ASSERT_TRUE(ShowDesktopNotification(again));
  ASSERT_TRUE(CloseDesktopNotification(Window(), kNoticeId));
  ASSERT_TRUE(RunUntil([&] { return !m_events.empty(); }));
  const std::vector<std::pair<uintptr_t, intptr_t>> expected = {{kNoticeId, kNotificationClosed}};
  EXPECT_EQ(m_events, expected);
  const std::string record = Record();
  EXPECT_NE(record.find("notify\t41\tFreshline\t41\t"), std::string::npos) << record;
  EXPECT_NE(record.find("Three upgrades"), std::string::npos) << record;
  EXPECT_NE(record.find("close\t41\n"), std::string::npos) << record;
  // After the withdrawal the id is no longer known, so a second close fails as an invalid
  // parameter.
  EXPECT_FALSE(CloseDesktopNotification(Window(), kNoticeId));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
}

// An action with id 0 makes the whole notification invalid; no service is needed to see the
// refusal.
TEST_F(DesktopNotificationTest, AnActionWithoutACommandIsRefused) {
  DesktopNotification notice = Notice();
  notice.actions.push_back({0, "Nothing"});
  EXPECT_FALSE(ShowDesktopNotification(notice));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
}

}  // namespace
}  // namespace platform::qt::testing
