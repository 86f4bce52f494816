/*
 * Parses FTP directory listings into FtpListingEntry values. ParseFtpListing splits the text on LF
 * and tries each line as an MLSD fact line, then as a Unix "ls -l" line, then as a DOS line; the
 * first parser that accepts wins, and lines none accepts are dropped. Each parser fills a local
 * entry and copies it out only after AcceptName passes, so a rejected line leaves the caller's
 * entry unchanged. Times are UTC seconds, and Unix lines without a year depend on `now`.
 * MatchWildcard matches "*" and "?" patterns against names.
 */
#include "platform/inet/ftp_listing.h"

#include <array>
#include <optional>

#include "platform/paths/paths.h"

namespace platform {
namespace {

constexpr size_t kMaxNameLength = 259;  // a name must fit a 260-byte buffer with its NUL
constexpr std::time_t kOneDay = 24 * 60 * 60;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a run of decimal digits (all of `text`) that fits 64 bits.
std::optional<uint64_t> ParseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<uint64_t>(c - '0');
    // Both the non-digit test and the overflow test come before the multiply, so value * 10 +
    // digit never exceeds UINT64_MAX.
    if (!IsDigit(c) || value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Seconds since 1970 of a UTC date and time; nothing when a field is out of range.
std::optional<std::time_t> UtcTime(uint64_t year, uint64_t month, uint64_t day, uint64_t hour,
                                   uint64_t minute, uint64_t second) {
  // The day is checked only against 31, so timegm normalises an impossible date, e.g. day 31 of
  // month 2 rolls into month 3. A second of 60 rolls into the next minute.
  if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::tm fields{};
  fields.tm_year = static_cast<int>(year) - 1900;
  fields.tm_mon = static_cast<int>(month) - 1;
  fields.tm_mday = static_cast<int>(day);
  fields.tm_hour = static_cast<int>(hour);
  fields.tm_min = static_cast<int>(minute);
  fields.tm_sec = static_cast<int>(second);
  return ::timegm(&fields);
}

bool AcceptName(std::string_view name, FtpListingEntry* entry) {
  // Rejects an empty name, a name longer than 259 bytes, and "." or "..".
  if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
  for (char c : name) {
    // Names containing a path separator, a control character or DEL are refused.
    if (IsPathSeparator(c) || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  entry->name = std::string(name);
  return true;
}

// Splits off the next blank-separated word; `rest` keeps what follows it, blanks included.
std::string_view NextWord(std::string_view* rest) {
  // For rest "  a  b", the word is "a" and rest becomes "  b".
  const size_t start = std::min(rest->find_first_not_of(' '), rest->size());
  const size_t end = std::min(rest->find(' ', start), rest->size());
  const std::string_view word = rest->substr(start, end - start);
  rest->remove_prefix(end);
  return word;
}

// "modify" facts: YYYYMMDDHHMMSS with an optional fraction.
std::optional<std::time_t> ParseMlsdTime(std::string_view text) {
  // The fraction after '.' is dropped, and exactly 14 digits must remain.
  text = text.substr(0, text.find('.'));
  if (text.size() != 14 || !ParseNumber(text)) return std::nullopt;
  const auto field = [&](size_t at, size_t length) {
    return *ParseNumber(text.substr(at, length));
  };
  return UtcTime(field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), field(12, 2));
}

bool ParseMlsdLine(std::string_view line, FtpListingEntry* entry) {
  const size_t blank = line.find(' ');
  // The facts end with ';' just before the first blank, e.g. "type=file;size=12; a b.txt".
  // Everything after that blank, inner blanks included, is the name.
  if (blank == std::string_view::npos || blank == 0 || line[blank - 1] != ';') return false;
  std::string_view facts = line.substr(0, blank);
  FtpListingEntry parsed;
  while (!facts.empty()) {
    const size_t end = facts.find(';');
    const std::string_view fact = facts.substr(0, end);
    facts.remove_prefix(end == std::string_view::npos ? facts.size() : end + 1);
    const size_t equals = fact.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string key = ToLowerAscii(fact.substr(0, equals));
    const std::string_view value = fact.substr(equals + 1);
    if (key == "type") {
      const std::string type = ToLowerAscii(value);
      // cdir and pdir name the listed directory and its parent, so those lines are skipped.
      if (type == "cdir" || type == "pdir") return false;
      parsed.isDirectory = type == "dir";
    } else if (key == "size") {
      // A bad size or modify value becomes 0 instead of rejecting the line. Unknown facts are
      // ignored, but a fact without '=' rejects the whole line.
      parsed.size = ParseNumber(value).value_or(0);
    } else if (key == "modify") {
      parsed.lastWriteTime = ParseMlsdTime(value).value_or(0);
    }
  }
  if (!AcceptName(line.substr(blank + 1), &parsed)) return false;
  *entry = std::move(parsed);
  return true;
}

std::optional<int> MonthNumber(std::string_view word) {
  static constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (EqualsIgnoreCase(word, kMonths[i])) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

// "HH:MM" as minutes of the day.
std::optional<uint64_t> ParseClock(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto hour = ParseNumber(text.substr(0, colon));
  const auto minute = ParseNumber(text.substr(colon + 1));
  // Exactly two minute digits are required, so "9:05" passes and "09:5" fails; an hour over 23 is
  // refused later by UtcTime.
  if (!hour || !minute || text.size() - colon != 3) return std::nullopt;
  return *hour * 60 + *minute;
}

// Month, day and "HH:MM" or year of an "ls -l" line.
std::optional<std::time_t> ParseUnixTime(int month, std::string_view dayText,
                                         std::string_view timeOrYear, std::time_t now) {
  const auto day = ParseNumber(dayText);
  if (!day) return std::nullopt;
  // A four-digit word is a year, and the time is then midnight.
  if (const auto year = ParseNumber(timeOrYear); year && timeOrYear.size() == 4) {
    return UtcTime(*year, month, *day, 0, 0, 0);
  }
  const auto minutes = ParseClock(timeOrYear);
  if (!minutes) return std::nullopt;
  std::tm today{};
  ::gmtime_r(&now, &today);
  const uint64_t thisYear = static_cast<uint64_t>(today.tm_year) + 1900;
  const auto moment = UtcTime(thisYear, month, *day, *minutes / 60, *minutes % 60, 0);
  // Servers leave the year out for the last six months; a date ahead of now is last year's.
  if (moment && *moment > now + kOneDay) {
    return UtcTime(thisYear - 1, month, *day, *minutes / 60, *minutes % 60, 0);
  }
  return moment;
}

bool ParseUnixLine(std::string_view line, std::time_t now, FtpListingEntry* entry) {
  static constexpr std::string_view kTypes = "-dlbcps";
  // The first character is the entry type: file, directory, link, block device, character device,
  // pipe or socket.
  if (line.size() < 10 || kTypes.find(line[0]) == std::string_view::npos) return false;
  std::string_view rest = line;
  // Owner and group may be missing or hold odd words: the size is the number before a month.
  std::string_view previous = NextWord(&rest);
  // The size is the number just before a month name, found within eight words. In "-rw-r--r-- 1
  // owner group 1234 Mar 5 12:00 a.txt", previous is "1234" when word is "Mar".
  for (int words = 0; words < 8 && !rest.empty(); ++words) {
    std::string_view word = NextWord(&rest);
    const auto month = MonthNumber(word);
    const auto size = ParseNumber(previous);
    previous = word;
    if (!month || !size) continue;
    std::string_view afterMonth = rest;
    const std::string_view day = NextWord(&afterMonth);
    const std::string_view timeOrYear = NextWord(&afterMonth);
    const auto moment = ParseUnixTime(*month, day, timeOrYear, now);
    // The name follows exactly one blank after the time or year, so any further leading blanks
    // belong to the name.
    if (!moment || afterMonth.size() < 2 || afterMonth[0] != ' ') continue;
    std::string_view name = afterMonth.substr(1);
    // A symbolic link's " -> target" is cut from the name.
    if (line[0] == 'l') name = name.substr(0, name.find(" -> "));
    FtpListingEntry parsed;
    parsed.isDirectory = line[0] == 'd';
    parsed.size = *size;
    parsed.lastWriteTime = *moment;
    // A bad name rejects the whole line instead of trying a later month word.
    if (!AcceptName(name, &parsed)) return false;
    *entry = std::move(parsed);
    return true;
  }
  return false;
}

// "MM-DD-YY" or "MM-DD-YYYY" and "HH:MM" with an optional "AM"/"PM".
std::optional<std::time_t> ParseDosTime(std::string_view date, std::string_view clock) {
  if (date.size() != 8 && date.size() != 10) return std::nullopt;
  if (date[2] != '-' || date[5] != '-') return std::nullopt;
  const auto month = ParseNumber(date.substr(0, 2));
  const auto day = ParseNumber(date.substr(3, 2));
  auto year = ParseNumber(date.substr(6));
  if (!month || !day || !year) return std::nullopt;
  // Two-digit years below 70 land in the 2000s and the rest in the 1900s, so "05" gives 2005 and
  // "98" gives 1998.
  if (date.size() == 8) *year += *year < 70 ? 2000 : 1900;
  std::string_view suffix;
  // Seven characters mean "HH:MM" plus "AM" or "PM", e.g. "03:15PM".
  if (clock.size() == 7) {
    suffix = clock.substr(5);
    clock = clock.substr(0, 5);
  }
  auto minutes = ParseClock(clock);
  if (!minutes) return std::nullopt;
  uint64_t hour = *minutes / 60;
  if (!suffix.empty()) {
    const bool pm = EqualsIgnoreCase(suffix, "PM");
    // A 12-hour clock needs hours 1 to 12. 12AM becomes 0, 12PM stays 12, and 3PM becomes 15.
    if ((!pm && !EqualsIgnoreCase(suffix, "AM")) || hour < 1 || hour > 12) return std::nullopt;
    hour = hour % 12 + (pm ? 12 : 0);
  }
  return UtcTime(*year, *month, *day, hour, *minutes % 60, 0);
}

bool ParseDosLine(std::string_view line, FtpListingEntry* entry) {
  std::string_view rest = line;
  const std::string_view date = NextWord(&rest);
  const std::string_view clock = NextWord(&rest);
  const std::string_view sizeOrDir = NextWord(&rest);
  const auto moment = ParseDosTime(date, clock);
  // "<DIR>" marks a directory, and its size stays 0.
  const bool isDirectory = sizeOrDir == "<DIR>";
  const auto size = ParseNumber(sizeOrDir);
  if (!moment || (!isDirectory && !size)) return false;
  // Leading blanks before the name are dropped, and the name keeps its inner blanks.
  const size_t nameStart = rest.find_first_not_of(' ');
  if (nameStart == std::string_view::npos) return false;
  FtpListingEntry parsed;
  parsed.isDirectory = isDirectory;
  parsed.size = size.value_or(0);
  parsed.lastWriteTime = *moment;
  if (!AcceptName(rest.substr(nameStart), &parsed)) return false;
  *entry = std::move(parsed);
  return true;
}

}  // namespace

bool ParseFtpListingLine(std::string_view line, std::time_t now, FtpListingEntry* entry) {
  // The trailing CR is stripped so CR LF listings parse.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return ParseMlsdLine(line, entry) || ParseUnixLine(line, now, entry) || ParseDosLine(line, entry);
}

std::vector<FtpListingEntry> ParseFtpListing(std::string_view listing, std::time_t now) {
  std::vector<FtpListingEntry> entries;
  while (!listing.empty()) {
    const size_t end = std::min(listing.find('\n'), listing.size());
    FtpListingEntry entry;
    if (ParseFtpListingLine(listing.substr(0, end), now, &entry)) {
      entries.push_back(std::move(entry));
    }
    // A last line without LF is still parsed, and the loop then ends.
    listing.remove_prefix(std::min(end + 1, listing.size()));
  }
  return entries;
}

bool MatchWildcard(std::string_view pattern, std::string_view name) {
  // Greedy match that goes back to the last "*" on a mismatch: linear for the usual
  // patterns, never worse than pattern length times name length.
  size_t p = 0, n = 0;
  // starAt is the last '*' seen, and nameAtStar is the name position that star currently matches
  // up to.
  size_t starAt = std::string_view::npos, nameAtStar = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      nameAtStar = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      // On a mismatch, the last star absorbs one more name character and matching resumes after
      // it. For example, "*.txt" against "a.txt.txt" retries until the final ".txt" lines up.
      n = ++nameAtStar;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace platform
