// The attached loop with real peers: another process posting, an automation client calling,
// and both while a modal box runs Qt's nested loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation/automation_client.h"
#include "platform/automation/automation_server.h"
#include "platform/automation/dispatch_table.h"
#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/msgloop.h"
#include "platform/msgloop/tests/peer_protocol.h"
#include "platform/qt/qt_ui_host.h"
#include "platform/qt/tests/qt_test_support.h"
#include "platform/testing/child_process.h"
#include "platform/ui/ui.h"

namespace platform::qt::testing {
namespace {

using platform::testing::ChildProcess;
using platform::testing::kPeerDestroyed;
using platform::testing::kPeerEcho;
using platform::testing::kPeerReady;
using platform::testing::kPeerSendSequence;
using platform::testing::kPeerSequence;
using platform::testing::kPeerSequenceDone;
using platform::testing::RandomName;
using platform::testing::TestBinaryDirectory;

class LoopPeersTest : public QtLoopTest {
 protected:
  void SetUp() override {
    QtLoopTest::SetUp();
    InstallQtUiHost();
  }
  // The UI host is cleared before the base TearDown destroys the test window.
  void TearDown() override {
    InstallUiHost(nullptr);
    QtLoopTest::TearDown();
  }

  // The msgloop tests' peer program with one window that reports to the test's window.
  std::unique_ptr<ChildProcess> StartPeer() {
    // The peer receives the test window's handle as decimal text so that it can post back to it.
    return std::make_unique<ChildProcess>(
        TestBinaryDirectory() + "/msgloop_peer",
        std::vector<std::string>{"window", std::to_string(Window()), "qtpeer", RandomName()});
  }
};

// The peer announces its window with kPeerReady, and the test asks it for kCount numbered posts.
// After kPeerSequenceDone the peer is closed, and its kPeerDestroyed ends the run with 5, a code
// distinct from 0 and kGuardExit.
TEST_F(LoopPeersTest, MessagesFromAnotherProcessArriveInOrderWhileQtRuns) {
  constexpr uintptr_t kCount = 2000;
  HWND peer = 0;
  std::vector<uintptr_t> sequence;
  OnMessage([&](uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == kPeerReady) {
      peer = static_cast<HWND>(wParam);
      PostMessage(peer, kPeerSendSequence, kCount, 0);
    } else if (message == kPeerSequence) {
      sequence.push_back(wParam);
    } else if (message == kPeerSequenceDone) {
      PostMessage(peer, WM_CLOSE, 0, 0);
    } else if (message == kPeerDestroyed) {
      PostQuitMessage(5);
    }
  });
  std::unique_ptr<ChildProcess> child = StartPeer();
  ASSERT_TRUE(child->Started());
  EXPECT_EQ(RunGuarded(), 5);
  EXPECT_EQ(child->Wait(), 0);
  ASSERT_EQ(sequence.size(), kCount);
  // Every index from 0 to 1999 must sit at its own place, proving the cross-process posts kept
  // their order.
  for (uintptr_t i = 0; i < kCount; ++i) ASSERT_EQ(sequence[i], i);
}

// A window procedure shows a box; while the box's nested Qt loop runs, the peer's answer and
// the window's timer still arrive, and the peer's answer closes the box.
TEST_F(LoopPeersTest, MessagesAndTimersArriveWhileAModalBoxRuns) {
  HWND peer = 0;
  int32_t answer = 0;
  int ticksDuringBox = 0;
  bool echoDuringBox = false;
  OnMessage([&](uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Read for every message; it is non-null only while the box is up, so ticks before or after
    // the box are not counted.
    QWidget* modal = QApplication::activeModalWidget();
    if (message == kPeerReady) {
      peer = static_cast<HWND>(wParam);
      // Timer id 3 ticks every 10 ms; it is started before the box so that ticks keep arriving
      // inside the box's nested loop.
      SetTimer(Window(), 3, 10);
      // The echo request goes out only once the box is visible, so its answer can arrive only
      // while the nested loop runs.
      WhenModalShown([&peer](QWidget*) { PostMessage(peer, kPeerEcho, 11, 22); });
      // MessageBox blocks inside this window procedure until the box closes. No is the default
      // button, so clicking defaultButton yields the IDNO checked at the end.
      answer = MessageBox(0, "Waiting for the peer", "Nested", MB_YESNO | MB_DEFBUTTON2);
      KillTimer(Window(), 3);
      PostMessage(peer, WM_CLOSE, 0, 0);
    } else if (message == WM_TIMER && modal != nullptr) {
      ++ticksDuringBox;
    } else if (message == kPeerEcho && wParam == 11 && lParam == 22 && modal != nullptr) {
      echoDuringBox = true;
      // Closes the box once the timer has ticked in its loop too.
      QTimer* closer = new QTimer(modal);  // belongs to the box
      // Polls every 5 ms and clicks only after two ticks were counted inside the box. The timer is
      // the box's child and the box is the context object, so both end with the box.
      QObject::connect(closer, &QTimer::timeout, modal, [&ticksDuringBox, modal] {
        if (ticksDuringBox >= 2) static_cast<QMessageBox*>(modal)->defaultButton()->click();
      });
      closer->start(5);
    } else if (message == kPeerDestroyed) {
      PostQuitMessage(0);
    }
  });
  std::unique_ptr<ChildProcess> child = StartPeer();
  ASSERT_TRUE(child->Started());
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(child->Wait(), 0);
  EXPECT_TRUE(echoDuringBox);
  EXPECT_GE(ticksDuringBox, 2);
  EXPECT_EQ(answer, IDNO);
}

// An object whose one method tells on which thread it ran.
class CThreadProbe : public DispatchObject {
 public:
  int32_t CallingThread() { return static_cast<int32_t>(MessageLoop::CurrentThreadId()); }
  const DispatchTableBase& Table() const override {
    static const DispatchTable<CThreadProbe> kTable{
        {"CallingThread", &CThreadProbe::CallingThread}};
    return kTable;
  }
};

// The client thread creates the probe through the running server and invokes it. The call can only
// be served by the GUI thread's loop inside RunGuarded, so the returned id must equal this
// thread's.
TEST_F(LoopPeersTest, AutomationCallsAreServedOnTheGuiThreadWhileQtRuns) {
  const std::string clsid = "{6A1D3C5E-2B4F-4E7A-9C1D-3E5F7A9B1C2D}";
  AutomationServer server;
  ASSERT_TRUE(server.RegisterClassObject(clsid, [] { return std::make_shared<CThreadProbe>(); }));
  constexpr uint32_t kCallDone = WM_APP + 40;
  OnMessage([](uint32_t message, uintptr_t, intptr_t) {
    if (message == kCallDone) PostQuitMessage(0);
  });
  InvokeResult call;
  std::thread client([&call, &clsid, window = Window()] {
    Result<RemoteObjectPtr> probe = CreateObjectFromRunningServer(clsid);
    if (probe) call = (*probe)->Invoke(1);
    // Posted whether or not creation or the call succeeded, so the run always ends and the failure
    // shows in call.
    PostMessage(window, kCallDone, 0, 0);
  });
  const int exitCode = RunGuarded();
  // Joined before call is read; the client's post of kCallDone is its last step.
  client.join();
  EXPECT_EQ(exitCode, 0);
  ASSERT_TRUE(call.ok()) << AutomationErrorName(call.hresult);
  EXPECT_EQ(static_cast<uint32_t>(call.value.I4()), MessageLoop::CurrentThreadId());
}

}  // namespace
}  // namespace platform::qt::testing
