// freshreg's argument parser and value texts.
#include "tools/freshreg/command_line.h"

#include <gtest/gtest.h>

#include "tools/freshreg/value_text.h"

namespace freshreg {
namespace {

using platform::HKEY;

// Each case runs ParseCommandLine on one argument list and checks every RegCommand field. Between
// them the cases show that operation words, root names and switches match without regard to case
// and that "-s" works like "/s". Short roots such as HKU expand to full names in KeyPath, and a
// trailing backslash is dropped: "hkey_current_user\\Software\\" becomes
// "HKEY_CURRENT_USER\\Software".
TEST(FreshregCommandLineTest, AcceptsTheDocumentedForms) {
  struct Case {
    std::vector<std::string> arguments;
    Operation operation;
    HKEY root;
    std::string keyPath;
    // nullopt when neither /v nor /ve was given, "" for /ve (the default value), and otherwise the
    // name after /v.
    std::optional<std::string> valueName;
    bool recursive, allValues, force;
    // REG_SZ whenever /t is absent, including for query and delete.
    uint32_t type;
    // The /d text exactly as typed: "0x10" stays text here and is only turned into bytes later.
    std::optional<std::string> data;
  };
  const std::vector<Case> cases = {
      {{"query", "HKLM\\Software\\Quorvel"},
       Operation::kQuery,
       platform::HKEY_LOCAL_MACHINE,
       "HKEY_LOCAL_MACHINE\\Software\\Quorvel",
       std::nullopt,
       false,
       false,
       false,
       platform::REG_SZ,
       std::nullopt},
      {{"QUERY", "hkey_current_user\\Software\\", "/V", "Name", "-s"},
       Operation::kQuery,
       platform::HKEY_CURRENT_USER,
       "HKEY_CURRENT_USER\\Software",
       "Name",
       true,
       false,
       false,
       platform::REG_SZ,
       std::nullopt},
      {{"query", "HKCR", "/ve"},
       Operation::kQuery,
       platform::HKEY_CLASSES_ROOT,
       "HKEY_CLASSES_ROOT",
       "",
       false,
       false,
       false,
       platform::REG_SZ,
       std::nullopt},
      {{"add", "HKU\\root\\x", "/v", "n", "/t", "reg_dword", "/d", "0x10", "/f"},
       Operation::kAdd,
       platform::HKEY_USERS,
       "HKEY_USERS\\root\\x",
       "n",
       false,
       false,
       true,
       platform::REG_DWORD,
       "0x10"},
      {{"add", "HKCC\\a", "/ve", "/d", "text"},
       Operation::kAdd,
       platform::HKEY_CURRENT_CONFIG,
       "HKEY_CURRENT_CONFIG\\a",
       "",
       false,
       false,
       false,
       platform::REG_SZ,
       "text"},
      {{"delete", "HKEY_LOCAL_MACHINE\\a", "/va", "/f"},
       Operation::kDelete,
       platform::HKEY_LOCAL_MACHINE,
       "HKEY_LOCAL_MACHINE\\a",
       std::nullopt,
       false,
       true,
       true,
       platform::REG_SZ,
       std::nullopt},
  };
  // A new RegCommand for each case, so a field set by one case cannot carry over into the next.
  for (const Case& c : cases) {
    RegCommand command;
    std::string error;
    // ASSERT stops the loop at the first list that fails to parse, and prints that list's key
    // argument with the parser's message.
    ASSERT_TRUE(ParseCommandLine(c.arguments, &command, &error)) << c.arguments[1] << error;
    EXPECT_EQ(command.operation, c.operation);
    EXPECT_EQ(command.root, c.root);
    EXPECT_EQ(command.KeyPath(), c.keyPath);
    EXPECT_EQ(command.valueName, c.valueName);
    EXPECT_EQ(command.recursive, c.recursive);
    EXPECT_EQ(command.allValues, c.allValues);
    EXPECT_EQ(command.force, c.force);
    EXPECT_EQ(command.type, c.type);
    EXPECT_EQ(command.data, c.data);
  }
}

// Every list must fail with a non-empty message. The lists cover no arguments, a missing key, an
// unknown operation or root, the "\\\\server" form, /v with no name, /v together with /ve, a
// switch that the operation does not take (/f on query, /s on add, /d on delete), a repeated
// switch, an unknown /t name, /d with no text and a stray operand.
TEST(FreshregCommandLineTest, RejectsWhatItDoesNotKnow) {
  const std::vector<std::vector<std::string>> invalid = {
      {},
      {"query"},
      {"list", "HKLM\\a"},
      {"query", "HKXX\\a"},
      {"query", "\\\\server\\HKLM\\a"},
      {"query", "HKLM\\a", "/v"},              // missing name
      {"query", "HKLM\\a", "/v", "x", "/ve"},  // two selectors
      {"query", "HKLM\\a", "/f"},              // not a query option
      {"query", "HKLM\\a", "/s", "/s"},
      {"add", "HKLM\\a", "/t", "REG_WHATEVER"},
      {"add", "HKLM\\a", "/s"},
      {"add", "HKLM\\a", "/d"},
      {"delete", "HKLM\\a", "/v", "x", "/va"},
      {"delete", "HKLM\\a", "/d", "x"},
      {"delete", "HKLM\\a", "extra"},
  };
  for (const auto& arguments : invalid) {
    RegCommand command;
    std::string error;
    // The size check is needed because the empty list has no arguments[1].
    EXPECT_FALSE(ParseCommandLine(arguments, &command, &error))
        << (arguments.size() > 1 ? arguments[1] : "");
    EXPECT_FALSE(error.empty());
  }
}

// Strings stop at the first NUL, or at the end when there is none. DWORD and QWORD are shown as
// numbers only at exactly 4 or 8 bytes, otherwise as bytes. A QWORD's bytes are read
// little-endian, so {1,0,...,0x80} becomes 0x8000000000000001.
TEST(FreshregValueTextTest, FormatsEachType) {
  struct Case {
    uint32_t type;
    std::vector<uint8_t> data;
    std::string text;
  };
  const std::vector<Case> cases = {
      {platform::REG_SZ, {'a', 'b', 0}, "ab"},
      {platform::REG_SZ, {'a', 'b'}, "ab"},
      {platform::REG_EXPAND_SZ, {'%', 'x', '%', 0}, "%x%"},
      {platform::REG_DWORD, {0x2A, 0, 0, 0}, "0x2a"},
      {platform::REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, "0xffffffff"},
      {platform::REG_DWORD, {1, 2}, "0102"},  // not four bytes: shown as bytes
      {platform::REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0x80}, "0x8000000000000001"},
      {platform::REG_BINARY, {0x00, 0xAB, 0x0F}, "00AB0F"},
      {platform::REG_BINARY, {}, ""},
      {platform::REG_NONE, {0x01}, "01"},
      {platform::REG_MULTI_SZ, {'a', 0, 'b', 'c', 0, 0}, "a\\0bc"},
      {platform::REG_MULTI_SZ, {0}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatValueData(c.type, c.data), c.text) << TypeName(c.type) << " " << c.text;
  }
  EXPECT_EQ(TypeName(platform::REG_MULTI_SZ), "REG_MULTI_SZ");
  // 99 is not in the type table, so the name is built from the number.
  EXPECT_EQ(TypeName(99), "REG_TYPE_99");
}

// With no /d, REG_SZ gets only a NUL and REG_DWORD gets four zero bytes. A REG_MULTI_SZ with an
// empty member ("\\0\\0") is refused. DWORD text is refused when it is above 0xFFFFFFFF, signed,
// followed by trailing characters or a bare "0x". Binary text needs an even number of hex digits
// and no "0x".
TEST(FreshregValueTextTest, EncodesDataOrRejectsIt) {
  struct Case {
    uint32_t type;
    std::optional<std::string> text;
    bool valid;
    std::vector<uint8_t> data;
  };
  const std::vector<Case> cases = {
      {platform::REG_SZ, "ab", true, {'a', 'b', 0}},
      {platform::REG_SZ, std::nullopt, true, {0}},
      {platform::REG_MULTI_SZ, "a\\0bc", true, {'a', 0, 'b', 'c', 0, 0}},
      {platform::REG_MULTI_SZ, "", true, {0}},
      {platform::REG_MULTI_SZ, "a\\0\\0b", false, {}},
      {platform::REG_DWORD, "42", true, {42, 0, 0, 0}},
      {platform::REG_DWORD, "0xDEADbeef", true, {0xEF, 0xBE, 0xAD, 0xDE}},
      {platform::REG_DWORD, std::nullopt, true, {0, 0, 0, 0}},
      {platform::REG_DWORD, "4294967296", false, {}},
      {platform::REG_DWORD, "-1", false, {}},
      {platform::REG_DWORD, "12abc", false, {}},
      {platform::REG_DWORD, "0x", false, {}},
      {platform::REG_QWORD, "0x100000000", true, {0, 0, 0, 0, 1, 0, 0, 0}},
      {platform::REG_BINARY, "00ff1A", true, {0x00, 0xFF, 0x1A}},
      {platform::REG_BINARY, "", true, {}},
      {platform::REG_BINARY, "abc", false, {}},
      {platform::REG_BINARY, "zz", false, {}},
      {platform::REG_BINARY, "0x12", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data;
    std::string error;
    // Passes nullptr for cases with no text, which is how EncodeValueData is told that /d was
    // absent.
    EXPECT_EQ(EncodeValueData(c.type, c.text ? &*c.text : nullptr, &data, &error), c.valid)
        << TypeName(c.type) << " " << c.text.value_or("(none)");
    if (c.valid) {
      EXPECT_EQ(data, c.data) << c.text.value_or("(none)");
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace freshreg
