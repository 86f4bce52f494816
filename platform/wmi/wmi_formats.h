// The two texts the WMI emulation parses: a WQL query and a firmware date.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The class name of "Select * from <class>": keywords in any case, blanks and tabs between
// and around the words, a name of letters, digits and "_". Nothing for any other text.
std::optional<std::string> ParseWqlSelectAll(std::string_view query);

// The SMBIOS date "MM/DD/YYYY" (or "MM/DD/YY", meaning 19YY, as older firmware writes it)
// as WMI's date-time text "yyyymmdd000000.000000+000". Nothing for any other text.
std::optional<std::string> WmiDateFromDmiDate(std::string_view dmiDate);

}  // namespace platform
