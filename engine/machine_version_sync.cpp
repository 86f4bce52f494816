// The machine version download of the engine core.
#include "engine/e7_view.h"
#include "engine/engine_trace.h"
#include "engine/machine_version_request.h"
#include "engine/transfer/url_parser.h"
#include "platform/files/files.h"
#include "platform/profile/profile.h"

namespace engine {
namespace {

// The size in bytes, 0 when the file does not exist.
uint64_t FileSize(const std::string& path) {
  platform::WIN32_FILE_ATTRIBUTE_DATA data;
  return platform::GetFileAttributesEx(path, &data) ? data.fileSize : 0;
}

}  // namespace

int32_t CE7View::DoUpdateSync(PFN_NOTIFY hook, CTaskNotifyTarget* task) {
  const std::string& local = m_verFilePath;
  const uint64_t oldSize = FileSize(local);
  CParsedUrl url;
  if (!ParseUrl(m_machineVersionAddress, &url)) {
    EngineTrace().Write(platform::TraceLevel::kError, "CE7View::DoUpdateSync() bad url=%s",
                        m_machineVersionAddress.c_str());
    return 0;
  }
  bool fetched = false;
  if (url.service == platform::INTERNET_SCHEME_FTP) {
    fetched = m_transfer.GetFTP(local, url.server, url.object, "", "", "", hook, task);
  } else if (url.service == platform::INTERNET_SCHEME_HTTP) {
    std::string object =
        AppendMachineQuery(url.object, HttpMachineQuery(ReadMachineRequestFacts()));
    fetched = m_transfer.GetHTTP(false, local, url.server, object, "", "", "", hook, task);
  } else if (url.service == platform::INTERNET_SCHEME_FILE) {
    std::string object =
        AppendMachineQuery(url.object, FileMachineQuery(ReadMachineRequestFacts()));
    fetched = m_transfer.GetLocalFile(local, url.server, object, "", "", "", hook, task);
  } else {
    EngineTrace().Write(platform::TraceLevel::kError,
                        "CE7View::DoUpdateSync() unsupported service, url=%s",
                        m_machineVersionAddress.c_str());
    return 0;
  }
  if (!fetched) {
    EngineTrace().Write(platform::TraceLevel::kError, "CE7View::DoUpdateSync() failed, url=%s",
                        m_machineVersionAddress.c_str());
    return 0;
  }
  // Later reads must see the new content, not the cached parse of the old file.
  platform::WritePrivateProfileString(nullptr, nullptr, nullptr, local.c_str());
  if (FileSize(local) != oldSize) {
    m_data.ClearItemLines();
    ScanVer();
  }
  return 1;
}

}  // namespace engine
