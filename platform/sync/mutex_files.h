// MutexFiles: the part of a named mutex that every process of the host root shares, kept
// in run/mutex/ as two files locked with flock:
//   <name>.open   every process with a handle to the mutex holds a shared lock on it, so a
//                 process that gets the exclusive lock knows that no handle exists anywhere;
//   <name>.owner  the owning process holds the exclusive lock; while owned the file holds
//                 the owner's process id, removed on release, so a new owner that finds it
//                 knows that the last one ended without releasing (abandoned).
// run/mutex/guard serialises the opening of handles, so the "does a handle exist" probe
// and the taking of the shared lock happen as one step.
//
// One MutexFiles belongs to one mutex object of this process (internal to platform/sync);
// the locks are held by open file descriptions, so they end with the process.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform::sync_internal {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;  // none: no limit

class MutexFiles {
 public:
  enum class Disposition { kCreateOrOpen, kOpenExisting };

  struct Opened {
    std::unique_ptr<MutexFiles> files;
    bool existed = false;
    bool owned = false;  // the mutex was created and initial ownership was taken
  };

  // The files' common path ("<root>/run/mutex/<encoded name>") for a mutex name as a
  // caller gives it; fails for a name too long or only a prefix.
  static Result<std::string> PathForName(const std::string& name);

  // Opens the files and joins the holders of handles. With kOpenExisting, fails with
  // ERROR_FILE_NOT_FOUND when no handle exists. `takeOwnershipIfCreated` takes the
  // ownership lock in the same step when this call creates the mutex.
  static Result<Opened> Open(const std::string& path, Disposition disposition,
                             bool takeOwnershipIfCreated);

  ~MutexFiles();
  MutexFiles(const MutexFiles&) = delete;
  MutexFiles& operator=(const MutexFiles&) = delete;

  // Takes the ownership lock: WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT or WAIT_FAILED.
  uint32_t Acquire(const Deadline& deadline);
  void Release();
  // Leaves the holders of handles (this process's last handle is closed).
  void ClosePresence();

 private:
  MutexFiles(int presenceFd, int ownerFd) : m_presenceFd(presenceFd), m_ownerFd(ownerFd) {}
  // Called with the ownership lock just taken: reads and replaces the owner mark.
  uint32_t TakeOwnerMark();

  int m_presenceFd;
  int m_ownerFd;
};

}  // namespace platform::sync_internal
