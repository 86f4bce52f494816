#include "platform/ui/json_lines.h"

#include <charconv>
#include <cmath>

#include "platform/win_codes.h"

namespace platform {
namespace {

// Length of the valid UTF-8 sequence at the start of `text` (1 to 4), or 0 when the bytes
// there are not one: overlong forms, surrogates and code points above U+10FFFF are invalid.
size_t ValidUtf8Length(std::string_view text) {
  // The text must not be empty, since the lead byte is read unchecked; both callers ask only where
  // a byte is left.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // Narrowing the second byte's range rejects the invalid forms. E0 9F BF, an overlong three-byte
  // form, fails low 0xA0. ED A0 80, surrogate U+D800, fails high 0x9F. F4 90 80 80, above
  // U+10FFFF, fails high 0x8F.
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Leads 0x80 to 0xC1 (continuation bytes and overlong two-byte forms) and 0xF5 to 0xFF start
    // no valid sequence.
    return 0;
  }
  // A sequence cut off by the end of the text is invalid rather than read past.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Encodes one code point as 1 to 4 bytes; its caller passes at most U+10FFFF and never a lone
// surrogate. For example, U+1F600 gives F0 9F 98 80.
void AppendUtf8(uint32_t codePoint, std::string* out) {
  if (codePoint < 0x80) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// A recursive-descent reader over one text; the first fault ends the parse.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : m_text(text) {}

  // Blanks may surround the single value, but anything else after it is a fault. The reported
  // offset is where parsing stopped.
  Result<JsonValue> ParseDocument() {
    JsonValue value;
    SkipBlanks();
    if (ParseValue(&value, 0)) {
      SkipBlanks();
      if (m_position != m_text.size()) Fail("text after the value");
    }
    if (!m_fault.empty()) {
      return MakeError(ERROR_INVALID_DATA,
                       "bad JSON at offset " + std::to_string(m_position) + ": " + m_fault);
    }
    return value;
  }

 private:
  // Only the first fault is kept, so a later Fail cannot replace the message for where parsing
  // stopped. Returning false lets callers write "return Fail(...)".
  bool Fail(const char* fault) {
    if (m_fault.empty()) m_fault = fault;
    return false;
  }
  bool AtEnd() const { return m_position >= m_text.size(); }
  char Peek() const { return AtEnd() ? '\0' : m_text[m_position]; }
  bool Consume(char expected) {
    if (AtEnd() || m_text[m_position] != expected) return false;
    ++m_position;
    return true;
  }
  // A word cut short by the end of the text also fails, since substr then yields fewer characters
  // than the word.
  bool ConsumeWord(std::string_view word) {
    if (m_text.substr(m_position, word.size()) != word) return Fail("unknown word");
    m_position += word.size();
    return true;
  }
  // Only these four JSON whitespace characters count; a form feed or vertical tab is an error.
  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      ++m_position;
    }
  }

  bool ParseValue(JsonValue* value, int depth) {
    if (AtEnd()) return Fail("missing value");
    // The kind is set before the content is read, and a null consumes its word without setting
    // anything. Any other character goes to ParseNumber, which reports it as unexpected when no
    // digit follows.
    switch (Peek()) {
      case '{':
        return ParseContainer(value, depth, JsonValue::Kind::kObject, '}');
      case '[':
        return ParseContainer(value, depth, JsonValue::Kind::kArray, ']');
      case '"':
        value->kind = JsonValue::Kind::kString;
        return ParseString(&value->text);
      case 't':
        value->kind = JsonValue::Kind::kBool;
        value->boolean = true;
        return ConsumeWord("true");
      case 'f':
        value->kind = JsonValue::Kind::kBool;
        return ConsumeWord("false");
      case 'n':
        return ConsumeWord("null");
      default:
        return ParseNumber(value);
    }
  }

