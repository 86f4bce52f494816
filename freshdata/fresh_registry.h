// The data library's registry access under HKEY_LOCAL_MACHINE: reads of single values and the
// two writers every value of the library goes through. The writers create the key when it is
// missing and open it asking only for what a write needs, so the caller's own rights decide
// and the key's access list stays as the installation set it. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock/date_text.h"

namespace freshdata {

// The client key of "Freshline" and the "Last Update" key beside the package state keys.
std::string FreshlineClientKeyPath();
std::string LastUpdateKeyPath();
// The state key of the package named `name`.
std::string PackageKeyPath(const std::string& name);

// The text of a value (read into 260 bytes, up to its first NUL); nullopt when the key or the
// value is missing or the value does not fit.
std::optional<std::string> ReadRegistryString(const std::string& keyPath,
                                              const std::string& valueName);
// A four-byte REG_DWORD; nullopt when missing or of another type.
std::optional<uint32_t> ReadRegistryDword(const std::string& keyPath, const std::string& valueName);

// REG_SZ and REG_DWORD writers; false when the key cannot be created or opened, or the write
// fails.
bool WriteRegistryString(const std::string& keyPath, const std::string& valueName,
                         const std::string& text);
bool WriteRegistryDword(const std::string& keyPath, const std::string& valueName, uint32_t value);

// A local date and time to the minute, as the five values "UpMonth" to "UpMin" hold it.
struct UpTime {
  int32_t month = 1;
  int32_t day = 1;
  int32_t year = 1970;
  int32_t hour = 0;
  int32_t minute = 0;

  friend bool operator==(const UpTime&, const UpTime&) = default;
};

UpTime UpTimeNow();
// The five values of the key; each missing one is taken from `fallback`. `complete` tells
// whether all five were there.
UpTime ReadUpTime(const std::string& keyPath, const UpTime& fallback, bool* complete);
// Writes the five values in order; false at the first failing write.
bool WriteUpTime(const std::string& keyPath, const UpTime& time);

}  // namespace freshdata
