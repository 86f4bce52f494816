// The INI reading rules and the edits of the profile writes, on texts.
#include "platform/profile/ini_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::string_literals;

// Parses the whole text on every call and answers the value of the entry FindEntry picks;
// std::nullopt means no entry was found, which keeps "not found" apart from an existing key with
// an empty value.
std::optional<std::string> Lookup(const std::string& text, const char* section, const char* key) {
  auto document = IniDocument::Parse(text);
  const IniEntry* entry = document->FindEntry(section, key);
  if (!entry) return std::nullopt;
  return std::string(entry->value);
}

// One row of the lookup table; an expected of std::nullopt means FindEntry must return null for
// that section and key.
struct LookupCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

// The rows state the reading rules. Names match without case. The first duplicate key wins, and so
// does the first duplicate section: j=3 sits only under the later [S], so it is never found.
// Blanks around names and values are trimmed, and one matching pair of quotes is stripped. CR, LF
// and CRLF each end a line. A NUL ends the text of its line, but the next line still parses.
TEST(IniDocumentTest, LookupsFollowTheReadingRules) {
  // Rows holding a NUL are built with the ""s literal, so the NUL and the bytes after it stay in
  // the std::string instead of ending the literal.
  const LookupCase cases[] = {
      {"case ignored", "[MachVerFile]\r\nsVersion=2.0\r\n", "machverfile", "SVERSION", "2.0"},
      {"first key wins", "[s]\nk=1\nK=2\n", "s", "k", "1"},
      {"first section wins", "[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "j", std::nullopt},
      {"blanks trimmed", "[ s ]\n \t k  =  v w \t\n", "s", "k", "v w"},
      {"double quotes", "[s]\nk=  \"a b \"  \n", "s", "k", "a b "},
      {"single quotes", "[s]\nk='a'\n", "s", "k", "a"},
      {"one pair only", "[s]\nk=\"\"a\"\"\n", "s", "k", "\"a\""},
      {"unmatched quotes kept", "[s]\nk=\"a'\n", "s", "k", "\"a'"},
      {"lone quote kept", "[s]\nk=\"\n", "s", "k", "\""},
      {"empty value", "[s]\nk=\n", "s", "k", ""},
      {"equals in value", "[s]\nk=a=b\n", "s", "k", "a=b"},
      {"comment", "[s]\n  ;k=v\n", "s", ";k", std::nullopt},
      {"line without equals", "[s]\njunk\nk=v\n", "s", "junk", std::nullopt},
      {"key after junk", "[s]\njunk\nk=v\n", "s", "k", "v"},
      {"entry before any section", "k=v\n[s]\n", "s", "k", std::nullopt},
      {"missing bracket", "[abc\nk=v\n", "abc", "k", "v"},
      {"text after bracket", "[abc] tail\nk=v\n", "abc", "k", "v"},
      {"single character section", "[x]\nk=v\n", "x", "k", "v"},
      {"no final line end", "[s]\nk=v", "s", "k", "v"},
      {"mixed line ends", "[a]\r\nx=1\n[b]\r\ny=2\r\n", "b", "y", "2"},
      {"lone CR ends a line", "[a]\rx=1\ry=2\r[b]\r", "a", "y", "2"},
      {"section after a lone CR", "[a]\rx=1\r[b]\ry=2", "b", "y", "2"},
      {"CR then CRLF", "[a]\r\r\nx=1\n\r", "a", "x", "1"},
      {"nul ends the line's text", "[s]\nk=v\0rest\nx=y\n"s, "s", "k", "v"},
      {"line after nul", "[s]\nk=v\0rest\nx=y\n"s, "s", "x", "y"},
      {"nul before equals", "[s]\nk\0=v\n"s, "s", "k", std::nullopt},
      {"empty key ignored", "[s]\n=v\n", "s", "", std::nullopt},
      {"empty section name", "[]\nk=v\n", "", "k", "v"},
  };
  for (const LookupCase& c : cases) {
    // The row's name goes into the failure message, so a broken rule can be told apart from the
    // others in the same loop.
    EXPECT_EQ(Lookup(c.text, c.section, c.key), c.expected) << c.name;
  }
}

// Parse keeps every section in file order, including [B], which repeats [b] in another case.
TEST(IniDocumentTest, SectionsAndEntriesKeepFileOrderWithDuplicates) {
  auto document = IniDocument::Parse("[b]\nk=1\n[a]\nj=2\nJ=3\n[B]\n");
  ASSERT_EQ(document->Sections().size(), 3u);
  EXPECT_EQ(document->Sections()[0].name, "b");
  EXPECT_EQ(document->Sections()[1].name, "a");
  EXPECT_EQ(document->Sections()[2].name, "B");
  const IniSection* a = document->FindSection("A");
  ASSERT_NE(a, nullptr);
  // J is kept as a second entry of [a] even though a lookup of j never reaches it; a section's
  // entries are contiguous from firstEntry.
  ASSERT_EQ(a->entryCount, 2u);
  EXPECT_EQ(document->Entries()[a->firstEntry].key, "j");
  EXPECT_EQ(document->Entries()[a->firstEntry + 1].key, "J");
  // With duplicates, FindSection answers the first one in file order: [b] at index 0, not [B] at
  // index 2.
  EXPECT_EQ(document->FindSection("b"), &document->Sections()[0]);
}

TEST(IniDocumentTest, HugeLinesAndBinaryBytesParse) {
  // A byte-order mark, a NUL and 0xff come before "[bin]" on the first line. After that, 256 lines
  // each begin with one byte value from 0 to 255, then "=".
  std::string text = "\xef\xbb\xbf\0\xff[bin]\n"s;
  for (int byte = 0; byte < 256; ++byte) text += std::string(1, static_cast<char>(byte)) + "=\n";
  // 8 << 20 is 8,388,608 bytes, so a single value is far longer than any ordinary line.
  const std::string huge(8 << 20, 'v');
  text += "[s]\nk=" + huge + "\n\xff=x";
  auto document = IniDocument::Parse(text);
  const IniEntry* entry = document->FindEntry("s", "k");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value.size(), huge.size());
  // The last line has no line end, and its key is the single byte 0xff.
  ASSERT_NE(document->FindEntry("s", "\xff"), nullptr);
  EXPECT_EQ(document->FindEntry("s", "\xff")->value, "x");
  // The NUL on the first line ends that line's text before "[bin]", so no section named bin
  // exists.
  EXPECT_EQ(document->FindSection("bin"), nullptr);
}