  // Objects and arrays share the walk over comma-separated members.
  bool ParseContainer(JsonValue* value, int depth, JsonValue::Kind kind, char close) {
    // The top-level container has depth 0, so at most kMaxJsonDepth containers can nest; this
    // bounds the recursion.
    if (depth >= kMaxJsonDepth) return Fail("nested too deeply");
    value->kind = kind;
    ++m_position;
    SkipBlanks();
    // An empty container closes at once. A trailing comma, as in [1,], sends the closing bracket
    // to ParseNumber and fails.
    if (Consume(close)) return true;
    while (true) {
      SkipBlanks();
      if (kind == JsonValue::Kind::kObject) {
        std::string name;
        if (Peek() != '"') return Fail("expected a member name");
        if (!ParseString(&name)) return false;
        SkipBlanks();
        if (!Consume(':')) return Fail("expected ':'");
        SkipBlanks();
        // Each name is pushed before its value, so memberNames[i] always names items[i]. Duplicate
        // names are all kept.
        value->memberNames.push_back(std::move(name));
      }
      value->items.emplace_back();
      if (!ParseValue(&value->items.back(), depth + 1)) return false;
      SkipBlanks();
      if (Consume(close)) return true;
      if (!Consume(',')) return Fail("expected ',' or the container's end");
    }
  }

  bool ParseHex4(uint32_t* unit) {
    // m_position never exceeds the text size, so this subtraction does not wrap.
    if (m_text.size() - m_position < 4) return Fail("short \\u escape");
    *unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = m_text[m_position++];
      int digit = (c >= '0' && c <= '9')   ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
      if (digit < 0) return Fail("bad \\u escape");
      *unit = *unit * 16 + static_cast<uint32_t>(digit);
    }
    return true;
  }

  // A \u escape after the "\u" itself; a surrogate must come as a whole pair.
  bool ParseUnicodeEscape(std::string* out) {
    uint32_t unit = 0;
    if (!ParseHex4(&unit)) return false;
    // A valid low surrogate is consumed below right after its high one, so one seen here stands
    // alone.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return Fail("lone low surrogate");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      uint32_t low = 0;
      // A high surrogate followed by any other escape, such as \n, is refused.
      if (!Consume('\\') || !Consume('u')) return Fail("lone high surrogate");
      if (!ParseHex4(&low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return Fail("lone high surrogate");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(unit, out);
    return true;
  }

  bool ParseEscape(std::string* out) {
    if (AtEnd()) return Fail("unterminated string");
    const char c = m_text[m_position++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out->push_back(c);
        return true;
      case 'b':
        out->push_back('\b');
        return true;
      case 'f':
        out->push_back('\f');
        return true;
      case 'n':
        out->push_back('\n');
        return true;
      case 'r':
        out->push_back('\r');
        return true;
      case 't':
        out->push_back('\t');
        return true;
      case 'u':
        return ParseUnicodeEscape(out);
      default:
        return Fail("unknown escape");
    }
  }

  bool ParseString(std::string* out) {
    // Callers leave m_position on the opening quote.
    ++m_position;  // the opening quote
    while (true) {
      if (AtEnd()) return Fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(m_text[m_position]);
      if (c == '"') {
        ++m_position;
        return true;
      }
      // Raw control bytes must be escaped in JSON, but DEL (0x7F) passes here.
      if (c < 0x20) return Fail("control character in a string");
      if (c == '\\') {
        ++m_position;
        if (!ParseEscape(out)) return false;
        continue;
      }
      // Unescaped bytes are validated and copied as whole sequences, so no invalid UTF-8 reaches
      // the output.
      const size_t length = ValidUtf8Length(m_text.substr(m_position));
      if (length == 0) return Fail("invalid UTF-8 in a string");
      out->append(m_text.substr(m_position, length));
      m_position += length;
    }
  }

  size_t SkipDigits() {
    const size_t start = m_position;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++m_position;
    return m_position - start;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool ParseNumber(JsonValue* value) {
    const size_t start = m_position;
    Consume('-');
    // A leading zero stands alone. In "01" only the 0 is consumed and the 1 is left over as a
    // fault. A lone "-" has no digit and fails as unexpected.
    if (Peek() == '0') {
      ++m_position;
    } else if (SkipDigits() == 0) {
      return Fail("unexpected character");
    }
    if (Consume('.') && SkipDigits() == 0) return Fail("digits expected after '.'");
    // The exponent takes at most one sign, then at least one digit.
    if (Consume('e') || Consume('E')) {
      if (!Consume('+')) Consume('-');
      if (SkipDigits() == 0) return Fail("digits expected in the exponent");
    }
    const std::string_view digits = m_text.substr(start, m_position - start);
    double number = 0.0;
    // The grammar is already checked, so this only converts. A value too large for a double, such
    // as 1e400, fails as out of range.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) {
      return Fail("number out of range");
    }
    value->kind = JsonValue::Kind::kNumber;
    value->number = number;
    return true;
  }

  std::string_view m_text;
  size_t m_position = 0;
  std::string m_fault;
};

}  // namespace

