// Worker threads: suspended start, resumption, priorities as the kernel sees them, waits,
// exit codes and closing. The case without the right to raise a priority runs in a child
// process (this binary, running a disabled ThreadChild case) that gives that right up.
#include "platform/thread/thread.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/sync/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

// Generous bounds for things that must happen; a broken thread fails instead of hanging.
constexpr uint32_t kGuardMs = 30000;

int NiceOf(uint32_t threadId) { return ::getpriority(PRIO_PROCESS, threadId); }

// A thread handle that is closed at the end of the test.
struct ThreadHandle {
  HWORKER handle = nullptr;
  ~ThreadHandle() {
    if (handle) CloseHandle(handle);
  }
};

// An event that the test sets and a routine waits for.
class Gate {
 public:
  Gate() : m_event(*CreateEvent(true, false)) {}
  ~Gate() { (void)platform::CloseHandle(m_event); }
  void Open() { ASSERT_TRUE(SetEvent(m_event)); }
  bool WaitOpen() { return WaitForSingleObject(m_event, kGuardMs) == WAIT_OBJECT_0; }

 private:
  SyncHandle m_event;
};

class ThreadTest : public testing::HostRootTest {};

TEST_F(ThreadTest, SuspendedThreadRunsNothingUntilResumed) {
  std::atomic<bool> ran{false};
  ThreadHandle thread;
  uint32_t threadId = 0;
  Result<HWORKER> created = CreateThread(
      [&] {
        ran = true;
        return 7u;
      },
      CREATE_SUSPENDED, &threadId);
  ASSERT_TRUE(created) << created.error().Text();
  thread.handle = *created;
  EXPECT_NE(threadId, 0u);
  EXPECT_EQ(GetThreadId(thread.handle), threadId);

  EXPECT_EQ(WaitForSingleObject(thread.handle, 50), WAIT_TIMEOUT);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(IsThreadRunning(thread.handle));
  uint32_t exitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.handle, &exitCode));
  EXPECT_EQ(exitCode, STILL_ACTIVE);

  EXPECT_EQ(ResumeThread(thread.handle), 1u);
  ASSERT_EQ(WaitForSingleObject(thread.handle, kGuardMs), WAIT_OBJECT_0);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(IsThreadRunning(thread.handle));
  ASSERT_TRUE(GetExitCodeThread(thread.handle, &exitCode));
  EXPECT_EQ(exitCode, 7u);
  EXPECT_EQ(ResumeThread(thread.handle), 0u);
}

TEST_F(ThreadTest, ExitCodeIsWhatTheRoutineReturned) {
  // STILL_ACTIVE as a real exit code: only IsThreadRunning tells it from a running thread.
  for (uint32_t code : {0u, 1u, STILL_ACTIVE, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    ThreadHandle thread;
    thread.handle = *CreateThread([code] { return code; }, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread.handle, INFINITE), WAIT_OBJECT_0);
    uint32_t exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.handle, &exitCode));
    EXPECT_EQ(exitCode, code);
    EXPECT_FALSE(IsThreadRunning(thread.handle));
  }
}

TEST_F(ThreadTest, WaitTimesOutWhileTheRoutineRuns) {
  Gate gate;
  ThreadHandle thread;
  thread.handle = *CreateThread([&] { return gate.WaitOpen() ? 0u : 1u; }, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread.handle, 20), WAIT_TIMEOUT);
  EXPECT_TRUE(IsThreadRunning(thread.handle));
  gate.Open();
  ASSERT_EQ(WaitForSingleObject(thread.handle, kGuardMs), WAIT_OBJECT_0);
  uint32_t exitCode = 1;
  ASSERT_TRUE(GetExitCodeThread(thread.handle, &exitCode));
  EXPECT_EQ(exitCode, 0u);
}

