/*
 * Converts registry value data between the stored bytes and the one-line text freshreg prints and
 * reads from /d. TypeName and TypeFromName both look types up in the single kTypes table.
 * FormatValueData turns bytes into text by type, and falls back to hexadecimal bytes for anything
 * that is not a string or a number of exactly the right size. EncodeValueData goes the other way
 * and is where /d text is checked, failing with a message. Multi-string lists use the two
 * characters backslash and zero as the separator in both directions, so "a\0bc" formats from and
 * encodes to the same bytes.
 */
#include "tools/freshreg/value_text.h"

#include <array>
#include <charconv>
#include <cstring>

#include "platform/paths/paths.h"
#include "platform/win_codes.h"

namespace freshreg {
namespace {

struct TypeEntry {
  const char* name;
  uint32_t type;
};

// TypeFromName skips REG_LINK and REG_DWORD_BIG_ENDIAN, so those two can be shown but not given
// with /t.
constexpr std::array<TypeEntry, 9> kTypes = {{
    {"REG_NONE", platform::REG_NONE},
    {"REG_SZ", platform::REG_SZ},
    {"REG_EXPAND_SZ", platform::REG_EXPAND_SZ},
    {"REG_BINARY", platform::REG_BINARY},
    {"REG_DWORD", platform::REG_DWORD},
    {"REG_DWORD_BIG_ENDIAN", platform::REG_DWORD_BIG_ENDIAN},
    {"REG_LINK", platform::REG_LINK},
    {"REG_MULTI_SZ", platform::REG_MULTI_SZ},
    {"REG_QWORD", platform::REG_QWORD},
}};

constexpr const char* kMultiSeparator = "\\0";

// to_chars in base 16 writes lower-case digits with no leading zeros, and 17 characters hold the
// 16 digits of any 64-bit value.
std::string Hex(uint64_t number, bool upper) {
  char digits[17];
  const auto [end, error] = std::to_chars(digits, digits + sizeof(digits), number, 16);
  std::string text(digits, end);
  return upper ? platform::ToUpperAscii(text) : text;
}

std::string HexBytes(const std::vector<uint8_t>& data) {
  std::string text;
  for (uint8_t byte : data) {
    const std::string pair = Hex(byte, true);
    // Pads single digits: the byte 0x0F gives "F", which becomes "0F".
    text += pair.size() == 1 ? "0" + pair : pair;
  }
  return text;
}

uint64_t LittleEndian(const std::vector<uint8_t>& data) {
  uint64_t number = 0;
  // Walks from the last byte to the first, so data[0] ends up as the lowest byte: {0x2A,0,0,0}
  // gives 0x2a.
  for (size_t i = data.size(); i-- > 0;) number = (number << 8) | data[i];
  return number;
}

// Decimal, or hexadecimal after "0x".
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t* number) {
  // "0x" with nothing after it is not taken as hex. Decimal parsing then stops at 'x', so next !=
  // end and the text is refused. from_chars refuses a sign and reports overflow, and begin != end
  // refuses empty text.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.data() + (hex ? 2 : 0);
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(begin, end, *number, hex ? 16 : 10);
  return error == std::errc() && next == end && begin != end && *number <= limit;
}

void AppendText(const std::string& text, std::vector<uint8_t>* data) {
  data->insert(data->end(), text.begin(), text.end());
  data->push_back(0);
}

}  // namespace

std::string TypeName(uint32_t type) {
  for (const TypeEntry& entry : kTypes) {
    if (entry.type == type) return entry.name;
  }
  return "REG_TYPE_" + std::to_string(type);
}

std::optional<uint32_t> TypeFromName(const std::string& name) {
  if (platform::EqualsIgnoreCase(name, "REG_DWORD_LITTLE_ENDIAN")) return platform::REG_DWORD;
  for (const TypeEntry& entry : kTypes) {
    if (platform::EqualsIgnoreCase(name, entry.name) && entry.type != platform::REG_LINK &&
        entry.type != platform::REG_DWORD_BIG_ENDIAN) {
      return entry.type;
    }
  }
  return std::nullopt;
}

