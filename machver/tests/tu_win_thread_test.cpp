// The one-job worker thread: completion codes and progress reach real windows of the test
// thread's loop; stops before the start, cooperative stops, and work that ignores the stop.
// Cases that need the fixed five stops of 5,000 ms run in a child process with the clock
// scaled 1000 times faster: this binary itself, running a disabled TuWinThreadScaled case.
#include "machver/tu_win_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/msgloop/msgloop.h"
#include "platform/paths/paths.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/testing/message_pump.h"

namespace machver {
namespace {

using platform::MSG;

// Only hang guards, in real time (the scaled children shorten the suite's time).
constexpr std::chrono::seconds kGuard(60);
// The ids are offset from WM_APP; the recorder window files each message it receives under its id.
constexpr uint32_t kCompletionMessage = platform::WM_APP + 21;
constexpr uint32_t kProgressMessage = platform::WM_APP + 22;

// A door the test opens for a work function that waits behind it.
class Gate {
 public:
  // The flag is set under the lock before notify_all, so a waiter that checks the flag later still
  // sees the door open.
  void Open() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = true;
    m_changed.notify_all();
  }
  // True when opened before the guard time passed.
  bool WaitOpen() {
    std::unique_lock<std::mutex> guard(m_lock);
    // The predicate also covers spurious wake-ups; after kGuard passes with the door still shut,
    // the wait returns false.
    return m_changed.wait_for(guard, kGuard, [&] { return m_open; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open = false;
};

class TuWinThreadTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    // The window is created on the test thread. Its procedure records every message before default
    // handling, so records appear only while that thread dispatches its queue.
    m_window = platform::CreateWindow(
        "TuWinThreadRecorder" + platform::testing::RandomName(), "recorder", false,
        [this](platform::HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
          m_received[message].push_back(MSG{hwnd, message, wParam, lParam, 0});
          return platform::DefWindowProc(hwnd, message, wParam, lParam);
        });
    ASSERT_NE(m_window, 0u);
  }

  void TearDown() override {
    platform::DestroyWindow(m_window);
    HostRootTest::TearDown();
  }

  // A job that reports to the recorder window.
  CTuWinThread::Job RecordedJob(CTuWinThread::WorkFunction work) {
    CTuWinThread::Job job;
    job.progressWindow = m_window;
    job.completionWindow = m_window;
    job.progressMessage = kProgressMessage;
    job.completionMessage = kCompletionMessage;
    job.workFunction = std::move(work);
    // The time-out function checks that the job's userValue is passed through, and counts its
    // calls so that tests can compare the count with 0, 1 or kStopAttempts.
    job.timeOutFunction = [this](void* userValue) {
      EXPECT_EQ(userValue, &m_userValue);
      ++m_timeOuts;
    };
    job.userValue = &m_userValue;
    return job;
  }

  // Dispatches the test thread's messages until `count` completion messages came; false when
  // the guard time passed first.
  bool PumpUntilCompletions(size_t count) {
    // Completions from the worker are queued for the test thread's window. They reach m_received
    // only while this loop dispatches them.
    return platform::testing::PumpMessagesUntil(
        [&] { return Received(kCompletionMessage).size() >= count; }, kGuard);
  }

  // The completion codes received, in order.
  std::vector<intptr_t> CompletionCodes() {
    std::vector<intptr_t> codes;
    for (const MSG& msg : Received(kCompletionMessage)) {
      // Every completion carries kCompletionNotice in wParam, and the code telling how the job
      // ended comes in lParam.
      EXPECT_EQ(msg.wParam, CTuWinThread::kCompletionNotice);
      codes.push_back(msg.lParam);
    }
    return codes;
  }

  const std::vector<MSG>& Received(uint32_t message) { return m_received[message]; }

  // Runs TuWinThreadScaled.DISABLED_<name> in a child with the clock scaled 1000 times faster.
  static int RunScaledChild(const std::string& name) {
    ::setenv("FRESHLINE_TIME_SCALE", "0.001", 1);
    platform::testing::ChildProcess child(
        platform::ProgramPath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=TuWinThreadScaled.DISABLED_" + name});
    const int code = child.Wait();
    ::unsetenv("FRESHLINE_TIME_SCALE");
    return code;
  }

  platform::HWND m_window = 0;
  int m_userValue = 0;
  std::atomic<int> m_timeOuts{0};
  std::map<uint32_t, std::vector<MSG>> m_received;
};

TEST_F(TuWinThreadTest, StopBeforeStartEndsWithCode2AndReleasesTheWorker) {
  std::atomic<bool> ran{false};
  CTuWinThread thread;
  ASSERT_TRUE(thread.Prepare(RecordedJob([&](void*) {
    ran = true;
    return 1;
  })));
  EXPECT_FALSE(thread.StopRequested());
  // Stopping a prepared job before Start posts kStoppedBeforeStart and releases the worker. A
  // later Start has nothing to run, and the work function is never called.
  EXPECT_TRUE(thread.Stop(CTuWinThread::kStopLimitMs));
  ASSERT_TRUE(PumpUntilCompletions(1));
  EXPECT_EQ(CompletionCodes(), std::vector<intptr_t>{CTuWinThread::kStoppedBeforeStart});
  EXPECT_FALSE(ran);
  // Nothing is left to start; without a worker a stop counts as requested.
  EXPECT_FALSE(thread.Start());
  EXPECT_TRUE(thread.StopRequested());
  EXPECT_EQ(m_timeOuts, 0);
}

TEST_F(TuWinThreadTest, CompletionCodeTellsHowTheWorkEnded) {
  struct Case {
    const char* name;
    CTuWinThread::WorkFunction work;
    intptr_t code;
  };
  // Any non-zero return counts as success; a zero return or a missing work function counts as
  // failure.
  const Case cases[] = {
      {"succeeds", [](void*) { return 1; }, CTuWinThread::kWorkSucceeded},
      {"any non-zero succeeds", [](void*) { return -7; }, CTuWinThread::kWorkSucceeded},
      {"fails", [](void*) { return 0; }, CTuWinThread::kWorkFailed},
      {"no work function", nullptr, CTuWinThread::kWorkFailed},
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTuWinThread thread;
    ASSERT_TRUE(thread.Prepare(RecordedJob(c.work)));
    ASSERT_TRUE(thread.Start());
    // One window records for every case, so completions pile up; each case waits for one more than
    // before and reads the last.
    ASSERT_TRUE(PumpUntilCompletions(++expected));
    EXPECT_EQ(CompletionCodes().back(), c.code);
    EXPECT_TRUE(thread.Stop(CTuWinThread::kStopLimitMs));
  }
}

TEST_F(TuWinThreadTest, WorkGetsTheUserValueAndRunsOnceAfterRepeatedStarts) {
  std::atomic<int> runs{0};
  void* seen = nullptr;
  CTuWinThread thread;
  ASSERT_TRUE(thread.Prepare(RecordedJob([&](void* userValue) {
    ++runs;
    seen = userValue;
    return 1;
  })));
  ASSERT_TRUE(thread.Start());
  // A second Start while the job is running or done still returns true, but the work runs only
  // once.
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(PumpUntilCompletions(1));
  EXPECT_TRUE(thread.Stop(CTuWinThread::kStopLimitMs));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, &m_userValue);
  EXPECT_EQ(CompletionCodes(), std::vector<intptr_t>{CTuWinThread::kWorkSucceeded});
}

TEST_F(TuWinThreadTest, ProgressReachesTheProgressWindowInOrder) {
  CTuWinThread thread;
  ASSERT_TRUE(thread.Prepare(RecordedJob([&](void*) {
    // Notify is called from the worker, and its two arguments arrive as wParam and lParam in call
    // order.
    thread.Notify(50, 512);
    thread.Notify(60, 1024);
    return 1;
  })));
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(PumpUntilCompletions(1));
  const std::vector<MSG>& progress = Received(kProgressMessage);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0].wParam, 50u);
  EXPECT_EQ(progress[0].lParam, 512);
  EXPECT_EQ(progress[1].wParam, 60u);
  EXPECT_EQ(progress[1].lParam, 1024);
  EXPECT_TRUE(thread.Stop(CTuWinThread::kStopLimitMs));
  // After the stop the job's windows are forgotten.
  thread.Notify(70, 1);
  MSG msg;
  while (platform::PeekMessage(&msg, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
  EXPECT_EQ(Received(kProgressMessage).size(), 2u);
}

TEST_F(TuWinThreadTest, WorkThatPollsTheStopEndsEarly) {
  Gate running;
  CTuWinThread thread;
  ASSERT_TRUE(thread.Prepare(RecordedJob([&](void*) {
    running.Open();
    const auto guard = std::chrono::steady_clock::now() + kGuard;
    // The loop returns 1 only when it sees the stop, and 0 if the guard time passes first, so
    // kWorkSucceeded proves the stop was seen.
    while (!thread.StopRequested()) {
      if (std::chrono::steady_clock::now() > guard) return 0;
      platform::Sleep(1);
    }
    return 1;
  })));
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(running.WaitOpen());
  EXPECT_TRUE(thread.Stop(60000));
  ASSERT_TRUE(PumpUntilCompletions(1));
  EXPECT_EQ(CompletionCodes(), std::vector<intptr_t>{CTuWinThread::kWorkSucceeded});
  EXPECT_EQ(m_timeOuts, 0);
}

TEST_F(TuWinThreadTest, WorkThatIgnoresTheStopOutlivesALimitAndCallsTheTimeOutFunction) {
  Gate running;
  Gate release;
  CTuWinThread thread;
  ASSERT_TRUE(thread.Prepare(RecordedJob([&](void*) {
    running.Open();
    return release.WaitOpen() ? 1 : 0;
  })));
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(running.WaitOpen());
  // The worker ignores the stop, so Stop gives up after 20 ms, returns false and calls the
  // time-out function once. The request stays set for the work to see later.
  EXPECT_FALSE(thread.Stop(20));
  EXPECT_EQ(m_timeOuts, 1);
  EXPECT_TRUE(thread.StopRequested());
  // The work goes on and reports when it ends; then the stop succeeds.
  release.Open();
  ASSERT_TRUE(PumpUntilCompletions(1));
  EXPECT_EQ(CompletionCodes(), std::vector<intptr_t>{CTuWinThread::kWorkSucceeded});
  // Once the work has ended, Stop succeeds with no further time-out call.
  EXPECT_TRUE(thread.Stop(CTuWinThread::kStopLimitMs));
  EXPECT_EQ(m_timeOuts, 1);
}

TEST_F(TuWinThreadTest, PreparingAgainStopsACooperativeOldJobFirst) {
  Gate running;
  std::atomic<bool> secondRan{false};
  CTuWinThread thread;
  ASSERT_TRUE(thread.Prepare(RecordedJob([&](void*) {
    running.Open();
    const auto guard = std::chrono::steady_clock::now() + kGuard;
    while (!thread.StopRequested() && std::chrono::steady_clock::now() < guard) {
      platform::Sleep(1);
    }
    return 0;
  })));
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(running.WaitOpen());
  // Preparing again stops the running job first. That job sees the stop and returns 0, so the
  // completions come in the order kWorkFailed, then kWorkSucceeded.
  ASSERT_TRUE(thread.Prepare(RecordedJob([&](void*) {
    secondRan = true;
    return 1;
  })));
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(PumpUntilCompletions(2));
  EXPECT_EQ(CompletionCodes(),
            (std::vector<intptr_t>{CTuWinThread::kWorkFailed, CTuWinThread::kWorkSucceeded}));
  EXPECT_TRUE(secondRan);
}

TEST_F(TuWinThreadTest, DestructionTriesFiveStopsAndLeavesTheWorkRunning) {
  // The header's five 5,000 ms stops would take 25 s in real time; at a scale of 0.001 they take
  // about 25 ms.
  EXPECT_EQ(RunScaledChild("DestructionTriesFiveStops"), 0);
}

TEST_F(TuWinThreadTest, PreparingAgainFailsWhileTheOldJobCannotBeStopped) {
  EXPECT_EQ(RunScaledChild("PreparingAgainFailsWhileTheOldJobRuns"), 0);
}

class TuWinThreadScaled : public TuWinThreadTest {};

TEST_F(TuWinThreadScaled, DISABLED_DestructionTriesFiveStops) {
  // Checking the scale keeps this case from running without it. Being disabled, it runs only in
  // the child started by RunScaledChild.
  ASSERT_DOUBLE_EQ(platform::TimeScale(), 0.001);
  Gate running;
  Gate release;
  auto thread = std::make_unique<CTuWinThread>();
  ASSERT_TRUE(thread->Prepare(RecordedJob([&](void*) {
    running.Open();
    return release.WaitOpen() ? 1 : 0;
  })));
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(running.WaitOpen());
  // Destruction makes kStopAttempts stops, each ending in a call to the time-out function. It then
  // returns while the work is still blocked behind the gate.
  thread.reset();
  EXPECT_EQ(m_timeOuts, CTuWinThread::kStopAttempts);
  // The worker outlives its owner and still reports.
  release.Open();
  // The completion is posted after the owner is gone, and it still reaches the recorder window.
  ASSERT_TRUE(PumpUntilCompletions(1));
  EXPECT_EQ(CompletionCodes(), std::vector<intptr_t>{CTuWinThread::kWorkSucceeded});
}

TEST_F(TuWinThreadScaled, DISABLED_PreparingAgainFailsWhileTheOldJobRuns) {
  ASSERT_DOUBLE_EQ(platform::TimeScale(), 0.001);
  Gate running;
  Gate release;
  std::atomic<bool> secondRan{false};
  CTuWinThread thread;
  ASSERT_TRUE(thread.Prepare(RecordedJob([&](void*) {
    running.Open();
    return release.WaitOpen() ? 1 : 0;
  })));
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(running.WaitOpen());
  const CTuWinThread::Job second = RecordedJob([&](void*) {
    secondRan = true;
    return 1;
  });
  // The old job outlasts every stop, so Prepare fails after kStopAttempts time-outs. The second
  // job is kept in a named Job so that it can be offered again.
  EXPECT_FALSE(thread.Prepare(second));
  EXPECT_EQ(m_timeOuts, CTuWinThread::kStopAttempts);
  // The old job was kept: it runs on, reports, and can then be replaced.
  release.Open();
  ASSERT_TRUE(PumpUntilCompletions(1));
  EXPECT_FALSE(secondRan);
  // The old job has reported its end, so the same job is now accepted and runs.
  ASSERT_TRUE(thread.Prepare(second));
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(PumpUntilCompletions(2));
  EXPECT_TRUE(secondRan);
  EXPECT_EQ(CompletionCodes(),
            (std::vector<intptr_t>{CTuWinThread::kWorkSucceeded, CTuWinThread::kWorkSucceeded}));
}

}  // namespace
}  // namespace machver
