#include "engine/task_url.h"

#include "engine/engine_trace.h"
#include "engine/notify_codes.h"
#include "platform/trace/trace.h"

namespace engine {

bool CTaskUrl::Transfer(const char* operation) {
  // TODO(transfer layer): run the operation of engine/transfer with TaskNotify and this task
  // once it is built; until then the task fails with its error event.
  EngineTrace().Write(platform::TraceLevel::kError, "%s no transfer layer, url=%s", operation,
                      m_sURL.c_str());
  return false;
}

int32_t CTaskGet::DoTask() {
  return RunWaitedFrame(VRE_notifyGetFileStart, [this] { return Transfer("CTaskGet::DoTask()"); });
}

std::string CTaskGet::GetStatus() const {
  return platform::FormatBounded(255, "task.file.status %d", static_cast<int>(Counter()));
}

int32_t CTaskGet::OnNotify(uint32_t event, int32_t value) {
  if (event == VRE_notifyBytesRead) AddToCounter(value);
  return 1;
}

int32_t CTaskPut::DoTask() {
  return RunWaitedFrame(VRE_notifyPutFileStart, [this] { return Transfer("CTaskPut::DoTask()"); });
}

std::string CTaskPut::GetStatus() const {
  return platform::FormatBounded(255, "%d bytes written", static_cast<int>(Counter()));
}

int32_t CTaskPut::OnNotify(uint32_t event, int32_t value) {
  if (event == VRE_notifyBytesWritten) AddToCounter(value);
  return 1;
}

int32_t CTaskWild::DoTask() {
  return RunWaitedFrame(VRE_notifyGetFilesStart, [this] {
    // A task with neither a directory nor a listing file does nothing and succeeds.
    if (m_sDirLocal.empty() && m_sFileLocal.empty()) return true;
    return Transfer("CTaskWild::DoTask()");
  });
}

std::string CTaskWild::GetStatus() const {
  return platform::FormatBounded(255, "%d bytes / %d files", static_cast<int>(Counter()),
                                 m_files.load());
}

int32_t CTaskWild::OnNotify(uint32_t event, int32_t value) {
  if (event == VRE_notifyBytesRead) AddToCounter(value);
  if (event == VRE_notifyFileGet) ++m_files;
  return 1;
}

}  // namespace engine
