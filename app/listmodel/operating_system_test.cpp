#include "app/listmodel/operating_system_test.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "app/listmodel/blank_words.h"
#include "machver/machine_identity.h"
#include "platform/paths/paths.h"

namespace listmodel {
namespace {

// An operating system as the test compares it: the lower-cased platform word and the version.
struct OperatingSystemVersion {
  std::string platform;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
};

uint32_t SlotNumber(std::string_view word) {
  const bool negative = !word.empty() && word.front() == '-';
  if (!word.empty() && (word.front() == '-' || word.front() == '+')) word.remove_prefix(1);
  uint32_t number = 0;
  for (char c : word) {
    if (c < '0' || c > '9') break;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return negative ? 0u - number : number;
}

// The machine's version is at least the slot's, on the same platform.
bool SlotMatches(const OperatingSystemVersion& slot, const OperatingSystemVersion& machine) {
  return slot.platform == machine.platform &&
         std::tie(machine.major, machine.minor, machine.build) >=
             std::tie(slot.major, slot.minor, slot.build);
}

// This machine's operating system with the override values honoured; nothing when the
// system's version or platform cannot be told.
std::optional<OperatingSystemVersion> MachineOperatingSystem() {
  OperatingSystemVersion machine;
  if (!machver::GetOSVersionInfo(&machine.platform, &machine.major, &machine.minor, &machine.build,
                                 true)) {
    return std::nullopt;
  }
  machine.platform = platform::ToLowerAscii(machine.platform);
  return machine;
}

OperatingSystemVersion ParseOperatingSystemSlot(std::string_view slot) {
  const std::vector<std::string_view> words = BlankSeparatedWords(slot, 4);
  auto word = [&words](size_t index) {
    return index < words.size() ? words[index] : std::string_view();
  };
  return {platform::ToLowerAscii(word(0)), SlotNumber(word(1)), SlotNumber(word(2)),
          SlotNumber(word(3))};
}

}  // namespace

bool OperatingSystemApplies(const OperatingSystemSlots& slots) {
  const bool unrestricted =
      std::all_of(slots.begin(), slots.end(), [](const std::string& slot) { return slot.empty(); });
  if (unrestricted) return true;
  const std::optional<OperatingSystemVersion> machine = MachineOperatingSystem();
  if (!machine) return false;
  return std::any_of(slots.begin(), slots.end(), [&machine](const std::string& slot) {
    return !slot.empty() && SlotMatches(ParseOperatingSystemSlot(slot), *machine);
  });
}

}  // namespace listmodel
