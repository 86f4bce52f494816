#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/identity/identity.h"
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
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (m_fd >= 0) ::close(m_fd);
      m_fd = other.release();
    }
    return *this;
  }

  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

int32_t ErrorFromErrno(int error) {
  return (error == EACCES || error == EPERM || error == EROFS) ? ERROR_ACCESS_DENIED
                                                               : ERROR_PATH_NOT_FOUND;
}

// Opens (creating with `mode`) a lock file; read-only when another account's file cannot be
// written, which is enough for flock and only loses the owner mark.
int OpenLockFile(const std::string& path, mode_t mode) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return fd;
}

// Rights of a mutex (the values Windows gives them).
constexpr uint32_t kMutexModifyState = 0x0001;
constexpr uint32_t kSynchronize = 0x00100000;
constexpr uint32_t kMutexAllAccess = 0x001F0001;

// The rights `sids` hold on a mutex with `descriptor`, generic rights mapped as for mutexes.
uint32_t MutexRights(SecurityDescriptor descriptor, const std::vector<std::string>& sids) {
  if (!descriptor.hasDacl) return kMutexAllAccess;
  for (Ace& ace : descriptor.dacl) {
    uint32_t mapped = ace.mask & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll);
    if (ace.mask & kGenericAll) mapped |= kMutexAllAccess;
    if (ace.mask & kGenericExecute) mapped |= kSynchronize;
    if (ace.mask & kGenericWrite) mapped |= kMutexModifyState;
    ace.mask = mapped;
  }
  return GrantedAccess(descriptor, sids);
}

// The owner file's mode and whether it belongs to the administrators group, for a mutex
// created with `access`: who may wait may read the file.
std::pair<mode_t, bool> OwnerFileMode(const std::optional<SecurityDescriptor>& access) {
  if (!access) return {0640, true};  // the creator, the system and the administrators
  const auto mayWait = [&](bool administrator) {
    Identity someone;
    someone.uid = UINT32_MAX - 1;  // a user that is nobody in particular
    someone.isAdministrator = administrator;
    return (MutexRights(*access, SidsOf(someone)) & kSynchronize) != 0;
  };
  if (mayWait(false)) return {0644, false};
  if (mayWait(true)) return {0640, true};
  return {0600, false};
}

struct HeldFiles {
  UniqueFd presence;
  UniqueFd owner;
};

// The files of a mutex some handle keeps: in the caller's account directory first, then in
// every other account's. None when no account holds the name.
std::optional<HeldFiles> FindHeld(const std::string& root, const std::string& fileName) {
  const uint32_t self = static_cast<uint32_t>(::geteuid());
  std::vector<uint32_t> accounts = {self};
  for (uint32_t account : AccountsWithDirectories(root)) {
    if (account != self) accounts.push_back(account);
  }
  for (uint32_t account : accounts) {
    const std::string base = AccountDirectory(root, account) + "/run/mutex/" + fileName;
    UniqueFd presence(
        ::open((base + std::string(kPresenceSuffix)).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // Every handle holds a shared lock, so the exclusive lock is free only when none exists.
    if (presence.get() < 0 || ::flock(presence.get(), LOCK_EX | LOCK_NB) == 0) continue;
    return HeldFiles{std::move(presence),
                     UniqueFd(OpenLockFile(base + std::string(kOwnerSuffix), 0600))};
  }
  return std::nullopt;
}

// Makes (or takes over, when left by an earlier life of the name) the files of a new mutex in
// the caller's directory, the presence file locked exclusively.
Result<HeldFiles> CreateFiles(const std::string& root, const std::string& fileName,
                              const std::optional<SecurityDescriptor>& access) {
  const std::string directory = OwnRunDirectory(root, "mutex");
  if (directory.empty()) return MakeError(ERROR_PATH_NOT_FOUND, "no mutex directory in " + root);
  const std::string base = directory + "/" + fileName;
  const auto [ownerMode, administratorsGroup] = OwnerFileMode(access);
  HeldFiles files{UniqueFd(OpenLockFile(base + std::string(kPresenceSuffix), 0644)),
                  UniqueFd(OpenLockFile(base + std::string(kOwnerSuffix), ownerMode))};
  if (files.presence.get() < 0 || files.owner.get() < 0 ||
      ::flock(files.presence.get(), LOCK_EX | LOCK_NB) != 0) {
    return MakeError(ErrorFromErrno(errno), "failed to open the files of mutex " + base);
  }
  // Whatever an earlier life of the name left: its mode and its owner's mark mean nothing.
  const std::optional<uint32_t> administrators = AdministratorsGroupId();
  if (administratorsGroup && administrators) {
    [[maybe_unused]] const int changed = ::fchown(files.owner.get(), -1, *administrators);
  }
  if (::fchmod(files.presence.get(), 0644) != 0 || ::fchmod(files.owner.get(), ownerMode) != 0 ||
      ::ftruncate(files.owner.get(), 0) != 0) {
    return MakeError(ErrorFromErrno(errno), "failed to prepare the files of mutex " + base);
  }
  return files;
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

Result<std::string> MutexFiles::FileNameFor(const std::string& name) {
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
  return encoded;
}

Result<MutexFiles::Opened> MutexFiles::Open(const std::string& root, const std::string& fileName,
                                            Disposition disposition, bool takeOwnershipIfCreated,
                                            const std::optional<SecurityDescriptor>& access) {
  const std::string guardPath = root + "/run/mutex.guard";
  EnsureDirectory(root + "/run");
  UniqueFd guard(OpenLockFile(guardPath, 0644));
  if (guard.get() < 0 || LockRetryingOnSignal(guard.get(), LOCK_EX) != 0) {
    return MakeError(ErrorFromErrno(errno), "failed to lock " + guardPath);
  }
  Opened opened;
  std::optional<HeldFiles> held = FindHeld(root, fileName);
  opened.existed = held.has_value();
  if (held && held->owner.get() < 0) {
    return MakeError(ERROR_ACCESS_DENIED, "the descriptor of mutex " + fileName + " refuses");
  }
  if (!held) {
    if (disposition == Disposition::kOpenExisting) {
      return MakeError(ERROR_FILE_NOT_FOUND, "no mutex " + fileName);
    }
    Result<HeldFiles> created = CreateFiles(root, fileName, access);
    if (!created) return created.error();
    held = std::move(*created);
    opened.owned = takeOwnershipIfCreated && ::flock(held->owner.get(), LOCK_EX | LOCK_NB) == 0;
  }
  // Joins the other holders, or turns the creation's exclusive lock into a shared one; the
  // guard keeps other openers from probing in between.
  if (::flock(held->presence.get(), LOCK_SH | LOCK_NB) != 0) {
    return MakeError(ErrorFromErrno(errno), "failed to lock mutex " + fileName);
  }
  opened.files.reset(new MutexFiles(held->presence.release(), held->owner.release()));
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
