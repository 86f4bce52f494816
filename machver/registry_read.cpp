/*
 * Reads one registry value into a buffer of a fixed size, either from an open key or by opening a
 * sub-key with query access for that single read. BufferText then turns such a buffer into text.
 */
#include "machver/registry_read.h"

#include <algorithm>

namespace machver {

std::optional<RegistryData> ReadRegistryValue(platform::HKEY key, const std::string& valueName,
                                              uint32_t bufferSize) {
  RegistryData data;
  data.bytes.resize(bufferSize);
  uint32_t size = bufferSize;
  if (platform::RegQueryValueEx(key, valueName.c_str(), nullptr, &data.type, data.bytes.data(),
                                &size) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The min keeps the bytes within the buffer even if the reported size were larger.
  data.bytes.resize(std::min(size, bufferSize));
  return data;
}

std::optional<RegistryData> ReadRegistryValue(platform::HKEY root, const std::string& subKey,
                                              const std::string& valueName, uint32_t bufferSize) {
  platform::RegistryKey key;
  if (key.Open(root, subKey, platform::KEY_QUERY_VALUE) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  return ReadRegistryValue(key.Get(), valueName, bufferSize);
}

std::string BufferText(const std::vector<uint8_t>& bytes, uint32_t bufferSize) {
  // A zero bufferSize gives a limit of 0 and so "". The bytes "abcd" with no NUL and a buffer of 4
  // give "abc".
  const size_t limit = std::min<size_t>(bytes.size(), bufferSize == 0 ? 0 : bufferSize - 1);
  const auto end = std::find(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(limit), 0);
  return std::string(bytes.begin(), end);
}

bool IsStringType(uint32_t type) {
  return type == platform::REG_SZ || type == platform::REG_EXPAND_SZ;
}

}  // namespace machver
