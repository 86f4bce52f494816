// CTaskList: the process's list of running tasks (started and not yet finished), in start
// order, and the machine-task counter. Lookups are by exact, case-sensitive name; among tasks
// of one name the one started first is found. One lock, m_taskListLock, guards the list and
// the counter, and a lookup keeps it while it acts on the task found, so the task cannot be
// freed meanwhile. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

class CTask;

class CTaskList {
 public:
  // The process's list (made at first use).
  static CTaskList& Instance();

  void Add(std::shared_ptr<CTask> task);
  void Remove(const CTask* task);

  // DoCancel and the cancel flag of the task; false when no task has that name.
  bool Cancel(const std::string& name);
  // The task's status text, or "Unknown" (and false) when no task has that name.
  bool GetStatus(std::string* text, const std::string& name);
  // SetNotify on the task; false when no task has that name.
  bool Notify(const std::string& name, uint32_t window, uint32_t message);

  size_t Count() const;
  // Calls `visit` for every running task in start order, holding the lock throughout, so the
  // tasks stay listed and alive meanwhile; `visit` must not call back into the list. Answers
  // the number of tasks visited.
  size_t ForEach(const std::function<void(const CTask&)>& visit) const;
  // Cancels every task and waits up to `milliseconds` of the suite's time for the list to
  // empty; true when it did.
  bool CancelAllAndWait(uint32_t milliseconds);

  // Machine tasks: enters the machine version work unless another machine task is inside it.
  bool EnterMachineWork();
  void LeaveMachineWork();
  int32_t MachineWorkCount() const;

 private:
  CTask* FindLocked(const std::string& name) const;

  mutable std::mutex m_taskListLock;
  std::vector<std::shared_ptr<CTask>> m_tasks;  // guarded by m_taskListLock
  // Changed under m_taskListLock; read without it by status texts, which run under the lock.
  std::atomic<int32_t> m_machineTasks{0};
};

}  // namespace engine
