// The sources of the single-file downloads: HTTP(S) through a download session that follows
// at most one redirect, FTP through an ftp URL, and local files.
#include <string>
#include <vector>

#include "engine/transfer/download.h"
#include "engine/transfer/internet_session.h"
#include "engine/transfer/redirect_headers.h"
#include "engine/transfer/transfer_urls.h"
#include "platform/files/files.h"
#include "platform/last_error.h"

namespace engine {
namespace {

// HTTP uses 512-byte blocks and copies until a read returns 0 bytes.
constexpr uint32_t kHttpBlockSize = 512;
// FTP uses 4097-byte blocks; a shorter block ends the copy.
constexpr uint32_t kFtpBlockSize = 4097;
// Local files use 512-byte blocks, read until a read returns 0 bytes.
constexpr uint32_t kLocalBlockSize = 512;

bool IsHttpScheme(platform::INTERNET_SCHEME scheme) {
  return scheme == platform::INTERNET_SCHEME_HTTP || scheme == platform::INTERNET_SCHEME_HTTPS;
}

// The status code of an HTTP answer; 0 when there is none.
uint32_t StatusCode(platform::HINTERNET file) {
  uint32_t status = 0;
  // The length is in bytes, as HttpQueryInfo takes it, and the flag makes it answer a number.
  uint32_t length = sizeof status;
  if (!platform::HttpQueryInfo(file,
                               platform::HTTP_QUERY_STATUS_CODE | platform::HTTP_QUERY_FLAG_NUMBER,
                               &status, &length, nullptr)) {
    return 0;
  }
  return status;
}

std::string RawHeaders(platform::HINTERNET file) {
  std::vector<char> buffer(4096);
  // The first try uses 4096 bytes. On ERROR_INSUFFICIENT_BUFFER, length holds the size needed, so
  // one retry at that size follows; any other error gives an empty text.
  for (int attempt = 0; attempt < 2; ++attempt) {
    uint32_t length = static_cast<uint32_t>(buffer.size());
    if (platform::HttpQueryInfo(file, platform::HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length,
                                nullptr)) {
      return std::string(buffer.data(), length);
    }
    if (platform::GetLastError() != platform::ERROR_INSUFFICIENT_BUFFER) break;
    buffer.resize(length);
  }
  return std::string();
}

// The download session's open-URL operation: an http or https answer must be 200, after at
// most one 301, 302 or 303 whose "Location: " leads to another http or https address (a
// redirect elsewhere, such as to a local file, is refused). Null on failure.
ScopedInternetHandle OpenDownloadUrl(platform::HINTERNET session, std::string url) {
  // Set after the first redirect, so a second one fails the open.
  bool redirected = false;
  for (;;) {
    platform::URL_COMPONENTS parts;
    if (!platform::InternetCrackUrl(url.c_str(), static_cast<uint32_t>(url.size()), 0, &parts)) {
      return nullptr;
    }
    // Each attempt, including the one after a redirect, uses these flags, with the secure flag
    // only for https.
    uint32_t flags = platform::INTERNET_FLAG_EXISTING_CONNECT |
                     platform::INTERNET_FLAG_NO_CACHE_WRITE | platform::INTERNET_FLAG_NO_COOKIES |
                     platform::INTERNET_FLAG_NO_UI | platform::INTERNET_FLAG_TRANSFER_BINARY;
    if (parts.nScheme == platform::INTERNET_SCHEME_HTTPS) flags |= platform::INTERNET_FLAG_SECURE;
    ScopedInternetHandle file(
        platform::InternetOpenUrl(session, url.c_str(), nullptr, 0, flags, 1));
    // An address whose scheme is not http or https is handed back as opened, without a status
    // check.
    if (!file || !IsHttpScheme(parts.nScheme)) return file;
    const uint32_t status = StatusCode(file.get());
    if (status == platform::HTTP_STATUS_OK) return file;
    const bool isRedirect = status == platform::HTTP_STATUS_MOVED ||
                            status == platform::HTTP_STATUS_REDIRECT ||
                            status == platform::HTTP_STATUS_REDIRECT_METHOD;
    // A status that is neither 200 nor a redirect fails, and so does a second redirect.
    if (!isRedirect || redirected) return nullptr;
    redirected = true;
    const std::optional<std::string> location = ExtractLocation(RawHeaders(file.get()));
    platform::URL_COMPONENTS target;
    if (!location ||
        !platform::InternetCrackUrl(location->c_str(), static_cast<uint32_t>(location->size()), 0,
                                    &target) ||
        !IsHttpScheme(target.nScheme)) {
      return nullptr;
    }
    // The loop opens the new address with the same session.
    url = *location;
  }
}

// An open internet file read with InternetReadFile.
class CInternetSource : public CDownloadSource {
 public:
  using CDownloadSource::CDownloadSource;

