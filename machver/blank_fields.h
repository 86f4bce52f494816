// The two text rules the machine and version library applies to outside text: fields
// separated by single spaces, and blanks (spaces and tabs) trimmed from both ends.
// Thread-safe (no state).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace machver {

// The fields of `text` between single spaces: consecutive spaces give empty fields, and a
// text of n spaces has n + 1 fields. The views point into `text`.
std::vector<std::string_view> SplitAtBlanks(std::string_view text);

// Field `index` of SplitAtBlanks, or "" when the text has fewer fields.
std::string_view BlankField(std::string_view text, size_t index);

// True for the blank characters: space and tab.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// `text` without the blanks at its start and end.
std::string TrimBlanks(std::string_view text);

}  // namespace machver
