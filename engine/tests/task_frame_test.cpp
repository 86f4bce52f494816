// The frames of the task kinds inside this process, where a notify target can be set before
// a task starts (a client of the engine can only register once the task runs): the start
// event comes first, and whatever ends a task's work, its end event comes exactly once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/e7_view.h"
#include "engine/task.h"
#include "engine/task_list.h"
#include "engine/task_mach.h"
#include "engine/transfer/notify_codes.h"
#include "platform/msgloop/msgloop.h"
#include "platform/paths/paths.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/testing/message_pump.h"

namespace engine::testing {
namespace {

constexpr uint32_t kFrameMessage = 0x8300;

using Events = std::vector<std::pair<uintptr_t, intptr_t>>;

// A kind whose work throws, as a library call inside a transfer may.
class CThrowingTask : public CTask {
 public:
  int32_t DoTask() override {
    return RunWaitedFrame(VRE_notifyExecStart,
                          [](CE7View&) -> bool { throw std::runtime_error("the work failed"); });
  }
  void DoCancel() override {}
  std::string GetStatus() const override { return ""; }
};

class TaskFrameTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override {
    // Real time: the tasks wait their full 500 ms, as they do for a client.
    ::setenv("FRESHLINE_TIME_SCALE", "1", 1);
    HostRootTest::SetUp();
    ASSERT_TRUE(platform::EnsureHostLayout());
    CEngineSettings settings;
    // The machine version fetch reads a file that is not there.
    settings.sFileVerURL = "file://" + Root() + "/site";
    CE7View::SetCurrent(std::make_shared<CE7View>(settings));
    m_window = platform::CreateWindow(
        "TaskFrameTestClient", "task frame test client", false,
        [this](platform::HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
          if (message == kFrameMessage) {
            m_events.emplace_back(wParam, lParam);
            if (m_cancelAtStart && wParam == m_startEvent) m_cancelAtStart->Cancel();
          }
          return platform::DefWindowProc(hwnd, message, wParam, lParam);
        });
  }
  void TearDown() override {
    m_cancelAtStart.reset();
    CE7View::SetCurrent(nullptr);
    platform::DestroyWindow(m_window);
    HostRootTest::TearDown();
  }

  // Starts the task with this test's window as its target and collects its events until
  // `endEvent` arrived, then until the task has left the task list.
  Events RunToEnd(const std::shared_ptr<CTask>& task, uintptr_t endEvent) {
    task->SetNotify(m_window, kFrameMessage);
    EXPECT_EQ(task->Start(), 1);
    EXPECT_TRUE(platform::testing::PumpMessagesUntil([&] {
      return !m_events.empty() && m_events.back().first == endEvent &&
             CTaskList::Instance().Count() == 0;
    }));
    return m_events;
  }

  platform::HWND m_window = 0;
  Events m_events;
  // Cancelled as soon as its start event arrives, as a client that follows it would.
  std::shared_ptr<CTask> m_cancelAtStart;
  uintptr_t m_startEvent = 0;
};

TEST_F(TaskFrameTest, WorkThatThrowsEndsWithTheErrorEventOnce) {
  EXPECT_EQ(RunToEnd(std::make_shared<CThrowingTask>(), VRE_notifyExecError),
            (Events{{VRE_notifyExecStart, 0}, {VRE_notifyExecError, 0}}));
}

TEST_F(TaskFrameTest, MachineTaskSendsItsStartEventFirstAndACancelOnItEndsTheTask) {
  // The start event comes first (a client that registered in time has it), and a cancel
  // sent on it stops the fetch at its first event: error 2.
  auto task = std::make_shared<CTaskMach>();
  m_cancelAtStart = task;
  m_startEvent = VRE_notifyMachStart;
  const Events events = RunToEnd(task, VRE_notifyMachError);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), (std::pair<uintptr_t, intptr_t>{VRE_notifyMachStart, 0}));
  EXPECT_EQ(events.back(), (std::pair<uintptr_t, intptr_t>{VRE_notifyMachError, 2}));
  // Between them only the events of the stopped transfer.
  for (size_t i = 1; i + 1 < events.size(); ++i) EXPECT_LT(events[i].first, 0x4010u) << i;
}

}  // namespace
}  // namespace engine::testing
