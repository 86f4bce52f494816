/*
 * Keeps per-user settings as registry values under one fixed key in HKEY_CURRENT_USER, with one
 * subkey per section. The readers open without creating and return the caller's default when the
 * key or the value cannot be read. The writers create the section key when needed and report
 * success as a bool. Deletion counts a key or value that is not there as done.
 */
#include "engine/engine_profile.h"

#include "platform/registry/registry.h"
#include "platform/win_codes.h"

namespace engine {
namespace {

constexpr const char* kProfileKey = "Software\\QUORVEL\\Veltra\\e7\\";

}  // namespace

// The base key ends in a backslash, so "Settings" gives "Software\QUORVEL\Veltra\e7\Settings"; an
// empty section gives the base key itself.
std::string ProfileSectionKey(const std::string& section) { return kProfileKey + section; }

int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) {
  platform::RegistryKey sectionKey;
  if (sectionKey.Open(platform::HKEY_CURRENT_USER, ProfileSectionKey(section)) !=
      platform::ERROR_SUCCESS) {
    return defaultValue;
  }
  uint32_t value = 0;
  if (sectionKey.QueryDword(key, &value) != platform::ERROR_SUCCESS) return defaultValue;
  // The DWORD is reinterpreted, so 0xFFFFFFFF reads back as -1. This matches WriteProfileInt's
  // cast, so a negative value survives the round trip.
  return static_cast<int>(value);
}

std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue) {
  platform::RegistryKey sectionKey;
  if (sectionKey.Open(platform::HKEY_CURRENT_USER, ProfileSectionKey(section)) !=
      platform::ERROR_SUCCESS) {
    return defaultValue;
  }
  std::string value;
  if (sectionKey.QueryString(key, &value) != platform::ERROR_SUCCESS) return defaultValue;
  return value;
}

bool WriteProfileInt(const std::string& section, const std::string& key, int value) {
  platform::RegistryKey sectionKey;
  if (sectionKey.Create(platform::HKEY_CURRENT_USER, ProfileSectionKey(section)) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  return sectionKey.SetDword(key, static_cast<uint32_t>(value)) == platform::ERROR_SUCCESS;
}

bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value) {
  platform::RegistryKey sectionKey;
  if (sectionKey.Create(platform::HKEY_CURRENT_USER, ProfileSectionKey(section)) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  return sectionKey.SetString(key, value) == platform::ERROR_SUCCESS;
}

bool DeleteProfileValue(const std::string& section, const std::string& key) {
  platform::RegistryKey sectionKey;
  if (sectionKey.Open(platform::HKEY_CURRENT_USER, ProfileSectionKey(section),
                      platform::KEY_SET_VALUE) != platform::ERROR_SUCCESS) {
    // A section that cannot be opened for writing counts as having nothing to delete, whatever the
    // reason the open failed.
    return true;
  }
  int32_t status = platform::RegDeleteValue(sectionKey.Get(), key.c_str());
  // ERROR_FILE_NOT_FOUND means the value was already absent, which the caller treats the same as a
  // successful delete.
  return status == platform::ERROR_SUCCESS || status == platform::ERROR_FILE_NOT_FOUND;
}

}  // namespace engine
