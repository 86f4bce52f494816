/*
 * Checks that SplitCommandLine breaks a command line into arguments by the Windows rules, that
 * QuoteArgument adds quotes only where they are needed, and that JoinCommandLine output splits
 * back into the same list. Each SplitCase pairs a raw command line with the arguments it must
 * give, and the parameterized suite runs one test per case. The last test splits the running
 * binary's own GetCommandLine.
 */
#include "platform/process/command_line.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Arguments = std::vector<std::string>;

struct SplitCase {
  const char* commandLine;
  Arguments expected;
};

// gtest uses this to print a failing parameter, so a failure shows the raw command line instead of
// the struct's bytes.
void PrintTo(const SplitCase& splitCase, std::ostream* out) { *out << splitCase.commandLine; }

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheWindowsArguments) {
  EXPECT_EQ(SplitCommandLine(GetParam().commandLine), GetParam().expected)
      << "command line: " << GetParam().commandLine;
}

// Backslashes count only before a quote: in a\\\"b the three backslashes give one backslash and a
// literal quote, while a\\b keeps both. Two quotes inside a quoted part, as in a"b"" c d, give one
// literal quote and leave the part open, so the rest is one argument. A leading blank gives an
// empty program name, and an empty line gives no arguments.
INSTANTIATE_TEST_SUITE_P(
    ClassicCases, SplitCommandLineTest,
    ::testing::Values(SplitCase{R"("abc" d e)", {"abc", "d", "e"}},
                      SplitCase{R"(prog a\\b d"e f"g h)", {"prog", R"(a\\b)", "de fg", "h"}},
                      SplitCase{R"(prog a\\\"b c d)", {"prog", R"(a\"b)", "c", "d"}},
                      SplitCase{R"(prog a\\\\"b c" d e)", {"prog", R"(a\\b c)", "d", "e"}},
                      SplitCase{R"(prog a"b"" c d)", {"prog", R"(ab" c d)"}},
                      SplitCase{R"(prog """")", {"prog", "\""}},
                      SplitCase{R"(prog "" x "")", {"prog", "", "x", ""}},
                      SplitCase{R"(prog "unterminated arg)", {"prog", "unterminated arg"}},
                      SplitCase{R"(prog trailing\)", {"prog", R"(trailing\)"}},
                      SplitCase{R"(prog "a\\" b)", {"prog", R"(a\)", "b"}},
                      SplitCase{"prog\tx  \t y\t", {"prog", "x", "y"}},
                      // The program name keeps its backslashes and ends at its closing quote.
                      SplitCase{R"("C:\Program Files\x.exe" /auto)",
                                {R"(C:\Program Files\x.exe)", "/auto"}},
                      SplitCase{R"("c:\dir\"x y)", {R"(c:\dir\)", "x", "y"}},
                      SplitCase{R"(a"b c)", {"a\"b", "c"}}, SplitCase{R"("a b)", {"a b"}},
                      SplitCase{"\"", {""}}, SplitCase{" prog x", {"", "prog", "x"}},
                      SplitCase{"", {}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
      // Cases are named by index because gtest names allow only letters, digits and underscores,
      // which the command lines break.
      return "Case" + std::to_string(info.index);
    });

TEST(QuoteArgumentTest, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(QuoteArgument("plain"), "plain");
  // Backslashes alone need no quotes, even a trailing one; quoting starts only with blanks, quotes
  // or an empty argument.
  EXPECT_EQ(QuoteArgument(R"(back\slash\)"), R"(back\slash\)");
  EXPECT_EQ(QuoteArgument(""), R"("")");
  EXPECT_EQ(QuoteArgument("two words"), R"("two words")");
  // Inside quotes a trailing backslash is doubled so that it does not escape the closing quote.
  EXPECT_EQ(QuoteArgument(R"(ends with\)"), R"("ends with\\")");
  EXPECT_EQ(QuoteArgument(R"(say "hi")"), R"("say \"hi\"")");
}

// The lists cover the hard cases for the join: empty arguments and program names, tabs and
// newlines, quotes, and runs of backslashes before quotes or at the end of a quoted argument.
TEST(JoinCommandLineTest, RoundTripsEveryArgumentList) {
  const std::vector<Arguments> lists = {
      {"prog"},
      {"C:\\Program Files\\prog.exe", "/auto"},
      {"", "empty program"},
      {"prog", ""},
      {"prog", "", "", ""},
      {"prog", "tab\there", "new\nline", "vertical\vtab"},
      {"prog", "\"", "\"\"", "a\"b", "\"quoted\""},
      {"prog", "\\", "\\\\", "a\\", "a\\\\", "a b\\", "a b\\\\"},
      {"prog", "\\\"", "\\\\\"", "a\\\"b c", "x\\\\\\\"y"},
      {"a\"b", "program with a quote and no blank"},
      {"prog\\", "program ending in a backslash"},
      {"prog", "ünïcödé", "multiple   blanks"},
  };
  for (const Arguments& arguments : lists) {
    const std::string commandLine = JoinCommandLine(arguments);
    EXPECT_EQ(SplitCommandLine(commandLine), arguments) << "command line: " << commandLine;
  }
}

TEST(JoinCommandLineTest, ProgramNameWithBlanksLosesItsQuotes) {
  // The program name ends at its first closing quote, so a quote inside it cannot be kept; the
  // join drops it.
  EXPECT_EQ(JoinCommandLine({"my \"prog\"", "x"}), R"("my prog" x)");
}

TEST(GetCommandLineTest, SplitsIntoTheProcessArguments) {
  const Arguments arguments = SplitCommandLine(GetCommandLine());
  ASSERT_FALSE(arguments.empty());
  // The text after the last '/' is the binary name wherever it runs from; with no '/', rfind gives
  // npos and npos + 1 wraps to 0, so the whole name is compared.
  EXPECT_EQ(arguments[0].substr(arguments[0].rfind('/') + 1), "platform_process_tests");
}

}  // namespace
}  // namespace platform
