// What the registry's reads leave in a caller's buffers and sizes: the NUL after a string
// stored without one, the order in which sizes and types are filled, the reports of a name
// or class that does not fit.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Checks what value and key-info reads leave in the caller's buffer, size word and type word,
// using a fixture key created with the class "subkey class". Every buffer starts filled with
// kUntouched, so a test can see exactly which bytes a call wrote. A NUL is added after a stored
// string only when the buffer has a spare byte, and nothing is copied on ERROR_MORE_DATA.
// QueryRead and EnumRead run the same cases through RegQueryValueEx and RegEnumValue. Further
// tests cover the order in which size and type are written, the zero size of a missing value, and
// how RegQueryInfoKey cuts off a class.
constexpr uint8_t kUntouched = '#';

class RegistryBufferTest : public testing::HostRootTest {
 protected:
  // Creates the key every test writes to. Its class has twelve characters, and the class-cutting
  // cases at the end depend on that length.
  void SetUp() override {
    HostRootTest::SetUp();
    ASSERT_EQ(m_key.Create(HKEY_LOCAL_MACHINE, "Software\\Buffers", KEY_ALL_ACCESS, "subkey class"),
              ERROR_SUCCESS);
  }
  // Stores the bytes exactly as given, so a string can be stored without a NUL. The size comes
  // from bytes.size() rather than strlen, so embedded NULs are counted.
  void Set(const char* name, uint32_t type, const std::string& bytes) {
    ASSERT_EQ(
        RegSetValueEx(m_key.Get(), name, 0, type, reinterpret_cast<const uint8_t*>(bytes.data()),
                      static_cast<uint32_t>(bytes.size())),
        ERROR_SUCCESS);
  }
  HKEY Key() const { return m_key.Get(); }

 private:
  RegistryKey m_key;
};

// RegQueryValueEx, or RegEnumValue of the key's only value, with a name buffer of room.
using ValueRead = int32_t (*)(HKEY key, const char* name, uint32_t* type, uint8_t* data,
                              uint32_t* dataSize);

// Matches the ValueRead shape; the name picks the value.
int32_t QueryRead(HKEY key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size) {
  return RegQueryValueEx(key, name, nullptr, type, data, size);
}

// Ignores the name and reads index 0, so it relies on the key holding only the value "Text". The
// 64-byte name buffer keeps the name itself from causing ERROR_MORE_DATA.
int32_t EnumRead(HKEY key, const char*, uint32_t* type, uint8_t* data, uint32_t* size) {
  char name[64];
  uint32_t nameSize = sizeof name;
  return RegEnumValue(key, 0, name, &nameSize, nullptr, type, data, size);
}

// One read case: the stored type and bytes, the capacity passed in, the expected result, the size
// reported back, and the expected start of the buffer.
struct TerminatorCase {
  uint32_t type;
  std::string stored;
  uint32_t bufferSize;
  int32_t expected;
  // The stored length, never counting a NUL the read appended: a 9-byte string read into 10 bytes
  // still reports 9.
  uint32_t sizeAfter;
  Bytes bufferAfter;  // the buffer's first bytes after the read
};

TEST_F(RegistryBufferTest, StringStoredWithoutNulGetsOneWhenTheBufferHasRoom) {
  const Bytes nineLetters = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
  // Nine letters plus a tail; for example, with({0, kUntouched}) gives "abcdefghi", a NUL at index
  // 9, and an untouched byte at index 10.
  auto with = [&](std::initializer_list<uint8_t> tail) {
    Bytes bytes = nineLetters;
    bytes.insert(bytes.end(), tail);
    return bytes;
  };
  // A 9-byte REG_SZ or REG_EXPAND_SZ read into 10 bytes gets a NUL at index 9. Read into exactly 9
  // bytes it fits but gets no NUL. Read into 8 bytes, nothing is copied and the size becomes 9. A
  // stored NUL is not doubled: 10 bytes read into 12 leave index 10 untouched. REG_BINARY never
  // gains a NUL. An empty string gets a lone NUL and reports size 0.
  const TerminatorCase cases[] = {
      {REG_SZ, "abcdefghi", 10, ERROR_SUCCESS, 9, with({0, kUntouched})},
      {REG_EXPAND_SZ, "abcdefghi", 10, ERROR_SUCCESS, 9, with({0, kUntouched})},
      {REG_SZ, "abcdefghi", 9, ERROR_SUCCESS, 9, with({kUntouched})},  // no room: no NUL
      {REG_SZ, "abcdefghi", 8, ERROR_MORE_DATA, 9, Bytes(9, kUntouched)},
      {REG_SZ, std::string("abcdefghi\0", 10), 12, ERROR_SUCCESS, 10, with({0, kUntouched})},
      {REG_BINARY, "abcdefghi", 10, ERROR_SUCCESS, 9, with({kUntouched})},
      {REG_SZ, "", 4, ERROR_SUCCESS, 0, Bytes{0, kUntouched}},
  };
  // Each case runs through both reads, so query and enumeration must agree byte for byte.
  for (ValueRead read : {QueryRead, EnumRead}) {
    for (const TerminatorCase& c : cases) {
      const std::string label = std::string(read == QueryRead ? "query" : "enum") + " type " +
                                std::to_string(c.type) + " of " + std::to_string(c.stored.size()) +
                                " bytes into " + std::to_string(c.bufferSize);
      // Overwrites the one value "Text", so each case reads only what it stored.
      Set("Text", c.type, c.stored);
      // Refilled for each case; 16 bytes exceeds every bufferSize in the table.
      Bytes buffer(16, kUntouched);
      uint32_t type = 0;
      // The size word carries the capacity in and the reported length out.
      uint32_t size = c.bufferSize;
      EXPECT_EQ(read(Key(), "Text", &type, buffer.data(), &size), c.expected) << label;
      EXPECT_EQ(size, c.sizeAfter) << label;
      EXPECT_EQ(type, c.type) << label;
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.bufferAfter.size()), c.bufferAfter)
          << label;
    }
  }
}

