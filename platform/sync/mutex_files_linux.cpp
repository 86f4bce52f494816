#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/paths/paths.h"
#include "platform/sync/mutex_files.h"
#include "platform/win_codes.h"

namespace platform::sync_internal {
namespace {

constexpr std::string_view kPresenceSuffix = ".open";
constexpr std::string_view kOwnerSuffix = ".owner";
// The longest object name Windows accepts (MAX_PATH characters).
constexpr size_t kMaxNameLength = 260;
// Time-limited waits poll the ownership lock, backing off up to this interval (real time).
constexpr std::chrono::milliseconds kLongestPollInterval{16};

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

int32_t ErrorFromErrno(int error) {
  return (error == EACCES || error == EPERM || error == EROFS) ? ERROR_ACCESS_DENIED
                                                               : ERROR_PATH_NOT_FOUND;
}

// Opens (creating) a lock file; read-only when another user's file cannot be written, which
// is enough for flock and only loses the owner mark.
int OpenLockFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return fd;
}

int LockRetryingOnSignal(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Names keep letters, digits and " ._-"; every other byte becomes "%XX", so any name is a
// single valid file name and distinct names stay distinct.
std::string EncodeName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == ' ' || c == '.' || c == '_' || c == '-') {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

}  // namespace

Result<std::string> MutexFiles::PathForName(const std::string& name) {
  std::string_view view(name);
  for (std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
    if (view.starts_with(prefix)) {
      view.remove_prefix(prefix.size());
      break;
    }
  }
  if (view.empty()) return MakeError(ERROR_INVALID_NAME, "mutex name without a name: " + name);
  const std::string encoded = EncodeName(view);
  if (view.size() > kMaxNameLength || encoded.size() + kOwnerSuffix.size() > NAME_MAX) {
    return MakeError(ERROR_FILENAME_EXCED_RANGE, "mutex name too long");
  }
  return RunDirectory() + "/mutex/" + encoded;
}

Result<MutexFiles::Opened> MutexFiles::Open(const std::string& path, Disposition disposition,
                                            bool takeOwnershipIfCreated) {
  const std::string directory = path.substr(0, path.rfind('/'));
  if (!EnsureDirectory(directory)) {
    return MakeError(ErrorFromErrno(errno), "failed to create " + directory);
  }
  UniqueFd guard(OpenLockFile(directory + "/guard"));
  if (guard.get() < 0 || LockRetryingOnSignal(guard.get(), LOCK_EX) != 0) {
    return MakeError(ErrorFromErrno(errno), "failed to lock " + directory + "/guard");
  }
  UniqueFd presence(OpenLockFile(path + std::string(kPresenceSuffix)));
  UniqueFd owner(OpenLockFile(path + std::string(kOwnerSuffix)));
  if (presence.get() < 0 || owner.get() < 0) {
    return MakeError(ErrorFromErrno(errno), "failed to open the files of mutex " + path);
  }
  Opened opened;
  // Every handle holds a shared lock, so the exclusive lock is free only when none exists.
  opened.existed = ::flock(presence.get(), LOCK_EX | LOCK_NB) != 0;
  if (!opened.existed) {
    if (disposition == Disposition::kOpenExisting) {
      return MakeError(ERROR_FILE_NOT_FOUND, "no mutex " + path);
    }
    // A new mutex: a mark left by an owner of an earlier life of the name means nothing.
    if (::ftruncate(owner.get(), 0) != 0) {
      // A read-only file (another user's) keeps its mark; the mutex still works.
    }
    opened.owned = takeOwnershipIfCreated && ::flock(owner.get(), LOCK_EX | LOCK_NB) == 0;
  }
  // Joins the other holders, or turns the probe's exclusive lock into a shared one; the
  // guard keeps other openers from probing in between.
  if (::flock(presence.get(), LOCK_SH | LOCK_NB) != 0) {
    return MakeError(ErrorFromErrno(errno), "failed to lock " + path);
  }
  opened.files.reset(new MutexFiles(presence.release(), owner.release()));
  if (opened.owned) opened.files->TakeOwnerMark();
  return opened;
}

MutexFiles::~MutexFiles() {
  if (m_presenceFd >= 0) ::close(m_presenceFd);
  if (m_ownerFd >= 0) ::close(m_ownerFd);
}

uint32_t MutexFiles::Acquire(const Deadline& deadline) {
  if (!deadline) {
    return LockRetryingOnSignal(m_ownerFd, LOCK_EX) == 0 ? TakeOwnerMark() : WAIT_FAILED;
  }
  // flock has no time limit, so a limited wait polls, sleeping a little longer each time.
  std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(m_ownerFd, LOCK_EX | LOCK_NB) == 0) return TakeOwnerMark();
    if (errno != EWOULDBLOCK && errno != EINTR) return WAIT_FAILED;
    const auto now = std::chrono::steady_clock::now();
    if (now >= *deadline) return WAIT_TIMEOUT;
    std::this_thread::sleep_for(std::min(pause, *deadline - now));
    pause = std::min<std::chrono::steady_clock::duration>(pause * 2, kLongestPollInterval);
  }
}

uint32_t MutexFiles::TakeOwnerMark() {
  char firstByte = 0;
  const bool abandoned = ::pread(m_ownerFd, &firstByte, 1, 0) == 1;
  const std::string mark = std::to_string(::getpid()) + "\n";
  if (::ftruncate(m_ownerFd, 0) != 0 ||
      ::pwrite(m_ownerFd, mark.data(), mark.size(), 0) != static_cast<ssize_t>(mark.size())) {
    // Without a mark (a read-only file) an abandonment by this owner goes unnoticed.
  }
  return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

void MutexFiles::Release() {
  if (::ftruncate(m_ownerFd, 0) != 0) {
    // A read-only file keeps no mark to remove.
  }
  LockRetryingOnSignal(m_ownerFd, LOCK_UN);
}

void MutexFiles::ClosePresence() {
  if (m_presenceFd >= 0) ::close(m_presenceFd);
  m_presenceFd = -1;
}

}  // namespace platform::sync_internal
