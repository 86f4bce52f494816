// MutexFiles: the part of a named mutex that every process of the host root shares, kept
// as two files locked with flock in the run/mutex directory of the account that created
// the mutex (<root>/users/<uid>/run/mutex, paths.h), which only that account can change:
//   <name>.open   every process with a handle to the mutex holds a shared lock on it, so a
//                 process that gets the exclusive lock knows that no handle exists anywhere;
//                 everyone may read it, so every account can tell whether the name exists;
//   <name>.owner  the owning process holds the exclusive lock; while owned the file holds
//                 the owner's process id, removed on release, so a new owner that finds it
//                 knows that the last one ended without releasing (abandoned). Its mode
//                 carries the mutex's security descriptor: readable by everyone when the
//                 descriptor lets every user wait (and so release), by the administrators
//                 group when it lets the administrators, else by the creator and the
//                 superuser only. flock takes a read-only descriptor, so reading is waiting;
//                 who may not read it is answered ERROR_ACCESS_DENIED.
// One namespace for all accounts: a name is the mutex whose .open file some account's
// directory holds with a handle open; a name with no handle is created in the caller's
// directory. <root>/run/mutex.guard serialises the opening of handles across accounts (a
// read-only descriptor takes the lock), so the probe and the taking of the shared lock
// happen as one step.
//
// One MutexFiles belongs to one mutex object of this process (internal to platform/sync);
// the locks are held by open file descriptions, so they end with the process.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/registry/sddl.h"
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

  // The files' common name (the encoded mutex name) for a mutex name as a caller gives it;
  // fails for a name too long or only a prefix.
  static Result<std::string> FileNameFor(const std::string& name);

  // Opens the files of `fileName` under `root` and joins the holders of handles. With
  // kOpenExisting, fails with ERROR_FILE_NOT_FOUND when no handle exists; with
  // ERROR_ACCESS_DENIED when the mutex exists and its descriptor keeps the caller out.
  // `takeOwnershipIfCreated` takes the ownership lock in the same step when this call
  // creates the mutex, which then gets `access` (none: the creator, the system and the
  // administrators).
  static Result<Opened> Open(const std::string& root, const std::string& fileName,
                             Disposition disposition, bool takeOwnershipIfCreated,
                             const std::optional<SecurityDescriptor>& access);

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