TEST_F(ThreadTest, EachLevelSetsTheNiceValueOfItsThread) {
  struct Case {
    int level;
    int niceOffset;
  };
  // Lower levels first: raising back needs the right to do so, which root has.
  const Case cases[] = {{THREAD_PRIORITY_NORMAL, 0},  {THREAD_PRIORITY_BELOW_NORMAL, 5},
                        {THREAD_PRIORITY_LOWEST, 10}, {THREAD_PRIORITY_BELOW_NORMAL, 5},
                        {THREAD_PRIORITY_NORMAL, 0},  {THREAD_PRIORITY_ABOVE_NORMAL, -5}};
  ThreadHandle thread;
  thread.handle = *CreateThread([] { return 0u; }, CREATE_SUSPENDED, nullptr);
  const uint32_t threadId = GetThreadId(thread.handle);
  const int startNice = NiceOf(threadId);
  EXPECT_EQ(GetThreadPriority(thread.handle), THREAD_PRIORITY_NORMAL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const int expected = std::clamp(startNice + c.niceOffset, -20, 19);
    Status set = SetThreadPriority(thread.handle, c.level);
    if (!set && set.code() == ERROR_ACCESS_DENIED && expected < NiceOf(threadId)) {
      GTEST_SKIP() << "raising a priority needs CAP_SYS_NICE here";
    }
    ASSERT_TRUE(set) << set.error().Text();
    EXPECT_EQ(GetThreadPriority(thread.handle), c.level);
    EXPECT_EQ(NiceOf(threadId), expected);
  }
  // The creating thread keeps its own priority.
  EXPECT_EQ(NiceOf(static_cast<uint32_t>(::gettid())), startNice);
}

TEST_F(ThreadTest, PrioritySetWhileSuspendedAppliesToTheRoutine) {
  std::atomic<int> niceInRoutine{-100};
  ThreadHandle thread;
  thread.handle = *CreateThread(
      [&] {
        niceInRoutine = NiceOf(static_cast<uint32_t>(::gettid()));
        return 0u;
      },
      CREATE_SUSPENDED, nullptr);
  const int startNice = NiceOf(GetThreadId(thread.handle));
  ASSERT_TRUE(SetThreadPriority(thread.handle, THREAD_PRIORITY_BELOW_NORMAL));
  ResumeThread(thread.handle);
  ASSERT_EQ(WaitForSingleObject(thread.handle, kGuardMs), WAIT_OBJECT_0);
  EXPECT_EQ(niceInRoutine, std::min(startNice + 5, 19));
}

TEST_F(ThreadTest, AThreadNotStartedHereLowersItsOwnPriority) {
  // A plain thread stands for a program's main thread, which the layer did not start.
  int startNice = 0;
  int niceAfter = 0;
  int levelAfter = 0;
  uint32_t threadId = 0;
  std::thread([&] {
    threadId = static_cast<uint32_t>(::gettid());
    startNice = NiceOf(threadId);
    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
    niceAfter = NiceOf(threadId);
    levelAfter = GetThreadPriority(GetCurrentThread());
    EXPECT_EQ(GetThreadId(GetCurrentThread()), threadId);
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
  }).join();
  EXPECT_EQ(levelAfter, THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(niceAfter, std::min(startNice + 10, 19));
  // The test's own thread is another thread: its level is its own.
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  EXPECT_NE(GetThreadId(GetCurrentThread()), threadId);
}

TEST_F(ThreadTest, AWorkerAndItsCreatorSeeOnePriority) {
  Gate lowered;
  ThreadHandle thread;
  thread.handle = *CreateThread(
      [&] {
        const bool set = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL).ok();
        lowered.Open();
        return set ? 0u : 1u;
      },
      0, nullptr);
  ASSERT_TRUE(lowered.WaitOpen());
  EXPECT_EQ(GetThreadPriority(thread.handle), THREAD_PRIORITY_BELOW_NORMAL);
  ASSERT_EQ(WaitForSingleObject(thread.handle, kGuardMs), WAIT_OBJECT_0);
  uint32_t exitCode = 99;
  ASSERT_TRUE(GetExitCodeThread(thread.handle, &exitCode));
  EXPECT_EQ(exitCode, 0u);
}

