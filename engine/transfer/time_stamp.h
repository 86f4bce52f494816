// Time stamp texts of downloaded files: "%Y/%m/%d %H:%M:%S" in local time, the form the
// machine version file gives ("sFile.sTimeDate") and the wildcard download compares.
// Thread-safe.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The moment as "YYYY/MM/DD HH:MM:SS" in local time (TZ applies).
std::string FormatTimeStamp(std::time_t moment);

// The moment a time stamp text names in local time (daylight saving decided by the system):
// year, month, day, hour, minute and second are the decimal numbers at character positions
// 0, 5, 8, 11, 14 and 17. A text shorter than 19 characters names 1999/01/01 00:00:00.
// nullopt when the numbers name no valid time (month 13, 30 February, hour 24, year 0050).
std::optional<std::time_t> ParseTimeStamp(std::string_view text);

// Sets the last-write time of the file at `path`, keeping its other times and attributes.
// False when the file cannot be opened or changed.
bool SetLastWriteTime(const std::string& path, std::time_t moment);

// Stamps the file with a non-empty time stamp text; an empty text or one that names no valid
// time changes nothing.
void StampFile(const std::string& path, std::string_view timeStamp);

}  // namespace engine