std::string FormatValueData(uint32_t type, const std::vector<uint8_t>& data) {
  const std::string bytes(data.begin(), data.end());
  switch (type) {
    case platform::REG_SZ:
    case platform::REG_EXPAND_SZ:
      return bytes.substr(0, bytes.find('\0'));
    case platform::REG_MULTI_SZ: {
      std::string joined;
      for (size_t start = 0; start < bytes.size();) {
        const size_t end = std::min(bytes.find('\0', start), bytes.size());
        // An empty entry ends the list, so {0} formats as "".
        if (end == start) break;  // the empty string that ends the list
        if (!joined.empty()) joined += kMultiSeparator;
        joined += bytes.substr(start, end - start);
        start = end + 1;
      }
      return joined;
    }
    case platform::REG_DWORD:
    case platform::REG_QWORD:
      // The size is checked first, so data of the wrong length, such as {1,2}, is shown as the
      // bytes "0102" and not as a number.
      if (data.size() == (type == platform::REG_DWORD ? 4u : 8u)) {
        return "0x" + Hex(LittleEndian(data), false);
      }
      return HexBytes(data);
    default:
      return HexBytes(data);
  }
}

bool EncodeValueData(uint32_t type, const std::string* text, std::vector<uint8_t>* data,
                     std::string* error) {
  data->clear();
  // With no /d, the empty text gives REG_SZ a single NUL and binary types no bytes. Numbers skip
  // parsing and stay 0.
  const std::string given = text ? *text : "";
  switch (type) {
    case platform::REG_SZ:
    case platform::REG_EXPAND_SZ:
      AppendText(given, data);
      return true;
    case platform::REG_MULTI_SZ:
      // "a\\0bc" becomes 'a',0,'b','c',0, and the push_back after the loop adds the list's final
      // NUL. Empty text skips the loop and gives {0}.
      for (size_t start = 0; start < given.size();) {
        const size_t end = std::min(given.find(kMultiSeparator, start), given.size());
        // An empty string would end the list early and lose what follows.
        if (end == start) {
          *error = "REG_MULTI_SZ data cannot hold an empty string.";
          return false;
        }
        AppendText(given.substr(start, end - start), data);
        // Skips over the two separator characters.
        start = end + std::strlen(kMultiSeparator);
      }
      data->push_back(0);
      return true;
    case platform::REG_DWORD:
    case platform::REG_QWORD: {
      const size_t size = type == platform::REG_DWORD ? 4 : 8;
      uint64_t number = 0;
      if (text && !ParseNumber(given, size == 4 ? 0xFFFFFFFFull : ~0ull, &number)) {
        *error = "Invalid data \"" + given + "\" for " + TypeName(type) + ".";
        return false;
      }
      // Writes the number little-endian: 0x100000000 as a QWORD becomes {0,0,0,0,1,0,0,0}.
      for (size_t i = 0; i < size; ++i) data->push_back(uint8_t(number >> (8 * i)));
      return true;
    }
    default:  // REG_BINARY, REG_NONE
      // The text is read in pairs. A lone last digit gives a one-character range, so next lands at
      // i+1 instead of i+2 and the text is refused, as "abc" is. A non-hex character such as the
      // 'x' in "0x12" also fails.
      for (size_t i = 0; i < given.size(); i += 2) {
        uint8_t byte = 0;
        const auto [next, failure] = std::from_chars(
            given.data() + i, given.data() + std::min(i + 2, given.size()), byte, 16);
        if (failure != std::errc() || next != given.data() + i + 2) {
          *error = "Invalid data \"" + given + "\" for " + TypeName(type) +
                   ": give two hexadecimal digits per byte.";
          return false;
        }
        data->push_back(byte);
      }
      return true;
  }
}

}  // namespace freshreg
