// ProfileGeneration: the count of profile changes announced under one host root, so that a
// process can tell without a system call whether any process of the suite has changed a
// profile file since it last looked at its own copies. Internal to the profile functions.
//
// The count is an 8-byte counter in <root>/run/profile-generation, mapped shared into every
// process that uses the root's profiles: reading it is one memory read. A writer bumps it
// once its new file is in place, so a reader that finds the count unchanged since it checked
// a file knows that no announced change has ended since.
//
// The file is readable by everyone and writable by whoever may create files in the run
// directory: its owner and, when the directory is group-writable, its group (never by
// everyone). A process that may not write it still reads it; its own changes then go
// unannounced and other processes notice them as they notice a file changed by hand.
//
// Objects live as long as the process and are thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

class ProfileGeneration {
 public:
  // The counter of the current host root, mapped (and created) on first use and mapped again
  // when the file was replaced; nullptr while it can be neither opened nor created.
  // `nowNanoseconds` is the monotonic time of the call, which paces those checks.
  static ProfileGeneration* OfCurrentRoot(int64_t nowNanoseconds);

  ProfileGeneration(const ProfileGeneration&) = delete;
  ProfileGeneration& operator=(const ProfileGeneration&) = delete;

  uint64_t Current() const { return Counter().load(std::memory_order_acquire); }

  // Announces a change: bumps the count and answers the new value. A process that may not
  // write the counter answers the count unchanged.
  uint64_t Announce();

 private:
  ProfileGeneration(uint64_t* counter, bool writable, uint64_t device, uint64_t inode);
  std::atomic_ref<uint64_t> Counter() const { return std::atomic_ref<uint64_t>(*m_counter); }
  friend class ProfileGenerationFiles;

  uint64_t* m_counter;  // in the shared mapping, which stays for the life of the process
  bool m_writable;
  uint64_t m_device;
  uint64_t m_inode;
};

}  // namespace platform
