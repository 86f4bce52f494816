// platform::RegistryKey, the key handle that closes itself.
#include <cstring>

#include "platform/registry/registry.h"

namespace platform {

// Closes the held handle first, then takes the other's through Release, which empties the other so
// it cannot close the same handle again. Self-assignment is skipped because Close would drop the
// very key being taken.
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  if (this != &other) {
    Close();
    m_key = other.Release();
  }
  return *this;
}

// Open and Create close any held handle first. On failure m_key is nullptr, because RegOpenKeyEx
// and RegCreateKeyEx clear their result before anything else.
int32_t RegistryKey::Open(HKEY parent, const std::string& subKey, uint32_t samDesired) {
  Close();
  return RegOpenKeyEx(parent, subKey.c_str(), 0, samDesired, &m_key);
}

int32_t RegistryKey::Create(HKEY parent, const std::string& subKey, uint32_t samDesired,
                            const char* className) {
  Close();
  return RegCreateKeyEx(parent, subKey.c_str(), 0, className, REG_OPTION_NON_VOLATILE, samDesired,
                        nullptr, &m_key, nullptr);
}

void RegistryKey::Close() {
  if (m_key) RegCloseKey(m_key);
  m_key = nullptr;
}

HKEY RegistryKey::Release() {
  HKEY key = m_key;
  m_key = nullptr;
  return key;
}

int32_t RegistryKey::QueryString(const std::string& name, std::string* value,
                                 uint32_t maxBytes) const {
  // The buffer is capped at maxBytes. A longer value fails with the error RegQueryValueEx gives
  // for data that does not fit, and that error is returned unchanged.
  std::string buffer(maxBytes, '\0');
  uint32_t type = 0;
  uint32_t size = maxBytes;
  const int32_t result = RegQueryValueEx(m_key, name.c_str(), nullptr, &type,
                                         reinterpret_cast<uint8_t*>(buffer.data()), &size);
  if (result != ERROR_SUCCESS) return result;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  // The text ends at its first NUL, or with the data when it was stored without one.
  buffer.resize(size);
  *value = buffer.substr(0, buffer.find('\0'));
  return ERROR_SUCCESS;
}

// ERROR_MORE_DATA is let through so that a value longer than 4 bytes, which still reports its type
// and full size, ends as ERROR_INVALID_DATA at the size check.
int32_t RegistryKey::QueryDword(const std::string& name, uint32_t* value) const {
  uint8_t bytes[4] = {};
  uint32_t type = 0;
  uint32_t size = sizeof(bytes);
  const int32_t result = RegQueryValueEx(m_key, name.c_str(), nullptr, &type, bytes, &size);
  if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return result;
  if (type != REG_DWORD || size != sizeof(bytes)) return ERROR_INVALID_DATA;
  std::memcpy(value, bytes, sizeof(bytes));
  return ERROR_SUCCESS;
}

int32_t RegistryKey::SetString(const std::string& name, const std::string& value) {
  // The stored size counts the NUL: "abc" writes 4 bytes.
  return RegSetValueEx(m_key, name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const uint8_t*>(value.c_str()),
                       static_cast<uint32_t>(value.size() + 1));
}

int32_t RegistryKey::SetDword(const std::string& name, uint32_t value) {
  uint8_t bytes[4];
  // The bytes are copied in host order, the same order QueryDword reads them back in.
  std::memcpy(bytes, &value, sizeof(bytes));
  return RegSetValueEx(m_key, name.c_str(), 0, REG_DWORD, bytes, sizeof(bytes));
}

int32_t RegistryKey::SetBinary(const std::string& name, const std::vector<uint8_t>& value) {
  return RegSetValueEx(m_key, name.c_str(), 0, REG_BINARY, value.data(),
                       static_cast<uint32_t>(value.size()));
}

}  // namespace platform
