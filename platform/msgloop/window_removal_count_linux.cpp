#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/msgloop/window_removal_count.h"

namespace platform {
namespace {

constexpr const char* kCountName = ".removals";

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free,
              "the count is shared between processes: it must not need a lock");

}  // namespace

std::unique_ptr<WindowRemovalCount> WindowRemovalCount::Open(const std::string& directory) {
  const std::string path = directory + "/" + kCountName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  const bool writable = fd >= 0;
  if (!writable) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // A new file is empty; growing it to the counter's size is harmless when another process
  // does the same at once, and the new bytes read as zero.
  struct stat info;
  const bool sized =
      ::fstat(fd, &info) == 0 && (info.st_size >= static_cast<off_t>(sizeof(uint64_t)) ||
                                  (writable && ::ftruncate(fd, sizeof(uint64_t)) == 0));
  const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
  void* mapping =
      sized ? ::mmap(nullptr, sizeof(uint64_t), protection, MAP_SHARED, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (mapping == MAP_FAILED) return nullptr;
  return std::unique_ptr<WindowRemovalCount>(
      new WindowRemovalCount(static_cast<uint64_t*>(mapping), writable));
}

WindowRemovalCount::~WindowRemovalCount() { ::munmap(m_counter, sizeof(uint64_t)); }

uint64_t WindowRemovalCount::Current() const {
  return std::atomic_ref<uint64_t>(*m_counter).load(std::memory_order_acquire);
}

bool WindowRemovalCount::CountRemoval() {
  if (!m_writable) return false;
  // Sequentially consistent, so the count is up before the entry's unlink that follows.
  std::atomic_ref<uint64_t>(*m_counter).fetch_add(1);
  return true;
}

}  // namespace platform
