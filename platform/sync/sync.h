// Mutexes and events in the shape of the Windows synchronisation functions.
//
// Named mutexes are shared by every process of the host root, whatever its account: one
// namespace, the "Global\" and "Local\" prefixes ignored, names compared with their case as
// given. A mutex carries a security descriptor given at creation (SDDL): who it lets wait
// (SYNCHRONIZE, GENERIC_EXECUTE or GENERIC_ALL) may open, wait for and release the mutex;
// anyone else's CreateMutex or OpenMutex of the name answers ERROR_ACCESS_DENIED. Without a
// descriptor the creator, the system and the administrators may (mutex_files.h tells how
// the files keep this). "Already existed"
// means that some handle to the name is open anywhere on the root, in this process or in
// another, whether or not anyone owns the mutex. A mutex is owned by a thread and may be
// taken again by its owner (each wait is matched by a ReleaseMutex). A process that ends
// releases what it held; the next owner's wait then answers WAIT_ABANDONED. Ownership also
// ends, as abandoned, when a process closes its last handle to a mutex it still owns. A
// thread that ends while owning a mutex is not noticed: the mutex stays owned until its
// process closes the handle or ends. Unnamed mutexes belong to their process.
//
// Events (manual or automatic reset) belong to their process; they carry no name.
//
// Time-outs are in the suite's milliseconds (FRESHLINE_TIME_SCALE applies); INFINITE waits
// without limit. Handles are numbers of this process, valid on every thread; all functions
// are thread-safe.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "platform/win_codes.h"

namespace platform {

// A handle to a mutex or an event of this process; 0 is no handle.
struct SyncHandle {
  uint32_t value = 0;

  explicit operator bool() const { return value != 0; }
  friend bool operator==(SyncHandle, SyncHandle) = default;
};

// Creates a mutex, or opens the named one when it already exists (`alreadyExisted` then
// answers true, and `initialOwner` and `securityDescriptor` are ignored). A null or empty
// name makes an unnamed mutex. Fails with ERROR_INVALID_NAME for a name that is only a
// prefix, ERROR_FILENAME_EXCED_RANGE for a name too long to keep,
// ERROR_INVALID_SECURITY_DESCR for a descriptor that is not SDDL, ERROR_ACCESS_DENIED when
// the existing mutex's descriptor keeps the caller out, and the file system's error when
// the mutex directories are unusable.
Result<SyncHandle> CreateMutex(bool initialOwner, const char* name, bool* alreadyExisted,
                               const char* securityDescriptor = nullptr);

// Opens a named mutex that some handle keeps in existence; ERROR_FILE_NOT_FOUND otherwise,
// ERROR_ACCESS_DENIED when its descriptor keeps the caller out.
Result<SyncHandle> OpenMutex(const char* name);

// Gives up one level of the calling thread's ownership; ERROR_NOT_OWNER when the calling
// thread does not own the mutex.
Status ReleaseMutex(SyncHandle mutex);

// Creates an event. A name is refused with ERROR_NOT_SUPPORTED: events belong to their
// process.
Result<SyncHandle> CreateEvent(bool manualReset, bool initialState, const char* name = nullptr);
Status SetEvent(SyncHandle event);
Status ResetEvent(SyncHandle event);

// Waits for a mutex (taking it) or an event (consuming an automatic-reset one). Answers
// WAIT_OBJECT_0, WAIT_ABANDONED (mutexes whose owner's process ended while owning),
// WAIT_TIMEOUT, or WAIT_FAILED for an invalid handle.
uint32_t WaitForSingleObject(SyncHandle handle, uint32_t timeoutMs);

// Waits for events: any one (answers WAIT_OBJECT_0 + the lowest signalled index) or all of
// them at once. WAIT_FAILED for a count of 0 or above MAXIMUM_WAIT_OBJECTS, an invalid
// handle, or a handle that is not an event.
uint32_t WaitForMultipleObjects(uint32_t count, const SyncHandle* handles, bool waitAll,
                                uint32_t timeoutMs);

// Closes a mutex or event handle; ERROR_INVALID_HANDLE when it is not open.
Status CloseHandle(SyncHandle handle);

}  // namespace platform
