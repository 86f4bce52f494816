// The FTP listing parser and the wildcard test.
#include "platform/inet/ftp_listing.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// 2024-06-15 12:00:00 UTC: "now" for lines without a year.
constexpr std::time_t kNow = 1718452800;

// Each case pairs one listing line with the entry ParseFtpListingLine must produce; lastWriteTime
// is seconds since the epoch in UTC, and 0 where the line carries no time at all.
struct LineCase {
  const char* line;
  const char* name;
  bool isDirectory;
  uint64_t size;
  std::time_t lastWriteTime;
};

class ListingLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ListingLineTest, GivesTheEntry) {
  const LineCase& c = GetParam();
  FtpListingEntry entry;
  // Fields are compared only after a successful parse; streaming the line names the failing case
  // in the output.
  ASSERT_TRUE(ParseFtpListingLine(c.line, kNow, &entry)) << c.line;
  EXPECT_EQ(entry.name, c.name);
  EXPECT_EQ(entry.isDirectory, c.isDirectory);
  EXPECT_EQ(entry.size, c.size);
  EXPECT_EQ(entry.lastWriteTime, c.lastWriteTime);
}

// MLSD fact names match in any case ("Type", "Modify"), fractional seconds after modify are
// dropped, and a trailing CR is stripped. Only the one space after the last ';' ends the facts, so
// a second blank and any later ';' stay in the name. A size past 18446744073709551615 still
// parses, with size 0. A Unix line given a year has no time of day, so its value is 11040 s (3 h 4
// min) below the 03:04 form. PM adds 12 hours, so 03:04PM equals 15:04, and 12:00AM is hour 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, ListingLineTest,
    ::testing::Values(
        // MLSD: 2024-01-02 03:04:05 UTC is 1704164645.
        LineCase{"modify=20240102030405;perm=r;size=5000;type=file;unique=fe1; big.bin", "big.bin",
                 false, 5000, 1704164645},
        LineCase{"Type=dir;Modify=20240102030405.123;Size=4096; sub dir", "sub dir", true, 4096,
                 1704164645},
        LineCase{"type=file;size=6; a b#%;x.txt\r", "a b#%;x.txt", false, 6, 0},
        LineCase{"type=file;size=1;  leading blank", " leading blank", false, 1, 0},
        LineCase{"type=file;size=18446744073709551615; huge", "huge", false,
                 18446744073709551615ull, 0},
        LineCase{"type=file;size=18446744073709551616; too big", "too big", false, 0, 0},
        // Unix: a time without a year lies in the last year; 2024-01-02 03:04 is 1704164640.
        LineCase{"-rw-r--r--   1 owner    group        5000 Jan  2 03:04 big.bin", "big.bin", false,
                 5000, 1704164640},
        LineCase{"drwxr-xr-x   2 owner    group        4096 Jan  2  2024 sub dir", "sub dir", true,
                 4096, 1704153600},
        // December 20 at noon is ahead of June 15, so it is last year's: 2023-12-20 12:00.
        LineCase{"-rw-r--r-- 1 ftp ftp 7 Dec 20 12:00 old.txt", "old.txt", false, 7, 1703073600},
        // Tomorrow still counts as this year (clocks differ): 2024-06-16 10:00.
        LineCase{"-rw-r--r-- 1 ftp ftp 7 Jun 16 10:00 soon.txt", "soon.txt", false, 7, 1718532000},
        LineCase{"-rw-r--r-- 1 owner 12 Feb 29 2024 no-group", "no-group", false, 12, 1709164800},
        LineCase{"lrwxrwxrwx 1 root root 11 Jan  2 03:04 link -> target/x", "link", false, 11,
                 1704164640},
        LineCase{"-rw-r--r-- 1 may jun 3 Jan  2 03:04 owner named may", "owner named may", false, 3,
                 1704164640},
        // DOS: 2024-01-02 15:04 is 1704207840.
        LineCase{"01-02-24  03:04PM                 5000 big.bin", "big.bin", false, 5000,
                 1704207840},
        LineCase{"01-02-2024  15:04       <DIR>          sub dir", "sub dir", true, 0, 1704207840},
        LineCase{"12-31-99  12:00AM                    1 y2k", "y2k", false, 1, 946598400}));

class IgnoredLineTest : public ::testing::TestWithParam<const char*> {};

TEST_P(IgnoredLineTest, NamesNoEntry) {
  FtpListingEntry entry;
  EXPECT_FALSE(ParseFtpListingLine(GetParam(), kNow, &entry)) << GetParam();
}

