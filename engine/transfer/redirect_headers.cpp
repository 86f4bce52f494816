/*
 * Walks the headers one LF-ended line at a time and drops a trailing CR. It returns what follows
 * the exact prefix on the first line that starts with it.
 */
#include "engine/transfer/redirect_headers.h"

namespace engine {

std::optional<std::string> ExtractLocation(std::string_view rawHeaders) {
  constexpr std::string_view kLocation = "Location: ";
  size_t lineStart = 0;
  while (lineStart < rawHeaders.size()) {
    // A last line without LF runs to the end: find gives npos and min clamps it.
    const size_t lineEnd = std::min(rawHeaders.find('\n', lineStart), rawHeaders.size());
    std::string_view line = rawHeaders.substr(lineStart, lineEnd - lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only a whole header name counts: "Content-Location: " names another resource.
    if (line.substr(0, kLocation.size()) == kLocation) {
      return std::string(line.substr(kLocation.size()));
    }
    lineStart = lineEnd + 1;
  }
  return std::nullopt;
}

}  // namespace engine
