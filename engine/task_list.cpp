/*
 * Keeps the process's list of running tasks, each held by shared_ptr so a task lives until its
 * worker removes it. Every lookup, change and visit takes m_taskListLock. Name lookups go through
 * FindLocked, whose callers must already hold that lock. It also counts machine-version work so
 * that only one such piece is admitted at a time.
 */
#include "engine/task_list.h"

#include <algorithm>

#include "engine/engine_trace.h"
#include "engine/task.h"
#include "platform/clock/clock.h"

namespace engine {

CTaskList& CTaskList::Instance() {
  // The one task list of the process; its members are guarded by m_taskListLock.
  static CTaskList list;
  return list;
}

void CTaskList::Add(std::shared_ptr<CTask> task) {
  std::lock_guard<std::mutex> lock(m_taskListLock);
  m_tasks.push_back(std::move(task));
}

void CTaskList::Remove(const CTask* task) {
  // Declared before the lock, so it is destroyed after the lock_guard and a task freed here runs
  // its destructor outside the lock.
  std::shared_ptr<CTask> removed;  // freed after the lock is let go
  std::lock_guard<std::mutex> lock(m_taskListLock);
  auto found = std::find_if(m_tasks.begin(), m_tasks.end(),
                            [task](const auto& listed) { return listed.get() == task; });
  if (found == m_tasks.end()) return;
  removed = std::move(*found);
  m_tasks.erase(found);
}

CTask* CTaskList::FindLocked(const std::string& name) const {
  for (const auto& task : m_tasks) {
    // When several tasks share a name, the first listed one wins.
    if (task->GetName() == name) return task.get();
  }
  return nullptr;
}

bool CTaskList::Cancel(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_taskListLock);
  CTask* task = FindLocked(name);
  if (task == nullptr) {
    EngineTrace().Write(platform::TraceLevel::kError, "CTask::Cancel() bad request, name=%s",
                        name.c_str());
    return false;
  }
  // Runs the kind's DoCancel while the lock is held, so DoCancel must not call back into the task
  // list.
  task->Cancel();
  return true;
}

bool CTaskList::GetStatus(std::string* text, const std::string& name) {
  std::lock_guard<std::mutex> lock(m_taskListLock);
  CTask* task = FindLocked(name);
  if (task == nullptr) {
    EngineTrace().Write(platform::TraceLevel::kError, "CTask::GetStatus() bad request, name=%s",
                        name.c_str());
    *text = "Unknown";
    return false;
  }
  *text = task->GetStatus();
  return true;
}

bool CTaskList::Notify(const std::string& name, uint32_t window, uint32_t message) {
  std::lock_guard<std::mutex> lock(m_taskListLock);
  CTask* task = FindLocked(name);
  if (task == nullptr) {
    EngineTrace().Write(platform::TraceLevel::kError, "CTask::Notify() bad request, name=%s",
                        name.c_str());
    return false;
  }
  task->SetNotify(window, message);
  return true;
}

size_t CTaskList::Count() const {
  std::lock_guard<std::mutex> lock(m_taskListLock);
  return m_tasks.size();
}

size_t CTaskList::ForEach(const std::function<void(const CTask&)>& visit) const {
  std::lock_guard<std::mutex> lock(m_taskListLock);
  for (const auto& task : m_tasks) visit(*task);
  return m_tasks.size();
}

bool CTaskList::CancelAllAndWait(uint32_t milliseconds) {
  {
    std::lock_guard<std::mutex> lock(m_taskListLock);
    for (const auto& task : m_tasks) task->Cancel();
  }
  const uint64_t deadline = platform::GetTickCount64() + milliseconds;
  // Count takes the lock on each pass, so workers can remove themselves between the 10 ms sleeps;
  // 500 ms gives about 50 checks before false.
  while (Count() > 0) {
    if (platform::GetTickCount64() >= deadline) return false;
    platform::Sleep(10);
  }
  return true;
}

bool CTaskList::EnterMachineWork() {
  std::lock_guard<std::mutex> lock(m_taskListLock);
  // Admits work only when none is active; a second caller gets false until LeaveMachineWork brings
  // the count back to 0.
  if (m_machineTasks > 0) return false;
  ++m_machineTasks;
  return true;
}

void CTaskList::LeaveMachineWork() {
  std::lock_guard<std::mutex> lock(m_taskListLock);
  --m_machineTasks;
}

// Reads the atomic counter without the lock, so the value may already be stale when it is used.
int32_t CTaskList::MachineWorkCount() const { return m_machineTasks.load(); }

}  // namespace engine