// A linear search that returns the first member with that name. It returns null for a non-object
// or a missing name.
const JsonValue* JsonValue::Find(std::string_view name) const {
  if (kind != Kind::kObject) return nullptr;
  for (size_t i = 0; i < memberNames.size(); ++i) {
    if (memberNames[i] == name) return &items[i];
  }
  return nullptr;
}

std::optional<int32_t> JsonValue::AsInt32() const {
  // Only whole numbers within range convert: 3.0 gives 3, while 3.5 and 2147483648 give nothing.
  if (kind != Kind::kNumber || number != std::trunc(number)) return std::nullopt;
  if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(number);
}

Result<JsonValue> ParseJson(std::string_view text) { return JsonReader(text).ParseDocument(); }

// Escapes quote, backslash and control characters so that ParseJson reads the result back; other
// valid UTF-8 is copied unchanged.
std::string JsonQuote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      const size_t length = ValidUtf8Length(text.substr(i));
      // Each byte that starts no valid sequence becomes one U+FFFD escape. The output is always
      // valid UTF-8, but such bytes do not come back on parsing.
      if (length == 0) {
        out += "\\ufffd";
        ++i;
        continue;
      }
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    ++i;
  }
  out += '"';
  return out;
}

// A separator is written only once the text holds more than its first character, that is, after
// the first member. Names are not checked for duplicates.
void JsonObjectWriter::AddName(std::string_view name) {
  if (m_text.size() > 1) m_text += ", ";
  m_text += JsonQuote(name);
  m_text += ": ";
}

JsonObjectWriter& JsonObjectWriter::AddString(std::string_view name, std::string_view value) {
  AddName(name);
  m_text += JsonQuote(value);
  return *this;
}

// ParseJson reads numbers back as double, so values beyond 2^53 in magnitude may not come back
// exact.
JsonObjectWriter& JsonObjectWriter::AddNumber(std::string_view name, int64_t value) {
  AddName(name);
  m_text += std::to_string(value);
  return *this;
}

// The json text is appended as given, so it must already be one complete JSON value.
JsonObjectWriter& JsonObjectWriter::AddJson(std::string_view name, std::string_view json) {
  AddName(name);
  m_text += json;
  return *this;
}

JsonObjectWriter& JsonObjectWriter::AddBool(std::string_view name, bool value) {
  AddName(name);
  m_text += value ? "true" : "false";
  return *this;
}

// Each string is quoted with JsonQuote; an empty vector writes [].
JsonObjectWriter& JsonObjectWriter::AddStringArray(std::string_view name,
                                                   const std::vector<std::string>& values) {
  AddName(name);
  m_text += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) m_text += ", ";
    m_text += JsonQuote(values[i]);
  }
  m_text += ']';
  return *this;
}

JsonObjectWriter& JsonObjectWriter::AddNumberArray(std::string_view name,
                                                   const std::vector<int32_t>& values) {
  AddName(name);
  m_text += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) m_text += ", ";
    m_text += std::to_string(values[i]);
  }
  m_text += ']';
  return *this;
}

// Members are written in vector order with keys and values both quoted, and duplicates are kept.
JsonObjectWriter& JsonObjectWriter::AddStringObject(
    std::string_view name, const std::vector<std::pair<std::string, std::string>>& members) {
  AddName(name);
  m_text += '{';
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) m_text += ", ";
    m_text += JsonQuote(members[i].first);
    m_text += ": ";
    m_text += JsonQuote(members[i].second);
  }
  m_text += '}';
  return *this;
}

}  // namespace platform
