// The file time text of a loaded machine version file: its modification time in local time,
// "M/D/YY  H:MM AM" (month, day and hour without leading zeros, a two-digit year, two blanks
// between date and hour, a 12-hour clock with "AM" or "PM"), e.g. "3/7/26  2:05 PM".
// Thread-safe.
#pragma once

#include <optional>
#include <string>

#include "platform/clock/clock.h"

namespace listmodel {

// The text of a local time.
std::string FormatFileTimeText(const platform::SYSTEMTIME& localTime);

// The text of the file's modification time; nothing when the file's status cannot be read.
// The path is spelled as the suite spells paths ("\" or "/", a drive letter, any case).
std::optional<std::string> FileTimeText(const std::string& path);

}  // namespace listmodel
