#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <random>
#include <unordered_map>

#include "platform/errno_codes.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile_store.h"
#include "platform/result.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }

 private:
  int m_fd;
};

// What identifies one version of a file: a replaced file has a new inode, a file rewritten in
// place a new size or new times.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& info) {
  auto nanoseconds = [](const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
  };
  return FileStamp{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim),
                   nanoseconds(info.st_ctim)};
}

// Parsed profile files of this process, shared by every thread.
class ProfileCache {
 public:
  std::shared_ptr<const IniDocument> Find(const std::string& path, const FileStamp& stamp) {
    std::lock_guard<std::mutex> lock(m_cachedFilesLock);
    auto found = m_cachedFiles.find(path);
    if (found == m_cachedFiles.end() || !(found->second.stamp == stamp)) return nullptr;
    found->second.lastUse = ++m_useCounter;
    return found->second.document;
  }

  void Store(const std::string& path, const FileStamp& stamp,
             std::shared_ptr<const IniDocument> document) {
    std::lock_guard<std::mutex> lock(m_cachedFilesLock);
    if (m_cachedFiles.size() >= kCapacity && !m_cachedFiles.count(path)) EvictLeastRecent();
    m_cachedFiles[path] = CachedFile{stamp, std::move(document), ++m_useCounter};
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(m_cachedFilesLock);
    m_cachedFiles.clear();
  }

 private:
  struct CachedFile {
    FileStamp stamp;
    std::shared_ptr<const IniDocument> document;
    uint64_t lastUse = 0;
  };
  static constexpr size_t kCapacity = 32;

  void EvictLeastRecent() {
    auto oldest = m_cachedFiles.begin();
    for (auto it = m_cachedFiles.begin(); it != m_cachedFiles.end(); ++it) {
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    if (oldest != m_cachedFiles.end()) m_cachedFiles.erase(oldest);
  }

  std::mutex m_cachedFilesLock;  // guards m_cachedFiles and m_useCounter
  std::unordered_map<std::string, CachedFile> m_cachedFiles;
  uint64_t m_useCounter = 0;
};

ProfileCache& Cache() {
  static ProfileCache cache;
  return cache;
}

// A name without a directory or drive is a file of the Windows directory.
std::string ProfileHostPath(std::string_view fileName) {
  const bool hasDrive = fileName.size() >= 2 && fileName[1] == ':' &&
                        std::isalpha(static_cast<unsigned char>(fileName[0]));
  if (!hasDrive && FindLastSeparator(fileName) == std::string_view::npos) {
    return WindowsDirectory() + "/" + std::string(fileName);
  }
  return ToHostPath(fileName);
}

Error ErrnoError(std::string context) {
  const int code = errno;
  const int32_t windowsCode = code == ENOENT || code == ENOTDIR ? ERROR_FILE_NOT_FOUND
                              : code == EACCES || code == EPERM ? ERROR_ACCESS_DENIED
                                                                : ERROR_READ_FAULT;
  return MakeError(windowsCode, std::move(context));
}

// Reads and parses the file at a host path, or answers from the cache when it has not changed.
// `status` is the file's status when the caller has just read it, else nullptr.
Result<std::shared_ptr<const IniDocument>> LoadPath(const std::string& path,
                                                    const struct stat* status) {
  struct stat info;
  if (!status && ::stat(path.c_str(), &info) == 0) status = &info;
  if (status && S_ISREG(status->st_mode)) {
    if (auto cached = Cache().Find(path, StampOf(*status))) return cached;
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return ErrnoError("failed to open profile " + path);
  // The stamp is taken before reading: a file that changes meanwhile is read again next time.
  if (::fstat(fd.get(), &info) != 0) return ErrnoError("failed to stat profile " + path);
  if (!S_ISREG(info.st_mode)) return MakeError(ERROR_ACCESS_DENIED, "not a file: " + path);
  std::string text;
  text.reserve(static_cast<size_t>(info.st_size));
  char block[65536];
  for (;;) {
    const ssize_t count = ::read(fd.get(), block, sizeof block);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("failed to read profile " + path);
    }
    text.append(block, static_cast<size_t>(count));
  }
  std::shared_ptr<const IniDocument> document = IniDocument::Parse(std::move(text));
  Cache().Store(path, StampOf(info), document);
  return document;
}

std::string TemporarySuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  constexpr char kDigits[] = "0123456789abcdef";
  uint64_t bits = generator();
  std::string suffix;
  for (int i = 0; i < 12; ++i, bits >>= 4) suffix.push_back(kDigits[bits & 15]);
  return suffix;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = ::write(fd, text.data(), text.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(count));
  }
  return true;
}

