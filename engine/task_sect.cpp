/*
 * Runs one section of the machine version file. The setters choose the section, either by name or
 * by class and index, and that section also names the task. DoTask runs inside the waited frame of
 * its start event, and notifications count bytes read and files got for GetStatus.
 */
#include "engine/task_sect.h"

#include "engine/e7_view.h"
#include "engine/engine_trace.h"
#include "engine/notify_codes.h"
#include "platform/trace/trace.h"

namespace engine {

int32_t CTaskSect::SetSection(const std::optional<std::string>& name) {
  std::optional<std::string> section = name;
  if (!section) {
    std::shared_ptr<CE7View> view = CE7View::Current();
    // The lookup needs an index: iClass stays -1 until SetIndex accepts one, and then no section
    // is found.
    if (view && iClass >= 0) section = view->Data().FindSection(pszClass, iClass);
  }
  if (!section) return 0;
  sSect = *section;
  SetName(sSect);
  return 1;
}

int32_t CTaskSect::SetIndex(int32_t index) {
  // Out-of-range values leave the earlier index in place, so a later lookup still uses it.
  if (index < 0 || index > 255) return 0;
  iClass = index;
  return 1;
}

int32_t CTaskSect::DoTask() {
  return RunWaitedFrame(VRE_notifyExecStart, [this] {
    // TODO(transfer layer): execute the section through engine/transfer once it is built;
    // until then the execution fails with its error event.
    EngineTrace().Write(platform::TraceLevel::kError,
                        "CTaskSect::DoTask() no transfer layer, section=%s", sSect.c_str());
    return false;
  });
}

std::string CTaskSect::GetStatus() const {
  return platform::FormatBounded(255, "%ld bytes / %d files", static_cast<long>(Counter()),
                                 m_files.load());
}

int32_t CTaskSect::OnNotify(uint32_t event, int32_t value) {
  if (event == VRE_notifyBytesRead) AddToCounter(value);
  if (event == VRE_notifyFileGet) ++m_files;
  return 1;
}

}  // namespace engine