  bool Read(char* buffer, uint32_t size, uint32_t* read) override {
    return platform::InternetReadFile(m_file.get(), buffer, size, read);
  }
  // The file handle is closed before the session that opened it.
  void Close() override {
    m_file.reset();
    m_session.reset();
  }

 protected:
  ScopedInternetHandle m_session;
  ScopedInternetHandle m_file;
};

class CHttpSource : public CInternetSource {
 public:
  // Rules: a short block does not end the copy, and the temporary file is created after the source
  // opens.
  CHttpSource(bool secure, std::string server, std::string object)
      : CInternetSource(Rules{kHttpBlockSize, false, false}),
        m_url(BuildHttpUrl(secure, server, object)) {}

  bool Open(CTransferReport& report) override {
    // The access type is decided before the start-session event is reported.
    const uint32_t accessType = DecideAccessType();
    report.Notify(VRE_notifyStartSession);
    report.SetStage(kEndErrorSession);
    m_session.reset(platform::InternetOpen("Fresh", accessType, nullptr, nullptr,
                                           platform::INTERNET_FLAG_NO_CACHE_WRITE));
    if (!m_session) return false;
    report.SetStage(kEndErrorConnecting);
    m_file = OpenDownloadUrl(m_session.get(), m_url);
    if (!m_file) return false;
    report.Notify(VRE_notifyConnected);
    return true;
  }

 private:
  const std::string m_url;
};

class CFtpSource : public CInternetSource {
 public:
  CFtpSource(const std::string& server, const std::string& object, const std::string& user,
             const std::string& password)
      : CInternetSource(Rules{kFtpBlockSize, true, true}),
        m_url(BuildFtpUrl(server, object, user, password)) {}

  // Fails at the connecting stage when the connected state cannot be read or reports offline.
  bool Prepare(CTransferReport& report) override {
    report.SetStage(kEndErrorConnecting);
    uint32_t state = 0;
    return platform::InternetGetConnectedState(&state, 0) &&
           (state & platform::INTERNET_CONNECTION_OFFLINE) == 0;
  }

  bool Open(CTransferReport& report) override {
    const uint32_t accessType = DecideAccessType();
    report.Notify(VRE_notifyStartSession);
    report.SetStage(kEndErrorSession);
    m_session.reset(platform::InternetOpen(
        "Internet Explorer", accessType, nullptr, nullptr,
        platform::INTERNET_FLAG_NO_CACHE_WRITE | platform::FTP_TRANSFER_TYPE_BINARY));
    if (!m_session) return false;
    report.SetStage(kEndErrorConnecting);
    m_file.reset(platform::InternetOpenUrl(
        m_session.get(), m_url.c_str(), nullptr, 0,
        platform::INTERNET_FLAG_RELOAD | platform::INTERNET_FLAG_NO_CACHE_WRITE, 1));
    if (!m_file) return false;
    report.Notify(VRE_notifyConnected);
    return true;
  }

 private:
  // Holds the login when a user is given; never traced.
  const std::string m_url;
};

class CLocalFileSource : public CDownloadSource {
 public:
  explicit CLocalFileSource(std::string path)
      : CDownloadSource(Rules{kLocalBlockSize, false, false}), m_path(std::move(path)) {}

  bool Open(CTransferReport& report) override {
    // Unlike the internet sources, the session stage is set before the start-session event.
    report.SetStage(kEndErrorSession);
    report.Notify(VRE_notifyStartSession);
    report.SetStage(kEndErrorConnecting);
    m_file = platform::CreateFile(
        m_path, platform::GENERIC_READ,
        platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE,
        platform::OPEN_EXISTING);
    if (!m_file.IsValid()) return false;
    report.Notify(VRE_notifyConnected);
    return true;
  }
  bool Read(char* buffer, uint32_t size, uint32_t* read) override {
    return platform::ReadFile(m_file, buffer, size, read);
  }
  // Assigning an empty handle closes the open one.
  void Close() override { m_file = platform::FileHandle(); }

 private:
  const std::string m_path;
  platform::FileHandle m_file;
};

}  // namespace

// Each factory returns a new source that is not yet open; RunDownload drives Prepare, Open, Read
// and Close.
std::unique_ptr<CDownloadSource> MakeHttpSource(bool secure, const std::string& server,
                                                const std::string& object) {
  return std::make_unique<CHttpSource>(secure, server, object);
}

std::unique_ptr<CDownloadSource> MakeFtpSource(const std::string& server, const std::string& object,
                                               const std::string& user,
                                               const std::string& password) {
  return std::make_unique<CFtpSource>(server, object, user, password);
}

std::unique_ptr<CDownloadSource> MakeLocalFileSource(const std::string& path) {
  return std::make_unique<CLocalFileSource>(path);
}

}  // namespace engine