// The Windows code of a failed write.
int32_t WriteError(int error) {
  return error == ENOSPC || error == EDQUOT                    ? ERROR_DISK_FULL
         : error == EACCES || error == EPERM || error == EROFS ? ERROR_ACCESS_DENIED
                                                               : ERROR_WRITE_FAULT;
}

// Writes `text` to a new file beside `path` and renames it over `path`; the caller holds the
// directory lock. The new file keeps the old one's permissions (and owner, for root).
Status ReplaceFile(int directoryFd, const std::string& path, const std::string& baseName,
                   std::string text) {
  struct stat original;
  const bool hadOriginal = ::stat(path.c_str(), &original) == 0;
  // The base name is shortened so that the temporary name stays within NAME_MAX.
  const std::string tempPrefix = "." + baseName.substr(0, 200) + ".";
  std::string tempName;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tempName = tempPrefix + TemporarySuffix() + ".tmp";
    fd = ::openat(directoryFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  UniqueFd tempFd(fd);
  if (!tempFd.valid()) {
    return MakeError(WriteError(errno), "failed to create a file beside " + path);
  }
  if (hadOriginal) {
    ::fchmod(tempFd.get(), original.st_mode & 07777);
    // Root hands a rewritten file back to its owner; should that fail, the file is root's.
    if (::geteuid() == 0) {
      [[maybe_unused]] const int ignored = ::fchown(tempFd.get(), original.st_uid, original.st_gid);
    }
  }
  const bool written =
      WriteAll(tempFd.get(), text) && ::fsync(tempFd.get()) == 0 &&
      ::renameat(directoryFd, tempName.c_str(), directoryFd, baseName.c_str()) == 0;
  if (!written) {
    const int error = errno;
    ::unlinkat(directoryFd, tempName.c_str(), 0);
    return MakeError(WriteError(error), "failed to replace profile " + path);
  }
  // The rename is durable once the directory is.
  ::fsync(directoryFd);
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    Cache().Store(path, StampOf(info), IniDocument::Parse(std::move(text)));
  }
  return Ok{};
}

}  // namespace

std::shared_ptr<const IniDocument> LoadProfile(std::string_view fileName) {
  if (fileName.empty()) return nullptr;
  std::string path = ProfileHostPath(fileName);
  // The exact name first, as ResolvePath does, so a cached file costs one stat per call.
  struct stat info;
  const bool exactNameExists = ::stat(path.c_str(), &info) == 0;
  if (!exactNameExists) path = ResolvePath(path);
  auto loaded = LoadPath(path, exactNameExists ? &info : nullptr);
  return loaded.ok() ? loaded.value() : nullptr;
}

Status UpdateProfile(std::string_view fileName, const ProfileEdit& edit) {
  if (fileName.empty()) return MakeError(ERROR_INVALID_PARAMETER, "profile without a name");
  const std::string path = ResolvePath(ProfileHostPath(fileName));
  const size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string baseName = slash == std::string::npos ? path : path.substr(slash + 1);
  if (baseName.empty()) return MakeError(ERROR_INVALID_PARAMETER, "not a file: " + path);

  UniqueFd directoryFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directoryFd.valid()) {
    const int32_t error = errno == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromOpenErrno(errno);
    return MakeError(error, "failed to open directory " + directory);
  }
  // Every writer of the directory's profiles takes this lock, in any process, so that no
  // read-edit-replace cycle overwrites another one's update.
  while (::flock(directoryFd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return MakeError(WriteError(errno), "failed to lock " + directory);
  }
  auto current = LoadPath(path, nullptr);
  if (!current.ok() && current.code() != ERROR_FILE_NOT_FOUND) return current.error();
  const std::shared_ptr<const IniDocument> document =
      current.ok() ? current.value() : IniDocument::Parse({});
  std::string text = edit(*document);
  // An edit that changes nothing leaves the file (or its absence) as it is.
  if (text == document->Text()) return Ok{};
  return ReplaceFile(directoryFd.get(), path, baseName, std::move(text));
}

void FlushProfileCache() { Cache().Clear(); }

}  // namespace platform
