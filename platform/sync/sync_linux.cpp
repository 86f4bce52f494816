#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/sync/mutex_files.h"
#include "platform/sync/sync.h"

namespace platform {
namespace {

using sync_internal::Deadline;
using sync_internal::MutexFiles;

// The deepest recursive ownership Windows allows.
constexpr uint32_t kMaxRecursion = 0x7FFFFFFF;

struct SyncObject {
  enum class Kind { kMutex, kEvent };
  explicit SyncObject(Kind objectKind) : kind(objectKind) {}

  const Kind kind;
  // Events.
  bool manualReset = false;
  bool signalled = false;
  // Mutexes: the owning thread of this process, set with recursion 0 while that thread is
  // still taking the file lock of a named mutex, so the other threads of the process wait.
  std::thread::id owner;
  uint32_t recursion = 0;
  // Named mutexes: the root and file name and the part shared with other processes, both set
  // before the object is published; the handles of this process (see SyncTable).
  std::string key;
  std::unique_ptr<MutexFiles> files;
  uint32_t handleCount = 0;
};

// Every handle and object of the process.
struct SyncTable {
  // Guards namedMutexes and the handle counts of named mutexes; taken before stateLock and
  // held while the files of a named mutex are opened or left, so each name has one object.
  std::mutex namedLock;
  std::map<std::string, std::shared_ptr<SyncObject>> namedMutexes;
  // Guards handles, lastHandle and the state of every object; stateChanged is notified on
  // every change a waiter may be waiting for.
  std::mutex stateLock;
  std::condition_variable stateChanged;
  std::unordered_map<uint32_t, std::shared_ptr<SyncObject>> handles;
  uint32_t lastHandle = 0;
};

// Process-wide state, guarded by its own locks.
SyncTable& Table() {
  static SyncTable table;
  return table;
}

Deadline DeadlineAfter(uint32_t timeoutMs) {
  if (timeoutMs == INFINITE) return std::nullopt;
  return std::chrono::steady_clock::now() + RealDuration(timeoutMs);
}

// Called with stateLock held. Handle values are multiples of 4, like Windows'.
SyncHandle AddHandle(SyncTable& table, std::shared_ptr<SyncObject> object) {
  do {
    table.lastHandle += 4;
  } while (table.lastHandle == 0 || table.handles.contains(table.lastHandle));
  table.handles.emplace(table.lastHandle, std::move(object));
  return SyncHandle{table.lastHandle};
}

// Called with stateLock held; null when the handle is not open or of another kind.
std::shared_ptr<SyncObject> FindObject(SyncTable& table, SyncHandle handle,
                                       std::optional<SyncObject::Kind> kind = std::nullopt) {
  auto found = table.handles.find(handle.value);
  if (found == table.handles.end() || (kind && found->second->kind != *kind)) return nullptr;
  return found->second;
}

Error InvalidHandle(const char* operation, SyncHandle handle) {
  return MakeError(ERROR_INVALID_HANDLE,
                   std::string(operation) + " with invalid handle " + std::to_string(handle.value));
}

template <typename Predicate>
bool WaitUntil(std::unique_lock<std::mutex>& lock, const Deadline& deadline, Predicate ready) {
  if (!deadline) {
    Table().stateChanged.wait(lock, ready);
    return true;
  }
  return Table().stateChanged.wait_until(lock, *deadline, ready);
}

Result<SyncHandle> OpenNamedMutex(const std::string& name, MutexFiles::Disposition disposition,
                                  bool initialOwner, bool* alreadyExisted,
                                  const std::optional<SecurityDescriptor>& access) {
  Result<std::string> fileName = MutexFiles::FileNameFor(name);
  if (!fileName) return fileName.error();
  const std::string root = HostRoot();
  // One object per name and root: tests use several roots in one process.
  const std::string key = root + "\n" + *fileName;
  SyncTable& table = Table();
  std::lock_guard namedLock(table.namedLock);
  std::shared_ptr<SyncObject> object;
  bool existed = true;
  bool owned = false;
  if (auto found = table.namedMutexes.find(key); found != table.namedMutexes.end()) {
    object = found->second;
  } else {
    Result<MutexFiles::Opened> opened =
        MutexFiles::Open(root, *fileName, disposition, initialOwner, access);
    if (!opened) return opened.error();
    object = std::make_shared<SyncObject>(SyncObject::Kind::kMutex);
    object->key = key;
    object->files = std::move(opened->files);
    existed = opened->existed;
    owned = opened->owned;
    table.namedMutexes.emplace(key, object);
  }
  ++object->handleCount;
  std::lock_guard stateLock(table.stateLock);
  if (owned) {
    object->owner = std::this_thread::get_id();
    object->recursion = 1;
  }
  if (alreadyExisted) *alreadyExisted = existed;
  return AddHandle(table, std::move(object));
}

// Called with stateLock held (through `lock`).
uint32_t WaitForMutex(std::unique_lock<std::mutex>& lock, const std::shared_ptr<SyncObject>& mutex,
                      const Deadline& deadline) {
  const std::thread::id self = std::this_thread::get_id();
  if (mutex->owner == self) {
    if (mutex->recursion == kMaxRecursion) return WAIT_FAILED;
    ++mutex->recursion;
    return WAIT_OBJECT_0;
  }
  if (!WaitUntil(lock, deadline, [&] { return mutex->owner == std::thread::id(); })) {
    return WAIT_TIMEOUT;
  }
  mutex->owner = self;
  if (!mutex->files) {
    mutex->recursion = 1;
    return WAIT_OBJECT_0;
  }
  // The file lock may take long: the claim above keeps this process's other threads waiting
  // while the lock is released for everything else.
  lock.unlock();
  const uint32_t result = mutex->files->Acquire(deadline);
  lock.lock();
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
    mutex->recursion = 1;
  } else {
    mutex->owner = std::thread::id();
    Table().stateChanged.notify_all();
  }
  return result;
}

// Called with stateLock held (through `lock`).
uint32_t WaitForEvents(std::unique_lock<std::mutex>& lock,
                       const std::vector<std::shared_ptr<SyncObject>>& events, bool waitAll,
                       const Deadline& deadline) {
  const auto isSignalled = [](const std::shared_ptr<SyncObject>& event) {
    return event->signalled;
  };
  const bool ready = WaitUntil(lock, deadline, [&] {
    return waitAll ? std::all_of(events.begin(), events.end(), isSignalled)
                   : std::any_of(events.begin(), events.end(), isSignalled);
  });
  if (!ready) return WAIT_TIMEOUT;
  const auto consume = [](SyncObject& event) {
    if (!event.manualReset) event.signalled = false;
  };
  if (waitAll) {
    for (const std::shared_ptr<SyncObject>& event : events) consume(*event);
    return WAIT_OBJECT_0;
  }
  const auto first = std::find_if(events.begin(), events.end(), isSignalled);
  consume(**first);
  return WAIT_OBJECT_0 + static_cast<uint32_t>(first - events.begin());
}

Status SetEventState(SyncHandle event, bool signalled, const char* operation) {
  SyncTable& table = Table();
  std::lock_guard lock(table.stateLock);
  std::shared_ptr<SyncObject> object = FindObject(table, event, SyncObject::Kind::kEvent);
  if (!object) return InvalidHandle(operation, event);
  object->signalled = signalled;
  if (signalled) table.stateChanged.notify_all();
  return Ok{};
}

}  // namespace

