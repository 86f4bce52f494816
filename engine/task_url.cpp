#include "engine/task_url.h"

#include "engine/e7_view.h"
#include "engine/transfer/notify_codes.h"
#include "engine/transfer/url_parser.h"
#include "platform/trace/trace.h"

namespace engine {

bool CTaskUrl::GetSingleFile(CE7View& view) {
  CParsedUrl url;
  if (!ParseUrl(m_sURL, &url)) return false;
  CTransferLayer& transfer = view.Transfer();
  switch (url.service) {
    case platform::INTERNET_SCHEME_FTP:
      return transfer.GetFTP(m_sFileLocal, url.server, url.object, m_sUser, m_sPasswd, m_sTimeDate,
                             TaskNotify, this);
    case platform::INTERNET_SCHEME_HTTP:
    case platform::INTERNET_SCHEME_HTTPS:
      return transfer.GetHTTP(url.service == platform::INTERNET_SCHEME_HTTPS, m_sFileLocal,
                              url.server, url.object, m_sUser, m_sPasswd, m_sTimeDate, TaskNotify,
                              this);
    case platform::INTERNET_SCHEME_FILE:
      return transfer.GetLocalFile(m_sFileLocal, url.server, url.object, m_sUser, m_sPasswd,
                                   m_sTimeDate, TaskNotify, this);
    default:
      return false;
  }
}

int32_t CTaskGet::DoTask() {
  return RunWaitedFrame(VRE_notifyGetFileStart,
                        [this](CE7View& view) { return GetSingleFile(view); });
}

std::string CTaskGet::GetStatus() const {
  return platform::FormatBounded(255, "task.file.status %d", static_cast<int>(Counter()));
}

int32_t CTaskGet::OnNotify(uint32_t event, int32_t value) {
  if (event == VRE_notifyBytesRead) AddToCounter(value);
  return 1;
}

int32_t CTaskPut::DoTask() {
  return RunWaitedFrame(VRE_notifyPutFileStart, [this](CE7View& view) {
    CParsedUrl url;
    if (!ParseUrl(m_sURL, &url) || url.service != platform::INTERNET_SCHEME_FTP) return false;
    return view.Transfer().PutFTP(m_sFileLocal, url.server, url.object, m_sUser, m_sPasswd,
                                  m_sTimeDate, TaskNotify, this);
  });
}

std::string CTaskPut::GetStatus() const {
  return platform::FormatBounded(255, "%d bytes written", static_cast<int>(Counter()));
}

int32_t CTaskPut::OnNotify(uint32_t event, int32_t value) {
  if (event == VRE_notifyBytesWritten) AddToCounter(value);
  return 1;
}

int32_t CTaskWild::DoTask() {
  return RunWaitedFrame(VRE_notifyGetFilesStart, [this](CE7View& view) {
    if (!m_sDirLocal.empty()) {
      return view.Transfer().GetFiles(m_sDirLocal, m_sURL, m_sUser, m_sPasswd, TaskNotify, this);
    }
    if (!m_sFileLocal.empty()) {
      return view.Transfer().GetFilesDir(m_sFileLocal, m_sURL, m_sUser, m_sPasswd, TaskNotify,
                                         this);
    }
    // A task with neither a directory nor a listing file does nothing and succeeds.
    return true;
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
