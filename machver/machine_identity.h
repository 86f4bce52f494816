// The identity of this machine: its model, BIOS version, part number and software number
// (from the process DMI record, cached for the program's life) and its operating system's
// platform and version, each of which the override values under HKEY_LOCAL_MACHINE
// "Software\QUORVEL\AZU" can replace, so a test site can stand in for any machine.
//
// Override values are REG_SZ (another type counts as absent), read again on every query,
// trimmed of blanks, and an empty one does not override; each is read into a buffer of 256
// bytes, so a longer value counts as absent. Thread-safe: engine task threads, the main
// thread and any worker may query at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace machver {

// `name` is "model", "ver" (the BIOS version), "partnum" or "swnum" in any letter case; any
// other name gives "". The first query that finds the cached BIOS version empty fills the
// cache from the process DMI record (and so does every later one while it stays empty).
// With `applyOverrides` the override value of the fact, when not empty, replaces the cached
// text. `text` receives the fact; the answer is true when it is not empty.
bool GetMachineValue(std::string_view name, bool applyOverrides, std::string* text);

// The platform word ("Win9x", "WinNT", or the platform override) and the version numbers,
// from the system or from "OverrideMachineOSVersion" ("major.minor.build"; a part that is
// missing or empty is 0, each part's leading decimal digits are its number). The build
// number from the system is its low 16 bits. True when the system's version was obtained
// and its platform is known or overridden.
bool GetOSVersionInfo(std::string* platformWord, uint32_t* major, uint32_t* minor, uint32_t* build,
                      bool applyOverrides);

// As GetOSVersionInfo, with the version as the text "major.minor.build".
bool GetOSVersionText(std::string* platformWord, std::string* versionText, bool applyOverrides);

}  // namespace machver
