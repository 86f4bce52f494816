/*
 * Splits outside text into fields at single spaces and trims blanks from both ends; BlankField
 * runs SplitAtBlanks and picks one field, and no function keeps state.
 */
#include "machver/blank_fields.h"

namespace machver {

std::vector<std::string_view> SplitAtBlanks(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t blank = text.find(' ', start);
    // The last field is the rest after the final space, so "a b " gives "a", "b" and an empty
    // field, and an empty text gives one empty field.
    if (blank == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
}

std::string_view BlankField(std::string_view text, size_t index) {
  const std::vector<std::string_view> fields = SplitAtBlanks(text);
  return index < fields.size() ? fields[index] : std::string_view();
}

std::string TrimBlanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace machver