TEST_F(ThreadTest, UnknownLevelsAreRefused) {
  ThreadHandle thread;
  thread.handle = *CreateThread([] { return 0u; }, CREATE_SUSPENDED, nullptr);
  for (int level : {-3, 2, 15, -15, THREAD_PRIORITY_ERROR_RETURN}) {
    EXPECT_EQ(SetThreadPriority(thread.handle, level).code(), ERROR_INVALID_PARAMETER) << level;
  }
  EXPECT_EQ(GetThreadPriority(thread.handle), THREAD_PRIORITY_NORMAL);
}

TEST_F(ThreadTest, ClosingASuspendedThreadEndsItWithoutRunningTheRoutine) {
  auto capture = std::make_shared<int>(0);
  std::weak_ptr<int> captured = capture;
  std::atomic<bool> ran{false};
  Result<HWORKER> created = CreateThread(
      [&ran, capture] {
        ran = true;
        return 0u;
      },
      CREATE_SUSPENDED, nullptr);
  ASSERT_TRUE(created);
  capture.reset();
  ASSERT_TRUE(CloseHandle(*created));
  // The routine, with what it holds, is released by the ending thread.
  const uint64_t guardEnd = GetTickCount64() + kGuardMs;
  while (!captured.expired() && GetTickCount64() < guardEnd) Sleep(1);
  EXPECT_TRUE(captured.expired());
  EXPECT_FALSE(ran);
}

TEST_F(ThreadTest, ClosedRunningThreadRunsToItsEnd) {
  Gate started;
  Gate release;
  Gate finished;
  Result<HWORKER> created = CreateThread(
      [&] {
        started.Open();
        if (!release.WaitOpen()) return 1u;
        finished.Open();
        return 0u;
      },
      0, nullptr);
  ASSERT_TRUE(created);
  ASSERT_TRUE(started.WaitOpen());
  ASSERT_TRUE(CloseHandle(*created));
  release.Open();
  EXPECT_TRUE(finished.WaitOpen());
}

TEST_F(ThreadTest, RaisingWithoutTheRightFailsAndKeepsThePriority) {
  testing::ChildProcess child(
      ProgramPath(),
      {"--gtest_also_run_disabled_tests", "--gtest_filter=ThreadChild.DISABLED_RaisingIsRefused"});
  EXPECT_EQ(child.Wait(), 0);
}

// Gives up the right to raise priorities: no superuser (nobody instead of root) and an
// RLIMIT_NICE that allows no raise.
TEST(ThreadChild, DISABLED_RaisingIsRefused) {
  const rlimit none{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_NICE, &none), 0);
  if (::geteuid() == 0) {
    passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::setgid(nobody->pw_gid), 0);
    ASSERT_EQ(::setuid(nobody->pw_uid), 0);
  }
  ThreadHandle thread;
  thread.handle = *CreateThread([] { return 0u; }, CREATE_SUSPENDED, nullptr);
  const uint32_t threadId = GetThreadId(thread.handle);
  const int startNice = NiceOf(threadId);
  ASSERT_TRUE(SetThreadPriority(thread.handle, THREAD_PRIORITY_BELOW_NORMAL));
  for (int level : {THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL}) {
    EXPECT_EQ(SetThreadPriority(thread.handle, level).code(), ERROR_ACCESS_DENIED) << level;
    EXPECT_EQ(GetThreadPriority(thread.handle), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(NiceOf(threadId), std::min(startNice + 5, 19));
  }
  // Lowering further still works.
  EXPECT_TRUE(SetThreadPriority(thread.handle, THREAD_PRIORITY_LOWEST));
  ResumeThread(thread.handle);
  EXPECT_EQ(WaitForSingleObject(thread.handle, kGuardMs), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace platform