Result<SyncHandle> CreateMutex(bool initialOwner, const char* name, bool* alreadyExisted,
                               const char* securityDescriptor) {
  if (alreadyExisted) *alreadyExisted = false;
  std::optional<SecurityDescriptor> access;
  if (securityDescriptor) {
    access = ParseSddl(securityDescriptor);
    if (!access) {
      return MakeError(ERROR_INVALID_SECURITY_DESCR,
                       std::string("mutex descriptor ") + securityDescriptor);
    }
  }
  if (name && *name) {
    return OpenNamedMutex(name, MutexFiles::Disposition::kCreateOrOpen, initialOwner,
                          alreadyExisted, access);
  }
  auto object = std::make_shared<SyncObject>(SyncObject::Kind::kMutex);
  if (initialOwner) {
    object->owner = std::this_thread::get_id();
    object->recursion = 1;
  }
  SyncTable& table = Table();
  std::lock_guard lock(table.stateLock);
  return AddHandle(table, std::move(object));
}

Result<SyncHandle> OpenMutex(const char* name) {
  if (!name || !*name) return MakeError(ERROR_INVALID_PARAMETER, "OpenMutex without a name");
  return OpenNamedMutex(name, MutexFiles::Disposition::kOpenExisting, false, nullptr, std::nullopt);
}

