/*
 * Sets up and tears down the per-test message-loop state. SetUp runs the host-root setup, then
 * creates a recording window whose procedure files every message it sees into m_received, keyed by
 * message number. Tests start peer processes whose reports go to that recorder, then pump the
 * thread's queue until the expected report is recorded. StartWindowPeer combines these steps and
 * counts the kPeerReady messages before the start, so it only accepts a new one. UseRoot and
 * TearDown both destroy the recorder first, and TearDown also drains the queue before the host
 * root is torn down.
 */
#include "platform/msgloop/tests/msgloop_fixture.h"

#include <cstdlib>

#include "platform/msgloop/tests/peer_protocol.h"
#include "platform/paths/paths.h"
#include "platform/testing/message_pump.h"

namespace platform::testing {

void MsgLoopTest::SetUp() {
  HostRootTest::SetUp();
  CreateRecorder();
}

// The old recorder is destroyed while FRESHLINE_ROOT still names the old root. The variable is
// then replaced (the 1 overwrites it), the layout is built, and a fresh recorder is created under
// the new root.
void MsgLoopTest::UseRoot(const std::string& root) {
  DestroyWindow(m_recorder);
  ::setenv("FRESHLINE_ROOT", root.c_str(), 1);
  ASSERT_TRUE(EnsureHostLayout());
  CreateRecorder();
}

// Clearing m_received drops whatever the previous recorder collected. The random suffix keeps
// class names distinct from test to test. The lambda captures this, so the recorder has to be
// destroyed before the fixture goes away, which TearDown and UseRoot do.
void MsgLoopTest::CreateRecorder() {
  m_received.clear();
  m_recorder = CreateWindow("MsgLoopRecorder" + RandomName(), "recorder", false,
                            [this](HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
                              // The message is recorded before default handling, so tests see it
                              // whatever DefWindowProc does.
                              m_received[message].push_back(MSG{hwnd, message, wParam, lParam, 0});
                              return DefWindowProc(hwnd, message, wParam, lParam);
                            });
  ASSERT_NE(m_recorder, 0u);
}

void MsgLoopTest::TearDown() {
  DestroyWindow(m_recorder);
  // Leaves nothing behind for the next test on this thread.
  MSG msg;
  // Removes pending messages until the queue reports none left.
  while (PeekMessage(&msg, PM_REMOVE)) {
  }
  HostRootTest::TearDown();
}

bool MsgLoopTest::PumpUntil(const std::function<bool()>& done) { return PumpMessagesUntil(done); }

// If the guard expires first, the vector is still empty and a zero-filled MSG comes back.
MSG MsgLoopTest::WaitFor(uint32_t message) {
  PumpUntil([&] { return !Received(message).empty(); });
  const std::vector<MSG>& found = Received(message);
  return found.empty() ? MSG{} : found.front();
}

const std::vector<MSG>& MsgLoopTest::Received(uint32_t message) const {
  // A function-local empty vector lets unseen message numbers return a reference without inserting
  // an entry into m_received.
  static const std::vector<MSG> kNone;
  auto found = m_received.find(message);
  return found == m_received.end() ? kNone : found->second;
}

std::unique_ptr<ChildProcess> MsgLoopTest::StartPeer(const std::string& mode,
                                                     const std::string& className,
                                                     const std::string& title,
                                                     const std::string& extra,
                                                     const std::string& asLogin, HWND report) {
  // A report of 0 falls back to the recorder. The handle travels as decimal text, which the peer's
  // main parses back with Number.
  return std::make_unique<ChildProcess>(
      TestBinaryDirectory() + "/msgloop_peer",
      std::vector<std::string>{mode, std::to_string(report ? report : m_recorder), className, title,
                               extra},
      asLogin);
}

HWND MsgLoopTest::StartWindowPeer(std::unique_ptr<ChildProcess>* peer, const std::string& className,
                                  const std::string& title, const std::string& extra) {
  // Counting before the start separates this peer's ready message from those sent by earlier
  // peers.
  const size_t readyBefore = Received(kPeerReady).size();
  *peer = StartPeer("window", className, title, extra);
  if (!(*peer)->Started()) return 0;
  PumpUntil([&] { return Received(kPeerReady).size() > readyBefore; });
  const std::vector<MSG>& ready = Received(kPeerReady);
  // The newest ready message's wParam is the peer's window; the result is 0 when the guard expired
  // before one arrived.
  return ready.size() > readyBefore ? static_cast<HWND>(ready.back().wParam) : 0;
}

}  // namespace platform::testing
