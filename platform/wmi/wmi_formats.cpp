/*
 * Parses the two text forms that the WMI emulation accepts, a WQL select-all query and an SMBIOS
 * firmware date, with small helpers that split on blanks and test character classes. Both parsers
 * return nullopt for any text that does not match exactly, rather than guessing.
 */
#include "platform/wmi/wmi_formats.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/paths/paths.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits on runs of spaces and tabs only, so leading, trailing and repeated blanks yield no empty
// words: "  Select  * " gives two words, "Select" and "*".
std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t position = 0;
  while (position < text.size()) {
    while (position < text.size() && IsBlank(text[position])) ++position;
    const size_t start = position;
    while (position < text.size() && !IsBlank(text[position])) ++position;
    if (position > start) words.push_back(text.substr(start, position - start));
  }
  return words;
}

bool IsClassName(std::string_view word) {
  return std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::optional<std::string> ParseWqlSelectAll(std::string_view query) {
  const std::vector<std::string_view> words = SplitWords(query);
  // Exactly four words are needed, so "select*from X" (two words) fails, and so does a query with
  // a trailing WHERE clause.
  if (words.size() != 4 || !EqualsIgnoreCase(words[0], "select") || words[1] != "*" ||
      !EqualsIgnoreCase(words[2], "from") || !IsClassName(words[3])) {
    return std::nullopt;
  }
  return std::string(words[3]);
}

std::optional<std::string> WmiDateFromDmiDate(std::string_view dmiDate) {
  if ((dmiDate.size() != 10 && dmiDate.size() != 8) || dmiDate[2] != '/' || dmiDate[5] != '/') {
    return std::nullopt;
  }
  const std::string_view month = dmiDate.substr(0, 2);
  const std::string_view day = dmiDate.substr(3, 2);
  const std::string_view year = dmiDate.substr(6);
  if (!AllDigits(month) || !AllDigits(day) || !AllDigits(year)) return std::nullopt;
  // A two-digit year is read as 19YY: "07/15/98" gives "19980715000000.000000+000", while
  // "07/15/2008" keeps its four digits.
  const std::string century = year.size() == 2 ? "19" : "";
  return century + std::string(year) + std::string(month) + std::string(day) + "000000.000000+000";
}

}  // namespace platform
