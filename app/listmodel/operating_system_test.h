// The operating-system test of a package: its ten slots ("sOperatingSystem0" to
// "sOperatingSystem9") each name the lowest version of one platform on which the package may
// be installed, as "platform major minor build" ("WinNT 5 1 2600"). A slot's words are
// separated by runs of blanks; the platform compares ignoring case, and each number is its
// word's optional sign and leading decimal digits, wrapped to 32 bits (a missing word or one
// without digits is 0).
// Thread-safe (the machine identity queries are).
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace listmodel {

inline constexpr size_t kOperatingSystemSlots = 10;
using OperatingSystemSlots = std::array<std::string, kOperatingSystemSlots>;

// True when every slot is empty, or when a non-empty slot names this machine's platform at a
// version no higher than the machine's (numbers compared as unsigned 32-bit values). The
// machine is asked only when a slot is set; when it cannot be asked, the package does not
// apply.
bool OperatingSystemApplies(const OperatingSystemSlots& slots);

}  // namespace listmodel
