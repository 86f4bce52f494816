#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <unordered_map>

#include "platform/clock/clock.h"
#include "platform/errno_codes.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/profile/profile_generation.h"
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

int64_t MonotonicNanoseconds() {
  // The coarse clock is read without a system call; its few milliseconds of resolution are
  // nothing against the recheck period.
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t RecheckPeriodNanoseconds() { return RealDuration(kProfileRecheckMilliseconds).count(); }

// What this process knows of the file a profile name leads to.
struct CachedProfile {
  std::string path;  // the file the name was resolved to (ignoring case)
  FileStamp stamp;
  std::shared_ptr<const IniDocument> document;    // nullptr when missing or unreadable
  const ProfileGeneration* generation = nullptr;  // the counter it was checked against
  uint64_t seenGeneration = 0;                    // the count read before it was checked
  int64_t recheckAt = 0;                          // monotonic nanoseconds
  uint64_t lastUse = 0;
};

// The profiles of this process by host path as named, shared by every thread.
class ProfileCache {
 public:
  // The cached answer when nothing can have changed the file unnoticed since it was checked:
  // the root's counter is the one checked against and shows no change announced since, and
  // the recheck period is not over. Empty when the file must be looked at.
  std::optional<std::shared_ptr<const IniDocument>> FindFresh(const std::string& hostPath,
                                                              const ProfileGeneration* generation,
                                                              int64_t now) {
    std::lock_guard<std::mutex> lock(m_cachedFilesLock);
    auto found = m_cachedFiles.find(hostPath);
    if (found == m_cachedFiles.end() || !generation) return std::nullopt;
    CachedProfile& cached = found->second;
    if (cached.generation != generation || cached.seenGeneration != generation->Current() ||
        now >= cached.recheckAt) {
      return std::nullopt;
    }
    cached.lastUse = ++m_useCounter;
    return cached.document;
  }

  // The cached parse of that version of that file, or nullptr.
  std::shared_ptr<const IniDocument> FindVersion(const std::string& hostPath,
                                                 const std::string& path, const FileStamp& stamp) {
    std::lock_guard<std::mutex> lock(m_cachedFilesLock);
    auto found = m_cachedFiles.find(hostPath);
    if (found == m_cachedFiles.end()) return nullptr;
    const CachedProfile& cached = found->second;
    return cached.path == path && cached.stamp == stamp ? cached.document : nullptr;
  }

  void Store(const std::string& hostPath, CachedProfile profile) {
    std::lock_guard<std::mutex> lock(m_cachedFilesLock);
    if (m_cachedFiles.size() >= kCapacity && !m_cachedFiles.count(hostPath)) EvictLeastRecent();
    profile.lastUse = ++m_useCounter;
    m_cachedFiles[hostPath] = std::move(profile);
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(m_cachedFilesLock);
    m_cachedFiles.clear();
  }

 private:
  static constexpr size_t kCapacity = 32;

  void EvictLeastRecent() {
    auto oldest = m_cachedFiles.begin();
    for (auto it = m_cachedFiles.begin(); it != m_cachedFiles.end(); ++it) {
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    if (oldest != m_cachedFiles.end()) m_cachedFiles.erase(oldest);
  }

  std::mutex m_cachedFilesLock;  // guards m_cachedFiles and m_useCounter
  std::unordered_map<std::string, CachedProfile> m_cachedFiles;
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

struct LoadedFile {
  std::shared_ptr<const IniDocument> document;
  FileStamp stamp;
};

// The file at `path` as it is now, for the name `hostPath`: the cached parse when the file
// has not changed since, else read and parsed.
Result<LoadedFile> LoadFile(const std::string& hostPath, const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    if (auto cached = Cache().FindVersion(hostPath, path, StampOf(info))) {
      return LoadedFile{std::move(cached), StampOf(info)};
    }
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const auto failed = [&](const char* what) {
    return MakeError(WinErrorFromOpenErrno(errno), std::string(what) + " profile " + path);
  };
  if (!fd.valid()) return failed("failed to open");
  // The stamp is taken before reading: a file that changes meanwhile is read again next time.
  if (::fstat(fd.get(), &info) != 0) return failed("failed to stat");
  if (!S_ISREG(info.st_mode)) return MakeError(ERROR_ACCESS_DENIED, "not a file: " + path);
  std::string text;
  text.reserve(static_cast<size_t>(info.st_size));
  char block[65536];
  for (;;) {
    const ssize_t count = ::read(fd.get(), block, sizeof block);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return failed("failed to read");
    }
    text.append(block, static_cast<size_t>(count));
  }
  return LoadedFile{IniDocument::Parse(std::move(text)), StampOf(info)};
}

// Looks at the file a name leads to and caches what it holds until the next change announced
// under the root or the end of the recheck period.
std::shared_ptr<const IniDocument> Recheck(const std::string& hostPath,
                                           const ProfileGeneration* generation, int64_t now) {
  CachedProfile profile;
  profile.generation = generation;
  // The count is read before the file is looked at, so a change announced after this moment
  // makes the next read look again.
  profile.seenGeneration = generation ? generation->Current() : 0;
  profile.recheckAt = now + RecheckPeriodNanoseconds();
  profile.path = ResolvePath(hostPath);
  auto loaded = LoadFile(hostPath, profile.path);
  if (loaded.ok()) {
    profile.document = std::move(loaded->document);
    profile.stamp = loaded->stamp;
  }
  std::shared_ptr<const IniDocument> document = profile.document;
  Cache().Store(hostPath, std::move(profile));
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

// Where a profile write goes: the name as given (the cache's key), the file it resolves to,
// and that file's directory and base name.
struct WriteTarget {
  std::string hostPath;
  std::string path;
  std::string directory;
  std::string baseName;
};

WriteTarget WriteTargetOf(std::string_view fileName) {
  WriteTarget target;
  target.hostPath = ProfileHostPath(fileName);
  target.path = ResolvePath(target.hostPath);
  const size_t slash = target.path.rfind('/');
  target.directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.path.substr(0, slash));
  target.baseName = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
  return target;
}

// Writes `text` to a new file beside the target and renames it over the target; the caller
// holds the directory lock. The new file keeps the old one's permissions (and owner, for
// root). The change is announced under the root once the new file is in place.
Status ReplaceFile(int directoryFd, const WriteTarget& target, std::string text) {
  struct stat original;
  const bool hadOriginal = ::stat(target.path.c_str(), &original) == 0;
  // The base name is shortened so that the temporary name stays within NAME_MAX.
  const std::string tempPrefix = "." + target.baseName.substr(0, 200) + ".";
  std::string tempName;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tempName = tempPrefix + TemporarySuffix() + ".tmp";
    fd = ::openat(directoryFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  UniqueFd tempFd(fd);
  if (!tempFd.valid())
    return MakeError(WriteError(errno), "failed to create a file beside " + target.path);
  if (hadOriginal) {
    ::fchmod(tempFd.get(), original.st_mode & 07777);
    // Root hands a rewritten file back to its owner; should that fail, the file is root's.
    if (::geteuid() == 0) {
      [[maybe_unused]] const int ignored = ::fchown(tempFd.get(), original.st_uid, original.st_gid);
    }
  }
  const int64_t now = MonotonicNanoseconds();
  ProfileGeneration* generation = ProfileGeneration::OfCurrentRoot(now);
  CachedProfile written;
  written.path = target.path;
  written.generation = generation;
  // The count before the change: this process's next read looks at the file once more, so it
  // never keeps this text for a file that another writer replaced in the meantime.
  written.seenGeneration = generation ? generation->Current() : 0;
  written.recheckAt = now + RecheckPeriodNanoseconds();
  struct stat info;
  const bool replaced =
      WriteAll(tempFd.get(), text) && ::fsync(tempFd.get()) == 0 &&
      ::renameat(directoryFd, tempName.c_str(), directoryFd, target.baseName.c_str()) == 0 &&
      ::fstat(tempFd.get(), &info) == 0;
  if (!replaced) {
    const int error = errno;
    ::unlinkat(directoryFd, tempName.c_str(), 0);
    return MakeError(WriteError(error), "failed to replace profile " + target.path);
  }
  // The rename is durable once the directory is.
  ::fsync(directoryFd);
  if (generation) generation->Announce();
  written.stamp = StampOf(info);
  written.document = IniDocument::Parse(std::move(text));
  Cache().Store(target.hostPath, std::move(written));
  return Ok{};
}

}  // namespace

std::shared_ptr<const IniDocument> LoadProfile(std::string_view fileName) {
  if (fileName.empty()) return nullptr;
  const std::string hostPath = ProfileHostPath(fileName);
  const int64_t now = MonotonicNanoseconds();
  const ProfileGeneration* generation = ProfileGeneration::OfCurrentRoot(now);
  if (auto fresh = Cache().FindFresh(hostPath, generation, now)) return *fresh;
  return Recheck(hostPath, generation, now);
}

Status UpdateProfile(std::string_view fileName, const ProfileEdit& edit) {
  if (fileName.empty()) return MakeError(ERROR_INVALID_PARAMETER, "profile without a name");
  const WriteTarget target = WriteTargetOf(fileName);
  if (target.baseName.empty())
    return MakeError(ERROR_INVALID_PARAMETER, "not a file: " + target.path);

  UniqueFd directoryFd(::open(target.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directoryFd.valid()) {
    const int32_t error = errno == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromOpenErrno(errno);
    return MakeError(error, "failed to open directory " + target.directory);
  }
  // Every writer of the directory's profiles takes this lock, in any process, so that no
  // read-edit-replace cycle overwrites another one's update.
  while (::flock(directoryFd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return MakeError(WriteError(errno), "failed to lock " + target.directory);
  }
  auto current = LoadFile(target.hostPath, target.path);
  if (!current.ok() && current.code() != ERROR_FILE_NOT_FOUND) return current.error();
  const std::shared_ptr<const IniDocument> document =
      current.ok() ? current->document : IniDocument::Parse({});
  std::string text = edit(*document);
  // An edit that changes nothing leaves the file (or its absence) as it is.
  if (text == document->Text()) return Ok{};
  return ReplaceFile(directoryFd.get(), target, std::move(text));
}

void FlushProfileCache() {
  Cache().Clear();
  if (ProfileGeneration* generation = ProfileGeneration::OfCurrentRoot(MonotonicNanoseconds())) {
    generation->Announce();
  }
}

}  // namespace platform
