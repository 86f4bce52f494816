// Registry reads into the fixed buffers of the machine and version library's readers.
// Thread-safe (the registry is).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace machver {

// A value as read: its type and its bytes.
struct RegistryData {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
};

// Reads a value of an open key into a buffer of `bufferSize` bytes. Nothing when the value is
// missing or its data does not fit the buffer.
std::optional<RegistryData> ReadRegistryValue(platform::HKEY key, const std::string& valueName,
                                              uint32_t bufferSize);

// Opens `subKey` of `root` with query access, reads one value as above and closes the key.
std::optional<RegistryData> ReadRegistryValue(platform::HKEY root, const std::string& subKey,
                                              const std::string& valueName, uint32_t bufferSize);

// The text that a buffer of `bufferSize` bytes holds after a read: the data up to its first
// NUL, at most bufferSize - 1 characters, because the reader ends the buffer with its own
// terminator (a value stored without a NUL that fills the buffer is cut, never over-read).
std::string BufferText(const std::vector<uint8_t>& bytes, uint32_t bufferSize);

// True for the string types REG_SZ and REG_EXPAND_SZ.
bool IsStringType(uint32_t type);

}  // namespace machver
