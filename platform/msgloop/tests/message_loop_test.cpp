// The loop of one thread: order of messages, quit, waits, timers, tasks, watches, and posts
// from worker threads. Timer tests run in a child process with a scaled clock (the clock
// reads its scale once per process): this binary itself, running a disabled MsgLoopScaled
// case.
#include "platform/msgloop/message_loop.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/msgloop/msgloop.h"
#include "platform/msgloop/tests/msgloop_fixture.h"
#include "platform/paths/paths.h"

namespace platform::testing {
namespace {

// Application-range message number used as the payload of these tests; its wParam and lParam carry
// sequence numbers and thread indexes.
constexpr uint32_t kTestMessage = WM_APP + 50;

class MessageLoopTest : public MsgLoopTest {
 protected:
  // Runs MsgLoopScaled.DISABLED_<name> in a child with the clock scaled 1000 times faster.
  int RunScaledChild(const std::string& name) {
    ::setenv("FRESHLINE_TIME_SCALE", "0.001", 1);
    // The child is this same binary, with gtest flags that select one disabled case; setenv comes
    // first so the child inherits the scale.
    ChildProcess child(ProgramPath(), {"--gtest_also_run_disabled_tests",
                                       "--gtest_filter=MsgLoopScaled.DISABLED_" + name});
    const int code = child.Wait();
    ::unsetenv("FRESHLINE_TIME_SCALE");
    // Unset again so children started later run at normal speed.
    return code;
  }

