/*
 * Serves the "Sys.File" and "Sys.Files" automation calls by starting CTaskGet, CTaskPut or
 * CTaskWild transfer tasks and by reaching running tasks through the process task list by URL.
 * Start-up goes through StartUrlTask, and both classes share StatusOf and NotifyOf for status and
 * notify registration. CSysFile answers 0 for success. CSysFiles answers 1 for success on Get and
 * Cancel but 0 for success on GetStatus and Notify.
 */
#include "engine/sys_file.h"

#include <memory>

#include "engine/task_list.h"
#include "engine/task_url.h"

namespace engine {
namespace {

// Makes the task, sets the local file (or directory), the URL, the user and the password in
// that order, and starts it: true when it runs.
template <typename Task, typename SetLocal>
bool StartUrlTask(SetLocal setLocal, const platform::BStr& local, const platform::BStr& url,
                  const platform::BStr& user, const platform::BStr& password) {
  // The member-pointer setter lets one template set either a file or a directory target before the
  // URL and the credentials.
  auto task = std::make_shared<Task>();
  ((*task).*setLocal)(local.Text());
  task->SetURL(url.Text());
  task->SetUser(user.Text());
  task->SetPasswd(password.Text());
  return task->Start() != 0;
}

int32_t StatusOf(platform::BStr* status, const platform::BStr& url) {
  std::string text;
  // The status text is written even when no task bears that URL; the task list then supplies
  // "Unknown".
  bool found = CTaskList::Instance().GetStatus(&text, url.Text());
  *status = platform::BStr(text);
  return found ? 0 : 1;
}

int32_t NotifyOf(const platform::BStr& url, int32_t window, int32_t message) {
  return CTaskList::Instance().Notify(url.Text(), static_cast<uint32_t>(window),
                                      static_cast<uint32_t>(message))
             ? 0
             : 1;
}

}  // namespace

int32_t CSysFile::Cancel(const platform::BStr& url) {
  return CTaskList::Instance().Cancel(url.Text()) ? 0 : 1;
}

int32_t CSysFile::GetDir(const platform::BStr& fileLocal, const platform::BStr& url,
                         const platform::BStr& user, const platform::BStr& password) {
  // Answers 0 even when the task's thread could not be made.
  StartUrlTask<CTaskWild>(&CTaskWild::SetFileLocal, fileLocal, url, user, password);
  return 0;
}

int32_t CSysFile::Get(const platform::BStr& fileLocal, const platform::BStr& url,
                      const platform::BStr& user, const platform::BStr& password) {
  return StartUrlTask<CTaskGet>(&CTaskGet::SetFileLocal, fileLocal, url, user, password) ? 0 : 1;
}

int32_t CSysFile::GetStatus(platform::BStr* status, const platform::BStr& url) {
  return StatusOf(status, url);
}

int32_t CSysFile::Notify(const platform::BStr& url, int32_t window, int32_t message) {
  return NotifyOf(url, window, message);
}

int32_t CSysFile::Put(const platform::BStr& fileLocal, const platform::BStr& url,
                      const platform::BStr& user, const platform::BStr& password) {
  return StartUrlTask<CTaskPut>(&CTaskPut::SetFileLocal, fileLocal, url, user, password) ? 0 : 1;
}

const platform::DispatchTableBase& CSysFile::Table() const {
  // Built once on the first call and shared by every CSysFile.
  static const platform::DispatchTable<CSysFile> kTable{
      {"Cancel", &CSysFile::Cancel},       {"GetDir", &CSysFile::GetDir}, {"Get", &CSysFile::Get},
      {"GetStatus", &CSysFile::GetStatus}, {"Notify", &CSysFile::Notify}, {"Put", &CSysFile::Put},
  };
  return kTable;
}

int32_t CSysFiles::Cancel(const platform::BStr& url) {
  // Inverted: 1 when a task with that URL was found and cancelled, 0 otherwise.
  return CTaskList::Instance().Cancel(url.Text()) ? 1 : 0;
}

int32_t CSysFiles::GetStatus(platform::BStr* status, const platform::BStr& url) {
  return StatusOf(status, url);
}

int32_t CSysFiles::Get(const platform::BStr& dirLocal, const platform::BStr& url,
                       const platform::BStr& user, const platform::BStr& password) {
  // Fetches into a directory through SetDirLocal and answers 1 when the task runs.
  return StartUrlTask<CTaskWild>(&CTaskWild::SetDirLocal, dirLocal, url, user, password) ? 1 : 0;
}

int32_t CSysFiles::Notify(const platform::BStr& url, int32_t window, int32_t message) {
  return NotifyOf(url, window, message);
}

const platform::DispatchTableBase& CSysFiles::Table() const {
  static const platform::DispatchTable<CSysFiles> kTable{
      {"Cancel", &CSysFiles::Cancel},
      {"GetStatus", &CSysFiles::GetStatus},
      {"Get", &CSysFiles::Get},
      {"Notify", &CSysFiles::Notify},
  };
  return kTable;
}

}  // namespace engine
