// The FTP listing parser on arbitrary bytes: every entry it admits must be usable as a local
// file name. The first line is also a wildcard pattern, checked against a plain recursive
// matcher for every name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/inet/ftp_listing.h"

namespace {

constexpr std::time_t kNow = 1718452800;  // 2024-06-15 12:00:00 UTC

void Require(bool condition) {
  if (!condition) std::abort();
}

// Wildcard matching by its definition, with a table of answers for (pattern, name) positions.
bool ReferenceMatch(std::string_view pattern, std::string_view name) {
  std::vector<std::vector<char>> matches(pattern.size() + 1, std::vector<char>(name.size() + 1));
  matches[pattern.size()][name.size()] = 1;
  for (size_t p = pattern.size(); p-- > 0;) {
    for (size_t n = name.size() + 1; n-- > 0;) {
      if (pattern[p] == '*') {
        matches[p][n] = matches[p + 1][n] || (n < name.size() && matches[p][n + 1]);
      } else {
        matches[p][n] = n < name.size() && (pattern[p] == '?' || pattern[p] == name[n]) &&
                        matches[p + 1][n + 1];
      }
    }
  }
  return matches[0][0];
}

void CheckName(const std::string& name) {
  Require(!name.empty() && name.size() <= 259 && name != "." && name != "..");
  for (char c : name) {
    Require(c != '/' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view listing(reinterpret_cast<const char*>(data), size);
  const std::string_view pattern = listing.substr(0, std::min<size_t>(listing.find('\n'), 64));
  for (const platform::FtpListingEntry& entry : platform::ParseFtpListing(listing, kNow)) {
    CheckName(entry.name);
    Require(entry.lastWriteTime >= 0);
    Require(platform::MatchWildcard(pattern, entry.name) == ReferenceMatch(pattern, entry.name));
    Require(platform::MatchWildcard("*", entry.name));
    if (entry.name.find_first_of("*?") == std::string::npos) {
      Require(platform::MatchWildcard(entry.name, entry.name));
    }
  }
  return 0;
}
