#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/thread/thread.h"

namespace platform {

// What the handle and the thread share; the thread keeps it alive after the handle is closed.
struct ThreadState {
  std::mutex lock;  // guards every field below
  std::condition_variable changed;
  ThreadRoutine routine;  // moved to the thread when it begins
  uint32_t threadId = 0;  // 0 until the thread has begun
  int startNice = 0;
  int priority = THREAD_PRIORITY_NORMAL;
  uint32_t suspendCount = 0;
  bool handleClosed = false;
  bool ended = false;
  uint32_t exitCode = STILL_ACTIVE;
};

struct WorkerThreadObject {
  std::shared_ptr<ThreadState> state;
};

namespace {

constexpr uint32_t kFailedCount = 0xFFFFFFFF;
// Nice units per priority level, and the kernel's range of nice values.
constexpr int kNicePerLevel = 5;
constexpr int kHighestNice = -20;
constexpr int kLowestNice = 19;

// Marks the thread ended when the thread's own objects are destroyed. It is the first
// thread-local object of the thread, so it is destroyed last, after a message loop or
// anything else the routine left behind.
struct EndNotice {
  std::shared_ptr<ThreadState> state;

  ~EndNotice() {
    if (!state) return;
    std::lock_guard<std::mutex> guard(state->lock);
    state->ended = true;
    state->changed.notify_all();
  }
};

int CurrentNice(uint32_t threadId) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, threadId);
  return (nice == -1 && errno != 0) ? 0 : nice;
}

// The state of the thread that runs this: a worker's own (set when it begins), or, for any
// other thread, one made at its first use of the pseudo handle.
thread_local std::shared_ptr<ThreadState> t_ownState;

ThreadState& OwnState() {
  if (!t_ownState) {
    t_ownState = std::make_shared<ThreadState>();
    t_ownState->threadId = static_cast<uint32_t>(::gettid());
    t_ownState->startNice = CurrentNice(t_ownState->threadId);
  }
  return *t_ownState;
}

// What GetCurrentThread answers; it never holds a state of its own. Constant.
WorkerThreadObject g_currentThreadHandle;

ThreadState& StateOf(HWORKER thread) {
  return thread == &g_currentThreadHandle ? OwnState() : *thread->state;
}

void ThreadMain(std::shared_ptr<ThreadState> state) {
  thread_local EndNotice endNotice;
  endNotice.state = state;
  t_ownState = state;
  ThreadRoutine routine;
  {
    std::unique_lock<std::mutex> guard(state->lock);
    state->threadId = static_cast<uint32_t>(::gettid());
    state->startNice = CurrentNice(state->threadId);
    state->changed.notify_all();
    state->changed.wait(guard, [&] { return state->suspendCount == 0 || state->handleClosed; });
    routine = std::move(state->routine);
    // A thread whose handle was closed before it was resumed never runs its routine.
    if (state->suspendCount != 0) return;
  }
  const uint32_t exitCode = routine();
  std::lock_guard<std::mutex> guard(state->lock);
  state->exitCode = exitCode;
}

bool IsKnownPriority(int priority) {
  return priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_ABOVE_NORMAL;
}

}  // namespace

Result<HWORKER> CreateThread(ThreadRoutine routine, uint32_t creationFlags, uint32_t* threadId) {
  if (!routine || (creationFlags & ~CREATE_SUSPENDED) != 0) {
    return MakeError(ERROR_INVALID_PARAMETER, "a thread needs a routine and known flags");
  }
  auto state = std::make_shared<ThreadState>();
  state->routine = std::move(routine);
  state->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
  try {
    std::thread(ThreadMain, state).detach();
  } catch (const std::system_error& error) {
    return MakeError(ERROR_NOT_ENOUGH_MEMORY,
                     std::string("failed to start a thread: ") + error.what());
  }
  // The id is known once the thread has begun; priorities need it even while it is held.
  std::unique_lock<std::mutex> guard(state->lock);
  state->changed.wait(guard, [&] { return state->threadId != 0; });
  if (threadId) *threadId = state->threadId;
  guard.unlock();
  return std::make_unique<WorkerThreadObject>(WorkerThreadObject{std::move(state)}).release();
}

uint32_t ResumeThread(HWORKER thread) {
  if (!thread) return kFailedCount;
  ThreadState& state = StateOf(thread);
  std::lock_guard<std::mutex> guard(state.lock);
  const uint32_t before = state.suspendCount;
  if (before > 0 && --state.suspendCount == 0) state.changed.notify_all();
  return before;
}

Status SetThreadPriority(HWORKER thread, int priority) {
  if (!thread) return MakeError(ERROR_INVALID_HANDLE, "no thread");
  if (!IsKnownPriority(priority)) {
    return MakeError(ERROR_INVALID_PARAMETER,
                     "unknown thread priority " + std::to_string(priority));
  }
  ThreadState& state = StateOf(thread);
  std::lock_guard<std::mutex> guard(state.lock);
  // An ended thread's id may belong to another thread by now: it is left alone.
  if (!state.ended) {
    const int nice =
        std::clamp(state.startNice - kNicePerLevel * priority, kHighestNice, kLowestNice);
    if (::setpriority(PRIO_PROCESS, state.threadId, nice) != 0) {
      return MakeError(ERROR_ACCESS_DENIED,
                       "the system refused thread priority " + std::to_string(priority));
    }
  }
  state.priority = priority;
  return Ok{};
}

int GetThreadPriority(HWORKER thread) {
  if (!thread) return THREAD_PRIORITY_ERROR_RETURN;
  ThreadState& state = StateOf(thread);
  std::lock_guard<std::mutex> guard(state.lock);
  return state.priority;
}

HWORKER GetCurrentThread() { return &g_currentThreadHandle; }

uint32_t GetThreadId(HWORKER thread) {
  if (!thread) return 0;
  ThreadState& state = StateOf(thread);
  std::lock_guard<std::mutex> guard(state.lock);
  return state.threadId;
}

uint32_t WaitForSingleObject(HWORKER thread, uint32_t milliseconds) {
  if (!thread) return WAIT_FAILED;
  ThreadState& state = StateOf(thread);
  std::unique_lock<std::mutex> guard(state.lock);
  if (milliseconds == INFINITE) {
    state.changed.wait(guard, [&] { return state.ended; });
    return WAIT_OBJECT_0;
  }
  const auto deadline = std::chrono::steady_clock::now() + RealDuration(milliseconds);
  return state.changed.wait_until(guard, deadline, [&] { return state.ended; }) ? WAIT_OBJECT_0
                                                                                : WAIT_TIMEOUT;
}

bool GetExitCodeThread(HWORKER thread, uint32_t* exitCode) {
  if (!thread || !exitCode) return false;
  ThreadState& state = StateOf(thread);
  std::lock_guard<std::mutex> guard(state.lock);
  *exitCode = state.ended ? state.exitCode : STILL_ACTIVE;
  return true;
}

bool IsThreadRunning(HWORKER thread) {
  if (!thread) return false;
  ThreadState& state = StateOf(thread);
  std::lock_guard<std::mutex> guard(state.lock);
  return !state.ended;
}

bool CloseHandle(HWORKER thread) {
  if (!thread) return false;
  if (thread == GetCurrentThread()) return true;
  std::unique_ptr<WorkerThreadObject> handle(thread);
  std::lock_guard<std::mutex> guard(handle->state->lock);
  handle->state->handleClosed = true;
  handle->state->changed.notify_all();
  return true;
}

}  // namespace platform
