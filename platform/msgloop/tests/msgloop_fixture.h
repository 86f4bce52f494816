// MsgLoopTest: a fresh host root, a recording window on the test's thread, and the peer
// program for tests that need a second process. Waits are bounded by a generous guard so a
// broken peer fails the test instead of hanging it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/msgloop/msgloop.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"

namespace platform::testing {

class MsgLoopTest : public HostRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Dispatches messages until `done` holds; false when the guard time passed first.
  bool PumpUntil(const std::function<bool()>& done);
  // Pumps until the recorder has received `message`; the first such message, or a
  // WM_NULL message when it did not come.
  MSG WaitFor(uint32_t message);
  // The messages the recorder received with this number, in order.
  const std::vector<MSG>& Received(uint32_t message) const;

  // Starts the peer program (as the account `asLogin` when one is given); its reports go to
  // the recorder, or to `report` when it is not 0.
  std::unique_ptr<ChildProcess> StartPeer(const std::string& mode, const std::string& className,
                                          const std::string& title, const std::string& extra = "",
                                          const std::string& asLogin = "", HWND report = 0);
  // Starts a peer with one window and waits until it is ready; 0 when it did not come up.
  HWND StartWindowPeer(std::unique_ptr<ChildProcess>* peer, const std::string& className,
                       const std::string& title, const std::string& extra = "");

  HWND Recorder() const { return m_recorder; }
  // Moves the test to another host root (inside the test's own) with a new recorder.
  void UseRoot(const std::string& root);

 private:
  void CreateRecorder();

  HWND m_recorder = 0;
  std::map<uint32_t, std::vector<MSG>> m_received;  // by message number
};

}  // namespace platform::testing
