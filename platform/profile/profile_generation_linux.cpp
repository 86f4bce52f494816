#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/profile/profile_generation.h"

namespace platform {

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free,
              "the counter is shared between processes, so its atomics must be lock-free");

namespace {

constexpr const char* kCounterName = "/profile-generation";
constexpr off_t kCounterSize = sizeof(uint64_t);

// Creates the counter file, readable by everyone and writable by those who may create files
// in the directory; answers an open descriptor, or -1 with errno set (EEXIST when another
// process created it first).
int CreateCounterFile(const std::string& path, const struct stat& directory) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return -1;
  // The file takes the directory's group, so that the group's write right means the same
  // on both; a creator outside that group leaves the group without it.
  const bool groupWrites =
      (directory.st_mode & S_IWGRP) && ::fchown(fd, static_cast<uid_t>(-1), directory.st_gid) == 0;
  if (::ftruncate(fd, kCounterSize) != 0 || ::fchmod(fd, groupWrites ? 0664 : 0644) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return -1;
  }
  return fd;
}

// Opens the counter for writing, creating it when missing, else for reading; -1 when neither
// works.
int OpenCounterFile(const std::string& directory, bool* writable) {
  const std::string path = directory + kCounterName;
  *writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  struct stat directoryInfo;
  if (fd < 0 && errno == ENOENT && ::stat(directory.c_str(), &directoryInfo) == 0) {
    fd = CreateCounterFile(path, directoryInfo);
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    *writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  return fd;
}

bool SameFile(const struct stat& info, uint64_t device, uint64_t inode) {
  return info.st_dev == device && info.st_ino == inode;
}

}  // namespace

// The counters this process has mapped, by run directory. Mappings are never undone: cached
// profiles keep pointing at the counter they were checked against.
class ProfileGenerationFiles {
 public:
  ProfileGeneration* ForDirectory(const std::string& directory, int64_t now) {
    std::lock_guard<std::mutex> lock(m_countersLock);
    Slot& slot = m_slots[directory];
    if (now < slot.checkAfter) return slot.counter;
    // Once a period the file is looked at again: it may have been created by a process that
    // could, or replaced.
    slot.checkAfter = now + RealDuration(kProfileRecheckMilliseconds).count();
    struct stat info;
    const bool exists = ::stat((directory + kCounterName).c_str(), &info) == 0;
    if (slot.counter && exists && SameFile(info, slot.counter->m_device, slot.counter->m_inode)) {
      return slot.counter;
    }
    slot.counter = Map(directory);
    return slot.counter;
  }

 private:
  struct Slot {
    ProfileGeneration* counter = nullptr;
    int64_t checkAfter = 0;
  };

  ProfileGeneration* Map(const std::string& directory) {
    bool writable = false;
    const int fd = OpenCounterFile(directory, &writable);
    if (fd < 0) return nullptr;
    struct stat info;
    void* mapping = MAP_FAILED;
    // A file still shorter than the counter is being created; it is mapped at a later check.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= kCounterSize) {
      mapping =
          ::mmap(nullptr, kCounterSize, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (mapping == MAP_FAILED) return nullptr;
    m_mapped.push_back(std::unique_ptr<ProfileGeneration>(new ProfileGeneration(
        static_cast<uint64_t*>(mapping), writable, info.st_dev, info.st_ino)));
    return m_mapped.back().get();
  }

  std::mutex m_countersLock;  // guards m_slots and m_mapped
  std::unordered_map<std::string, Slot> m_slots;
  std::vector<std::unique_ptr<ProfileGeneration>> m_mapped;
};

ProfileGeneration::ProfileGeneration(uint64_t* counter, bool writable, uint64_t device,
                                     uint64_t inode)
    : m_counter(counter), m_writable(writable), m_device(device), m_inode(inode) {}

ProfileGeneration* ProfileGeneration::OfCurrentRoot(int64_t nowNanoseconds) {
  static ProfileGenerationFiles files;
  return files.ForDirectory(RunDirectory(), nowNanoseconds);
}

uint64_t ProfileGeneration::Announce() {
  if (!m_writable) return Current();
  return Counter().fetch_add(1, std::memory_order_acq_rel) + 1;
}

}  // namespace platform
