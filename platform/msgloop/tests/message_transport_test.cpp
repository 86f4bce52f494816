// Posted messages between real processes: the test and the peer program.
#include <signal.h>

#include <cstdint>
#include <limits>

#include "platform/msgloop/msgloop.h"
#include "platform/msgloop/tests/msgloop_fixture.h"
#include "platform/msgloop/tests/peer_protocol.h"

namespace platform::testing {
namespace {

class MessageTransportTest : public MsgLoopTest {};

TEST_F(MessageTransportTest, HundredThousandPostsArriveCompleteAndInOrder) {
  std::unique_ptr<ChildProcess> peer;
  const HWND peerWindow = StartWindowPeer(&peer, "Sender" + RandomName(), "sender");
  ASSERT_NE(peerWindow, 0u);
  constexpr uintptr_t kCount = 100000;
  ASSERT_TRUE(PostMessage(peerWindow, kPeerSendSequence, kCount, 0));

  const MSG done = WaitFor(kPeerSequenceDone);
  ASSERT_EQ(done.wParam, kCount);
  const std::vector<MSG> sequence = Received(kPeerSequence);
  ASSERT_EQ(sequence.size(), kCount);
  for (uintptr_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(sequence[i].wParam, i) << "message " << i << " out of order";
  }
  RecordProperty("refused_and_retried", static_cast<int>(done.lParam));
}

TEST_F(MessageTransportTest, ParametersKeepEveryBitAcrossProcesses) {
  std::unique_ptr<ChildProcess> peer;
  const HWND peerWindow = StartWindowPeer(&peer, "Echo" + RandomName(), "echo");
  ASSERT_NE(peerWindow, 0u);
  const struct {
    uintptr_t wParam;
    intptr_t lParam;
  } cases[] = {
      {0, 0},
      {std::numeric_limits<uintptr_t>::max(), std::numeric_limits<intptr_t>::min()},
      {uintptr_t{1} << 40, -1},
      {0x80000000u, std::numeric_limits<intptr_t>::max()},
  };
  for (const auto& sent : cases)
    ASSERT_TRUE(PostMessage(peerWindow, kPeerEcho, sent.wParam, sent.lParam));
  ASSERT_TRUE(PumpUntil([&] { return Received(kPeerEcho).size() == std::size(cases); }));
  const std::vector<MSG> echoes = Received(kPeerEcho);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(echoes[i].wParam, cases[i].wParam);
    EXPECT_EQ(echoes[i].lParam, cases[i].lParam);
    EXPECT_EQ(echoes[i].hwnd, Recorder());
  }
}

TEST_F(MessageTransportTest, ReceiverThatStopsReadingMakesPostsFailWithoutBlocking) {
  const size_t readyBefore = Received(kPeerReady).size();
  std::unique_ptr<ChildProcess> peer = StartPeer("stall", "Stalled" + RandomName(), "stalled");
  ASSERT_TRUE(PumpUntil([&] { return Received(kPeerReady).size() > readyBefore; }));
  const HWND peerWindow = static_cast<HWND>(Received(kPeerReady).back().wParam);

  // The receiver's queue holds kPostedMessageLimit messages (plus what its socket holds);
  // after that every post is refused at once.
  size_t accepted = 0;
  size_t refused = 0;
  for (size_t i = 0; i < 3 * kPostedMessageLimit; ++i) {
    (PostMessage(peerWindow, WM_APP + 100, i, 0) ? accepted : refused)++;
  }
  EXPECT_GE(accepted, kPostedMessageLimit);
  EXPECT_LT(accepted, 2 * kPostedMessageLimit);
  EXPECT_EQ(accepted + refused, 3 * kPostedMessageLimit);
  EXPECT_FALSE(PostMessage(peerWindow, WM_APP + 100, 0, 0));

  peer->Kill(SIGKILL);
  peer->Wait();
  EXPECT_FALSE(PostMessage(peerWindow, WM_APP + 100, 0, 0));
}

TEST_F(MessageTransportTest, CloseRequestFromAnotherProcessDestroysTheWindow) {
  std::unique_ptr<ChildProcess> peer;
  const std::string className = "Closable" + RandomName();
  const HWND peerWindow = StartWindowPeer(&peer, className, "closable");
  ASSERT_NE(peerWindow, 0u);
  ASSERT_TRUE(PostMessage(peerWindow, WM_CLOSE, 0, 0));

  EXPECT_EQ(WaitFor(kPeerClosing).wParam, peerWindow);
  EXPECT_EQ(WaitFor(kPeerDestroyed).wParam, peerWindow);
  EXPECT_EQ(peer->Wait(), 0);  // the peer's WM_DESTROY ended its loop
  EXPECT_FALSE(IsWindow(peerWindow));
  EXPECT_EQ(FindWindow(className.c_str(), nullptr), 0u);
  EXPECT_FALSE(PostMessage(peerWindow, WM_APP, 0, 0));
}

TEST_F(MessageTransportTest, ShowRequestsFromAnotherProcessChangeTheShowState) {
  std::unique_ptr<ChildProcess> peer;
  const HWND peerWindow = StartWindowPeer(&peer, "Shown" + RandomName(), "shown");
  ASSERT_NE(peerWindow, 0u);
  ASSERT_TRUE(IsWindowVisible(peerWindow));
  const struct {
    int32_t command;
    bool visible;
    bool minimized;
  } steps[] = {
      {SW_MINIMIZE, true, true}, {SW_RESTORE, true, false},      {SW_HIDE, false, false},
      {SW_SHOW, true, false},    {SW_SHOWMINIMIZED, true, true}, {SW_SHOWNORMAL, true, false},
  };
  bool visibleBefore = true;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    const size_t reportsBefore = Received(kPeerShown).size();
    EXPECT_EQ(ShowWindow(peerWindow, step.command), visibleBefore);
    ASSERT_TRUE(PumpUntil([&] { return Received(kPeerShown).size() > reportsBefore; }));
    const MSG report = Received(kPeerShown).back();
    EXPECT_EQ(report.wParam, step.visible ? 1u : 0u);
    EXPECT_EQ(report.lParam, step.command);
    // The owner publishes the new state before its procedure hears of it.
    EXPECT_EQ(IsWindowVisible(peerWindow), step.visible);
    EXPECT_EQ(IsIconic(peerWindow), step.minimized);
    visibleBefore = step.visible;
  }
}

