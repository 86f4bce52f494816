/*
 * Keeps every live HINTERNET in one process-wide table and builds the handle calls on it.
 * InternetOpen makes a SessionHandle from the access type and adds it. The read, write and option
 * calls look a handle up before they use it. InternetCloseHandle takes the object out of the table
 * and answers with its Finish. The HINTERNET value is the object's own address, so a lookup is a
 * map find keyed by that pointer. Base Read and Write fail with the wrong-type error, so only
 * subclasses that override them move data.
 */
#include "platform/inet/inet_handles.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/win_codes.h"

namespace platform {
namespace {

// Every live handle of the process, so a closed or foreign HINTERNET is refused instead of
// followed. Guarded by m_lock; handles are added and removed from any thread.
//
// A transfer asks for its handle once per block, so each thread remembers the handle it found
// last, together with the count of removals at that moment: while no handle has been removed
// since, the remembered one is still live and the lock is not taken.
class HandleTable {
 public:
  // The pointer is taken before the move, so it can serve as both key and return value; the table
  // owns the object until Remove.
  HINTERNET Add(std::unique_ptr<InternetHandle> handle) {
    InternetHandle* key = handle.get();
    std::lock_guard<std::mutex> lock(m_lock);
    m_handles.emplace(key, std::move(handle));
    return key;
  }
  InternetHandle* Find(HINTERNET handle) {
    // The remembered handle counts as live only while the removal count is unchanged. Any removal
    // bumps it, so a handle that was closed and then reused at the same address falls through to
    // the locked lookup.
    if (handle == t_lastFound && m_removals.load(std::memory_order_acquire) == t_removalsThen) {
      return handle;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_handles.find(handle);
    // An unknown or closed handle returns null without touching the per-thread cache, so the cache
    // only holds handles that were found live.
    if (found == m_handles.end()) return nullptr;
    t_lastFound = handle;
    // A relaxed load is enough here because it runs under m_lock, which every increment also
    // holds.
    t_removalsThen = m_removals.load(std::memory_order_relaxed);
    return found->second.get();
  }
  std::unique_ptr<InternetHandle> Remove(HINTERNET handle) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_handles.find(handle);
    if (found == m_handles.end()) return nullptr;
    // Ownership moves to the caller before the erase, so the object outlives its entry and can
    // still run Finish.
    std::unique_ptr<InternetHandle> removed = std::move(found->second);
    m_handles.erase(found);
    // The release pairs with the acquire load in Find, so every thread's remembered handle goes
    // stale at once.
    m_removals.fetch_add(1, std::memory_order_release);
    return removed;
  }

