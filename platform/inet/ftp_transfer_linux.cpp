// FTP connections: login, files opened for reading and writing, wildcard listings and
// whole-file copies.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/errno_codes.h"
#include "platform/inet/curl_transfer_linux.h"
#include "platform/inet/ftp_listing.h"
#include "platform/inet/url_crack.h"
#include "platform/paths/paths.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

// A listing longer than this is refused rather than held in memory.
constexpr size_t kMaxListingBytes = 16 * 1024 * 1024;
// Block size of FtpGetFile and FtpPutFile.
constexpr uint32_t kCopyBlock = 64 * 1024;

class FtpConnectionHandle : public InternetHandle {
 public:
  FtpConnectionHandle(SessionSettings session, std::string host, uint16_t port, std::string user,
                      std::string password, bool passive)
      : m_session(std::move(session)),
        m_host(std::move(host)),
        m_port(port),
        m_user(std::move(user)),
        m_password(std::move(password)),
        m_passive(passive),
        m_share(std::make_shared<CurlShare>()) {}

  // A transfer of `path` on this connection's server with its login.
  TransferRequest Request(std::string_view path) const {
    TransferRequest request;
    request.url = MakeFtpUrl(m_host, m_port, path);
    request.session = m_session;
    request.userName = m_user;
    request.password = m_password;
    request.passive = m_passive;
    request.share = m_share;
    return request;
  }

 private:
  SessionSettings m_session;
  std::string m_host;
  uint16_t m_port;
  std::string m_user;
  std::string m_password;
  bool m_passive;
  std::shared_ptr<CurlShare> m_share;
};

class FtpFindHandle : public InternetHandle {
 public:
  explicit FtpFindHandle(std::vector<FtpListingEntry> entries) : m_entries(std::move(entries)) {}
  const FtpListingEntry* Next() {
    return m_next < m_entries.size() ? &m_entries[m_next++] : nullptr;
  }

 private:
  std::vector<FtpListingEntry> m_entries;
  size_t m_next = 0;
};

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

void FillFindData(const FtpListingEntry& entry, WIN32_FIND_DATA* data) {
  *data = WIN32_FIND_DATA{};
  data->dwFileAttributes = entry.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  data->lastWriteTime = entry.lastWriteTime;
  data->nFileSizeHigh = static_cast<uint32_t>(entry.size >> 32);
  data->nFileSizeLow = static_cast<uint32_t>(entry.size);
  // The parser admits only names that fit with their NUL.
  std::memcpy(data->cFileName, entry.name.c_str(),
              std::min(entry.name.size() + 1, sizeof data->cFileName));
}

std::optional<std::string> ReadListing(CurlTransfer& transfer) {
  std::string listing;
  char block[16384];
  size_t read = 0;
  do {
    if (!transfer.Read(block, sizeof block, &read)) return std::nullopt;
    listing.append(block, read);
    if (listing.size() > kMaxListingBytes) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return std::nullopt;
    }
  } while (read > 0);
  return listing;
}

// The whole listing of `directory` (empty or ending in "/"): MLSD, whose facts carry exact
// sizes and UTC times, and LIST from servers that do not know MLSD.
std::optional<std::string> ListDirectory(const FtpConnectionHandle& connection,
                                         const std::string& directory) {
  for (const char* command : {"MLSD", "LIST"}) {
    TransferRequest request = connection.Request(directory);
    request.listCommand = command;
    std::unique_ptr<CurlTransfer> transfer = CurlTransfer::Start(std::move(request));
    std::optional<std::string> listing = transfer ? ReadListing(*transfer) : std::nullopt;
    if (listing) return listing;
    // A server that refuses MLSD answers an FTP error; anything else is a real failure.
    if (GetLastError() != ERROR_INTERNET_EXTENDED_ERROR) return std::nullopt;
  }
  return std::nullopt;
}

bool WriteAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(descriptor, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    data += count;
    size -= static_cast<size_t>(count);
  }
  return true;
}

bool CopyToFile(HINTERNET file, int descriptor) {
  std::vector<char> block(kCopyBlock);
  uint32_t read = 0;
  while (InternetReadFile(file, block.data(), kCopyBlock, &read)) {
    if (read == 0) return true;
    if (!WriteAll(descriptor, block.data(), read)) return Fail(ERROR_WRITE_FAULT);
  }
  return false;
}

bool SendFromFile(int descriptor, HINTERNET file) {
  std::vector<char> block(kCopyBlock);
  uint32_t written = 0;
  for (;;) {
    const ssize_t count = ::read(descriptor, block.data(), block.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Fail(ERROR_READ_FAULT);
    if (count == 0) return true;
    if (!InternetWriteFile(file, block.data(), static_cast<uint32_t>(count), &written)) {
      return false;
    }
  }
}

}  // namespace