TEST_F(MessageTransportTest, ForegroundRequestFromAnotherProcessActivatesTheWindow) {
  std::unique_ptr<ChildProcess> peer;
  const HWND peerWindow = StartWindowPeer(&peer, "Front" + RandomName(), "front");
  ASSERT_NE(peerWindow, 0u);
  ASSERT_TRUE(SetForegroundWindow(Recorder()));
  ASSERT_EQ(GetForegroundWindow(), Recorder());

  ASSERT_TRUE(SetForegroundWindow(peerWindow));
  EXPECT_EQ(WaitFor(kPeerActivated).wParam, WA_ACTIVE);
  EXPECT_EQ(GetForegroundWindow(), peerWindow);

  peer->Kill(SIGKILL);
  peer->Wait();
  EXPECT_EQ(GetForegroundWindow(), 0u);  // a window of an ended process is no foreground
}

TEST_F(MessageTransportTest, PostsToAWindowOfAKilledProcessFail) {
  std::unique_ptr<ChildProcess> peer;
  const HWND peerWindow = StartWindowPeer(&peer, "Killed" + RandomName(), "killed");
  ASSERT_NE(peerWindow, 0u);
  ASSERT_TRUE(PostMessage(peerWindow, kPeerEcho, 5, 6));
  ASSERT_EQ(WaitFor(kPeerEcho).wParam, 5u);

  peer->Kill(SIGKILL);
  peer->Wait();
  EXPECT_FALSE(PostMessage(peerWindow, kPeerEcho, 7, 8));
  EXPECT_FALSE(ShowWindow(peerWindow, SW_RESTORE));
  EXPECT_FALSE(SetForegroundWindow(peerWindow));
}

}  // namespace
}  // namespace platform::testing
