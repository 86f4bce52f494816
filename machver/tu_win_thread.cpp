#include "machver/tu_win_thread.h"

#include "platform/sync/sync.h"

namespace machver {

using platform::SyncHandle;

// The job and the four events of one preparation. The job never changes after Prepare; the
// events are closed when the owner and the worker have both let go.
struct CTuWinThread::Shared {
  Job job;
  SyncHandle startEvent;  // auto-reset: releases the worker
  SyncHandle stopEvent;   // manual-reset: a stop was requested
  SyncHandle doneEvent;   // manual-reset: the worker has finished

  ~Shared() {
    for (SyncHandle event : {startEvent, stopEvent, doneEvent}) {
      if (event) (void)platform::CloseHandle(event);
    }
  }

  bool IsStopSignalled() const {
    return platform::WaitForSingleObject(stopEvent, 0) == platform::WAIT_OBJECT_0;
  }
};

namespace {

SyncHandle NewEvent(bool manualReset, bool initialState) {
  platform::Result<SyncHandle> event = platform::CreateEvent(manualReset, initialState);
  return event ? *event : SyncHandle{};
}

}  // namespace

CTuWinThread::~CTuWinThread() {
  if (StopWithRetries()) return;
  // The worker runs on with its own reference to the job and events; only the handle goes.
  platform::CloseHandle(m_worker);
}

bool CTuWinThread::Prepare(const Job& job) {
  if (m_worker && !StopWithRetries()) return false;
  auto shared = std::make_shared<Shared>();
  shared->job = job;
  shared->startEvent = NewEvent(false, false);
  shared->stopEvent = NewEvent(true, false);
  shared->doneEvent = NewEvent(true, false);
  if (!shared->startEvent || !shared->stopEvent || !shared->doneEvent) return false;
  std::shared_ptr<const Shared> workerShared = shared;
  platform::Result<platform::HWORKER> worker = platform::CreateThread(
      [workerShared] { return RunWorker(workerShared); }, platform::CREATE_SUSPENDED, nullptr);
  if (!worker) return false;
  // Lowering a priority is always allowed.
  (void)platform::SetThreadPriority(*worker, platform::THREAD_PRIORITY_BELOW_NORMAL);
  m_shared = std::move(shared);
  m_worker = *worker;
  m_started = false;
  return true;
}

bool CTuWinThread::Start() {
  if (m_started) return true;
  if (!m_worker) return false;
  (void)platform::ResetEvent(m_shared->stopEvent);
  (void)platform::ResetEvent(m_shared->doneEvent);
  (void)platform::SetEvent(m_shared->startEvent);
  m_started = true;
  platform::ResumeThread(m_worker);
  return true;
}

bool CTuWinThread::Stop(uint32_t limitMs) {
  if (m_worker && platform::IsThreadRunning(m_worker)) {
    // Raising the priority speeds the end up; a system that refuses it only makes it slower.
    (void)platform::SetThreadPriority(m_worker, platform::THREAD_PRIORITY_ABOVE_NORMAL);
    (void)platform::SetEvent(m_shared->stopEvent);
    // A worker still waiting for its start wakes up and ends with kStoppedBeforeStart; one
    // that was never started is let go for that.
    (void)platform::SetEvent(m_shared->startEvent);
    platform::ResumeThread(m_worker);
    if (platform::WaitForSingleObject(m_shared->doneEvent, limitMs) != platform::WAIT_OBJECT_0) {
      if (m_shared->job.timeOutFunction) m_shared->job.timeOutFunction(m_shared->job.userValue);
      return false;
    }
  }
  if (m_worker) platform::CloseHandle(m_worker);
  m_worker = nullptr;
  m_started = false;
  m_shared.reset();
  return true;
}

bool CTuWinThread::StopRequested() const { return !m_worker || m_shared->IsStopSignalled(); }

void CTuWinThread::Notify(uintptr_t wParam, intptr_t lParam) const {
  if (!m_shared || !m_shared->job.progressWindow) return;
  platform::PostMessage(m_shared->job.progressWindow, m_shared->job.progressMessage, wParam,
                        lParam);
}

bool CTuWinThread::StopWithRetries() {
  for (int attempt = 0; attempt < kStopAttempts; ++attempt) {
    if (Stop(kStopLimitMs)) return true;
  }
  return false;
}

uint32_t CTuWinThread::RunWorker(const std::shared_ptr<const Shared>& shared) {
  const Job& job = shared->job;
  int32_t code = kWorkSucceeded;
  if (platform::WaitForSingleObject(shared->startEvent, platform::INFINITE) !=
      platform::WAIT_OBJECT_0) {
    code = kStartWaitFailed;
  } else if (shared->IsStopSignalled()) {
    code = kStoppedBeforeStart;
  } else {
    const bool succeeded = job.workFunction && job.workFunction(job.userValue) != 0;
    code = succeeded ? kWorkSucceeded : kWorkFailed;
  }
  (void)platform::SetEvent(shared->doneEvent);
  if (job.completionWindow) {
    platform::PostMessage(job.completionWindow, job.completionMessage, kCompletionNotice, code);
  }
  return static_cast<uint32_t>(code);
}

}  // namespace machver
