// The machine identifier value and the identifier list file.
#include "machver/machine_id.h"

#include <gtest/gtest.h>

#include <string>

#include "machver/tests/machver_fixture.h"
#include "platform/registry/registry.h"

namespace machver {
namespace {

using platform::HKEY_LOCAL_MACHINE;

// The key holding the "Machine" value that GetMachineId reads and SetMachineId writes.
const std::string kQuorvelKey = "SOFTWARE\\QUORVEL";

class MachineIdTest : public testing::MachverTest {
 protected:
  // Writes an unrelated value only so the key exists, leaving "Machine" absent.
  static void CreateQuorvelKey() { SetString(HKEY_LOCAL_MACHINE, kQuorvelKey, "Other", "x"); }

  // The "Machine" value's type and exact bytes.
  static std::pair<uint32_t, std::string> StoredId() {
    platform::RegistryKey key;
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void.
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, kQuorvelKey), 0);
    uint8_t data[512];
    uint32_t type = 0, size = sizeof data;
    EXPECT_EQ(platform::RegQueryValueEx(key.Get(), "Machine", nullptr, &type, data, &size), 0);
    return {type, std::string(reinterpret_cast<char*>(data), size)};
  }
};

// Without the key the answer is "unknown", whereas an existing key with no value gives "" (next
// case); SetMachineId also does not create the key.
TEST_F(MachineIdTest, WithoutTheKeyTheIdIsUnknownAndCannotBeSet) {
  EXPECT_EQ(GetMachineId(), "unknown");
  EXPECT_FALSE(SetMachineId("QV-1234"));
  // The key is not created.
  platform::RegistryKey key;
  EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, kQuorvelKey), platform::ERROR_FILE_NOT_FOUND);
}

TEST_F(MachineIdTest, WithoutTheValueTheIdIsEmpty) {
  CreateQuorvelKey();
  EXPECT_EQ(GetMachineId(), "");
}

TEST_F(MachineIdTest, IdIsWrittenWithoutATerminatorAndReadBack) {
  CreateQuorvelKey();
  ASSERT_TRUE(SetMachineId("QV-1234 Satellite"));
  // Seventeen bytes with no trailing NUL, unlike SetString, and GetMachineId still reads the text
  // back whole.
  EXPECT_EQ(StoredId(),
            std::make_pair(uint32_t{platform::REG_SZ}, std::string("QV-1234 Satellite")));
  EXPECT_EQ(GetMachineId(), "QV-1234 Satellite");
  ASSERT_TRUE(SetMachineId(""));
  EXPECT_EQ(GetMachineId(), "");
}

TEST_F(MachineIdTest, IdsHoldAtMost255Characters) {
  CreateQuorvelKey();
  ASSERT_TRUE(SetMachineId(std::string(255, 'i')));
  EXPECT_EQ(GetMachineId(), std::string(255, 'i'));
  // 256 characters are refused and the stored 255-character id is kept.
  EXPECT_FALSE(SetMachineId(std::string(256, 'j')));
  EXPECT_EQ(GetMachineId(), std::string(255, 'i'));
  // Written by someone else: with its NUL it is still read; 256 characters without one are
  // cut to the buffer, more cannot be read.
  SetString(HKEY_LOCAL_MACHINE, kQuorvelKey, "Machine", std::string(255, 'k'));
  EXPECT_EQ(GetMachineId(), std::string(255, 'k'));
  SetValue(HKEY_LOCAL_MACHINE, kQuorvelKey, "Machine", platform::REG_SZ,
           std::vector<uint8_t>(256, 'l'));
  EXPECT_EQ(GetMachineId(), std::string(255, 'l'));
  SetString(HKEY_LOCAL_MACHINE, kQuorvelKey, "Machine", std::string(300, 'm'));
  EXPECT_EQ(GetMachineId(), "");
}

// Only lines whose first field is "1" count, indexed from 0. The second field is the id; further
// fields and a trailing "\r" are dropped. The lone "1" line is found with an empty id. Indexes out
// of range or negative give false and "unknown".
TEST_F(MachineIdTest, IdsListEntriesAreTheLinesStartingWithOne) {
  WriteRootFile("windows/machine.ids",
                "0 skipped\n"
                "1 QV-0001\n"
                "\r\n"
                "1 QV-0002 third field\r\n"
                "2 QV-0009\n"
                "1\n");
  struct Case {
    int index;
    bool found;
    std::string id;
  };
  const Case cases[] = {
      {0, true, "QV-0001"},  {1, true, "QV-0002"},   {2, true, ""},
      {3, false, "unknown"}, {-1, false, "unknown"},
  };
  for (const Case& c : cases) {
    // Preloaded so the case shows the id is overwritten whether or not the entry is found.
    std::string id = "before";
    EXPECT_EQ(GetMachineIdsEntry(c.index, &id), c.found) << c.index;
    EXPECT_EQ(id, c.id) << c.index;
  }
}

TEST_F(MachineIdTest, IdsListOfThreeLinesWithOneSkipped) {
  // The differently cased name "Machine.IDS" is still found.
  WriteRootFile("windows/Machine.IDS", "0 first\n1 second\n1 third extra\n");
  std::string id;
  EXPECT_TRUE(GetMachineIdsEntry(0, &id));
  EXPECT_EQ(id, "second");
  EXPECT_TRUE(GetMachineIdsEntry(1, &id));
  EXPECT_EQ(id, "third");
  EXPECT_FALSE(GetMachineIdsEntry(2, &id));
  EXPECT_EQ(id, "unknown");
}

// With no list file at all, the answer is false and "unknown".
TEST_F(MachineIdTest, MissingIdsListIsUnknown) {
  std::string id;
  EXPECT_FALSE(GetMachineIdsEntry(0, &id));
  EXPECT_EQ(id, "unknown");
}

}  // namespace
}  // namespace machver
