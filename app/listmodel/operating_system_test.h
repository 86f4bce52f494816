// The operating-system test of a package: its ten slots ("sOperatingSystem0" to
// "sOperatingSystem9") each name the lowest version of one platform on which the package may
// be installed, as "platform major minor build" ("WinNT 5 1 2600"; missing parts are 0).
// Thread-safe (the machine identity queries are).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace listmodel {

inline constexpr size_t kOperatingSystemSlots = 10;
using OperatingSystemSlots = std::array<std::string, kOperatingSystemSlots>;

// An operating system as the test compares it: the lower-cased platform word and the version.
struct OperatingSystemVersion {
  std::string platform;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
};

// This machine's operating system with the override values honoured; nothing when the
// system's version or platform cannot be told.
std::optional<OperatingSystemVersion> MachineOperatingSystem();

// One slot's text split at blanks (runs of blanks count as one); the platform is lower-cased and
// each number is its part's optional sign and leading decimal digits, wrapped to 32 bits (no digits
// read as 0).
OperatingSystemVersion ParseOperatingSystemSlot(std::string_view slot);

// True when every slot is empty, or when a non-empty slot names this machine's platform at a
// version no higher than the machine's (numbers compared as unsigned 32-bit values). The
// machine is asked only when a slot is set; when it cannot be asked, the package does not
// apply.
bool OperatingSystemApplies(const OperatingSystemSlots& slots);

}  // namespace listmodel
