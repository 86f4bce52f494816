/*
 * Pins the field rules: a single space is the only separator, and TrimBlanks trims at the ends
 * only.
 */
#include "machver/blank_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace machver {
namespace {

TEST(BlankFieldsTest, EverySingleSpaceSeparatesTwoFields) {
  struct Case {
    std::string text;
    std::vector<std::string_view> fields;
  };
  // Two spaces give an empty middle field, leading and trailing spaces give empty end fields, and
  // a tab does not split.
  const Case cases[] = {
      {"", {""}},
      {"-reg", {"-reg"}},
      {"-reg == 1", {"-reg", "==", "1"}},
      {"-reg  1", {"-reg", "", "1"}},
      {" a ", {"", "a", ""}},
      {"a\tb", {"a\tb"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitAtBlanks(c.text), c.fields) << c.text;
  EXPECT_EQ(BlankField("1 id extra", 1), "id");
  // Asking for a field past the last one gives "".
  EXPECT_EQ(BlankField("1", 1), "");
}

TEST(BlankFieldsTest, TrimRemovesSpacesAndTabsAtBothEndsOnly) {
  EXPECT_EQ(TrimBlanks("  Satellite  Pro \t"), "Satellite  Pro");
  EXPECT_EQ(TrimBlanks(" \t "), "");
  EXPECT_EQ(TrimBlanks("x"), "x");
}

}  // namespace
}  // namespace machver
