// The registry key holder against the real registry store of the test's host root.
#include "machver/registry_key_holder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/host_root_fixture.h"

namespace machver {
namespace {

using platform::HKEY_LOCAL_MACHINE;

// Every test works below its own randomly named base key, so keys left by other tests or runs
// never collide with its own.
class RegistryKeyHolderTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    m_base = "Software\\QUORVEL\\Test" + platform::testing::RandomName();
  }

  // The full path of a key below the test's base key.
  std::string Path(const std::string& relative) const { return m_base + "\\" + relative; }

  // The optional sddl string is handed to key creation so that a test can make a key with a
  // security descriptor; nullptr gives the store's default.
  void CreateKey(const std::string& relative, const char* sddl = nullptr) {
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::RegCreateKeyEx(HKEY_LOCAL_MACHINE, Path(relative).c_str(), 0, nullptr, 0,
                                       platform::KEY_ALL_ACCESS, sddl, &key, nullptr),
              platform::ERROR_SUCCESS);
    platform::RegCloseKey(key);
  }

  // SetRaw writes any type and bytes without going through the holder. This lets tests store
  // values the holder would never write, such as text without its NUL, a short DWORD or a wrong
  // type. Nested paths such as "Tree\\A\\deep\\deeper" are created in one call.
  void SetRaw(const std::string& relative, const std::string& name, uint32_t type,
              const std::vector<uint8_t>& data) {
    platform::RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, Path(relative)), platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::RegSetValueEx(key.Get(), name.c_str(), 0, type, data.data(),
                                      static_cast<uint32_t>(data.size())),
              platform::ERROR_SUCCESS);
  }

  // The type and bytes of a stored value.
  std::pair<uint32_t, std::vector<uint8_t>> GetRaw(const std::string& relative,
                                                   const std::string& name) {
    platform::RegistryKey key;
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, Path(relative)), platform::ERROR_SUCCESS);
    // size goes in as the buffer capacity and comes back as the stored byte count, which the
    // resize keeps.
    std::vector<uint8_t> data(4096);
    uint32_t size = static_cast<uint32_t>(data.size());
    uint32_t type = 0;
    EXPECT_EQ(
        platform::RegQueryValueEx(key.Get(), name.c_str(), nullptr, &type, data.data(), &size),
        platform::ERROR_SUCCESS);
    data.resize(size);
    return {type, data};
  }

  bool KeyExists(const std::string& relative) {
    platform::RegistryKey key;
    return key.Open(HKEY_LOCAL_MACHINE, Path(relative)) == platform::ERROR_SUCCESS;
  }

  static std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  std::string m_base;
};

// WriteNumber and ReadNumber get no sub-key, yet they reach "Values". The key opened for the
// earlier WriteText call therefore stays open for later calls.
TEST_F(RegistryKeyHolderTest, WritesStoreTheirTypesAndBytes) {
  CRegistryKeyHolder holder(HKEY_LOCAL_MACHINE);
  CreateKey("Values");
  const std::string key = Path("Values");
  EXPECT_EQ(holder.WriteText("Update Mode", "Auto", key.c_str()), platform::ERROR_SUCCESS);
  EXPECT_EQ(holder.WriteNumber("PollForUpdate", 0x01020304), platform::ERROR_SUCCESS);

  // REG_SZ data is stored with its terminating NUL, so "Auto" is 5 bytes. The DWORD is
  // little-endian: 0x01020304 is stored as 04 03 02 01.
  EXPECT_EQ(GetRaw("Values", "Update Mode"),
            std::make_pair(uint32_t{platform::REG_SZ}, Bytes(std::string("Auto\0", 5))));
  EXPECT_EQ(GetRaw("Values", "PollForUpdate"),
            std::make_pair(uint32_t{platform::REG_DWORD}, std::vector<uint8_t>{4, 3, 2, 1}));
  std::string text;
  uint32_t number = 0;
  EXPECT_EQ(holder.ReadText("Update Mode", &text, key.c_str()), platform::ERROR_SUCCESS);
  EXPECT_EQ(holder.ReadNumber("PollForUpdate", &number), platform::ERROR_SUCCESS);
  EXPECT_EQ(text, "Auto");
  EXPECT_EQ(number, 0x01020304u);
}