HINTERNET InternetConnect(HINTERNET session, const char* serverName, uint16_t serverPort,
                          const char* userName, const char* password, uint32_t service,
                          uint32_t flags, uintptr_t) {
  const SessionHandle* owner = FindHandle<SessionHandle>(session);
  if (!owner) return nullptr;
  if (service != INTERNET_SERVICE_FTP) return FailHandle(ERROR_NOT_SUPPORTED);
  const std::string host = serverName ? serverName : "";
  const std::string user = userName ? userName : "";
  const std::string secret = password ? password : "";
  if (host.empty() || HasControlCharacter(host) || HasControlCharacter(user) ||
      HasControlCharacter(secret)) {
    return FailHandle(ERROR_INVALID_PARAMETER);
  }
  const bool passive = ((flags | owner->Settings().flags) & INTERNET_FLAG_PASSIVE) != 0;
  auto connection = std::make_unique<FtpConnectionHandle>(
      owner->Settings(), host, serverPort ? serverPort : INTERNET_DEFAULT_FTP_PORT, user, secret,
      passive);
  // Log in now, so a refused login fails here; later transfers reuse the logged-in connection.
  TransferRequest login = connection->Request("");
  login.noBody = true;
  std::unique_ptr<CurlTransfer> transfer = CurlTransfer::Start(std::move(login));
  if (!transfer || !transfer->Finish()) return nullptr;
  return AddHandle(std::move(connection));
}

HINTERNET FtpOpenFile(HINTERNET connection, const char* fileName, uint32_t access, uint32_t flags,
                      uintptr_t) {
  const FtpConnectionHandle* owner = FindHandle<FtpConnectionHandle>(connection);
  if (!owner) return nullptr;
  if (!fileName || !*fileName || HasControlCharacter(fileName)) {
    return FailHandle(ERROR_INVALID_NAME);
  }
  if (access != GENERIC_READ && access != GENERIC_WRITE) {
    return FailHandle(ERROR_INVALID_PARAMETER);
  }
  TransferRequest request = owner->Request(fileName);
  request.ascii = AsciiTransfer(flags);
  request.upload = access == GENERIC_WRITE;
  std::unique_ptr<CurlTransfer> transfer = CurlTransfer::Start(std::move(request));
  if (!transfer) return nullptr;
  if (access == GENERIC_WRITE) {
    return AddHandle(std::make_unique<UploadHandle>(std::move(transfer)));
  }
  return AddHandle(std::make_unique<DownloadHandle>(std::move(transfer)));
}

HINTERNET FtpFindFirstFile(HINTERNET connection, const char* searchFile, WIN32_FIND_DATA* findData,
                           uint32_t, uintptr_t) {
  const FtpConnectionHandle* owner = FindHandle<FtpConnectionHandle>(connection);
  if (!owner) return nullptr;
  const std::string search = searchFile && *searchFile ? searchFile : "*";
  if (!findData || HasControlCharacter(search)) return FailHandle(ERROR_INVALID_PARAMETER);
  const size_t slash = search.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : search.substr(0, slash + 1);
  const std::string pattern = search.substr(directory.size());

  const std::optional<std::string> listing = ListDirectory(*owner, directory);
  if (!listing) return nullptr;
  std::vector<FtpListingEntry> matches;
  for (FtpListingEntry& entry : ParseFtpListing(*listing, NowUnixSeconds())) {
    if (MatchWildcard(pattern, entry.name)) matches.push_back(std::move(entry));
  }
  if (matches.empty()) return FailHandle(ERROR_NO_MORE_FILES);
  auto find = std::make_unique<FtpFindHandle>(std::move(matches));
  FillFindData(*find->Next(), findData);
  return AddHandle(std::move(find));
}

bool InternetFindNextFile(HINTERNET find, WIN32_FIND_DATA* findData) {
  FtpFindHandle* handle = FindHandle<FtpFindHandle>(find);
  if (!handle) return false;
  if (!findData) return Fail(ERROR_INVALID_PARAMETER);
  const FtpListingEntry* entry = handle->Next();
  if (!entry) return Fail(ERROR_NO_MORE_FILES);
  FillFindData(*entry, findData);
  return true;
}

bool FtpGetFile(HINTERNET connection, const char* remoteFile, const char* newFile,
                bool failIfExists, uint32_t, uint32_t flags, uintptr_t) {
  if (!newFile || !*newFile) return Fail(ERROR_INVALID_PARAMETER);
  const std::string target = ResolvePath(newFile);
  if (failIfExists && ::access(target.c_str(), F_OK) == 0) return Fail(ERROR_FILE_EXISTS);
  HINTERNET file = FtpOpenFile(connection, remoteFile, GENERIC_READ, flags, 0);
  if (!file) return false;
  std::string temporary = target + ".XXXXXX";
  const int descriptor = ::mkstemp(temporary.data());
  const bool copied = descriptor >= 0 ? CopyToFile(file, descriptor) : Fail(ERROR_ACCESS_DENIED);
  const uint32_t error = GetLastError();
  InternetCloseHandle(file);
  if (descriptor < 0) return Fail(error);
  // mkstemp makes the file private; a downloaded file is readable like any other.
  const bool closed = ::fchmod(descriptor, 0644) == 0 && ::close(descriptor) == 0;
  if (copied && closed && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  if (!copied) return Fail(error);
  return Fail(closed ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT);
}

bool FtpPutFile(HINTERNET connection, const char* localFile, const char* newRemoteFile,
                uint32_t flags, uintptr_t) {
  if (!localFile || !*localFile) return Fail(ERROR_INVALID_PARAMETER);
  const int descriptor = ::open(ResolvePath(localFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return Fail(WinErrorFromOpenErrno(errno));
  HINTERNET file = FtpOpenFile(connection, newRemoteFile, GENERIC_WRITE, flags, 0);
  const bool sent = file && SendFromFile(descriptor, file);
  const uint32_t error = GetLastError();
  ::close(descriptor);
  if (!file) return false;
  const bool finished = InternetCloseHandle(file);
  return sent ? finished : Fail(error);
}

}  // namespace platform