// The lines of a section as VisitSectionLines gives them, "key=value" or the line's text.
std::vector<std::string> SectionLines(const std::string& text, const char* section) {
  std::vector<std::string> lines;
  IniDocument::Parse(text)->VisitSectionLines(section, [&](const IniLine& line) {
    // hasEquals separates "name2=" (empty value) from a bare "name3". storedValue is the value as
    // it is written in the file, so quotes stay in.
    lines.push_back(std::string(line.key) + (line.hasEquals ? "=" : "") +
                    std::string(line.storedValue));
  });
  return lines;
}

TEST(IniDocumentTest, SectionLinesIncludeLinesThatNoLookupFinds) {
  const std::string text =
      "[s]\r\n k = \"v\" \r\nname2=\r\n  name3 \r\n;comment\r\n\r\n=val5\r\n= \r\n"
      "[empty]\r\n[S]\r\nlater=1\r\n";
  // The spaces around k and around "v" are trimmed, but the quotes are kept. The comment and the
  // blank line are left out, while "=val5" and "=" are listed even though their key is empty.
  // "later=1" is missing because only the first section named s is visited.
  const std::vector<std::string> expected = {"k=\"v\"", "name2=", "name3", "=val5", "="};
  EXPECT_EQ(SectionLines(text, "S"), expected);
  EXPECT_TRUE(SectionLines(text, "empty").empty());
  EXPECT_TRUE(SectionLines(text, "missing").empty());
  // name3 is visited because it is a line of the section, but it has no '=', so no lookup finds
  // it.
  EXPECT_EQ(IniDocument::Parse(text)->FindEntry("s", "name3"), nullptr);
}

