// Registry value data as freshreg shows it and reads it from /d:
//   REG_SZ, REG_EXPAND_SZ  the text (up to its first NUL)
//   REG_MULTI_SZ           the strings joined by the two characters "\0"
//   REG_DWORD, REG_QWORD   "0x" and lower-case hexadecimal; /d takes decimal or 0x...
//   REG_BINARY, REG_NONE   two upper-case hexadecimal digits per byte
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace freshreg {

// "REG_SZ" and the other type names; an unknown type as "REG_TYPE_<number>".
std::string TypeName(uint32_t type);
// The types /t accepts, by name (case-insensitive).
std::optional<uint32_t> TypeFromName(const std::string& name);

// The data of a value as one line of text.
std::string FormatValueData(uint32_t type, const std::vector<uint8_t>& data);

// The bytes to store for /d `text` (no /d: `text` is null). False with a message when the
// text is not valid for the type.
bool EncodeValueData(uint32_t type, const std::string* text, std::vector<uint8_t>* data,
                     std::string* error);

}  // namespace freshreg
