/*
 * Converts a WindowEntry to and from its entry-file text. The text is a header line of decimal
 * fields followed by the class name and the title. The two length fields make the body
 * self-delimiting, so names may hold any byte, newlines included. Parsing rejects anything that
 * does not match exactly what formatting produces. accountId is never written or read here.
 */
#include "platform/msgloop/window_entry.h"

#include <charconv>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kMagic = "FLW1";
constexpr size_t kHeaderFields = 8;

// A decimal number in its plain form (no sign, no leading zero) that fills the whole field
// and does not exceed `limit`.
bool ParseNumber(std::string_view field, uint64_t limit, uint64_t* value) {
  // Leading zeros are refused so each value has only one spelling, and 20 characters is the length
  // of UINT64_MAX.
  if (field.empty() || field.size() > 20 || (field.size() > 1 && field[0] == '0')) return false;
  uint64_t parsed = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), parsed);
  // from_chars reports a value over 64 bits as an error, so overflow fails here rather than
  // wrapping.
  if (error != std::errc() || end != field.data() + field.size() || parsed > limit) return false;
  *value = parsed;
  return true;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  // Splitting stops after one field more than the header holds, so any extra field gives 9 fields
  // and is refused. A trailing or doubled space yields an empty field, which ParseNumber refuses.
  while (start <= line.size() && fields.size() <= kHeaderFields) {
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

}  // namespace

std::string FormatWindowEntry(const WindowEntry& entry) {
  std::string_view className = entry.className;
  std::string_view title = entry.title;
  // Cutting to the limit keeps the length fields within what ParseNumber accepts, so formatted
  // text always parses back.
  className = className.substr(0, kMaxWindowTextLength);
  title = title.substr(0, kMaxWindowTextLength);
  std::string text(kMagic);
  for (uint64_t number : {uint64_t{entry.processId}, entry.processStart, uint64_t{entry.threadId},
                          uint64_t{entry.visible}, uint64_t{entry.minimized},
                          uint64_t{className.size()}, uint64_t{title.size()}}) {
    text += ' ';
    text += std::to_string(number);
  }
  text += '\n';
  text += className;
  text += title;
  return text;
}

std::optional<WindowEntry> ParseWindowEntry(std::string_view text) {
  const size_t lineEnd = text.find('\n');
  if (lineEnd == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> fields = SplitFields(text.substr(0, lineEnd));
  if (fields.size() != kHeaderFields || fields[0] != kMagic) return std::nullopt;

  uint64_t numbers[kHeaderFields - 1] = {};
  // Process and thread ids must fit 32 bits, the flags must be 0 or 1, and each length may be at
  // most kMaxWindowTextLength.
  const uint64_t limits[kHeaderFields - 1] = {
      UINT32_MAX, UINT64_MAX, UINT32_MAX, 1, 1, kMaxWindowTextLength, kMaxWindowTextLength};
  for (size_t i = 0; i + 1 < kHeaderFields; ++i) {
    if (!ParseNumber(fields[i + 1], limits[i], &numbers[i])) return std::nullopt;
  }
  const std::string_view body = text.substr(lineEnd + 1);
  const uint64_t classLength = numbers[5];
  const uint64_t titleLength = numbers[6];
  // Each length is at most 32768, so the sum cannot overflow. For the header "FLW1 42 900 43 1 0 3
  // 2", the body must be exactly 5 bytes: "abcxy" gives class "abc" and title "xy", and any byte
  // more or less is refused.
  if (body.size() != classLength + titleLength) return std::nullopt;

  WindowEntry entry;
  entry.processId = static_cast<uint32_t>(numbers[0]);
  entry.processStart = numbers[1];
  entry.threadId = static_cast<uint32_t>(numbers[2]);
  entry.visible = numbers[3] == 1;
  entry.minimized = numbers[4] == 1;
  entry.className = std::string(body.substr(0, classLength));
  entry.title = std::string(body.substr(classLength));
  // An entry naming process or thread 0 is treated as malformed.
  if (entry.processId == 0 || entry.threadId == 0) return std::nullopt;
  return entry;
}

}  // namespace platform