TEST_F(RegistryKeyHolderTest, ReadTextTakesOnlyStringsThatFitTrimmed) {
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> data;
    int32_t status;
    std::string text;  // "unchanged" when the read must leave the text alone
  };
  // 2045 characters plus a NUL read back whole. 2046 characters plus a NUL give ERROR_MORE_DATA.
  // The same 2046 characters stored without a NUL come back 2045 long.
  const std::string fits(2045, 'x');
  const std::string tooLong(2046, 'y');
  // Leading and trailing blanks and tabs are trimmed, and inner ones are kept. A wrong type such
  // as REG_EXPAND_SZ or REG_DWORD returns status 0 but leaves the text untouched.
  const Case cases[] = {
      {"blanks", platform::REG_SZ, Bytes(std::string(" \t Full \t\0", 11)), 0, "Full"},
      {"inner blanks", platform::REG_SZ, Bytes(std::string("a b\0", 4)), 0, "a b"},
      {"without NUL", platform::REG_SZ, Bytes("Demand"), 0, "Demand"},
      {"limit", platform::REG_SZ, Bytes(fits + '\0'), 0, fits},
      {"too long", platform::REG_SZ, Bytes(tooLong + '\0'), platform::ERROR_MORE_DATA, "unchanged"},
      {"filling the buffer", platform::REG_SZ, Bytes(tooLong), 0, tooLong.substr(1)},
      {"expandable", platform::REG_EXPAND_SZ, Bytes(std::string("%TEMP%\0", 7)), 0, "unchanged"},
      {"number", platform::REG_DWORD, {1, 0, 0, 0}, 0, "unchanged"},
  };
  CRegistryKeyHolder holder(HKEY_LOCAL_MACHINE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRaw("Texts", c.name, c.type, c.data);
    std::string text = "unchanged";
    EXPECT_EQ(holder.ReadText(c.name, &text, Path("Texts").c_str()), c.status);
    EXPECT_EQ(text, c.text);
  }
  std::string text = "unchanged";
  // No sub-key is given here, so the key still open from the loop's last read is used. That is why
  // the answer is ERROR_FILE_NOT_FOUND rather than -1.
  EXPECT_EQ(holder.ReadText("missing", &text), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(text, "unchanged");
}

TEST_F(RegistryKeyHolderTest, ReadNumberTakesOnlyDwords) {
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> data;
    int32_t status;
    uint32_t number;  // 99 when the read must leave the number alone
  };
  // Bytes 0x10 0x27 0 0 are read little-endian as 0x2710, which is 10000. Four-byte text,
  // REG_BINARY and a 2-byte DWORD all return 0 with the number unchanged. The 7-byte "Monthly" is
  // longer than the four bytes read and gives ERROR_MORE_DATA.
  const Case cases[] = {
      {"dword", platform::REG_DWORD, {0x10, 0x27, 0, 0}, 0, 10000},
      {"four bytes of text", platform::REG_SZ, Bytes(std::string("abc\0", 4)), 0, 99},
      {"binary", platform::REG_BINARY, {1, 2, 3, 4}, 0, 99},
      {"short dword", platform::REG_DWORD, {5, 0}, 0, 99},
      {"long text", platform::REG_SZ, Bytes("Monthly"), platform::ERROR_MORE_DATA, 99},
  };
  CRegistryKeyHolder holder(HKEY_LOCAL_MACHINE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRaw("Numbers", c.name, c.type, c.data);
    uint32_t number = 99;
    EXPECT_EQ(holder.ReadNumber(c.name, &number, Path("Numbers").c_str()), c.status);
    EXPECT_EQ(number, c.number);
  }
}

// The holder has never opened a key, and no call names a sub-key. The -1 therefore comes from the
// holder itself, not from the store, and the outputs are not written.
TEST_F(RegistryKeyHolderTest, WithoutSubKeyOrOpenKeyEveryCallAnswersMinusOne) {
  CRegistryKeyHolder holder(HKEY_LOCAL_MACHINE);
  std::string text = "unchanged";
  uint32_t number = 99;
  EXPECT_EQ(holder.ReadText("a", &text), -1);
  EXPECT_EQ(holder.ReadNumber("a", &number), -1);
  EXPECT_EQ(holder.WriteText("a", "x"), -1);
  EXPECT_EQ(holder.WriteNumber("a", 1), -1);
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(number, 99u);
}

