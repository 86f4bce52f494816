// Worker threads of this process in the Windows shape: created running or suspended,
// resumed, given a priority relative to their creator, waited for with a time-out, asked for
// their exit code, and closed.
//
// A thread created with CREATE_SUSPENDED runs nothing of its routine until ResumeThread;
// its priority may be set meanwhile. A thread "has ended" once its routine has returned and
// everything the thread kept for itself (its thread-local objects, such as a message loop
// and its windows) is gone; waits and the exit code answer from then on.
//
// Priorities are nice values of the kernel thread, relative to the nice value the thread
// started with (its creator's): THREAD_PRIORITY_LOWEST +10, BELOW_NORMAL +5, NORMAL 0,
// ABOVE_NORMAL -5, kept within the kernel's range. Lowering a priority always works. Raising
// one (any smaller nice value than the current, even back to normal) needs CAP_SYS_NICE or
// an RLIMIT_NICE that allows it; without them SetThreadPriority fails with
// ERROR_ACCESS_DENIED and the thread keeps its priority, which callers treat as a hint that
// was not taken.
//
// GetCurrentThread answers a handle that stands for whichever thread uses it, like Windows'
// pseudo handle: the calling thread's priority is set and read through it on any thread, the
// program's main thread and threads started elsewhere included (their normal level is the
// nice value they had when they first used it), and a worker reaches the same state through
// it as its creator through the worker's own handle. Closing it does nothing.
//
// Closing the handle of a running thread lets it run on to its end (detached). Closing the
// handle of a thread that was never resumed ends it without running its routine, so no
// thread waits for ever. A program waits for its workers before it ends. Handles belong to
// their creator and are closed once; the functions are thread-safe.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/process/process.h"
#include "platform/result.h"
#include "platform/win_codes.h"

namespace platform {

struct WorkerThreadObject;
using HWORKER = WorkerThreadObject*;

// The body of a thread; what it returns is the thread's exit code.
using ThreadRoutine = std::function<uint32_t()>;

// Relative priorities.
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
// GetThreadPriority's answer for a null handle.
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Starts a thread running `routine` (CREATE_SUSPENDED: held before the routine until resumed)
// at normal priority; `threadId` (may be null) receives the kernel's id of the thread.
// ERROR_INVALID_PARAMETER for an empty routine or other flags, ERROR_NOT_ENOUGH_MEMORY when
// the system refuses another thread.
Result<HWORKER> CreateThread(ThreadRoutine routine, uint32_t creationFlags, uint32_t* threadId);

// Lowers the suspension count; the thread goes on when it reaches 0. Answers the count
// before the call (1 for a thread created suspended, then 0), or 0xFFFFFFFF for a null handle.
uint32_t ResumeThread(HWORKER thread);

// Sets one of the four relative priorities. ERROR_INVALID_HANDLE for a null handle,
// ERROR_INVALID_PARAMETER for another level, ERROR_ACCESS_DENIED when the system refuses to
// raise it. Setting the priority of a thread that has ended succeeds and changes nothing.
Status SetThreadPriority(HWORKER thread, int priority);
// The level last set (THREAD_PRIORITY_NORMAL at the start).
int GetThreadPriority(HWORKER thread);

// The pseudo handle of the calling thread (see above); it needs no closing.
HWORKER GetCurrentThread();

// The kernel's id of the thread, 0 for a null handle.
uint32_t GetThreadId(HWORKER thread);

// Waits until the thread has ended: WAIT_OBJECT_0 when it has, WAIT_TIMEOUT when
// `milliseconds` of the suite's time (platform/clock) passed first, WAIT_FAILED for a null
// handle. INFINITE waits without limit. A suspended thread has not ended.
uint32_t WaitForSingleObject(HWORKER thread, uint32_t milliseconds);

// STILL_ACTIVE until the thread has ended, then what its routine returned; false for a null
// handle.
bool GetExitCodeThread(HWORKER thread, uint32_t* exitCode);

// True until the thread has ended (also while it is suspended). Unlike the exit code, this
// cannot be confused with a routine that returns STILL_ACTIVE.
bool IsThreadRunning(HWORKER thread);

// Gives the handle up (see above); false for a null handle.
bool CloseHandle(HWORKER thread);

}  // namespace platform