Status ReleaseMutex(SyncHandle mutex) {
  SyncTable& table = Table();
  std::lock_guard lock(table.stateLock);
  std::shared_ptr<SyncObject> object = FindObject(table, mutex, SyncObject::Kind::kMutex);
  if (!object) return InvalidHandle("ReleaseMutex", mutex);
  if (object->owner != std::this_thread::get_id() || object->recursion == 0) {
    return MakeError(ERROR_NOT_OWNER, "ReleaseMutex by a thread that does not own it");
  }
  if (--object->recursion == 0) {
    if (object->files) object->files->Release();
    object->owner = std::thread::id();
    table.stateChanged.notify_all();
  }
  return Ok{};
}

Result<SyncHandle> CreateEvent(bool manualReset, bool initialState, const char* name) {
  if (name && *name) {
    return MakeError(ERROR_NOT_SUPPORTED, std::string("named event ") + name);
  }
  auto object = std::make_shared<SyncObject>(SyncObject::Kind::kEvent);
  object->manualReset = manualReset;
  object->signalled = initialState;
  SyncTable& table = Table();
  std::lock_guard lock(table.stateLock);
  return AddHandle(table, std::move(object));
}

Status SetEvent(SyncHandle event) { return SetEventState(event, true, "SetEvent"); }

Status ResetEvent(SyncHandle event) { return SetEventState(event, false, "ResetEvent"); }

uint32_t WaitForSingleObject(SyncHandle handle, uint32_t timeoutMs) {
  const Deadline deadline = DeadlineAfter(timeoutMs);
  SyncTable& table = Table();
  std::unique_lock lock(table.stateLock);
  std::shared_ptr<SyncObject> object = FindObject(table, handle);
  if (!object) return WAIT_FAILED;
  if (object->kind == SyncObject::Kind::kEvent) {
    return WaitForEvents(lock, {object}, false, deadline);
  }
  return WaitForMutex(lock, object, deadline);
}

uint32_t WaitForMultipleObjects(uint32_t count, const SyncHandle* handles, bool waitAll,
                                uint32_t timeoutMs) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) return WAIT_FAILED;
  const Deadline deadline = DeadlineAfter(timeoutMs);
  SyncTable& table = Table();
  std::unique_lock lock(table.stateLock);
  std::vector<std::shared_ptr<SyncObject>> events;
  for (uint32_t i = 0; i < count; ++i) {
    events.push_back(FindObject(table, handles[i], SyncObject::Kind::kEvent));
    if (!events.back()) return WAIT_FAILED;
  }
  return WaitForEvents(lock, events, waitAll, deadline);
}

Status CloseHandle(SyncHandle handle) {
  SyncTable& table = Table();
  std::lock_guard namedLock(table.namedLock);
  std::shared_ptr<SyncObject> object;
  {
    std::lock_guard stateLock(table.stateLock);
    auto found = table.handles.find(handle.value);
    if (found == table.handles.end()) return InvalidHandle("CloseHandle", handle);
    object = std::move(found->second);
    table.handles.erase(found);
  }
  if (object->files && --object->handleCount == 0) {
    table.namedMutexes.erase(object->key);
    object->files->ClosePresence();
  }
  return Ok{};
}

}  // namespace platform
