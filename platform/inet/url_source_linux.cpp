// InternetOpenUrl and what is asked of an opened URL: HTTP(S) and FTP through libcurl, file
// URLs straight from the file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/errno_codes.h"
#include "platform/inet/curl_transfer_linux.h"
#include "platform/inet/url_crack.h"
#include "platform/paths/paths.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

// A local file opened through a file URL.
class FileSourceHandle : public InternetHandle {
 public:
  explicit FileSourceHandle(int descriptor) : m_descriptor(descriptor) {}
  ~FileSourceHandle() override { ::close(m_descriptor); }
  FileSourceHandle(const FileSourceHandle&) = delete;
  FileSourceHandle& operator=(const FileSourceHandle&) = delete;

  bool Read(void* buffer, uint32_t size, uint32_t* read) override {
    size_t total = 0;
    while (total < size) {
      const ssize_t count = ::read(m_descriptor, static_cast<char*>(buffer) + total, size - total);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return Fail(ERROR_READ_FAULT);
      if (count == 0) break;
      total += static_cast<size_t>(count);
    }
    *read = static_cast<uint32_t>(total);
    return true;
  }

 private:
  int m_descriptor;
};

HINTERNET OpenFileSource(const RequestTarget& target) {
  // Only this machine's files: a file URL naming another host has no share to reach here.
  if (!target.hostName.empty() && !EqualsIgnoreCase(target.hostName, "localhost")) {
    return FailHandle(ERROR_PATH_NOT_FOUND);
  }
  const std::string path = ResolvePath(target.localPath);
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return FailHandle(WinErrorFromOpenErrno(errno));
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return FailHandle(ERROR_ACCESS_DENIED);
  }
  return AddHandle(std::make_unique<FileSourceHandle>(descriptor));
}

// The caller's extra request lines; nothing when a line holds a lone CR, which would let it
// add lines of its own to the request.
std::optional<std::vector<std::string>> HeaderLines(const char* headers, uint32_t length) {
  std::vector<std::string> lines;
  if (!headers) return lines;
  std::string_view text(headers,
                        length == 0 || length == UINT32_MAX ? std::strlen(headers) : length);
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
      return std::nullopt;
    }
    if (!line.empty()) lines.emplace_back(line);
  }
  return lines;
}

bool CopyText(const std::string& text, void* buffer, uint32_t* bufferLength) {
  const size_t needed = text.size() + 1;
  if (!buffer || *bufferLength < needed) {
    *bufferLength = static_cast<uint32_t>(needed);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, text.c_str(), needed);
  *bufferLength = static_cast<uint32_t>(text.size());
  return true;
}

}  // namespace

HINTERNET InternetOpenUrl(HINTERNET session, const char* url, const char* headers,
                          uint32_t headersLength, uint32_t flags, uintptr_t) {
  const SessionHandle* owner = FindHandle<SessionHandle>(session);
  if (!owner) return nullptr;
  if (!url) return FailHandle(ERROR_INVALID_PARAMETER);
  RequestTarget target;
  if (!MakeRequestTarget(url, (flags & INTERNET_FLAG_SECURE) != 0, &target)) return nullptr;
  if (target.scheme == INTERNET_SCHEME_FILE) return OpenFileSource(target);

  std::optional<std::vector<std::string>> lines = HeaderLines(headers, headersLength);
  if (!lines) return FailHandle(ERROR_INVALID_PARAMETER);
  TransferRequest request;
  request.url = target.wireUrl;
  request.session = owner->Settings();
  request.userName = target.userName;
  request.password = target.password;
  request.passive = ((flags | owner->Settings().flags) & INTERNET_FLAG_PASSIVE) != 0;
  request.ascii = AsciiTransfer(flags);
  request.headers = std::move(*lines);
  std::unique_ptr<CurlTransfer> transfer = CurlTransfer::Start(std::move(request));
  if (!transfer) return nullptr;
  return AddHandle(std::make_unique<DownloadHandle>(std::move(transfer)));
}

bool HttpQueryInfo(HINTERNET request, uint32_t infoLevel, void* buffer, uint32_t* bufferLength,
                   uint32_t* index) {
  const DownloadHandle* handle = FindHandle<DownloadHandle>(request);
  if (!handle) return false;
  const CurlTransfer& transfer = handle->Transfer();
  if (!transfer.IsHttp()) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (!bufferLength) return Fail(ERROR_INVALID_PARAMETER);
  // Every header asked for here occurs once: a later occurrence does not exist.
  if (transfer.StatusCode() == 0 || (index && *index > 0)) {
    return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  }
  const uint32_t level = infoLevel & ~HTTP_QUERY_MODIFIER_FLAGS_MASK;
  const bool asNumber = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
  bool answered = false;
  if (level == HTTP_QUERY_STATUS_CODE && asNumber) {
    if (!buffer || *bufferLength < sizeof(uint32_t)) {
      *bufferLength = sizeof(uint32_t);
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    const auto code = static_cast<uint32_t>(transfer.StatusCode());
    std::memcpy(buffer, &code, sizeof code);
    *bufferLength = sizeof code;
    answered = true;
  } else if (asNumber) {
    return Fail(ERROR_INVALID_PARAMETER);
  } else if (level == HTTP_QUERY_STATUS_CODE) {
    answered = CopyText(std::to_string(transfer.StatusCode()), buffer, bufferLength);
  } else if (level == HTTP_QUERY_STATUS_TEXT) {
    answered = CopyText(transfer.StatusText(), buffer, bufferLength);
  } else if (level == HTTP_QUERY_RAW_HEADERS_CRLF) {
    answered = CopyText(transfer.RawHeaders(), buffer, bufferLength);
  } else {
    return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  }
  if (answered && index) *index = 1;
  return answered;
}

}  // namespace platform
