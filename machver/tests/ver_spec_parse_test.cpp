// Cutting specifications into kind, operator, value, target and extra.
#include <gtest/gtest.h>

#include <string>

#include "machver/tests/machver_fixture.h"
#include "machver/ver_spec.h"
#include "platform/paths/paths.h"

namespace machver {
namespace {

// No members of its own; the base fixture supplies the environment that the macro expansion below
// reads.
class ParseVerSpecTest : public testing::MachverTest {};

// Compares all five fields, labelling each failure with the input text.
void ExpectFields(const std::string& specification, const VerSpec& expected) {
  const VerSpec spec = ParseVerSpec(specification);
  EXPECT_EQ(spec.kind, expected.kind) << specification;
  EXPECT_EQ(spec.operatorText, expected.operatorText) << specification;
  EXPECT_EQ(spec.value, expected.value) << specification;
  EXPECT_EQ(spec.target, expected.target) << specification;
  EXPECT_EQ(spec.extra, expected.extra) << specification;
}

// The kind is lower-cased ("N/A" gives "n/a") but the operator is kept as written ("GE"); fields
// are split at each single blank, so "-swnum  == x" yields an empty operator, value "==" and
// target "x".
TEST_F(ParseVerSpecTest, PlainKindsTakeTheirBlankSeparatedFields) {
  const VerSpec cases[] = {
      {"", "", "", "", ""},
      {"n/a", "", "", "", ""},
      {"-ole.version", ">=", "6.0.2600.0", "Shell.Explorer", "spare"},
      {"-dll", "==", "1.0", "drv.so(Version)", ""},
      {"-partnum", "GE", "PA3??U^PA4", "", ""},
      {"-swnum", "", "==", "x", ""},
  };
  const char* texts[] = {
      "",
      "N/A",
      "-OLE.Version >= 6.0.2600.0 Shell.Explorer spare",
      "-dll == 1.0 drv.so(Version)",
      "-PartNum GE PA3??U^PA4",
      "-swnum  == x",
  };
  for (size_t i = 0; i < std::size(cases); ++i) ExpectFields(texts[i], cases[i]);
}

// An unquoted root gives an empty value and target; with no closing quote the target keeps its
// opening quote; blanks inside the value are kept, as in " 7 ".
TEST_F(ParseVerSpecTest, RegistryValueRunsToTheLastRootQuote) {
  const VerSpec cases[] = {
      {"-reg", "==", "Two Words", "HKLM\\Software\\QUORVEL\\Freshtest\\name", ""},
      {"-reg", ">=", "1 'HKLM\\a\\b'", "HKCU\\c\\d", ""},
      {"-reg", "==", "", "", ""},
      {"-reg", "==", "1", "'HKLM\\no closing quote", ""},
      {"-reg", "==", " 7 ", "HKLM\\Software\\x", ""},
  };
  // In the second text the value "1 'HKLM\a\b'" keeps the first quoted root, because only the last
  // one becomes the target.
  const char* texts[] = {
      "-reg == Two Words 'HKLM\\Software\\QUORVEL\\Freshtest\\name' trailing",
      "-REG >= 1 'HKLM\\a\\b' 'HKCU\\c\\d'",
      "-reg == 1 HKLM\\Software\\x",
      "-reg == 1 'HKLM\\no closing quote",
      "-reg ==  7  'HKLM\\Software\\x'",
  };
  // The first case's target ends at the last quote: what follows it is dropped.
  for (size_t i = 0; i < std::size(cases); ++i) ExpectFields(texts[i], cases[i]);
}

// Everything after the operator is the value, double blanks included; a bare kind leaves the other
// fields empty.
TEST_F(ParseVerSpecTest, BiosValueIsTheWholeRest) {
  ExpectFields("-bios == Version 1.70  A", {"-bios", "==", "Version 1.70  A", "", ""});
  ExpectFields("-bios", {"-bios", "", "", "", ""});
}

// Quotes are stripped only around at least one character: "'", "''" and "'x" are kept as they
// stand; the extra still comes from the plain blank split, so a quoted target with a blank yields
// its second word as extra.
TEST_F(ParseVerSpecTest, QuotedTargetRunsToTheLastQuote) {
  const VerSpec cases[] = {
      {"-ole.version", "==", "1.0", "Quorvel App.Document", "App.Document'"},
      {"-ole.version", "==", "1.0", "A.B", "more"},
      {"-ole.version", "==", "1.0", "'", ""},
      {"-ole.version", "==", "1.0", "''", ""},
      {"-ole.version", "==", "1.0", "'x", ""},
      {"-dll", "==", "1.0", "a b(c)", "b(c)'"},
  };
  const char* texts[] = {
      "-ole.version == 1.0 'Quorvel App.Document'",
      "-ole.version == 1.0 'A.B' more",
      "-ole.version == 1.0 '",
      "-ole.version == 1.0 ''",
      "-ole.version == 1.0 'x",
      "-dll == 1.0 'a b(c)'",
  };
  for (size_t i = 0; i < std::size(cases); ++i) ExpectFields(texts[i], cases[i]);
}

// %WINDIR% is expanded in any case to the lower-cased Windows directory, while the extra still
// comes from the text as written.
TEST_F(ParseVerSpecTest, FileTargetsHaveTheirMacrosExpanded) {
  const std::string windows = platform::ToLowerAscii(platform::WindowsDirectory());
  ExpectFields("-file.version >= 1.9.0.0 '%WINDIR%\\My Programs\\Fresh.exe'",
               {"-file.version", ">=", "1.9.0.0", windows + "\\My Programs\\Fresh.exe",
                "Programs\\Fresh.exe'"});
  ExpectFields("-file.size == 10 %windir%\\a.txt",
               {"-file.size", "==", "10", windows + "\\a.txt", ""});
  // Other kinds keep their macros.
  ExpectFields("-ole.version == 1 %windir%", {"-ole.version", "==", "1", "%windir%", ""});
}

}  // namespace
}  // namespace machver