TEST_F(RegistryBufferTest, QueryFillsTheSizeBeforeTheType) {
  Set("Four", REG_BINARY, "\x01\x02\x03\x04");
  uint8_t data[4] = {};
  // One variable serves as the capacity in and as both the type and size out. It starts at 4, the
  // stored length, so the whole value fits.
  uint32_t typeAndSize = sizeof data;
  EXPECT_EQ(RegQueryValueEx(Key(), "Four", nullptr, &typeAndSize, data, &typeAndSize),
            ERROR_SUCCESS);
  EXPECT_EQ(Bytes(data, data + 4), (Bytes{1, 2, 3, 4}));
  // Ending as REG_BINARY rather than 4 shows the size was written first and the type last.
  EXPECT_EQ(typeAndSize, uint32_t(REG_BINARY));
}

TEST_F(RegistryBufferTest, MissingValueWithoutBufferAnswersSizeZero) {
  // Any nonzero start works; a missing value must reset the size to 0.
  uint32_t size = 77;
  EXPECT_EQ(RegQueryValueEx(Key(), "Missing", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 0u);
}

TEST_F(RegistryBufferTest, EnumValueWithShortNameBufferReportsTypeAndSize) {
  // The value is seven bytes including its stored NUL. Its 13-character name cannot fit the 4-byte
  // name buffer.
  Set("LongValueName", REG_SZ, std::string("sixsix\0", 7));
  char name[4];
  uint32_t nameSize = sizeof name;
  uint32_t type = 0;
  uint32_t size = 0;
  // Even when the name does not fit, the type and data size are still reported. With a null data
  // pointer, only the size is asked for.
  EXPECT_EQ(RegEnumValue(Key(), 0, name, &nameSize, nullptr, &type, nullptr, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(type, uint32_t(REG_SZ));
  EXPECT_EQ(size, 7u);
}

// length is the class capacity passed in, in characters; lengthAfter is the count reported back.
struct ClassCase {
  uint32_t length;
  int32_t expected;
  uint32_t lengthAfter;
  std::string bufferAfter;  // the buffer's first bytes after the call
};

TEST_F(RegistryBufferTest, QueryInfoKeyCutsAClassThatDoesNotFit) {
  using namespace std::string_literals;
  // The class "subkey class" has 12 characters. With capacity 0, nothing is written. With 1, only
  // a NUL fits and the length is 0. With 12, the class is cut to 11 characters plus a NUL, reports
  // 11, and returns ERROR_MORE_DATA. With 13, the whole class and its NUL fit and the length is
  // 12.
  const ClassCase cases[] = {
      {0, ERROR_SUCCESS, 0, "#"},
      {1, ERROR_MORE_DATA, 0, "\0#"s},
      {12, ERROR_MORE_DATA, 11, "subkey clas\0#"s},
      {13, ERROR_SUCCESS, 12, "subkey class\0#"s},
  };
  for (const ClassCase& c : cases) {
    // Filled with '#' so the check can see where the written bytes end.
    std::string buffer(32, '#');
    uint32_t length = c.length;
    EXPECT_EQ(RegQueryInfoKey(Key(), buffer.data(), &length, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr),
              c.expected)
        << c.length;
    EXPECT_EQ(length, c.lengthAfter) << c.length;
    EXPECT_EQ(buffer.substr(0, c.bufferAfter.size()), c.bufferAfter) << c.length;
  }
}

}  // namespace
}  // namespace platform
