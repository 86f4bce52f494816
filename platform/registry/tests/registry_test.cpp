// The registry's semantics against the real store: hives, names, order, values, sizes.
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/identity/identity.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Exercises the registry API in one process against the real store. It covers when hives come into
// being, how predefined roots map onto the machine hive, how key paths are parsed, how keys and
// values are ordered, and what bytes and sizes reads return. It also covers what deleted keys and
// their handles answer. The fixture wraps key creation, raw writes, a two-call read of a whole
// value, and loops that list sub-key or value names until ERROR_NO_MORE_ITEMS. Each test builds
// its own keys under the base fixture's host root and checks the exact error codes returned.
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

class RegistryTest : public testing::HostRootTest {
 protected:
  // Records a failed create but still returns the key, so callers can chain a write onto it.
  RegistryKey CreateKey(HKEY root, const std::string& path) {
    RegistryKey key;
    EXPECT_EQ(key.Create(root, path), ERROR_SUCCESS) << path;
    return key;
  }
  void SetRaw(HKEY key, const char* name, uint32_t type, const Bytes& data) {
    ASSERT_EQ(RegSetValueEx(key, name, 0, type, data.data(), uint32_t(data.size())), ERROR_SUCCESS);
  }
  // Reads a value whole; the type and bytes, or the error code.
  int32_t Query(HKEY key, const char* name, uint32_t* type, Bytes* data) {
    // The first call, with no buffer, learns the size. The buffer is then sized to match: a
    // 10-byte value gives a 10-byte vector.
    uint32_t size = 0;
    int32_t result = RegQueryValueEx(key, name, nullptr, type, nullptr, &size);
    if (result != ERROR_SUCCESS) return result;
    data->assign(size, 0);
    return RegQueryValueEx(key, name, nullptr, type, data->data(), &size);
  }
  // Lists by index from 0 and stops at the first failure, which must be ERROR_NO_MORE_ITEMS. The
  // returned size is the name's length without its NUL.
  std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (uint32_t i = 0;; ++i) {
      // Reset every round, because each call overwrites it with the last name's length.
      uint32_t size = sizeof(name);
      const int32_t result = RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (result != ERROR_SUCCESS) {
        EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
        return names;
      }
      names.emplace_back(name, size);
    }
  }
  // The same loop as SubKeys, over value names.
  std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (uint32_t i = 0;; ++i) {
      uint32_t size = sizeof(name);
      const int32_t result = RegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (result != ERROR_SUCCESS) {
        EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
        return names;
      }
      names.emplace_back(name, size);
    }
  }
};

