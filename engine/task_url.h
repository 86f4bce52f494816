// The tasks named by a URL: a download (CTaskGet), an upload (CTaskPut) and a wildcard
// download or directory listing (CTaskWild), made by "Sys.File" and "Sys.Files". Their
// setters run on the main thread before Start; the rest as CTask.
#pragma once

#include <atomic>
#include <string>

#include "engine/task.h"

namespace engine {

class CTaskUrl : public CTask {
 public:
  // The URL is also the task's name.
  void SetURL(const std::string& url) {
    m_sURL = url;
    SetName(url);
  }
  void SetFileLocal(const std::string& path) { m_sFileLocal = path; }
  void SetUser(const std::string& user) { m_sUser = user; }
  void SetPasswd(const std::string& password) { m_sPasswd = password; }
  // The time stamp given to the downloaded file ("%Y/%m/%d %H:%M:%S"; empty: none).
  void SetTimeDate(const std::string& timeDate) { m_sTimeDate = timeDate; }

 protected:
  // The transfer of the kind; false on failure (the error code is on the task).
  bool Transfer(const char* operation);

  std::string m_sURL;
  std::string m_sFileLocal;
  std::string m_sUser;
  std::string m_sPasswd;
  std::string m_sTimeDate;
};

class CTaskGet : public CTaskUrl {
 public:
  int32_t DoTask() override;
  void DoCancel() override {}
  std::string GetStatus() const override;
  int32_t OnNotify(uint32_t event, int32_t value) override;
};

class CTaskPut : public CTaskUrl {
 public:
  int32_t DoTask() override;
  void DoCancel() override {}
  std::string GetStatus() const override;
  int32_t OnNotify(uint32_t event, int32_t value) override;
};

class CTaskWild : public CTaskUrl {
 public:
  void SetDirLocal(const std::string& directory) { m_sDirLocal = directory; }
  int32_t DoTask() override;
  void DoCancel() override {}
  std::string GetStatus() const override;
  int32_t OnNotify(uint32_t event, int32_t value) override;

 private:
  std::string m_sDirLocal;
  std::atomic<int32_t> m_files{0};
};

}  // namespace engine
