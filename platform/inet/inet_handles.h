// Handles of the transfer layer: the object behind every HINTERNET and the table that tells
// live handles from closed or foreign ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/inet/inet.h"
#include "platform/inet/proxy_settings.h"
#include "platform/last_error.h"

namespace platform {

// What a session passes on to every transfer opened through it. Fixed once a transfer starts
// (a transfer keeps its own copy), so later option changes touch only later transfers.
struct SessionSettings {
  std::string agent;
  ProxySettings proxy;
  uint32_t flags = 0;
  uint32_t connectTimeoutMs = 30000;
  uint32_t receiveTimeoutMs = 60000;
};

// The object behind a handle. Used by one thread at a time; the table may be used by all.
struct InternetHandle {
  virtual ~InternetHandle() = default;
  // InternetReadFile and InternetWriteFile; false with the last error set.
  virtual bool Read(void* buffer, uint32_t size, uint32_t* read);
  virtual bool Write(const void* buffer, uint32_t size);
  // The handle's last work before it goes (an upload's end): the answer of InternetCloseHandle.
  virtual bool Finish() { return true; }
};

class SessionHandle : public InternetHandle {
 public:
  explicit SessionHandle(SessionSettings settings) : m_settings(std::move(settings)) {}
  const SessionSettings& Settings() const { return m_settings; }
  SessionSettings& MutableSettings() { return m_settings; }

 private:
  SessionSettings m_settings;
};

// Puts a new handle in the table and returns its HINTERNET.
HINTERNET AddHandle(std::unique_ptr<InternetHandle> handle);

// The live handle, else null with ERROR_INVALID_HANDLE.
InternetHandle* FindAnyHandle(HINTERNET handle);

// The live handle of type T, else null with ERROR_INVALID_HANDLE or
// ERROR_INTERNET_INCORRECT_HANDLE_TYPE.
template <typename T>
T* FindHandle(HINTERNET handle) {
  InternetHandle* found = FindAnyHandle(handle);
  if (!found) return nullptr;
  T* typed = dynamic_cast<T*>(found);
  if (!typed) SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  return typed;
}

// FTP transfers go ASCII only when asked for and binary is not.
inline bool AsciiTransfer(uint32_t flags) {
  return (flags & (FTP_TRANSFER_TYPE_ASCII | FTP_TRANSFER_TYPE_BINARY)) == FTP_TRANSFER_TYPE_ASCII;
}

// INTERNET_OPTION_CONNECTED_STATE of InternetSetOption (connection_state_linux.cpp).
bool SetConnectedState(const void* buffer, uint32_t bufferLength);

// Sets the thread's last error and answers false (or null through FailHandle).
inline bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}
inline HINTERNET FailHandle(uint32_t error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace platform