TEST_F(RegistryKeyHolderTest, AGivenSubKeyReplacesTheOpenKey) {
  SetRaw("First", "name", platform::REG_SZ, Bytes(std::string("first\0", 6)));
  SetRaw("Second", "name", platform::REG_SZ, Bytes(std::string("second\0", 7)));
  CRegistryKeyHolder holder(HKEY_LOCAL_MACHINE);
  ASSERT_EQ(holder.Open(Path("First"), platform::KEY_READ), platform::ERROR_SUCCESS);
  std::string text;
  ASSERT_EQ(holder.ReadText("name", &text, Path("Second").c_str()), platform::ERROR_SUCCESS);
  // No sub-key is given, yet "second" is read, so the key opened for the previous call replaced
  // "First" and stayed open.
  ASSERT_EQ(holder.ReadText("name", &text), platform::ERROR_SUCCESS);
  EXPECT_EQ(text, "second");

  // A sub-key that cannot be opened leaves no key open.
  EXPECT_EQ(holder.ReadText("name", &text, Path("Missing").c_str()),
            platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(holder.Key(), nullptr);
  EXPECT_EQ(holder.ReadText("name", &text), -1);
}

// The key is open with query rights only. The store's own ERROR_ACCESS_DENIED is passed through,
// not the holder's -1.
TEST_F(RegistryKeyHolderTest, WritesThroughAReadOnlyKeyAreRefused) {
  CreateKey("ReadOnly");
  CRegistryKeyHolder holder(HKEY_LOCAL_MACHINE);
  ASSERT_EQ(holder.Open(Path("ReadOnly"), platform::KEY_QUERY_VALUE), platform::ERROR_SUCCESS);
  EXPECT_EQ(holder.WriteNumber("n", 1), platform::ERROR_ACCESS_DENIED);
}

TEST_F(RegistryKeyHolderTest, DeleteTreeRemovesEveryKeyBelowAndClosesTheOpenKey) {
  for (const char* key : {"Tree\\A\\deep\\deeper", "Tree\\A\\other", "Tree\\B", "Sibling"}) {
    SetRaw(key, "v", platform::REG_DWORD, {1, 0, 0, 0});
  }
  CRegistryKeyHolder holder(HKEY_LOCAL_MACHINE);
  ASSERT_EQ(holder.Open(Path("Tree\\A"), platform::KEY_READ), platform::ERROR_SUCCESS);

  // The trailing separator is accepted. Every level below "Tree" goes, "Sibling" stays, and the
  // holder's open key "Tree\\A", which lay inside the deleted tree, is closed.
  EXPECT_EQ(holder.DeleteTree(Path("Tree") + "\\"), platform::ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists("Tree"));
  EXPECT_TRUE(KeyExists("Sibling"));
  EXPECT_EQ(holder.Key(), nullptr);
}

TEST_F(RegistryKeyHolderTest, DeleteTreeAnswersTheDeletionOfTheKeyItself) {
  // Nobody may delete "Guarded", so "Tree" keeps a sub-key and cannot go either; the
  // deletable parts around it are gone.
  CreateKey("Tree\\Free\\below");
  CreateKey("Tree\\Guarded", "D:P(D;;SD;;;WD)(A;;KA;;;WD)");
  CRegistryKeyHolder holder(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(holder.DeleteTree(Path("Tree")), platform::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(KeyExists("Tree\\Guarded"));
  EXPECT_FALSE(KeyExists("Tree\\Free"));
}

TEST_F(RegistryKeyHolderTest, DeleteTreeWithoutPathRootOrKeyAnswersMinusOne) {
  CRegistryKeyHolder holder(HKEY_LOCAL_MACHINE);
  // An empty path, a lone separator and a missing key all give -1 rather than a store error. A
  // holder built with a null root also gives -1 and leaves the existing key in place.
  EXPECT_EQ(holder.DeleteTree(""), -1);
  EXPECT_EQ(holder.DeleteTree("\\"), -1);
  EXPECT_EQ(holder.DeleteTree(Path("Missing")), -1);
  CreateKey("Present");
  CRegistryKeyHolder noRoot(nullptr);
  EXPECT_EQ(noRoot.DeleteTree(Path("Present")), -1);
  EXPECT_TRUE(KeyExists("Present"));
}

TEST_F(RegistryKeyHolderTest, CreateKeyNeedsAnExistingParentAndLeavesTheOpenKey) {
  CreateKey("Parent");
  CreateKey("Open");
  CRegistryKeyHolder holder(HKEY_LOCAL_MACHINE);
  ASSERT_EQ(holder.Open(Path("Open"), platform::KEY_ALL_ACCESS), platform::ERROR_SUCCESS);
  const platform::HKEY open = holder.Key();

  // The key is made below the given parent. Making it again succeeds, a missing parent gives
  // ERROR_FILE_NOT_FOUND without creating that parent, and with no parent the path is taken from
  // the root. None of this touches the key the holder has open, which still accepts writes
  // afterwards.
  EXPECT_EQ(holder.CreateKey("Freshtmr", Path("Parent").c_str()), platform::ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists("Parent\\Freshtmr"));
  // Creating it again opens the existing key.
  EXPECT_EQ(holder.CreateKey("Freshtmr", Path("Parent").c_str()), platform::ERROR_SUCCESS);
  EXPECT_EQ(holder.CreateKey("Child", Path("NoParent").c_str()), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(KeyExists("NoParent"));
  // Without a parent the key is made below the root.
  EXPECT_EQ(holder.CreateKey(Path("AtRoot")), platform::ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists("AtRoot"));

  EXPECT_EQ(holder.Key(), open);
  EXPECT_EQ(holder.WriteNumber("still open", 1), platform::ERROR_SUCCESS);
}

}  // namespace
}  // namespace machver
