/*
 * Checks PostSettingsChanged and ScheduleChange against a window in another process. SetUp makes a
 * recording window in this process. StartPeer launches settings_window_peer with that window's
 * handle and a title, and the peer forwards each message from WM_USER up back to the recorder, so
 * the test finds in m_received what reached the peer after pumping its own queue. TearDown stops
 * the peer before destroying the recorder and then drains the queue.
 */
#include "svcmgr/settings_notice.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/msgloop/msgloop.h"
#include "platform/testing/child_process.h"
#include "platform/testing/message_pump.h"
#include "svcmgr/registry_layout.h"
#include "svcmgr/tests/settings_window_peer.h"
#include "svcmgr/tests/svcmgr_fixture.h"

namespace svcmgr::testing {
namespace {

// A window of the test that records what it receives, and the settings window peer in a
// process of its own.
class SettingsNoticeTest : public SvcMgrTest {
 protected:
  void SetUp() override {
    SvcMgrTest::SetUp();
    m_recorder = platform::CreateWindow(
        "SettingsNoticeRecorder" + platform::testing::RandomName(), "recorder", false,
        [this](platform::HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
          // Every message is recorded, including the peer's ready message and anything it
          // forwards, and is then passed on to default processing.
          m_received.push_back(platform::MSG{hwnd, message, wParam, lParam, 0});
          return platform::DefWindowProc(hwnd, message, wParam, lParam);
        });
    ASSERT_NE(m_recorder, 0u);
  }
  void TearDown() override {
    // The peer goes first so it posts nothing more to a destroyed window; the loop below drains
    // leftover messages so none reaches the next test.
    m_peer.reset();
    platform::DestroyWindow(m_recorder);
    platform::MSG msg;
    while (platform::PeekMessage(&msg, platform::PM_REMOVE)) {
    }
    SvcMgrTest::TearDown();
  }

  // Starts the peer with a window of that title and waits until the window exists.
  void StartPeer(const std::string& title) {
    m_peer = std::make_unique<platform::testing::ChildProcess>(
        platform::testing::TestBinaryDirectory() + "/settings_window_peer",
        std::vector<std::string>{std::to_string(m_recorder), title});
    ASSERT_TRUE(m_peer->Started());
    // The ready message is sent only after the peer's window exists, so waiting for it ensures the
    // window can be found by title before anything is posted.
    ASSERT_TRUE(PumpUntilReceived(kSettingsPeerReady)) << "the peer's window did not come up";
  }

  // Dispatches messages until one with that number arrived; false when the guard passed.
  bool PumpUntilReceived(uint32_t message) {
    return platform::testing::PumpMessagesUntil([&] { return !Received(message).empty(); });
  }

  std::vector<platform::MSG> Received(uint32_t message) const {
    std::vector<platform::MSG> found;
    for (const platform::MSG& msg : m_received) {
      if (msg.message == message) found.push_back(msg);
    }
    return found;
  }

  platform::HWND m_recorder = 0;
  std::vector<platform::MSG> m_received;
  std::unique_ptr<platform::testing::ChildProcess> m_peer;
};

TEST_F(SettingsNoticeTest, WithoutTheWindowNothingIsPosted) { EXPECT_FALSE(PostSettingsChanged()); }

TEST_F(SettingsNoticeTest, AWindowWithAnotherTitleIsNotTold) {
  // A title that merely begins with the expected one does not match: the window is looked up by
  // its full title.
  StartPeer("QuorDTNotifyWnd2");
  EXPECT_FALSE(PostSettingsChanged());
}

TEST_F(SettingsNoticeTest, TheWindowOfAnotherProcessReceivesMessage1059) {
  StartPeer("QuorDTNotifyWnd");
  ASSERT_TRUE(PostSettingsChanged());
  ASSERT_TRUE(PumpUntilReceived(1059));
  const std::vector<platform::MSG> notices = Received(1059);
  // Exactly one notice must arrive, with both parameters zero.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].wParam, 0u);
  EXPECT_EQ(notices[0].lParam, 0);
}

TEST_F(SettingsNoticeTest, ScheduleChangeTellsTheWindow) {
  AddClient("Freshline", {{kUpdateModeValue, "Auto"},
                          {kUpdateScheduleValue, "Weekly"},
                          {kLastUpdateValue, "03/01/2026 00:00:00"}});
  StartPeer("QuorDTNotifyWnd");
  // ScheduleChange posts the notice itself; weekly from 03/01 it also publishes 03/01 + 7 days =
  // 03/08.
  m_schedule.ScheduleChange("Freshline");
  ASSERT_TRUE(PumpUntilReceived(1059));
  EXPECT_EQ(ServicesValue(kNextPollDateTimeValue), "03/08/2026 00:00:00");
}

}  // namespace
}  // namespace svcmgr::testing
