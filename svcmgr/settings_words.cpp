/*
 * Maps stored words to enum numbers by exact comparison with fixed tables, where each word's
 * position is its number.
 */
#include "svcmgr/settings_words.h"

#include <array>

namespace svcmgr {
namespace {

// Each word's index is its number.
constexpr std::array<std::string_view, 3> kModeWords = {"Auto", "Full", "Demand"};
constexpr std::array<std::string_view, 3> kScheduleWords = {"Daily", "Weekly", "Monthly"};

// A linear scan. A miss, such as a difference in case or spacing, gives nullopt.
template <typename Enum>
std::optional<Enum> ParseWord(const std::array<std::string_view, 3>& words, std::string_view word) {
  for (size_t index = 0; index < words.size(); ++index) {
    if (words[index] == word) return static_cast<Enum>(index);
  }
  return std::nullopt;
}

}  // namespace

std::optional<UpdateMode> ParseUpdateMode(std::string_view word) {
  return ParseWord<UpdateMode>(kModeWords, word);
}

std::optional<UpdateSchedule> ParseUpdateSchedule(std::string_view word) {
  return ParseWord<UpdateSchedule>(kScheduleWords, word);
}

}  // namespace svcmgr
