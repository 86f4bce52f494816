// The engine's per-user profile: sections and keys kept in the registry under
// HKEY_CURRENT_USER "Software\QUORVEL\Veltra\e7\<section>", numbers as REG_DWORD and texts
// as REG_SZ, read and written the way an application framework keeps its profile.
// Free functions, thread-safe (each call opens and closes its key).
#pragma once

#include <string>

namespace engine {

// The registry path of a profile section below HKEY_CURRENT_USER.
std::string ProfileSectionKey(const std::string& section);

// The REG_DWORD value of key in section; `defaultValue` when it is missing or of another type.
int GetProfileInt(const std::string& section, const std::string& key, int defaultValue);
// The REG_SZ value of key in section (at most 4096 bytes); `defaultValue` when it is missing
// or of another type.
std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue);
// Write the value, creating the section's key; false when the registry refuses.
bool WriteProfileInt(const std::string& section, const std::string& key, int value);
bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value);
// Removes key from section; true when it is gone afterwards.
bool DeleteProfileValue(const std::string& section, const std::string& key);

}  // namespace engine
