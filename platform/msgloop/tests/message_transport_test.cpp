// Posted messages between real processes: the test and the peer program.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <set>
#include <thread>

#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/message_socket.h"
#include "platform/msgloop/message_wire.h"
#include "platform/msgloop/msgloop.h"
#include "platform/msgloop/tests/msgloop_fixture.h"
#include "platform/msgloop/tests/peer_protocol.h"

namespace platform::testing {
namespace {

class MessageTransportTest : public MsgLoopTest {
 protected:
  // Waits, without reading any message, until the process has stopped itself (state T).
  static bool WaitUntilStopped(pid_t pid) {
    // Gives up after 60 seconds if the peer never stops.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < guard) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The process name in parentheses may contain spaces or ')', so the state is read after the
      // last ')'; for example "1234 (peer) T 1 ..." is stopped.
      const size_t nameEnd = line.rfind(')');
      if (nameEnd != std::string::npos && line.compare(nameEnd + 1, 3, " T ") == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Checks that the sequence 0 .. count-1 came complete and in order.
  void ExpectSequence(uintptr_t count) {
    // In arrival order; wParam is each message's index.
    const std::vector<MSG>& sequence = Received(kPeerSequence);
    ASSERT_EQ(sequence.size(), count);
    for (uintptr_t i = 0; i < count; ++i) ASSERT_EQ(sequence[i].wParam, i) << "message " << i;
  }
};

TEST_F(MessageTransportTest, HundredThousandPostsArriveCompleteAndInOrder) {
  std::unique_ptr<ChildProcess> peer;
  const HWND peerWindow = StartWindowPeer(&peer, "Sender" + RandomName(), "sender");
  ASSERT_NE(peerWindow, 0u);
  constexpr uintptr_t kCount = 100000;
  // wParam gives the count; the test then expects that many kPeerSequence messages numbered from
  // 0, and a kPeerSequenceDone with the same count.
  ASSERT_TRUE(PostMessage(peerWindow, kPeerSendSequence, kCount, 0));

  const MSG done = WaitFor(kPeerSequenceDone);
  ASSERT_EQ(done.wParam, kCount);
  ExpectSequence(kCount);
  // The lParam of the done report is only recorded as a test property, not checked.
  RecordProperty("refused_and_retried", static_cast<int>(done.lParam));
}

TEST_F(MessageTransportTest, PostToAReceiverThatHasReadEverythingLeavesWithinThePost) {
  std::unique_ptr<ChildProcess> peer;
  const HWND peerWindow = StartWindowPeer(&peer, "Idle" + RandomName(), "idle");
  ASSERT_NE(peerWindow, 0u);
  ASSERT_TRUE(PostMessage(peerWindow, kPeerSendSequenceAndStop, 1, 0));

  // The peer stopped right after its post: only a datagram sent by the post itself can come.
  ASSERT_TRUE(WaitUntilStopped(peer->Pid()));
  // A single message, numbered 0.
  ASSERT_TRUE(PumpUntil([&] { return !Received(kPeerSequence).empty(); }));
  ExpectSequence(1);
}

TEST_F(MessageTransportTest, BurstToAReceiverThatIsNotReadingArrivesCompleteAndInOrder) {
  // Two: the second waits in a batch behind the first. More than a few full batches: they
  // leave while the receiver still holds earlier ones, the rest waits at the sender.
  for (const uintptr_t count : {uintptr_t{2}, 5 * kMaxMessagesPerDatagram + 17}) {
    // The second count, 5 * 512 + 17 = 2577, is five full datagrams and 17 more.
    SCOPED_TRACE(count);
    std::unique_ptr<ChildProcess> peer;
    const HWND peerWindow = StartWindowPeer(&peer, "Burst" + RandomName(), "burst");
    ASSERT_NE(peerWindow, 0u);
    ASSERT_TRUE(PostMessage(peerWindow, kPeerSendSequenceAndStop, count, 0));
    ASSERT_TRUE(WaitUntilStopped(peer->Pid()));  // every post of the burst has been made

    // Resumes the peer, so its waiting batches can leave.
    peer->Kill(SIGCONT);
    ASSERT_TRUE(PumpUntil([&] { return Received(kPeerSequence).size() >= count; }));
    ExpectSequence(count);
    ASSERT_TRUE(PostMessage(peerWindow, WM_CLOSE, 0, 0));
    // Closing the peer's window ends the peer with exit code 0.
    EXPECT_EQ(peer->Wait(), 0);
    UseRoot(Root());  // a fresh recorder for the next case
  }
}

TEST_F(MessageTransportTest, MalformedDatagramsAreDroppedAndTheOnesAfterThemArrive) {
  // Connects straight to this thread's own socket, named by the effective user's account, pid and
  // thread id, so raw bytes can bypass PostMessage.
  const int socket = ConnectMessageSocket(
      MessageSocketDirectory(Root(), static_cast<uint32_t>(::geteuid())),
      MessageSocketName(static_cast<uint32_t>(::getpid()), MessageLoop::CurrentThreadId()));
  ASSERT_GE(socket, 0);
  const std::vector<MSG> batch = {{Recorder(), kPeerSequence, 0, 0, 0},
                                  {Recorder(), kPeerSequence, 1, 0, 0},
                                  {Recorder(), kPeerSequence, 2, 0, 0}};
  std::vector<uint8_t> whole;
  EncodeDatagram(batch, &whole);
  // 79 bytes, one short of the 80 a count of 3 needs.
  std::vector<uint8_t> truncated(whole.begin(), whole.end() - 1);
  // 56 bytes: the header still says 3 records, but only two follow.
  std::vector<uint8_t> lastRecordMissing(whole.begin(), whole.end() - kWireMessageSize);
  std::vector<uint8_t> tooLong = whole;
  // 12297 bytes: the valid 80 padded with zeros past kMaxDatagramSize.
  tooLong.resize(kMaxDatagramSize + 1);
  // All sent before the test reads any: one read of the loop takes several of them.
  for (const std::vector<uint8_t>* datagram : {&truncated, &lastRecordMissing, &tooLong, &whole}) {
    ASSERT_EQ(::send(socket, datagram->data(), datagram->size(), 0),
              static_cast<ssize_t>(datagram->size()));
  }
  ::close(socket);

  ASSERT_TRUE(PumpUntil([&] { return Received(kPeerSequence).size() >= batch.size(); }));
  ExpectSequence(batch.size());  // the malformed ones added nothing
}

TEST_F(MessageTransportTest, PostToAWindowDestroyedInALivingProcessFails) {
  std::unique_ptr<ChildProcess> peer;
  const HWND peerWindow = StartWindowPeer(&peer, "Owner" + RandomName(), "owner");
  ASSERT_NE(peerWindow, 0u);
  ASSERT_TRUE(PostMessage(peerWindow, kPeerCreateOther, 0, 0));
  // The peer reports the handle of its new window in wParam.
  const HWND other = static_cast<HWND>(WaitFor(kPeerHandle).wParam);
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(PostMessage(other, WM_APP + 100, 0, 0));  // the sender knows the window now

  ASSERT_TRUE(PostMessage(peerWindow, kPeerDestroyOther, other, 0));
  ASSERT_EQ(WaitFor(kPeerDestroyedOther).wParam, other);
  // A window destroyed in a living process counts as absent.
  EXPECT_FALSE(PostMessage(other, WM_APP + 100, 0, 0));
  EXPECT_TRUE(PostMessage(peerWindow, kPeerEcho, 3, 4));  // the process itself still takes posts
  EXPECT_EQ(WaitFor(kPeerEcho).wParam, 3u);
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
  // The echoes come back addressed to the recorder, in posting order, and are compared case by
  // case.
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
  // The stalled peer reports its window handle in wParam of kPeerReady.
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
  // Once the queue is full, a later post is still refused.
  EXPECT_FALSE(PostMessage(peerWindow, WM_APP + 100, 0, 0));

  peer->Kill(SIGKILL);
  peer->Wait();
  // Once the process is killed, its window counts as absent and posts fail.
  EXPECT_FALSE(PostMessage(peerWindow, WM_APP + 100, 0, 0));
}

TEST_F(MessageTransportTest, CloseRequestFromAnotherProcessDestroysTheWindow) {
  std::unique_ptr<ChildProcess> peer;
  const std::string className = "Closable" + RandomName();
  const HWND peerWindow = StartWindowPeer(&peer, className, "closable");
  ASSERT_NE(peerWindow, 0u);
  ASSERT_TRUE(PostMessage(peerWindow, WM_CLOSE, 0, 0));

  // WM_CLOSE reaches the peer's procedure first, and its destruction follows.
  EXPECT_EQ(WaitFor(kPeerClosing).wParam, peerWindow);
  EXPECT_EQ(WaitFor(kPeerDestroyed).wParam, peerWindow);
  EXPECT_EQ(peer->Wait(), 0);  // the peer's WM_DESTROY ended its loop
  EXPECT_FALSE(IsWindow(peerWindow));
  // The class is no longer found either.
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
  // The peer's window starts visible; each ShowWindow must answer the visibility left by the step
  // before.
  bool visibleBefore = true;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    const size_t reportsBefore = Received(kPeerShown).size();
    // From another process the change happens when the peer dispatches the request, so the report
    // is awaited.
    EXPECT_EQ(ShowWindow(peerWindow, step.command), visibleBefore);
    ASSERT_TRUE(PumpUntil([&] { return Received(kPeerShown).size() > reportsBefore; }));
    const MSG report = Received(kPeerShown).back();
    // wParam reports the visibility afterwards as 1 or 0, and lParam the command, as in
    // WM_SHOWWINDOW.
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
  // The recorder is made foreground first, so that the move to the peer's window can be seen.
  ASSERT_TRUE(SetForegroundWindow(Recorder()));
  ASSERT_EQ(GetForegroundWindow(), Recorder());

  ASSERT_TRUE(SetForegroundWindow(peerWindow));
  // The peer's WM_ACTIVATE carried WA_ACTIVE.
  EXPECT_EQ(WaitFor(kPeerActivated).wParam, WA_ACTIVE);
  EXPECT_EQ(GetForegroundWindow(), peerWindow);

  peer->Kill(SIGKILL);
  peer->Wait();
  EXPECT_EQ(GetForegroundWindow(), 0u);  // a window of an ended process is no foreground
}

TEST_F(MessageTransportTest, EndOfSessionTellsEveryWindowAndThenEndsTheProcess) {
  // The peer reports each of its windows with kPeerHandle; two distinct windows are expected.
  std::unique_ptr<ChildProcess> peer = StartPeer("many", "Session" + RandomName(), "session", "2");
  ASSERT_NE(WaitFor(kPeerReady).message, WM_NULL);
  std::set<uintptr_t> windows;
  for (const MSG& handle : Received(kPeerHandle)) windows.insert(handle.wParam);
  ASSERT_EQ(windows.size(), 2u);

  peer->Kill(SIGTERM);
  // Four reports: two windows, each told of two session messages.
  ASSERT_TRUE(PumpUntil([this] { return Received(kPeerSessionMessage).size() == 4; }))
      << Received(kPeerSessionMessage).size();
  // Wait reports death by SIGTERM as 128 + 15 = 143.
  EXPECT_EQ(peer->Wait(), 128 + SIGTERM);
  // Every window is asked before any is told that the session ends.
  const std::vector<MSG>& told = Received(kPeerSessionMessage);
  // The expected lParam of each report is encoded from the session message and its parameters.
  const intptr_t asked = SessionMessageReport(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
  const intptr_t ended = SessionMessageReport(WM_ENDSESSION, 1, ENDSESSION_LOGOFF);
  EXPECT_EQ(told[0].lParam, asked);
  EXPECT_EQ(told[1].lParam, asked);
  EXPECT_EQ(told[2].lParam, ended);
  EXPECT_EQ(told[3].lParam, ended);
  EXPECT_EQ((std::set<uintptr_t>{told[0].wParam, told[1].wParam}), windows);
  EXPECT_EQ((std::set<uintptr_t>{told[2].wParam, told[3].wParam}), windows);
}

TEST_F(MessageTransportTest, PostsToAWindowOfAKilledProcessFail) {
  std::unique_ptr<ChildProcess> peer;
  const HWND peerWindow = StartWindowPeer(&peer, "Killed" + RandomName(), "killed");
  ASSERT_NE(peerWindow, 0u);
  ASSERT_TRUE(PostMessage(peerWindow, kPeerEcho, 5, 6));
  // Shows the peer alive and answering before it is killed.
  ASSERT_EQ(WaitFor(kPeerEcho).wParam, 5u);

  peer->Kill(SIGKILL);
  peer->Wait();
  // After the kill, posting, showing and foreground requests all fail for the absent window.
  EXPECT_FALSE(PostMessage(peerWindow, kPeerEcho, 7, 8));
  EXPECT_FALSE(ShowWindow(peerWindow, SW_RESTORE));
  EXPECT_FALSE(SetForegroundWindow(peerWindow));
}

}  // namespace
}  // namespace platform::testing
