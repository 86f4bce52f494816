// The WQL query and firmware date parsers.
#include "platform/wmi/wmi_formats.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(WqlSelectAll, AcceptsTheSelectAllFormInAnyCaseAndSpacing) {
  struct Case {
    std::string_view query;
    std::string_view className;
  };
  // Spaces and tabs may surround and separate the words, and "X1" shows that a digit may appear in
  // the class name.
  for (const Case& c : {Case{"Select * from Win32_BIOS", "Win32_BIOS"},
                        Case{"SELECT * FROM win32_bios", "win32_bios"},
                        Case{"  select\t*   From Win32_BaseBoard\t ", "Win32_BaseBoard"},
                        Case{"select * from X1", "X1"}}) {
    // The class name comes back with its own case, not normalized.
    EXPECT_EQ(ParseWqlSelectAll(c.query), std::optional<std::string>(c.className)) << c.query;
  }
}

TEST(WqlSelectAll, RefusesEverythingElse) {
  // A trailing newline is refused even though trailing spaces and tabs are accepted. A hyphen or
  // semicolon in the name, a WHERE clause or a named column also fails.
  for (std::string_view query :
       {"", "Select", "Select *", "Select * from", "Select Name from Win32_BIOS",
        "Select * from Win32_BIOS where Name = 'x'", "Select * in Win32_BIOS",
        "Select * from Win32-BIOS", "Select * from Win32_BIOS;", "Selectx * from Win32_BIOS",
        "Select ** from Win32_BIOS", "Select * from Win32_BIOS\n"}) {
    EXPECT_EQ(ParseWqlSelectAll(query), std::nullopt) << query;
  }
}

TEST(DmiDate, BecomesWmiDateTime) {
  struct Case {
    std::string_view dmi;
    std::optional<std::string> wmi;
  };
  // The two-digit year 99 becomes 1999, while "00/00/0000" passes, so digits are not
  // range-checked. A single-digit month, a five-digit year or a trailing space is refused.
  for (const Case& c : {Case{"03/15/2021", "20210315000000.000000+000"},
                        Case{"12/01/99", "19991201000000.000000+000"},
                        Case{"00/00/0000", "00000000000000.000000+000"},
                        Case{"2021-03-15", std::nullopt}, Case{"3/15/2021", std::nullopt},
                        Case{"03/15/20211", std::nullopt}, Case{"03/15/202", std::nullopt},
                        Case{"03-15-2021", std::nullopt}, Case{"ab/cd/efgh", std::nullopt},
                        Case{"03/15/2021 ", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(WmiDateFromDmiDate(c.dmi), c.wmi) << c.dmi;
  }
}

}  // namespace
}  // namespace platform
