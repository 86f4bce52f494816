// Package keys of section names and the file time text, as tables.
#include "app/listmodel/package_key.h"

#include <string>

#include "app/listmodel/file_time_text.h"
#include "gtest/gtest.h"

namespace listmodel {
namespace {

TEST(PackageKeyTest, UpdateAndHtmlExtensionsAreRemoved) {
  struct Case {
    const char* sectionName;
    const char* key;
  };
  const Case cases[] = {
      {"foo", "foo"},
      {"Foo.update", "foo"},
      {"FOO.HTML", "foo"},
      {"foo.bar", "foo.bar"},
      {"a.b.update", "a.b"},
      {"foo.update.html", "foo.update"},
      {".html", ""},
      {"foo.", "foo."},
      {"weblinks", "weblinks"},
      {"x.updates", "x.updates"},
  };
  for (const Case& testCase : cases) {
    EXPECT_EQ(PackageKey(testCase.sectionName), testCase.key) << testCase.sectionName;
  }
}

TEST(PackageKeyTest, SplitKeepsTheExtensionOfAnyKind) {
  EXPECT_EQ(SplitSectionName("foo.bar").extension, ".bar");
  EXPECT_EQ(SplitSectionName("foo.bar").base, "foo.bar");
  EXPECT_EQ(SplitSectionName("foo.update").extension, ".update");
  EXPECT_EQ(SplitSectionName("foo.update").base, "foo");
  EXPECT_EQ(SplitSectionName("foo").extension, "");
  // The model hands lower-cased names; split alone keeps the case it is given.
  EXPECT_EQ(SplitSectionName("foo.UPDATE").base, "foo.UPDATE");
}

TEST(FileTimeTextTest, FormatDropsLeadingZerosAndUsesATwelveHourClock) {
  struct Case {
    platform::SYSTEMTIME time;  // year, month, day of week, day, hour, minute, second, ms
    const char* text;
  };
  const Case cases[] = {
      {{2026, 3, 6, 7, 14, 5, 9, 0}, "3/7/26  2:05 PM"},
      {{2009, 12, 4, 31, 9, 59, 0, 0}, "12/31/09  9:59 AM"},
      {{2000, 1, 6, 1, 0, 0, 0, 0}, "1/1/00  12:00 AM"},
      {{2007, 10, 3, 10, 12, 30, 0, 0}, "10/10/07  12:30 PM"},
      {{2007, 10, 3, 10, 23, 1, 0, 0}, "10/10/07  11:01 PM"},
  };
  for (const Case& testCase : cases) EXPECT_EQ(FormatFileTimeText(testCase.time), testCase.text);
}

TEST(FileTimeTextTest, UnreadableFileHasNoText) {
  EXPECT_EQ(FileTimeText("/nonexistent-freshline-path/machine.ver"), std::nullopt);
}

}  // namespace
}  // namespace listmodel
