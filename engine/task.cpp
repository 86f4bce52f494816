#include "engine/task.h"

#include "engine/e7_view.h"
#include "engine/task_list.h"
#include "platform/clock/clock.h"
#include "platform/msgloop/msgloop.h"

namespace engine {

CTask::~CTask() {
  // The thread runs on to its end without its handle.
  if (m_pThread != nullptr) platform::CloseHandle(m_pThread);
}

int32_t CTask::SetNotify(uint32_t window, uint32_t message) {
  m_notifyTarget = (static_cast<uint64_t>(window) << 32) | message;
  return 1;
}

void CTask::SetError(int32_t code) {
  int32_t none = 0;
  m_error.compare_exchange_strong(none, code);
}

int32_t CTask::GetError() const { return m_error.load(); }

std::string CTask::GetName() const { return m_name; }

int32_t CTask::OnNotify(uint32_t, int32_t) { return IsCancelled() ? 0 : 1; }

void CTask::Cancel() {
  DoCancel();
  m_cancel = true;
}

int32_t CTask::Start() {
  if (m_pThread != nullptr) return 1;
  std::shared_ptr<CTask> self = shared_from_this();
  CTaskList::Instance().Add(self);
  platform::Result<platform::HWORKER> thread =
      platform::CreateThread([self]() mutable { return ThreadBody(std::move(self)); },
                             platform::CREATE_SUSPENDED, nullptr);
  if (!thread) {
    CTaskList::Instance().Remove(this);
    return 0;
  }
  m_pThread = *thread;
  // Lowering the priority always works; the task runs at it from its first instruction.
  (void)platform::SetThreadPriority(m_pThread, platform::THREAD_PRIORITY_LOWEST);
  platform::ResumeThread(m_pThread);
  return 1;
}

uint32_t CTask::ThreadBody(std::shared_ptr<CTask> task) {
  if (!task) return static_cast<uint32_t>(-1);
  int32_t result = -1;
  try {
    result = task->CanRun() != 0 ? task->DoTask() : -1;
  } catch (...) {
    // A failure inside the work ends the task, never the thread or the process.
    result = -1;
  }
  CTaskList::Instance().Remove(task.get());
  return static_cast<uint32_t>(result);
}

int32_t CTask::Report(uint32_t event, int32_t value) { return TaskNotify(this, event, value); }

void CTask::WaitBeforeEvents() { platform::Sleep(500); }

int32_t CTask::RunWaitedFrame(uint32_t startEvent, const std::function<bool(CE7View&)>& work) {
  std::shared_ptr<CE7View> view = CE7View::Current();
  if (!view) return -1;
  WaitBeforeEvents();
  Report(startEvent, 0);
  return ReportEnd(startEvent, WorkSucceeded([&]() { return work(*view); }));
}

bool CTask::WorkSucceeded(const std::function<bool()>& work) {
  try {
    return work();
  } catch (...) {
    return false;
  }
}

int32_t CTask::ReportEnd(uint32_t startEvent, bool worked) {
  // Work that ends without another event (an empty file, a single-file execution) has not
  // met the cancel at the hook.
  if (IsCancelled()) SetError(2);
  const bool succeeded = worked && !IsCancelled();
  Report(succeeded ? startEvent + 1 : startEvent + 2, succeeded ? 0 : GetError());
  return succeeded ? 0 : -1;
}

int32_t TaskNotify(CTaskNotifyTarget* target, uint32_t code, int32_t value) {
  auto* task = dynamic_cast<CTask*>(target);
  if (task == nullptr) return 1;
  const uint64_t notifyTarget = task->NotifyTarget();
  const auto window = static_cast<platform::HWND>(notifyTarget >> 32);
  const auto message = static_cast<uint32_t>(notifyTarget);
  // Posting comes first, so the client sees the event at which the task stops as well.
  if (window != 0 && message != 0) {
    platform::PostMessage(window, message, code, value);
  }
  int32_t answer = 1;
  if (task->IsCancelled()) {
    task->SetError(2);
    answer = 0;
  }
  if (task->OnNotify(code, value) == 0) answer = 0;
  return answer;
}

}  // namespace engine