// Each of these lines must yield no entry: blank and "total" lines, MLSD cdir and pdir facts,
// names that are empty, "." or "..", or that hold '/', a backslash or a tab, and facts with no ";
// " before the name. Also refused are Unix lines with an unknown month, an hour of 25 or no name,
// and DOS lines with month 13, a 12-hour time of 13, or a size that is not a number.
INSTANTIATE_TEST_SUITE_P(
    Lines, IgnoredLineTest,
    ::testing::Values("", "total 12", "type=cdir;modify=20240102030405; /pub",
                      "type=pdir;modify=20240102030405; ..", "type=file;size=1; ..",
                      "type=file;size=1; ", "type=file;size=1; ../../etc/passwd",
                      "type=file;size=1; dir\\file", "type=file;size=1; tab\there",
                      "size=1 name-without-semicolon", "-rw-r--r-- 1 o g 5 Foo 2 03:04 x",
                      "-rw-r--r-- 1 o g 5 Jan 2 25:04 x", "-rw-r--r-- 1 o g 5 Jan 2 03:04",
                      "drwxr-xr-x 2 o g 4096 Jan 2 03:04 .", "13-02-24  03:04PM  5 x",
                      "01-02-24  13:04PM  5 x", "01-02-24  03:04PM  big x",
                      "garbage line with words"));

// 259 characters is the longest name accepted; one more makes the whole line fail instead of
// giving a shortened name.
TEST(FtpListing, RefusesNamesTooLongForALocalFile) {
  FtpListingEntry entry;
  const std::string longest(259, 'n');
  EXPECT_TRUE(ParseFtpListingLine("type=file;size=1; " + longest, kNow, &entry));
  EXPECT_FALSE(ParseFtpListingLine("type=file;size=1; " + longest + "n", kNow, &entry));
}

// Both "\r\n" and a bare "\n" end a line, the last line needs no terminator, and lines that give
// no entry are skipped without stopping the parse.
TEST(FtpListing, ParsesEveryLineInOrderWithEitherLineEnd) {
  const std::vector<FtpListingEntry> entries = ParseFtpListing(
      "type=cdir; .\r\ntype=file;size=1; b\r\n\r\ntotal 3\ntype=dir; a\n"
      "type=file;size=2; c",
      kNow);
  // The cdir line, the empty line and "total 3" drop out, which leaves b, a and c in input order.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "b");
  EXPECT_EQ(entries[1].name, "a");
  EXPECT_TRUE(entries[1].isDirectory);
  EXPECT_EQ(entries[2].name, "c");
  EXPECT_EQ(entries[2].size, 2u);
}

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class WildcardTest : public ::testing::TestWithParam<WildcardCase> {};

// '*' matches any run of characters, including none, and '?' matches exactly one. The pattern must
// cover the whole name, so "setup.exe.txt" fails "*.exe". Case counts, so "SETUP.EXE" fails too. A
// backslash escapes nothing, and an empty pattern matches only an empty name.
TEST_P(WildcardTest, Matches) {
  const WildcardCase& c = GetParam();
  EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, WildcardTest,
    ::testing::Values(
        WildcardCase{"*", "anything", true}, WildcardCase{"*", "", true},
        WildcardCase{"", "", true}, WildcardCase{"", "x", false},
        WildcardCase{"*.exe", "setup.exe", true}, WildcardCase{"*.exe", "setup.exe.txt", false},
        WildcardCase{"*.exe", "SETUP.EXE", false}, WildcardCase{"file?.txt", "file1.txt", true},
        WildcardCase{"file?.txt", "file.txt", false},
        WildcardCase{"file?.txt", "file12.txt", false}, WildcardCase{"a*b*c", "aXXbYYbZZc", true},
        WildcardCase{"a*b*c", "aXXcYYb", false}, WildcardCase{"**a", "bbba", true},
        WildcardCase{"*?", "", false}, WildcardCase{"a*", "a", true},
        WildcardCase{"a b#%.txt", "a b#%.txt", true}, WildcardCase{"a*", "*a", false},
        WildcardCase{"\\*", "*", false}));

TEST(Wildcard, LongNamesStayFast) {
  // Many stars against a long name that almost matches: the backtracking stays bounded.
  const std::string name(10000, 'a');
  // The final 'b' never occurs, so every split of the name among the nine stars fails. A matcher
  // that retried each star from every position would do work growing as a power of the name
  // length; this check only finishes quickly if the matcher avoids that.
  EXPECT_FALSE(MatchWildcard("*a*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(MatchWildcard("*a*a*a*a*a*a*a*a*a*a", name));
}

}  // namespace
}  // namespace platform
