/*
 * Builds the library's key paths under HKEY_LOCAL_MACHINE and reads and writes single values
 * there. Readers open the key for query only and turn every failure into nullopt. Writers go
 * through OpenForWrite, which creates a missing key, and turn every failure into false. An UpTime
 * is stored as five REG_DWORD values, and reading and writing walk the same table of value names
 * and member pointers, so both use the same names in the same order.
 */
#include "freshdata/fresh_registry.h"

#include <array>

#include "app/listmodel/package_state.h"
#include "platform/registry/registry.h"
#include "svcmgr/registry_layout.h"

namespace freshdata {
namespace {

constexpr char kFreshlineClient[] = "Freshline";
// Strings are read into buffers of this many bytes, the terminating NUL included.
constexpr uint32_t kStringBufferSize = 260;
// A writer asks for no more than it needs, so a caller allowed only to set values can save.
constexpr uint32_t kWriterAccess = platform::KEY_SET_VALUE;

// Answers a closed key when creation or opening fails, which the writers detect with IsOpen;
// whether the key was created or already existed is not told apart.
platform::RegistryKey OpenForWrite(const std::string& keyPath) {
  platform::HKEY handle = nullptr;
  uint32_t disposition = 0;
  if (platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr,
                               platform::REG_OPTION_NON_VOLATILE, kWriterAccess, nullptr, &handle,
                               &disposition) != platform::ERROR_SUCCESS) {
    return {};
  }
  return platform::RegistryKey(handle);
}

struct UpTimeField {
  const char* valueName;
  int32_t UpTime::*field;
};

constexpr std::array<UpTimeField, 5> kUpTimeFields{{
    {listmodel::kUpMonthValue, &UpTime::month},
    {listmodel::kUpDayValue, &UpTime::day},
    {listmodel::kUpYearValue, &UpTime::year},
    {listmodel::kUpHourValue, &UpTime::hour},
    {listmodel::kUpMinValue, &UpTime::minute},
}};

}  // namespace

std::string FreshlineClientKeyPath() {
  return std::string(svcmgr::kServicesKeyPath) + "\\" + kFreshlineClient;
}

std::string LastUpdateKeyPath() {
  return std::string(listmodel::kPackageStateKeyPath) + "\\" + listmodel::kLastUpdateKeyName;
}

std::string PackageKeyPath(const std::string& name) {
  return std::string(listmodel::kPackageStateKeyPath) + "\\" + name;
}

std::optional<std::string> ReadRegistryString(const std::string& keyPath,
                                              const std::string& valueName) {
  platform::RegistryKey key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, keyPath, platform::KEY_QUERY_VALUE) !=
      platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::array<uint8_t, kStringBufferSize> buffer{};
  // In and out: the capacity going in, the byte count of the value coming back; a value larger
  // than the buffer fails the query instead of being cut.
  uint32_t size = kStringBufferSize;
  uint32_t type = 0;
  if (platform::RegQueryValueEx(key.Get(), valueName.c_str(), nullptr, &type, buffer.data(),
                                &size) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::string text(reinterpret_cast<const char*>(buffer.data()), size);
  // The byte count includes a stored terminating NUL: "Auto" saved with its NUL comes back as 5
  // bytes and is cut to "Auto"; a value saved without one keeps all its bytes.
  return text.substr(0, text.find('\0'));
}

std::optional<uint32_t> ReadRegistryDword(const std::string& keyPath,
                                          const std::string& valueName) {
  platform::RegistryKey key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, keyPath, platform::KEY_QUERY_VALUE) !=
      platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  uint32_t value = 0;
  if (key.QueryDword(valueName, &value) != platform::ERROR_SUCCESS) return std::nullopt;
  return value;
}

bool WriteRegistryString(const std::string& keyPath, const std::string& valueName,
                         const std::string& text) {
  platform::RegistryKey key = OpenForWrite(keyPath);
  return key.IsOpen() && key.SetString(valueName, text) == platform::ERROR_SUCCESS;
}

bool WriteRegistryDword(const std::string& keyPath, const std::string& valueName, uint32_t value) {
  platform::RegistryKey key = OpenForWrite(keyPath);
  return key.IsOpen() && key.SetDword(valueName, value) == platform::ERROR_SUCCESS;
}

UpTime UpTimeNow() {
  const platform::SYSTEMTIME now = platform::ToSystemTime(platform::LocalNow());
  // SYSTEMTIME's 16-bit fields widen to int32_t; the time is local, not UTC.
  return {now.wMonth, now.wDay, now.wYear, now.wHour, now.wMinute};
}

UpTime ReadUpTime(const std::string& keyPath, const UpTime& fallback, bool* complete) {
  UpTime time = fallback;
  *complete = true;
  for (const UpTimeField& part : kUpTimeFields) {
    std::optional<uint32_t> value = ReadRegistryDword(keyPath, part.valueName);
    if (value) {
      time.*part.field = static_cast<int32_t>(*value);
    } else {
      *complete = false;
    }
  }
  return time;
}

bool WriteUpTime(const std::string& keyPath, const UpTime& time) {
  for (const UpTimeField& part : kUpTimeFields) {
    // Parts written before a failing one stay written, so the key can then hold a mixture of new
    // and old parts.
    if (!WriteRegistryDword(keyPath, part.valueName, static_cast<uint32_t>(time.*part.field))) {
      return false;
    }
  }
  return true;
}

}  // namespace freshdata
