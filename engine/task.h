// CTask: one piece of engine work on a worker thread of its own, addressed by clients through
// its name. A task is made and configured on the main thread, then Start() lists it on the
// process's task list and runs DoTask() on a new thread at the lowest priority; when DoTask
// returns, the task leaves the list and is freed. Progress goes to the client through the
// notification hook (PFN_NOTIFY), which posts the event to the notify target, applies a
// cancellation and asks the kind's OnNotify whether to go on.
//
// Threads: setters and Start on the main thread before the thread runs; Cancel, SetNotify and
// GetStatus on the main thread under the task list lock while the worker runs; the cancel
// flag, the notify target, the error code and the counters are atomic words.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/transfer/task_notify.h"
#include "platform/thread/thread.h"

namespace engine {

class CE7View;

class CTask : public CTaskNotifyTarget, public std::enable_shared_from_this<CTask> {
 public:
  CTask() = default;
  virtual ~CTask();
  CTask(const CTask&) = delete;
  CTask& operator=(const CTask&) = delete;

  // Stores the notify target; 0 in either means no messages. Returns 1.
  virtual int32_t SetNotify(uint32_t window, uint32_t message);
  void SetError(int32_t code) override;
  virtual int32_t GetError() const;
  virtual std::string GetName() const;
  // The kind's work on the worker thread: 0 on success, -1 on failure.
  virtual int32_t DoTask() = 0;
  // The kind's own reaction to Cancel (the cancel flag is set anyway).
  virtual void DoCancel() = 0;
  // The kind's status text.
  virtual std::string GetStatus() const = 0;
  // Checked on the worker thread before DoTask.
  virtual int32_t CanRun() { return 1; }
  // The kind's event handler: non-zero to continue. Continues unless cancelled.
  virtual int32_t OnNotify(uint32_t event, int32_t value);

  // 1 when the task runs (also when it was started before), 0 when its thread could not be
  // made (the task is then not listed).
  int32_t Start();
  bool IsCancelled() const override { return m_cancel.load(); }
  // Sets the cancel flag after DoCancel; the task list's Cancel calls it.
  void Cancel();

  // The notify target as one word: window in the high half, message in the low half, so the
  // hook never sees the window of one registration with the message of another.
  uint64_t NotifyTarget() const { return m_notifyTarget.load(); }

 protected:
  void SetName(std::string name) { m_name = std::move(name); }
  // Reports an event through the notification hook; non-zero to continue.
  int32_t Report(uint32_t event, int32_t value);
  // The wait before a task's first event, which gives the client time to register.
  static void WaitBeforeEvents();
  // The frame of the kinds that wait before their start event: waits, reports startEvent,
  // runs the work, then reports its end (ReportEnd). Without the core the task ends at once,
  // without events.
  int32_t RunWaitedFrame(uint32_t startEvent, const std::function<bool(CE7View&)>& work);
  // Runs a frame's work; an exception from it counts as a failure of the task, so the frame
  // still reports its end event.
  static bool WorkSucceeded(const std::function<bool()>& work);
  // The one end event of a frame: startEvent + 1 with 0 when the work succeeded and the task
  // was not cancelled, else startEvent + 2 with the error code (2 for a cancel, unless an
  // earlier error was recorded). Answers DoTask's result, 0 or -1.
  int32_t ReportEnd(uint32_t startEvent, bool worked);
  void AddToCounter(int64_t value) { m_counter += value; }
  int64_t Counter() const { return m_counter.load(); }

 private:
  static uint32_t ThreadBody(std::shared_ptr<CTask> task);

  platform::HWORKER m_pThread = nullptr;
  std::string m_name = "unknown";  // set before Start, constant afterwards
  std::atomic<bool> m_cancel{false};
  std::atomic<uint64_t> m_notifyTarget{0};
  std::atomic<int32_t> m_error{0};
  std::atomic<int64_t> m_counter{0};
};

// The notification hook of every task: posts the event to the task's notify target, then
// answers stop when the task was cancelled (its error becomes 2) or its OnNotify says so.
int32_t TaskNotify(CTaskNotifyTarget* task, uint32_t code, int32_t value);

}  // namespace engine
