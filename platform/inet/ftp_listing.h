// FTP directory listings: the one parser of what servers answer to MLSD and LIST, and the
// wildcard test that FtpFindFirstFile applies to the names.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FtpListingEntry {
  std::string name;
  bool isDirectory = false;
  uint64_t size = 0;
  std::time_t lastWriteTime = 0;  // seconds since 1970 UTC; 0 when the line has no time
};

// Parses one listing line (without its line end) in any of the forms servers send:
// - MLSD facts: "type=file;size=5000;modify=20240102030405; name" (times in UTC);
// - Unix "ls -l": "-rw-r--r-- 1 owner group 5000 Jan  2 03:04 name" or "... Jan  2  2023
//   name" (a time without a year lies within the year before `now`; times count as UTC;
//   a link's " -> target" is cut off);
// - DOS: "01-02-24  03:04AM  5000 name" or "... <DIR> name".
// False for lines that name no entry: totals, blanks, text in no known form, "." and "..",
// MLSD's own and parent directories, and names that could not be local file names (empty,
// longer than 259 bytes, holding "/", "\" or a control character).
bool ParseFtpListingLine(std::string_view line, std::time_t now, FtpListingEntry* entry);

// Every entry of a whole listing; lines end in CR LF or LF.
std::vector<FtpListingEntry> ParseFtpListing(std::string_view listing, std::time_t now);

// True when `name` matches `pattern`: "*" stands for any run of characters, "?" for one
// character, anything else for itself (case counts, as on the servers).
bool MatchWildcard(std::string_view pattern, std::string_view name);

}  // namespace platform