  void DrainAndDispatch() {
    // Takes and dispatches without waiting, and stops at the first empty peek.
    MSG msg;
    while (PeekMessage(&msg, PM_REMOVE)) DispatchMessage(&msg);
  }
};

// A fixture of its own, whose DISABLED_ cases run only in a child whose filter names them.
class MsgLoopScaled : public MsgLoopTest {};

// ---- Timers and waits, at a scaled clock.

TEST_F(MsgLoopScaled, DISABLED_TimerComesRepeatedlyAfterItsPeriod) {
  // Fails at once if the scale did not reach this process's clock.
  ASSERT_DOUBLE_EQ(TimeScale(), 0.001);
  const uint64_t start = GetTickCount64();
  // At scale 0.001, 60000 ms of the suite's time is about 60 ms of real time, so three periods
  // take about 180 ms.
  ASSERT_EQ(SetTimer(Recorder(), 7, 60000, {}), 7u);
  ASSERT_TRUE(PumpUntil([&] { return Received(WM_TIMER).size() >= 3; }));
  // Allows 1 ms less than three full periods.
  EXPECT_GE(GetTickCount64() - start, 3 * 60000u - 1);
  for (const MSG& msg : Received(WM_TIMER)) {
    EXPECT_EQ(msg.hwnd, Recorder());
    EXPECT_EQ(msg.wParam, 7u);
    // lParam is 0 because the timer has no callback.
    EXPECT_EQ(msg.lParam, 0);
  }
  EXPECT_TRUE(KillTimer(Recorder(), 7));
  // The second kill fails because the timer is already gone.
  EXPECT_FALSE(KillTimer(Recorder(), 7));
}

TEST_F(MsgLoopScaled, DISABLED_KilledTimerNeverComes) {
  ASSERT_EQ(SetTimer(Recorder(), 1, 1000, {}), 1u);
  ASSERT_EQ(SetTimer(Recorder(), 2, 30000, {}), 2u);
  ASSERT_TRUE(KillTimer(Recorder(), 1));
  // Timer 1 would have come 30 times before timer 2.
  ASSERT_TRUE(PumpUntil([&] { return !Received(WM_TIMER).empty(); }));
  // Every WM_TIMER carries id 2, so the killed timer 1 never fired.
  for (const MSG& msg : Received(WM_TIMER)) EXPECT_EQ(msg.wParam, 2u);
}

TEST_F(MsgLoopScaled, DISABLED_RestartedTimerTakesTheNewPeriod) {
  ASSERT_EQ(SetTimer(Recorder(), 3, 1000, {}), 3u);
  ASSERT_EQ(SetTimer(Recorder(), 4, 20000, {}), 4u);
  ASSERT_EQ(SetTimer(Recorder(), 3, 60000, {}), 3u);  // replaces the 1000 ms period
  ASSERT_TRUE(PumpUntil([&] { return !Received(WM_TIMER).empty(); }));
  // Timer 4 (20000 ms) comes first only if timer 3 now runs on 60000 ms; with its old 1000 ms
  // period, timer 3 would have come first.
  EXPECT_EQ(Received(WM_TIMER).front().wParam, 4u);
}

TEST_F(MsgLoopScaled, DISABLED_TimerCallbackRunsInsteadOfTheProcedure) {
  std::vector<uintptr_t> calls;
  // Window 0 and id 0 ask for a thread timer whose id the loop chooses.
  const uintptr_t threadTimer =
      SetTimer(0, 0, 500, [&](HWND hwnd, uint32_t message, uintptr_t timerId, uint32_t) {
        EXPECT_EQ(hwnd, 0u);
        EXPECT_EQ(message, WM_TIMER);
        calls.push_back(timerId);
        KillTimer(0, timerId);  // a callback may end its own timer
      });
  ASSERT_NE(threadTimer, 0u);
  ASSERT_TRUE(PumpUntil([&] { return !calls.empty(); }));
  // Exactly one call: the callback's own KillTimer stopped every later firing.
  EXPECT_EQ(calls, std::vector<uintptr_t>{threadTimer});
  EXPECT_TRUE(Received(WM_TIMER).empty());
  // Already killed inside the callback.
  EXPECT_FALSE(KillTimer(0, threadTimer));
}

TEST_F(MsgLoopScaled, DISABLED_WaitMessageTimesOutAfterTheScaledTime) {
  const uint64_t start = GetTickCount64();
  // 20000 ms of the suite's time is about 20 ms of real time.
  EXPECT_EQ(WaitMessage(20000), WAIT_TIMEOUT);
  EXPECT_GE(GetTickCount64() - start, 20000u - 1);
}

TEST_F(MessageLoopTest, TimerComesRepeatedlyAfterItsPeriod) {
  // These cases run the disabled case of the same name in a child; a nonzero exit code fails the
  // case here.
  EXPECT_EQ(RunScaledChild("TimerComesRepeatedlyAfterItsPeriod"), 0);
}
TEST_F(MessageLoopTest, KilledTimerNeverComes) {
  EXPECT_EQ(RunScaledChild("KilledTimerNeverComes"), 0);
}
TEST_F(MessageLoopTest, RestartedTimerTakesTheNewPeriod) {
  EXPECT_EQ(RunScaledChild("RestartedTimerTakesTheNewPeriod"), 0);
}
TEST_F(MessageLoopTest, TimerCallbackRunsInsteadOfTheProcedure) {
  EXPECT_EQ(RunScaledChild("TimerCallbackRunsInsteadOfTheProcedure"), 0);
}
TEST_F(MessageLoopTest, WaitMessageTimesOutAfterTheScaledTime) {
  EXPECT_EQ(RunScaledChild("WaitMessageTimesOutAfterTheScaledTime"), 0);
}

TEST_F(MessageLoopTest, TimersThatCannotBeKeptAreRefused) {
  // Starts at 1, so a 0 afterwards shows that the worker's SetTimer refused.
  uintptr_t fromWorker = 1;
  std::thread([&] { fromWorker = SetTimer(Recorder(), 1, 100, {}); }).join();
  EXPECT_EQ(fromWorker, 0u);                        // another thread's window
  EXPECT_EQ(SetTimer(Recorder(), 0, 100, {}), 0u);  // a window's timer needs an id
  const HWND gone = CreateWindow("Gone", "gone", false, {});
  ASSERT_TRUE(DestroyWindow(gone));
  EXPECT_EQ(SetTimer(gone, 1, 100, {}), 0u);
}

// ---- Order, quit and waits.

TEST_F(MessageLoopTest, QuitComesAfterTheMessagesQueuedBeforeIt) {
  for (uintptr_t i = 0; i < 3; ++i) ASSERT_TRUE(PostMessage(Recorder(), kTestMessage, i, 0));
  // The quit is queued behind the three posts.
  PostQuitMessage(42);
  MSG msg;
  for (uintptr_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(GetMessage(&msg));
    EXPECT_EQ(msg.wParam, i);
  }
  // GetMessage answers false for WM_QUIT but still fills msg with it.
  EXPECT_FALSE(GetMessage(&msg));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_FALSE(PeekMessage(&msg, PM_REMOVE));  // the quit is taken once
}

TEST_F(MessageLoopTest, PostedQuitEndsRun) {
  ASSERT_TRUE(PostMessage(Recorder(), kTestMessage, 1, 0));
  // WM_QUIT posted to a window also ends Run, whose result is the wParam (9).
  ASSERT_TRUE(PostMessage(Recorder(), WM_QUIT, 9, 0));
  EXPECT_EQ(MessageLoop::Current().Run(), 9);
  // The message posted before the quit was dispatched by Run.
  EXPECT_EQ(Received(kTestMessage).size(), 1u);
}

TEST_F(MessageLoopTest, PeekWithoutRemoveLeavesTheMessage) {
  ASSERT_TRUE(PostMessage(Recorder(), kTestMessage, 5, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessage(&msg, PM_NOREMOVE));
  // WaitMessage(0) sees the queued message without taking it.
  EXPECT_EQ(WaitMessage(0), WAIT_OBJECT_0);
  ASSERT_TRUE(PeekMessage(&msg, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_FALSE(PeekMessage(&msg, PM_REMOVE));
  // With the queue empty, a zero wait times out at once.
  EXPECT_EQ(WaitMessage(0), WAIT_TIMEOUT);
}

TEST_F(MessageLoopTest, ThreadQueueRefusesPostsBeyondItsLimit) {
  // Nobody reads, so exactly kPostedMessageLimit (10000) posts fill the queue.
  for (size_t i = 0; i < kPostedMessageLimit; ++i) {
    ASSERT_TRUE(PostMessage(Recorder(), kTestMessage, i, 0)) << i;
  }
  EXPECT_FALSE(PostMessage(Recorder(), kTestMessage, 0, 0));
  // Thread messages count against the same queue limit.
  EXPECT_FALSE(PostThreadMessage(MessageLoop::CurrentThreadId(), kTestMessage, 0, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, PM_REMOVE));
  // Taking one message frees one slot.
  EXPECT_TRUE(PostMessage(Recorder(), kTestMessage, 0, 0));
}

TEST_F(MessageLoopTest, ThreadMessagesReachTheThreadWithALoop) {
  const uint32_t self = MessageLoop::CurrentThreadId();
  uint32_t worker = 0;
  // After join, the worker's id names an ended thread.
  std::thread([&] { worker = MessageLoop::CurrentThreadId(); }).join();
  EXPECT_FALSE(PostThreadMessage(worker, kTestMessage, 0, 0));  // ended, and never had a loop
  ASSERT_TRUE(PostThreadMessage(self, kTestMessage, 3, 4));
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, PM_REMOVE));
  // A thread message has no window.
  EXPECT_EQ(msg.hwnd, 0u);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(msg.lParam, 4);
}

// ---- Other threads.

TEST_F(MessageLoopTest, PostsFromWorkerThreadsArriveInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr uintptr_t kEach = 2000;  // within the queue limit even if nobody reads yet
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([this, t] {
      for (uintptr_t i = 0; i < kEach; ++i) {
        // lParam carries the thread index, so each thread's order can be checked on its own; the
        // interleaving between threads is not fixed.
        ASSERT_TRUE(PostMessage(Recorder(), kTestMessage, i, t));
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  DrainAndDispatch();
  std::vector<uintptr_t> next(kThreads, 0);
  for (const MSG& msg : Received(kTestMessage)) {
    // next[t] holds the wParam expected next from thread t; each message must be exactly that one.
    ASSERT_EQ(msg.wParam, next[msg.lParam]++) << "thread " << msg.lParam;
  }
  for (uintptr_t count : next) EXPECT_EQ(count, kEach);
}

TEST_F(MessageLoopTest, TasksRunOnTheLoopThreadInTheirPlaceAmongMessages) {
  const uint32_t loopThread = MessageLoop::CurrentThreadId();
  std::vector<std::string> order;
  std::atomic<bool> wrongThread{false};
  std::thread worker([&] {
    PostMessage(Recorder(), kTestMessage, 1, 0);
    // Posted by the same worker between messages 1 and 2, so the task must run after 1 and before
    // 2.
    MessageLoop::PostTask(loopThread, [&] {
      wrongThread = wrongThread || MessageLoop::CurrentThreadId() != loopThread;
      // The count seen tells where the task ran among the messages: 1 means between the two posts.
      order.push_back("task after 1, seen " + std::to_string(Received(kTestMessage).size()));
    });
    PostMessage(Recorder(), kTestMessage, 2, 0);
  });
  worker.join();
  DrainAndDispatch();
  EXPECT_FALSE(wrongThread);
  EXPECT_EQ(order, std::vector<std::string>{"task after 1, seen 1"});
  EXPECT_EQ(Received(kTestMessage).size(), 2u);
  // Thread id 0 names no loop, so the task is refused.
  EXPECT_FALSE(MessageLoop::PostTask(0, [] {}));
}

TEST_F(MessageLoopTest, TaskFromAWorkerWakesAWaitingLoop) {
  const uint32_t loopThread = MessageLoop::CurrentThreadId();
  bool ran = false;
  std::thread worker([&] { MessageLoop::PostTask(loopThread, [&] { ran = true; }); });
  // PumpUntil waits in the loop; only the posted task can wake it and set ran.
  ASSERT_TRUE(PumpUntil([&] { return ran; }));
  worker.join();
}

TEST_F(MessageLoopTest, WatchCallbackRunsOnTheLoopThreadUntilRemoved) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const uint32_t loopThread = MessageLoop::CurrentThreadId();
  std::vector<char> seen;
  bool wrongThread = false;
  // Reads one byte each time it runs, so every byte written is seen once.
  ASSERT_TRUE(MessageLoop::Current().AddWatch(pipeFds[0], EPOLLIN, [&](uint32_t events) {
    wrongThread =
        wrongThread || MessageLoop::CurrentThreadId() != loopThread || !(events & EPOLLIN);
    char byte;
    if (::read(pipeFds[0], &byte, 1) == 1) seen.push_back(byte);
  }));
  // A second watch on the same descriptor is refused.
  EXPECT_FALSE(MessageLoop::Current().AddWatch(pipeFds[0], EPOLLIN, [](uint32_t) {}));
  // Written from another thread, yet the callback must still run on the loop thread.
  std::thread([&] { ASSERT_EQ(::write(pipeFds[1], "a", 1), 1); }).join();
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 1; }));
  EXPECT_FALSE(wrongThread);

  ASSERT_TRUE(MessageLoop::Current().RemoveWatch(pipeFds[0]));
  EXPECT_FALSE(MessageLoop::Current().RemoveWatch(pipeFds[0]));
  ASSERT_EQ(::write(pipeFds[1], "b", 1), 1);
  // Once the watch is removed, a readable pipe no longer makes a message available or runs the
  // callback.
  EXPECT_EQ(WaitMessage(0), WAIT_TIMEOUT);
  EXPECT_EQ(seen, std::vector<char>{'a'});
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(MessageLoopTest, OutsideLoopSeesTheEpollDescriptorAndDispatchesPending) {
  // The loop's epoll descriptor lets an outside poll learn when the loop has work.
  const int epoll = MessageLoop::Current().EpollDescriptor();
  pollfd ready{epoll, POLLIN, 0};
  // Not readable while nothing is pending.
  ASSERT_EQ(::poll(&ready, 1, 0), 0);
  std::thread([&] { PostMessage(Recorder(), kTestMessage, 8, 0); }).join();
  ASSERT_EQ(::poll(&ready, 1, 10000), 1);  // a bound, not a timing: it is ready at once
  int exitCode = 0;
  // DispatchPending answers true while the loop goes on, and false once it takes WM_QUIT, storing
  // the exit code.
  EXPECT_TRUE(MessageLoop::Current().DispatchPending(&exitCode));
  ASSERT_EQ(Received(kTestMessage).size(), 1u);
  PostQuitMessage(3);
  EXPECT_FALSE(MessageLoop::Current().DispatchPending(&exitCode));
  EXPECT_EQ(exitCode, 3);
}

// ---- Window life and requests within the process.

TEST_F(MessageLoopTest, SendMessageCallsTheProcedureOnlyOnTheOwnerThread) {
  int calls = 0;
  const HWND hwnd =
      CreateWindow("Direct", "direct", false,
                   [&](HWND, uint32_t message, uintptr_t wParam, intptr_t) -> intptr_t {
                     if (message != kTestMessage) return 0;
                     ++calls;
                     return static_cast<intptr_t>(wParam) * 2;
                   });
  ASSERT_NE(hwnd, 0u);
  // Called directly on the owner thread: 21 * 2 = 42.
  EXPECT_EQ(SendMessage(hwnd, kTestMessage, 21, 0), 42);
  intptr_t fromWorker = -1;
  std::thread([&] { fromWorker = SendMessage(hwnd, kTestMessage, 1, 0); }).join();
  // From another thread SendMessage answers 0 without calling the procedure, so calls stays 1.
  EXPECT_EQ(fromWorker, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(MessageLoopTest, DestroyedWindowGetsWmDestroyAndLosesItsQueuedMessages) {
  std::vector<uint32_t> seen;
  const HWND hwnd = CreateWindow("Short", "short", true,
                                 [&](HWND, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
                                   seen.push_back(message);
                                   return 0;
                                 });
  ASSERT_NE(hwnd, 0u);
  // Queued before the window is destroyed.
  ASSERT_TRUE(PostMessage(hwnd, kTestMessage, 0, 0));
  bool destroyedByWorker = true;
  std::thread([&] { destroyedByWorker = DestroyWindow(hwnd); }).join();
  EXPECT_FALSE(destroyedByWorker);  // only the owner thread destroys
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessage(hwnd, kTestMessage, 0, 0));
  DrainAndDispatch();
  // The queued kTestMessage never reaches the procedure; only WM_CREATE and WM_DESTROY do.
  EXPECT_EQ(seen, (std::vector<uint32_t>{WM_CREATE, WM_DESTROY}));
}

TEST_F(MessageLoopTest, CloseDestroysAWindowByDefault) {
  // An empty procedure acts as DefWindowProc, whose WM_CLOSE destroys the window.
  const HWND hwnd = CreateWindow("Plain", "plain", false, {});
  ASSERT_NE(hwnd, 0u);
  ASSERT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
  DrainAndDispatch();
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(MessageLoopTest, WindowRefusedByItsCreateHandlerIsNotListed) {
  // A random suffix keeps windows of other processes on the root from matching the class.
  const std::string className = "Refused" + RandomName();
  const HWND hwnd = CreateWindow(className, "refused", false,
                                 [](HWND, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
                                   return message == WM_CREATE ? -1 : 0;
                                 });
  EXPECT_EQ(hwnd, 0u);
  // A window refused by WM_CREATE is not listed.
  EXPECT_EQ(FindWindow(className.c_str(), nullptr), 0u);
  // An empty class name fails as well.
  EXPECT_EQ(CreateWindow("", "no class", false, {}), 0u);
}

TEST_F(MessageLoopTest, ShowWindowFromAWorkerTakesEffectWhenTheOwnerDispatches) {
  ASSERT_FALSE(IsWindowVisible(Recorder()));
  bool wasVisible = true;
  // From a worker, ShowWindow posts the request and answers the visibility before it, which is
  // false.
  std::thread([&] { wasVisible = ShowWindow(Recorder(), SW_SHOWMINIMIZED); }).join();
  EXPECT_FALSE(wasVisible);
  EXPECT_FALSE(IsWindowVisible(Recorder()));  // not yet: the request waits in the queue
  DrainAndDispatch();
  EXPECT_TRUE(IsWindowVisible(Recorder()));
  EXPECT_TRUE(IsIconic(Recorder()));
  ASSERT_EQ(Received(WM_SHOWWINDOW).size(), 1u);
  // lParam of WM_SHOWWINDOW carries the command.
  EXPECT_EQ(Received(WM_SHOWWINDOW)[0].lParam, SW_SHOWMINIMIZED);

  EXPECT_TRUE(ShowWindow(Recorder(), SW_HIDE));  // the owner's own call acts at once
  EXPECT_FALSE(IsWindowVisible(Recorder()));
  // On the owner thread the procedure gets WM_SHOWWINDOW at once.
  EXPECT_EQ(Received(WM_SHOWWINDOW).size(), 2u);
}

}  // namespace
}  // namespace platform::testing