struct EditCase {
  const char* name;
  std::string text;
  // The edit gets the parsed document by const reference and answers the whole new text.
  std::function<std::string(const IniDocument&)> edit;
  std::string expected;
};

TEST(IniDocumentTest, EditsReplaceOnlyTheirLines) {
  // An edit rewrites only the lines it touches and ends them with CRLF; every other byte comes out
  // as it was. A new key goes after the section's last content line (a comment counts) but before
  // its trailing blank lines. An unterminated last line first gets "\r\n". WithoutKey removes k
  // and K from the first [s] only. WithoutSection removes each [a] or [A] together with its blank
  // lines.
  const EditCase cases[] = {
      {"set existing key, spelling kept", "[S]\n Key = 1 \nj=2\n",
       [](const IniDocument& d) { return d.WithValue("s", "KEY", "9"); }, "[S]\nKey=9\r\nj=2\n"},
      {"first of duplicate keys", "[s]\nk=1\nk=2\n",
       [](const IniDocument& d) { return d.WithValue("s", "k", "3"); }, "[s]\nk=3\r\nk=2\n"},
      {"new key after the content, before blank lines", "[a]\nx=1\n;c\n\n[b]\ny=2\n",
       [](const IniDocument& d) { return d.WithValue("a", "z", "3"); },
       "[a]\nx=1\n;c\nz=3\r\n\n[b]\ny=2\n"},
      {"new key in an empty last section", "x\n[a]",
       [](const IniDocument& d) { return d.WithValue("a", "k", "v"); }, "x\n[a]\r\nk=v\r\n"},
      {"new section at the end", "junk\n[a]\nx=1\n",
       [](const IniDocument& d) { return d.WithValue("b", "y", "2"); },
       "junk\n[a]\nx=1\n[b]\r\ny=2\r\n"},
      {"new section after an unterminated line", "[a]\nx=1",
       [](const IniDocument& d) { return d.WithValue("b", "y", "2"); },
       "[a]\nx=1\r\n[b]\r\ny=2\r\n"},
      {"new file", "", [](const IniDocument& d) { return d.WithValue("b", "y", ""); },
       "[b]\r\ny=\r\n"},
      {"delete every entry of the key", "[s]\nk=1\nj=2\nK=3\n[s]\nk=4\n",
       [](const IniDocument& d) { return d.WithoutKey("S", "k"); }, "[s]\nj=2\n[s]\nk=4\n"},
      {"delete missing key", "[s]\nk=1",
       [](const IniDocument& d) { return d.WithoutKey("t", "k"); }, "[s]\nk=1"},
      {"delete every section of the name", "; c\n[a]\nx=1\n\n[b]\ny=2\n[A]\nz=3",
       [](const IniDocument& d) { return d.WithoutSection("a"); }, "; c\n[b]\ny=2\n"},
      {"replace section content", "[a]\nx=1\n;c\ny=2\n\n[b]\n",
       [](const IniDocument& d) { return d.WithSectionContent("A", {"Apps=1"}); },
       "[a]\nApps=1\r\n\n[b]\n"},
      {"empty section content", "[a]\nx=1\n[b]\n",
       [](const IniDocument& d) { return d.WithSectionContent("a", {}); }, "[a]\n[b]\n"},
      {"new section with content", "[a]\n",
       [](const IniDocument& d) {
         return d.WithSectionContent("b", {"p=1", "q=2"});
       },
       "[a]\n[b]\r\np=1\r\nq=2\r\n"},
      {"lines ended by a lone CR kept", "[s]\rk=1\rj=2\r",
       [](const IniDocument& d) { return d.WithValue("s", "j", "3"); }, "[s]\rk=1\rj=3\r\n"},
      {"binary lines kept", "\xff\0\x01\n[s]\r\nk=1\r\n\x80junk\n"s,
       [](const IniDocument& d) { return d.WithValue("s", "k", "2"); },
       "\xff\0\x01\n[s]\r\nk=2\r\n\x80junk\n"s},
  };
  for (const EditCase& c : cases) {
    // Each case parses its own text, so no edit sees the result of another.
    auto document = IniDocument::Parse(c.text);
    EXPECT_EQ(c.edit(*document), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace platform
