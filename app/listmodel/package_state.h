// The per-package state of the upgrades application in HKEY_LOCAL_MACHINE: one key per package
// under "Software\QUORVEL\AZU\Freshline", named by the package's "sName", beside the key
// "Last Update" that holds the time of the last successful refresh. The upgrade list model
// owns this layout; the settings data library, the upgrades application and the service
// manager read and write it with these names.
//
// A package key holds "Version" (REG_SZ, the version specification its state belongs to),
// "Enabled" (REG_DWORD, absent means 1), "Downloaded", "Notified", "Seen" (REG_DWORD 0 or 1)
// and the local time this version first appeared as "UpMonth" (1-12), "UpDay", "UpYear" (four
// digits), "UpHour", "UpMin" (REG_DWORD). "Last Update" holds the same five time values and
// "First Connect" (REG_DWORD, non-zero once a refresh has succeeded); it is never removed as
// a stale package key.
//
// The list model creates no keys: it writes only into package keys that exist (the data
// library creates them) and ignores every registry failure. Thread-safe (the registry is).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry/registry.h"

namespace listmodel {

inline constexpr char kPackageStateKeyPath[] = "Software\\QUORVEL\\AZU\\Freshline";
inline constexpr char kLastUpdateKeyName[] = "Last Update";

// Values of a package key.
inline constexpr char kVersionValue[] = "Version";
inline constexpr char kEnabledValue[] = "Enabled";
inline constexpr char kDownloadedValue[] = "Downloaded";
inline constexpr char kNotifiedValue[] = "Notified";
inline constexpr char kSeenValue[] = "Seen";
// Local time values of a package key and of "Last Update".
inline constexpr char kUpMonthValue[] = "UpMonth";
inline constexpr char kUpDayValue[] = "UpDay";
inline constexpr char kUpYearValue[] = "UpYear";
inline constexpr char kUpHourValue[] = "UpHour";
inline constexpr char kUpMinValue[] = "UpMin";
// Value of "Last Update".
inline constexpr char kFirstConnectValue[] = "First Connect";

// Opens the existing state key of the package named `name` with `access`; the handle is
// closed (not open) when the key is missing or refused. A package without a name has no key
// (an empty name would otherwise open the root of all package keys).
platform::RegistryKey OpenPackageStateKey(const std::string& name, uint32_t access);

// "Enabled" of the package's key when it is stored as a four-byte REG_DWORD (non-zero means
// enabled); nothing when the key or value is missing or of another type or size.
std::optional<bool> ReadPackageEnabled(const std::string& name);

// Records in the package's existing key whether it is installed: "Downloaded" = 0 or 1, and
// for an installed package "Notified" = 1 and "Seen" = 1, so it is never announced again.
// Does nothing when the key is missing; write failures are ignored.
void WriteInstalledState(const std::string& name, bool installed);

}  // namespace listmodel
