/*
 * Runs the machine version task: it reports its start event, waits, then takes the process-wide
 * machine-work slot in CTaskList, so a second machine task is refused instead of fetching, runs
 * the view's synchronous update with TaskNotify as hook and reports the end. Bytes read feed the
 * counter that GetStatus shows.
 */
#include "engine/task_mach.h"

#include "engine/e7_view.h"
#include "engine/engine_trace.h"
#include "engine/task_list.h"
#include "engine/transfer/notify_codes.h"
#include "platform/trace/trace.h"

namespace engine {

int32_t CTaskMach::DoTask() {
  std::shared_ptr<CE7View> view = CE7View::Current();
  // Without a current view the task answers -1 before any event is reported.
  if (!view) return -1;
  // The start event comes first and the wait after it: the client registers meanwhile.
  Report(VRE_notifyMachStart, 0);
  WaitBeforeEvents();
  const bool entered = CTaskList::Instance().EnterMachineWork();
  if (!entered) {
    EngineTrace().Write(platform::TraceLevel::kError,
                        "CTaskMach::DoTask() another machine task is working");
  }
  const bool fetched =
      entered && WorkSucceeded([&]() { return view->DoUpdateSync(TaskNotify, this) != 0; });
  const int32_t result = ReportEnd(VRE_notifyMachStart, fetched);
  // Left only when entered, so a refused task never lowers the count of the task that is working.
  if (entered) CTaskList::Instance().LeaveMachineWork();
  return result;
}

std::string CTaskMach::GetStatus() const {
  return platform::FormatBounded(255, "%d bytes, %d active", static_cast<int>(Counter()),
                                 CTaskList::Instance().MachineWorkCount());
}

int32_t CTaskMach::OnNotify(uint32_t event, int32_t value) {
  if (event == VRE_notifyBytesRead) AddToCounter(value);
  return 1;
}

}  // namespace engine
