/*
 * Provides the buffer-text and blank-trimming rules, both as pure functions over their input.
 */
#include "machver/registry_text.h"

#include <algorithm>
#include <cstddef>

namespace machver {

std::string BufferText(const std::vector<uint8_t>& bytes, uint32_t bufferSize) {
  const size_t limit = std::min<size_t>(bytes.size(), bufferSize == 0 ? 0 : bufferSize - 1);
  const auto end = std::find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(limit), 0);
  return std::string(bytes.begin(), end);
}

std::string TrimBlanks(std::string_view text) {
  // Only spaces and tabs are blanks, so line breaks and other white space are kept.
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace machver