TEST_F(RegistryTest, HivesAreCreatedByTheFirstWrite) {
  RegistryKey key;
  // Before any write, neither hive exists, so both opens fail and no machine.db file exists.
  EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvel"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.Open(HKEY_CURRENT_USER, "Software"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(::access((Root() + "/registry/machine.db").c_str(), F_OK), -1);

  // Creating a key and writing to it brings each hive file into being; the user hive is named
  // after the login.
  CreateKey(HKEY_LOCAL_MACHINE, "Software\\Quorvel").SetString("Machine", "m1");
  CreateKey(HKEY_CURRENT_USER, "Software\\Quorvel").SetString("Who", "me");
  EXPECT_EQ(::access((Root() + "/registry/machine.db").c_str(), F_OK), 0);
  const std::string userHive = Root() + "/registry/user-" + CurrentIdentity().login + ".db";
  EXPECT_EQ(::access(userHive.c_str(), F_OK), 0);

  // The two hives are separate trees.
  std::string text;
  // The key "Software\\Quorvel" in the user hive holds only its own value.
  ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\Quorvel"), ERROR_SUCCESS);
  EXPECT_EQ(key.QueryString("Machine", &text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.QueryString("Who", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "me");
}

TEST_F(RegistryTest, PredefinedKeysMapIntoTheMachineHive) {
  struct Case {
    HKEY root;
    std::string machinePath;
  };
  // Each predefined root is a view of a fixed path in the machine hive. Each case writes through
  // the view and reads back through HKEY_LOCAL_MACHINE.
  const std::vector<Case> cases = {
      {HKEY_CLASSES_ROOT, "Software\\Classes\\"},
      {HKEY_CURRENT_CONFIG, "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\"}};
  for (const Case& c : cases) {
    // A random name so each root's listing below holds exactly that one key.
    const std::string name = testing::RandomName();
    // The empty name is the key's default value.
    CreateKey(c.root, name).SetString("", name);
    RegistryKey machine;
    ASSERT_EQ(machine.Open(HKEY_LOCAL_MACHINE, c.machinePath + name), ERROR_SUCCESS);
    std::string text;
    EXPECT_EQ(machine.QueryString("", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, name);
    // The predefined key itself enumerates the same sub-keys.
    EXPECT_EQ(SubKeys(c.root), std::vector<std::string>{name});
  }
}

TEST_F(RegistryTest, ClassesRootReadsEmptyBeforeAnythingIsRegistered) {
  // 99 must be overwritten with 0: the root answers even before Software\\Classes exists.
  uint32_t subKeys = 99;
  EXPECT_EQ(RegQueryInfoKey(HKEY_CLASSES_ROOT, nullptr, nullptr, nullptr, &subKeys, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_TRUE(SubKeys(HKEY_CLASSES_ROOT).empty());
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueEx(HKEY_CLASSES_ROOT, "", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, UsersListsTheUserHivesByLogin) {
  const std::string login = CurrentIdentity().login;
  CreateKey(HKEY_CURRENT_USER, "Software\\Veltra").SetDword("nLogLevel", 3);
  // HKEY_USERS has one sub-key per written user hive, named by the login.
  EXPECT_EQ(SubKeys(HKEY_USERS), std::vector<std::string>{login});

  RegistryKey key;
  // Paths under HKEY_USERS ignore case like any other.
  ASSERT_EQ(key.Open(HKEY_USERS, login + "\\software\\VELTRA"), ERROR_SUCCESS);
  uint32_t level = 0;
  EXPECT_EQ(key.QueryDword("nLogLevel", &level), ERROR_SUCCESS);
  EXPECT_EQ(level, 3u);
  EXPECT_EQ(key.Open(HKEY_USERS, "no-such-user\\Software"), ERROR_FILE_NOT_FOUND);
  // A login that looks like a relative path does not reach another hive file.
  EXPECT_EQ(key.Open(HKEY_USERS, "..\\machine"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DynDataDoesNotExist) {
  HKEY key = nullptr;
  // HKEY_DYN_DATA answers ERROR_BADKEY to opens, creates and value reads alike, even with an empty
  // sub-key.
  EXPECT_EQ(RegOpenKeyEx(HKEY_DYN_DATA, "", 0, KEY_READ, &key), ERROR_BADKEY);
  EXPECT_EQ(RegOpenKeyEx(HKEY_DYN_DATA, "PerfStats", 0, KEY_READ, &key), ERROR_BADKEY);
  EXPECT_EQ(RegCreateKeyEx(HKEY_DYN_DATA, "PerfStats", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr),
            ERROR_BADKEY);
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueEx(HKEY_DYN_DATA, "x", nullptr, nullptr, nullptr, &size), ERROR_BADKEY);
}

TEST_F(RegistryTest, KeyPathForms) {
  CreateKey(HKEY_LOCAL_MACHINE, "Software\\Quorvel\\AZU");
  struct Case {
    std::string path;
    int32_t expected;
  };
  // One or two trailing backslashes are accepted. A leading backslash or an empty part inside the
  // path gives ERROR_BAD_PATHNAME. A 256-character part gives ERROR_INVALID_PARAMETER.
  const std::vector<Case> cases = {
      {"Software\\Quorvel\\AZU", ERROR_SUCCESS},
      {"SOFTWARE\\quorvel\\azu", ERROR_SUCCESS},    // names ignore case
      {"Software\\Quorvel\\AZU\\", ERROR_SUCCESS},  // a trailing backslash is ignored
      {"Software\\Quorvel\\AZU\\\\", ERROR_SUCCESS},
      {"\\Software\\Quorvel", ERROR_BAD_PATHNAME},
      {"Software\\\\Quorvel", ERROR_BAD_PATHNAME},
      {"Software/Quorvel", ERROR_FILE_NOT_FOUND},  // "/" is part of a name
      {"Software\\" + std::string(256, 'k'), ERROR_INVALID_PARAMETER},
      {"Software\\Quorvel\\AZU\\Missing", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, KEY_READ, &key), c.expected)
        << c.path;
    if (key) RegCloseKey(key);
  }
  // A name holding "/" makes one key, not two levels.
  CreateKey(HKEY_LOCAL_MACHINE, "Software\\a/b");
  RegistryKey software = CreateKey(HKEY_LOCAL_MACHINE, "Software");
  // Sorting ignores case, so "a/b" comes before "Quorvel".
  EXPECT_EQ(SubKeys(software.Get()), (std::vector<std::string>{"a/b", "Quorvel"}));
}

TEST_F(RegistryTest, SubKeysKeepTheirCaseAndSortIgnoringIt) {
  RegistryKey parent = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Order");
  for (const char* name : {"b", "_x", "A", "C", "a1", "Ab"}) CreateKey(parent.Get(), name);
  // Windows compares upper-cased names, so "_" (0x5F) sorts after the letters.
  EXPECT_EQ(SubKeys(parent.Get()), (std::vector<std::string>{"A", "a1", "Ab", "b", "C", "_x"}));
  // Creating "AB" finds the existing "Ab", reports REG_OPENED_EXISTING_KEY and adds no seventh
  // key.
  uint32_t disposition = 0;
  HKEY again = nullptr;
  ASSERT_EQ(
      RegCreateKeyEx(parent.Get(), "AB", 0, nullptr, 0, KEY_READ, nullptr, &again, &disposition),
      ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(again);
  EXPECT_EQ(SubKeys(parent.Get()).size(), 6u);
}

TEST_F(RegistryTest, ValuesEnumerateInCreationOrder) {
  RegistryKey key = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Values");
  for (const char* name : {"Zeta", "alpha", "Mid"}) key.SetString(name, "1");
  key.SetString("ALPHA", "2");  // overwriting keeps the first name and its place
  EXPECT_EQ(ValueNames(key.Get()), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
  std::string text;
  // Lookups ignore case, so "Alpha" finds the value first written as "alpha".
  EXPECT_EQ(key.QueryString("Alpha", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "2");
  ASSERT_EQ(RegDeleteValue(key.Get(), "zeta"), ERROR_SUCCESS);
  key.SetString("Zeta", "3");  // a value written again after deletion is the newest
  EXPECT_EQ(ValueNames(key.Get()), (std::vector<std::string>{"alpha", "Mid", "Zeta"}));
  // Deleting a missing value is an error, not a silent success.
  EXPECT_EQ(RegDeleteValue(key.Get(), "zeta-missing"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndExactBytes) {
  RegistryKey key = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Bytes");
  struct Case {
    const char* name;
    uint32_t type;
    Bytes data;
  };
  // The cases cover a string with and without its NUL, binary data with zero bytes, an empty
  // value, a DWORD, a multi-string, an expandable string, and a REG_NONE default value. Each must
  // read back with the same type, byte for byte.
  const std::vector<Case> cases = {
      {"WithNul", REG_SZ, BytesOf(std::string("text\0", 5))},
      {"Machine", REG_SZ, BytesOf("text")},  // written without its NUL
      {"Binary", REG_BINARY, Bytes{0x00, 0xFF, 0x00, 0x10}},
      {"Empty", REG_BINARY, Bytes{}},
      {"Dword", REG_DWORD, Bytes{0x01, 0x00, 0x00, 0x00}},
      {"Multi", REG_MULTI_SZ, BytesOf(std::string("a\0bc\0\0", 6))},
      {"Expand", REG_EXPAND_SZ, BytesOf(std::string("%windir%\\x\0", 11))},
      {"", REG_NONE, Bytes{0x7F}},
  };
  // Everything is written before anything is read, so a write that disturbed an earlier value
  // would show.
  for (const Case& c : cases) SetRaw(key.Get(), c.name, c.type, c.data);
  for (const Case& c : cases) {
    uint32_t type = 0;
    Bytes data;
    ASSERT_EQ(Query(key.Get(), c.name, &type, &data), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
  }
}

TEST_F(RegistryTest, QueryHonoursTheCallersBufferSize) {
  RegistryKey key = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Sizes");
  SetRaw(key.Get(), "Ten", REG_BINARY, Bytes(10, 0xAB));
  struct Case {
    const char* name;
    bool withBuffer;
    uint32_t size;
    int32_t expected;
    uint32_t sizeAfter;
  };
  const std::vector<Case> cases = {
      {"Ten", false, 0, ERROR_SUCCESS, 10},   // no buffer: the size
      {"Ten", true, 10, ERROR_SUCCESS, 10},   // fits exactly
      {"Ten", true, 64, ERROR_SUCCESS, 10},   // the size becomes what was read
      {"Ten", true, 9, ERROR_MORE_DATA, 10},  // too small: the size needed
      {"Gone", true, 64, ERROR_FILE_NOT_FOUND, 64},
  };
  // A fresh 64-byte zero buffer each round; size goes in as the capacity.
  for (const Case& c : cases) {
    Bytes buffer(64, 0);
    uint32_t size = c.size;
    uint32_t type = 0;
    EXPECT_EQ(RegQueryValueEx(key.Get(), c.name, nullptr, &type,
                              c.withBuffer ? buffer.data() : nullptr, &size),
              c.expected)
        << c.name << " " << c.size;
    // When the value is missing, the size is left as passed: 64.
    EXPECT_EQ(size, c.sizeAfter) << c.name << " " << c.size;
    if (c.expected == ERROR_SUCCESS && c.withBuffer) {
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), Bytes(10, 0xAB));
    }
  }
  // A data buffer with no size pointer is rejected.
  Bytes buffer(4);
  EXPECT_EQ(RegQueryValueEx(key.Get(), "Ten", nullptr, nullptr, buffer.data(), nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, QueryInfoKeyCountsAndLengths) {
  RegistryKey key;
  // The class "InfoClass" has nine characters.
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Info", KEY_ALL_ACCESS, "InfoClass"),
            ERROR_SUCCESS);
  RegistryKey child;
  ASSERT_EQ(child.Create(key.Get(), "LongerChildName", KEY_ALL_ACCESS, "ClassOfChild"),
            ERROR_SUCCESS);
  CreateKey(key.Get(), "Short");
  // The longest value name, "NameOfValue", has 11 characters and the largest data is 33 bytes; "V"
  // holds 1 byte.
  SetRaw(key.Get(), "NameOfValue", REG_BINARY, Bytes(33, 1));
  SetRaw(key.Get(), "V", REG_SZ, BytesOf("x"));

  char className[64];
  uint32_t classSize = sizeof(className);
  uint32_t subKeys = 0, maxSubKey = 0, maxClass = 0, values = 0, maxName = 0, maxData = 0;
  uint32_t descriptorSize = 0;
  int64_t written = 0;
  ASSERT_EQ(RegQueryInfoKey(key.Get(), className, &classSize, nullptr, &subKeys, &maxSubKey,
                            &maxClass, &values, &maxName, &maxData, &descriptorSize, &written),
            ERROR_SUCCESS);
  // classSize comes back as the class length without its NUL.
  EXPECT_EQ(std::string(className, classSize), "InfoClass");
  EXPECT_EQ(subKeys, 2u);
  // Lengths are in characters without the NUL: "LongerChildName" is 15 and the child's class
  // "ClassOfChild" is 12.
  EXPECT_EQ(maxSubKey, 15u);
  EXPECT_EQ(maxClass, 12u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 11u);
  EXPECT_EQ(maxData, 33u);
  // Only that a descriptor exists is checked, not its exact size.
  EXPECT_GT(descriptorSize, 1u);
  EXPECT_GT(written, 116444736000000000LL);  // after 1970

  // Four bytes cannot hold "InfoClass" and its NUL.
  char tiny[4];
  classSize = sizeof(tiny);
  EXPECT_EQ(RegQueryInfoKey(key.Get(), tiny, &classSize, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
}

TEST_F(RegistryTest, EnumerationReportsNameClassAndBufferLimits) {
  RegistryKey parent = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Enum");
  RegistryKey child;
  ASSERT_EQ(child.Create(parent.Get(), "Child", KEY_ALL_ACCESS, "Kind"), ERROR_SUCCESS);
  SetRaw(parent.Get(), "Value", REG_DWORD, Bytes{7, 0, 0, 0});

  char name[16], className[16];
  uint32_t nameSize = sizeof(name), classSize = sizeof(className);
  ASSERT_EQ(RegEnumKeyEx(parent.Get(), 0, name, &nameSize, nullptr, className, &classSize, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(name, nameSize), "Child");
  EXPECT_EQ(std::string(className, classSize), "Kind");
  nameSize = 5;  // no room for the NUL
  EXPECT_EQ(RegEnumKeyEx(parent.Get(), 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  nameSize = sizeof(name);
  // Index 1 is past the only sub-key.
  EXPECT_EQ(RegEnumKeyEx(parent.Get(), 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);

  uint8_t data[2];
  uint32_t dataSize = sizeof(data), type = 0;
  nameSize = sizeof(name);
  // A 2-byte buffer for a 4-byte DWORD fails, and the size reports the 4 bytes needed.
  EXPECT_EQ(RegEnumValue(parent.Get(), 0, name, &nameSize, nullptr, &type, data, &dataSize),
            ERROR_MORE_DATA);
  EXPECT_EQ(dataSize, 4u);
  // "Value" needs 6 characters with its NUL, so 3 fails even when no data is asked for.
  nameSize = 3;
  EXPECT_EQ(RegEnumValue(parent.Get(), 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
}

TEST_F(RegistryTest, KeyWithSubKeysCannotBeDeleted) {
  RegistryKey parent = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Tree");
  CreateKey(parent.Get(), "Leaf").SetString("v", "1");
  // A key that still has a sub-key is refused, not deleted along with it.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Tree"), ERROR_ACCESS_DENIED);
  // Deletion ignores case, and a second delete of the same key finds nothing.
  EXPECT_EQ(RegDeleteKey(parent.Get(), "leaf"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(parent.Get(), "Leaf"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Tree"), ERROR_SUCCESS);
  RegistryKey gone;
  EXPECT_EQ(gone.Open(HKEY_LOCAL_MACHINE, "Software\\Tree"), ERROR_FILE_NOT_FOUND);
  // A new key of the same name starts without the old values.
  RegistryKey again = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Tree\\Leaf");
  std::string text;
  EXPECT_EQ(again.QueryString("v", &text), ERROR_FILE_NOT_FOUND);
  // An empty sub-key under HKEY_LOCAL_MACHINE is refused.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, HandleOfADeletedKeyAnswersKeyDeleted) {
  RegistryKey key = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Doomed");
  key.SetString("v", "1");
  // Deletion succeeds while key still holds an open handle to it.
  ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Doomed"), ERROR_SUCCESS);
  std::string text;
  // From then on, each use of that handle reports ERROR_KEY_DELETED: reads, writes, creating a
  // child and flushing.
  EXPECT_EQ(key.QueryString("v", &text), ERROR_KEY_DELETED);
  EXPECT_EQ(key.SetString("v", "2"), ERROR_KEY_DELETED);
  HKEY child = nullptr;
  EXPECT_EQ(
      RegCreateKeyEx(key.Get(), "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
      ERROR_KEY_DELETED);
  EXPECT_EQ(RegFlushKey(key.Get()), ERROR_KEY_DELETED);
  // A key created again under the same name is a different key.
  CreateKey(HKEY_LOCAL_MACHINE, "Software\\Doomed");
  EXPECT_EQ(key.QueryString("v", &text), ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, EmptySubKeyOpensTheKeyItself) {
  RegistryKey key = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Self");
  key.SetString("v", "self");
  HKEY second = nullptr;
  // An empty sub-key opens a second, distinct handle to the same key.
  ASSERT_EQ(RegOpenKeyEx(key.Get(), "", 0, KEY_READ, &second), ERROR_SUCCESS);
  ASSERT_NE(second, key.Get());
  // The second handle stays usable after the first is closed.
  key.Close();
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueEx(second, "v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  // "self" plus its NUL: SetString stores the terminator.
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(RegCloseKey(second), ERROR_SUCCESS);
  // A second close of the same handle is rejected.
  EXPECT_EQ(RegCloseKey(second), ERROR_INVALID_HANDLE);

  HKEY machine = nullptr;
  // A null sub-key under a predefined root hands back the root handle itself.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &machine), ERROR_SUCCESS);
  EXPECT_EQ(machine, HKEY_LOCAL_MACHINE);
}

TEST_F(RegistryTest, CreateReportsDispositionAndKeepsTheFirstClass) {
  HKEY key = nullptr;
  uint32_t disposition = 0;
  // Creates the missing A and B on the way to C.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\A\\B\\C", 0, "First", 0, KEY_ALL_ACCESS,
                           nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  // The same path in another case opens the existing key, and the class "Second" is ignored.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\a\\b\\c", 0, "Second", 0, KEY_ALL_ACCESS,
                           nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  char className[16];
  uint32_t classSize = sizeof(className);
  ASSERT_EQ(RegQueryInfoKey(key, className, &classSize, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(className, classSize), "First");
  RegCloseKey(key);
  // Parents created on the way have no class.
  RegistryKey parent;
  ASSERT_EQ(parent.Open(HKEY_LOCAL_MACHINE, "Software\\A\\B"), ERROR_SUCCESS);
  classSize = sizeof(className);
  ASSERT_EQ(RegQueryInfoKey(parent.Get(), className, &classSize, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // A class length of 0 means no class.
  EXPECT_EQ(classSize, 0u);
}

TEST_F(RegistryTest, ConvenienceReadsCheckTypeAndLimit) {
  RegistryKey key = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Quorvel");
  SetRaw(key.Get(), "Machine", REG_SZ, BytesOf("ABC123"));  // no NUL
  std::string text;
  // QueryString returns the text even though no NUL was stored.
  ASSERT_EQ(key.QueryString("Machine", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "ABC123");
  key.SetString("Long", std::string(300, 'x'));
  // The third argument caps the length: 300 characters fail under a cap of 260 and succeed under
  // 301.
  EXPECT_EQ(key.QueryString("Long", &text, 260), ERROR_MORE_DATA);
  EXPECT_EQ(key.QueryString("Long", &text, 301), ERROR_SUCCESS);
  EXPECT_EQ(text.size(), 300u);
  uint32_t number = 0;
  // A type mismatch fails with ERROR_INVALID_DATA in both directions.
  EXPECT_EQ(key.QueryDword("Machine", &number), ERROR_INVALID_DATA);
  key.SetDword("Count", 0xDEADBEEF);
  EXPECT_EQ(key.QueryDword("Count", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 0xDEADBEEFu);
  EXPECT_EQ(key.QueryString("Count", &text), ERROR_INVALID_DATA);
  key.SetBinary("Blob", {1, 2, 3});
  uint32_t type = 0;
  Bytes data;
  EXPECT_EQ(Query(key.Get(), "Blob", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, uint32_t(REG_BINARY));
  EXPECT_EQ(data, (Bytes{1, 2, 3}));
}

TEST_F(RegistryTest, WritesUpdateTheLastWriteTimeAndFlushSucceeds) {
  RegistryKey key = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Flush");
  int64_t before = 0, after = 0;
  ASSERT_EQ(RegQueryInfoKey(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, &before),
            ERROR_SUCCESS);
  ::usleep(2000);
  // The 2 ms pause lets the clock move, so the time after the write must be strictly greater.
  key.SetString("v", "1");
  ASSERT_EQ(RegQueryInfoKey(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, &after),
            ERROR_SUCCESS);
  EXPECT_GT(after, before);
  EXPECT_EQ(RegFlushKey(key.Get()), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);  // a hive not written yet
  // A null handle names no key.
  EXPECT_EQ(RegFlushKey(nullptr), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace platform
