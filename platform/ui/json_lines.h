// JSON lines for the UI host: a writer for the log records of ui.log and a strict reader for
// the answer lines of a UI script, which is outside input.
//
// The writer always produces valid UTF-8 JSON on one line: quotes, backslashes and control
// characters are escaped, valid UTF-8 passes through, and each byte that is not part of a
// valid UTF-8 sequence becomes U+FFFD. The reader accepts exactly one JSON value (RFC 8259)
// with optional surrounding blanks, nesting at most kMaxJsonDepth levels.
// All functions are thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform {

// Deeper input is rejected rather than parsed recursively without bound.
constexpr int kMaxJsonDepth = 32;

// A parsed JSON value. Objects keep their members in the order read: memberNames[i] names
// items[i]; arrays use items alone.
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::string> memberNames;

  // The first member named `name` of an object; nullptr when absent or not an object.
  const JsonValue* Find(std::string_view name) const;
  // The number as a 32-bit integer when it is one exactly.
  std::optional<int32_t> AsInt32() const;
};

// Parses one JSON value. The error's context names the offset and the fault.
Result<JsonValue> ParseJson(std::string_view text);

// `text` as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view text);

// Builds one JSON object, member by member, and hands it back as a line ending in "\n".
class JsonObjectWriter {
 public:
  JsonObjectWriter& AddString(std::string_view name, std::string_view value);
  JsonObjectWriter& AddNumber(std::string_view name, int64_t value);
  JsonObjectWriter& AddBool(std::string_view name, bool value);
  JsonObjectWriter& AddStringArray(std::string_view name, const std::vector<std::string>& values);
  JsonObjectWriter& AddNumberArray(std::string_view name, const std::vector<int32_t>& values);
  // A nested object of string members, in the order given.
  JsonObjectWriter& AddStringObject(
      std::string_view name, const std::vector<std::pair<std::string, std::string>>& members);

  // A member whose value is JSON text made elsewhere (JsonQuote, another writer's Text()).
  JsonObjectWriter& AddJson(std::string_view name, std::string_view json);

  std::string Line() const { return m_text + "}\n"; }
  // The object without the line end, to nest it in another one.
  std::string Text() const { return m_text + "}"; }

 private:
  void AddName(std::string_view name);

  std::string m_text = "{";
};

}  // namespace platform