 private:
  std::mutex m_lock;
  std::unordered_map<InternetHandle*, std::unique_ptr<InternetHandle>> m_handles;
  std::atomic<uint64_t> m_removals{0};  // changed under m_lock, read without it
  // Per thread, so no lock: the last handle this thread found and m_removals then.
  static thread_local InternetHandle* t_lastFound;
  static thread_local uint64_t t_removalsThen;
};

// FindAnyHandle never passes null, so a thread's null start never takes the fast path.
thread_local InternetHandle* HandleTable::t_lastFound = nullptr;
thread_local uint64_t HandleTable::t_removalsThen = 0;

// As a function-local static, the table is built on first use, and the language makes that
// construction thread-safe.
HandleTable& Handles() {
  static HandleTable table;  // lives until exit; its own lock guards it
  return table;
}

// Lays out one block: the INTERNET_PROXY_INFO struct, then the servers text and the bypass text,
// each with its terminator, with the struct's two pointers aimed into the same buffer. For direct
// access both strings are empty, so the block is the struct plus 2 bytes.
bool WriteProxyInfo(const ProxySettings& proxy, void* buffer, uint32_t* bufferLength) {
  const std::string servers = proxy.useProxy ? proxy.servers : "";
  const std::string bypass = proxy.useProxy ? proxy.bypass : "";
  const size_t needed = sizeof(INTERNET_PROXY_INFO) + servers.size() + 1 + bypass.size() + 1;
  if (!bufferLength) return Fail(ERROR_INVALID_PARAMETER);
  // A null buffer or a short length reports the full size needed and fails, so the caller can
  // allocate and call again.
  if (!buffer || *bufferLength < needed) {
    *bufferLength = static_cast<uint32_t>(needed);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  char* bytes = static_cast<char*>(buffer);
  char* serversText = bytes + sizeof(INTERNET_PROXY_INFO);
  char* bypassText = serversText + servers.size() + 1;
  std::memcpy(serversText, servers.c_str(), servers.size() + 1);
  std::memcpy(bypassText, bypass.c_str(), bypass.size() + 1);
  const INTERNET_PROXY_INFO info{
      proxy.useProxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT, serversText,
      bypassText};
  // memcpy writes the struct without requiring the buffer to be aligned for it.
  std::memcpy(bytes, &info, sizeof info);
  *bufferLength = static_cast<uint32_t>(needed);
  return true;
}

// Only the two timeout options have a field; any other option gives null, which both option calls
// turn into ERROR_INTERNET_INVALID_OPTION.
uint32_t* TimeoutField(SessionSettings& settings, uint32_t option) {
  if (option == INTERNET_OPTION_CONNECT_TIMEOUT) return &settings.connectTimeoutMs;
  if (option == INTERNET_OPTION_RECEIVE_TIMEOUT) return &settings.receiveTimeoutMs;
  return nullptr;
}

}  // namespace

bool InternetHandle::Read(void*, uint32_t, uint32_t*) {
  return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
}

bool InternetHandle::Write(const void*, uint32_t) {
  return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
}

HINTERNET AddHandle(std::unique_ptr<InternetHandle> handle) {
  return Handles().Add(std::move(handle));
}

InternetHandle* FindAnyHandle(HINTERNET handle) {
  // A null handle is refused before the table is asked. A handle that was never added and one
  // already closed both get ERROR_INVALID_HANDLE.
  InternetHandle* found = handle ? Handles().Find(handle) : nullptr;
  if (!found) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

// The access type decides the session's proxy. Direct keeps the empty default. Proxy needs a
// non-empty server list. Both preconfig forms read the system settings once here, so later
// registry or environment changes don't reach this session. Any other access type fails.
HINTERNET InternetOpen(const char* agent, uint32_t accessType, const char* proxy,
                       const char* proxyBypass, uint32_t flags) {
  SessionSettings settings;
  // A null agent becomes empty, because a std::string can't be built from a null pointer.
  settings.agent = agent ? agent : "";
  settings.flags = flags;
  switch (accessType) {
    case INTERNET_OPEN_TYPE_DIRECT:
      break;
    case INTERNET_OPEN_TYPE_PROXY:
      if (!proxy || !*proxy) return FailHandle(ERROR_INVALID_PARAMETER);
      settings.proxy = {true, proxy, proxyBypass ? proxyBypass : ""};
      break;
    case INTERNET_OPEN_TYPE_PRECONFIG:
    case INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY:
      settings.proxy = SystemProxySettings();
      break;
    default:
      return FailHandle(ERROR_INVALID_PARAMETER);
  }
  return AddHandle(std::make_unique<SessionHandle>(std::move(settings)));
}

bool InternetCloseHandle(HINTERNET handle) {
  // The entry leaves the table before Finish runs, so the handle is closed even when Finish fails,
  // and a second close gets ERROR_INVALID_HANDLE.
  std::unique_ptr<InternetHandle> removed = handle ? Handles().Remove(handle) : nullptr;
  if (!removed) return Fail(ERROR_INVALID_HANDLE);
  return removed->Finish();
}

bool InternetReadFile(HINTERNET file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead) {
  // A null buffer is allowed for zero bytes. The count is zeroed before the lookup, so a failed
  // lookup still reports 0.
  if (!bytesRead || (!buffer && bytesToRead > 0)) return Fail(ERROR_INVALID_PARAMETER);
  *bytesRead = 0;
  InternetHandle* handle = FindAnyHandle(file);
  return handle && handle->Read(buffer, bytesToRead, bytesRead);
}

bool InternetWriteFile(HINTERNET file, const void* buffer, uint32_t bytesToWrite,
                       uint32_t* bytesWritten) {
  if (!bytesWritten || (!buffer && bytesToWrite > 0)) return Fail(ERROR_INVALID_PARAMETER);
  *bytesWritten = 0;
  InternetHandle* handle = FindAnyHandle(file);
  if (!handle || !handle->Write(buffer, bytesToWrite)) return false;
  *bytesWritten = bytesToWrite;
  return true;
}

bool InternetQueryOption(HINTERNET handle, uint32_t option, void* buffer, uint32_t* bufferLength) {
  // The proxy option alone accepts a null handle and then answers the current system settings;
  // with a handle, it must be a session.
  if (option == INTERNET_OPTION_PROXY) {
    if (!handle) return WriteProxyInfo(SystemProxySettings(), buffer, bufferLength);
    const SessionHandle* session = FindHandle<SessionHandle>(handle);
    return session && WriteProxyInfo(session->Settings().proxy, buffer, bufferLength);
  }
  SessionHandle* session = FindHandle<SessionHandle>(handle);
  if (!session) return false;
  const uint32_t* field = TimeoutField(session->MutableSettings(), option);
  if (!field) return Fail(ERROR_INTERNET_INVALID_OPTION);
  // This follows the same size rule as WriteProxyInfo: a missing or short buffer learns that 4
  // bytes are needed, while a null length pointer just fails.
  if (!bufferLength || !buffer || *bufferLength < sizeof(uint32_t)) {
    if (bufferLength) *bufferLength = sizeof(uint32_t);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, field, sizeof(uint32_t));
  *bufferLength = sizeof(uint32_t);
  return true;
}

bool InternetSetOption(HINTERNET handle, uint32_t option, const void* buffer,
                       uint32_t bufferLength) {
  // This is checked before any lookup, so a session handle gets the wrong-type error instead of
  // being looked up.
  if (option == INTERNET_OPTION_CONNECTED_STATE) {
    // The switch belongs to the user, not to a session.
    if (handle) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return SetConnectedState(buffer, bufferLength);
  }
  SessionHandle* session = FindHandle<SessionHandle>(handle);
  if (!session) return false;
  uint32_t* field = TimeoutField(session->MutableSettings(), option);
  if (!field) return Fail(ERROR_INTERNET_INVALID_OPTION);
  // Setting a timeout needs exactly 4 bytes, whereas the query accepts any buffer of at least 4.
  if (!buffer || bufferLength != sizeof(uint32_t)) return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
  std::memcpy(field, buffer, sizeof(uint32_t));
  return true;
}

}  // namespace platform
