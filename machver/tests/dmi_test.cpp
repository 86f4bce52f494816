// The DMI record, CFakeSMBIOS, the WMI read with its messages, and the published copy.
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "machver/dmi_record.h"
#include "machver/dmi_registry.h"
#include "machver/dmi_wmi.h"
#include "machver/fake_smbios.h"
#include "machver/tests/machver_fixture.h"
#include "platform/registry/registry.h"

namespace machver {
namespace {

using platform::HKEY_LOCAL_MACHINE;

const std::string kPublishedKey = "Software\\Quorvel\\KELPA";

// Compares every byte of the two records, including the bytes after each field's terminator, so
// records only match when both were built the same way; that is why the records compared in these
// cases start zeroed with `{}`.
bool SameRecord(const DmiRecord& a, const DmiRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Fixture for the cases that need the host root, the registry and the message-box log; the plain
// TEST cases use only the record helpers and the process record.
class DmiTest : public testing::MachverTest {
 protected:
  // A published value's type and exact bytes; type 0 when absent.
  static std::pair<uint32_t, std::string> PublishedValue(const std::string& name) {
    platform::RegistryKey key;
    // A missing key and a missing value both come back as {0, ""}, so callers check `.first == 0`
    // for "nothing published" without telling the two apart.
    if (key.Open(HKEY_LOCAL_MACHINE, kPublishedKey) != 0) return {0, ""};
    uint8_t data[512];
    uint32_t type = 0, size = sizeof data;
    // size goes in as the buffer's 512-byte capacity and comes back as the stored byte count,
    // which the string below uses, so a REG_SZ's terminating NUL stays in the result.
    if (platform::RegQueryValueEx(key.Get(), name.c_str(), nullptr, &type, data, &size) != 0) {
      return {0, ""};
    }
    return {type, std::string(reinterpret_cast<char*>(data), size)};
  }
};

// SetDmiField keeps at most 64 characters and clears the rest of the 65-byte field: 100 'm' become
// 64 'm', and byte 64 stays the terminator.
TEST(DmiRecordTest, FieldsHoldAtMostSixtyFourCharacters) {
  DmiRecord record{};
  SetDmiField(record.model, std::string(100, 'm'));
  EXPECT_EQ(DmiFieldText(record.model), std::string(64, 'm'));
  EXPECT_EQ(record.model[64], '\0');
  EXPECT_EQ(record.productVersion[0], '\0');
  SetDmiField(record.model, "A40");
  EXPECT_EQ(DmiFieldText(record.model), "A40");
  // "A40" lands on top of the earlier 64 'm': its terminator sits at byte 3, and byte 4 would
  // still be 'm' if only the text and one NUL were copied.
  EXPECT_EQ(record.model[4], '\0');  // the rest of the field is cleared
  // A field whose 65 bytes are all text still reads as 64 characters.
  std::memset(record.biosDate, 'd', kDmiFieldSize);
  // DmiFieldText takes at most 64 characters, so a field with no NUL in its 65 bytes yields 64
  // 'd', not 65.
  EXPECT_EQ(DmiFieldText(record.biosDate), std::string(64, 'd'));
}

// Each case sets only the BIOS version text and checks what CFakeSMBIOS reports. The word is
// dropped only when it opens the field, begins with "ver" in any case, and is followed by a space:
// "Verde 1" loses "Verde", while "Version1.07", " ver 3" and "ve 3" stay whole, as does a word
// that is not first.
TEST(FakeSmbiosTest, BiosVersionDropsAVersionWord) {
  struct Case {
    std::string field;
    std::string biosVersion;
  };
  const Case cases[] = {
      {"Version 1.07", "1.07"},
      {"VERSION A19 Rev 2", "A19 Rev 2"},
      {"ver 2", "2"},
      {"Version1.07", "Version1.07"},
      {"A19 Version 2", "A19 Version 2"},
      {" ver 3", " ver 3"},
      {"ve 3", "ve 3"},
      {"Verde 1", "1"},
      {"", ""},
  };
  for (const Case& c : cases) {
    DmiRecord record{};
    SetDmiField(record.biosVersion, c.field);
    // The other three fields check that their getters pass the text through unchanged while the
    // BIOS version is reshaped.
    SetDmiField(record.model, "M");
    SetDmiField(record.partNumber, "P");
    SetDmiField(record.softwareNumber, "S");
    // The record is installed before the CFakeSMBIOS is built, opened and loaded, and the getters
    // below answer with its texts.
    SetProcessDmiRecord(record);
    CFakeSMBIOS smbios;
    EXPECT_TRUE(smbios.Open());
    smbios.Load();
    EXPECT_EQ(smbios.GetBiosVersion(), c.biosVersion) << c.field;
    EXPECT_EQ(smbios.GetModel(), "M");
    EXPECT_EQ(smbios.GetPartNumber(), "P");
    EXPECT_EQ(smbios.GetSoftwareNumber(), "S");
  }
  // The process record outlives this case, and there is no fixture SetUp here to clear it, so it
  // is reset by hand for the cases that follow.
  SetProcessDmiRecord(DmiRecord{});
}

TEST_F(DmiTest, WmiFillsTheRecord) {
  std::map<std::string, std::string> files = testing::NotebookDmi();
  // 70 'v' checks that the WMI path cuts at 64 characters too.
  files["sys_vendor"] = std::string(70, 'v') + "\n";
  WriteDmi(files);
  DmiRecord record;
  // Filled with 'x' rather than zeroed, so any byte the read leaves untouched shows up, including
  // length, which must come back 0.
  std::memset(&record, 'x', sizeof record);
  ASSERT_TRUE(ReadDmiFromWmi(&record));
  EXPECT_EQ(record.length, 0);
  EXPECT_EQ(DmiFieldText(record.manufacturer), std::string(64, 'v'));
  EXPECT_EQ(DmiFieldText(record.model), "Satellite Pro A40");
  EXPECT_EQ(DmiFieldText(record.productVersion), "PSA40U-0KL01Q");
  EXPECT_EQ(DmiFieldText(record.identifyingNumber), "5B2QVH1");
  // Both identifyingNumber and serialNumber carry the product_serial text, and both productVersion
  // and partNumber carry product_version; each file's trailing newline is dropped.
  EXPECT_EQ(DmiFieldText(record.serialNumber), "5B2QVH1");
  EXPECT_EQ(DmiFieldText(record.partNumber), "PSA40U-0KL01Q");
  // No DMI file feeds softwareNumber, yet it is cleared from its 'x' fill.
  EXPECT_EQ(DmiFieldText(record.softwareNumber), "");
  EXPECT_EQ(DmiFieldText(record.biosVendor), "Phoenix Technologies LTD");
  // The "Version " word is kept here; only CFakeSMBIOS drops it.
  EXPECT_EQ(DmiFieldText(record.biosVersion), "Version 1.70");
  EXPECT_EQ(DmiFieldText(record.biosDate), "03/15/2004");
  // "03/15/2004" fills bytes 0 to 9 with its terminator at 10, so a zero at byte 11 shows the
  // clearing reaches past the terminator.
  EXPECT_EQ(record.biosDate[11], '\0');
  EXPECT_TRUE(MessageBoxTexts().empty());
}

// Losing product_serial and product_version is not an error: the read succeeds, the fields they
// feed stay empty, and the others still fill.
TEST_F(DmiTest, ProductPropertiesTheFirmwareLacksStayEmpty) {
  std::map<std::string, std::string> files = testing::NotebookDmi();
  files.erase("product_serial");
  files.erase("product_version");
  WriteDmi(files);
  DmiRecord record{};
  ASSERT_TRUE(ReadDmiFromWmi(&record));
  EXPECT_EQ(DmiFieldText(record.serialNumber), "");
  EXPECT_EQ(DmiFieldText(record.partNumber), "");
  EXPECT_EQ(DmiFieldText(record.model), "Satellite Pro A40");
}

// From the cases: the first query fails only when all five system files are gone, while losing
// product_uuid alone fails the value read. The BIOS query fails only when all three BIOS files are
// gone, while losing one names that one. board_name is required as well. Each failure gives
// exactly one message box.
TEST_F(DmiTest, EachWmiFailureShowsItsMessage) {
  struct Case {
    std::vector<std::string> missing;
    std::string message;
  };
  const Case cases[] = {
      {{"product_uuid", "product_serial", "product_name", "sys_vendor", "product_version"},
       "Could not execute Query"},
      {{"product_uuid"}, "Could not Get Value"},
      {{"bios_version", "bios_vendor", "bios_date"},
       "Could not execute Query to get type 0 of DMI String"},
      {{"bios_version"}, "Could not get Bios Version"},
      {{"bios_vendor"}, "Could not get Bios Manufacturer"},
      {{"bios_date"}, "Could not get Bios Date"},
      {{"board_name"}, "Could not execute Query to get type 2 of DMI String"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> files = testing::NotebookDmi();
    for (const std::string& name : c.missing) files.erase(name);
    // WriteDmi only adds files, and MessageBoxTexts reads the whole log, so both are wiped each
    // round; otherwise earlier files and messages would leak into the next case.
    std::filesystem::remove_all(Root() + "/dmi");
    std::filesystem::remove(Root() + "/logs/ui.log");
    WriteDmi(files);
    DmiRecord record{};
    EXPECT_FALSE(ReadAndPublishDmi(&record)) << c.message;
    EXPECT_EQ(MessageBoxTexts(), std::vector<std::string>{c.message});
    // Nothing is published and the process record stays as it was.
    EXPECT_EQ(PublishedValue("BV").first, 0u) << c.message;
    // SetUp installed a zeroed process record, so this shows a failed read does not copy its
    // partial record into it.
    EXPECT_TRUE(SameRecord(GetProcessDmiRecord(), DmiRecord{})) << c.message;
  }
}

// An empty but present dmi directory fails at the first query, so the later queries never show
// their messages.
TEST_F(DmiTest, NoFirmwareDataAtAllFailsTheFirstQuery) {
  WriteDmi({});
  DmiRecord record{};
  EXPECT_FALSE(ReadDmiFromWmi(&record));
  EXPECT_EQ(MessageBoxTexts(), std::vector<std::string>{"Could not execute Query"});
}

TEST_F(DmiTest, ReadAndPublishFillsTheProcessRecordAndTheKey) {
  WriteDmi(testing::NotebookDmi());
  DmiRecord record{};
  ASSERT_TRUE(ReadAndPublishDmi(&record));
  EXPECT_TRUE(SameRecord(GetProcessDmiRecord(), record));
  // MN holds the manufacturer (sys_vendor), PN holds the model (product_name), and VN and PNum
  // both hold the product_version text.
  const std::pair<std::string, std::string> expected[] = {
      {"BVndr", "Phoenix Technologies LTD"},
      {"BV", "Version 1.70"},
      {"BD", "03/15/2004"},
      {"MN", "QUORVEL"},
      {"PN", "Satellite Pro A40"},
      {"VN", "PSA40U-0KL01Q"},
      {"SN", "5B2QVH1"},
      {"PNum", "PSA40U-0KL01Q"},
  };
  for (const auto& [name, text] : expected) {
    // REG_SZ with the terminating NUL.
    EXPECT_EQ(PublishedValue(name), std::make_pair(uint32_t{platform::REG_SZ}, text + '\0'))
        << name;
  }
  // In the order they were written.
  platform::RegistryKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kPublishedKey), 0);
  for (uint32_t i = 0; i < std::size(expected); ++i) {
    char name[32];
    // Declared inside the loop, so every call starts with the full 32-byte capacity.
    uint32_t nameSize = sizeof name;
    ASSERT_EQ(
        platform::RegEnumValue(key.Get(), i, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(name, expected[i].first);
  }
}

// The parent key stores a descriptor that forbids creating sub-keys, so PublishDmiRecord cannot
// create the published key under it; it returns false with one message.
TEST_F(DmiTest, PublishFailsWhenTheKeyCannotBeCreated) {
  // A parent key that lets everyone read and nobody create sub-keys.
  platform::HKEY parent = nullptr;
  ASSERT_EQ(platform::RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Quorvel", 0, nullptr, 0,
                                     platform::KEY_READ, "D:P(A;;KR;;;WD)", &parent, nullptr),
            0);
  // Only the descriptor stored with the key matters for the publish that follows, so the handle is
  // closed at once.
  platform::RegCloseKey(parent);
  DmiRecord record{};
  SetDmiField(record.biosVersion, "1.70");
  EXPECT_FALSE(PublishDmiRecord(record));
  EXPECT_EQ(MessageBoxTexts(),
            std::vector<std::string>{"Fail to create DMI value in the registry key"});
}

// LoadDmiFromRegistry applies the same 64-character cut (100 'q' become 64). A value larger than
// its read buffer leaves the field empty rather than cut. A missing value, such as SN, is not an
// error, and success shows no message.
TEST_F(DmiTest, LoadTakesThePublishedValues) {
  SetString(HKEY_LOCAL_MACHINE, kPublishedKey, "BVndr", "Phoenix");
  SetString(HKEY_LOCAL_MACHINE, kPublishedKey, "BV", "Version 1.70");
  SetString(HKEY_LOCAL_MACHINE, kPublishedKey, "BD", "03/15/2004");
  SetString(HKEY_LOCAL_MACHINE, kPublishedKey, "MN", std::string(100, 'q'));
  SetString(HKEY_LOCAL_MACHINE, kPublishedKey, "PN", std::string(300, 'p'));
  SetString(HKEY_LOCAL_MACHINE, kPublishedKey, "VN", "from VN");
  SetString(HKEY_LOCAL_MACHINE, kPublishedKey, "PNum", "from PNum");
  ASSERT_TRUE(LoadDmiFromRegistry());
  const DmiRecord record = GetProcessDmiRecord();
  EXPECT_EQ(DmiFieldText(record.biosVendor), "Phoenix");
  EXPECT_EQ(DmiFieldText(record.biosVersion), "Version 1.70");
  EXPECT_EQ(DmiFieldText(record.biosDate), "03/15/2004");
  EXPECT_EQ(DmiFieldText(record.manufacturer), std::string(64, 'q'));
  // 300 characters do not fit the 260-byte buffer: the field stays empty.
  EXPECT_EQ(DmiFieldText(record.model), "");
  // When both are present, PNum wins over VN for partNumber; the next case shows that VN is used
  // when PNum is absent.
  EXPECT_EQ(DmiFieldText(record.partNumber), "from PNum");
  EXPECT_EQ(DmiFieldText(record.serialNumber), "");
  EXPECT_TRUE(MessageBoxTexts().empty());
}

// A key holding only VN still loads successfully, so none of the other values is required.
TEST_F(DmiTest, LoadKeepsTheVnPartNumberWhenPNumIsMissing) {
  SetString(HKEY_LOCAL_MACHINE, kPublishedKey, "VN", "from VN");
  ASSERT_TRUE(LoadDmiFromRegistry());
  EXPECT_EQ(DmiFieldText(GetProcessDmiRecord().partNumber), "from VN");
}

TEST_F(DmiTest, LoadWithoutThePublishedKeyFails) {
  // "kept" in model shows that a failed load leaves the process record as it was.
  DmiRecord before{};
  SetDmiField(before.model, "kept");
  SetProcessDmiRecord(before);
  EXPECT_FALSE(LoadDmiFromRegistry());
  EXPECT_EQ(MessageBoxTexts(), std::vector<std::string>{"Fail to read registry key"});
  EXPECT_TRUE(SameRecord(GetProcessDmiRecord(), before));
}

TEST_F(DmiTest, PublishedCopyLoadsBackAsTheSameFacts) {
  WriteDmi(testing::NotebookDmi());
  DmiRecord read{};
  ASSERT_TRUE(ReadAndPublishDmi(&read));
  // Zeroed between publishing and loading, so every compared field must come from the registry and
  // not from the read.
  SetProcessDmiRecord(DmiRecord{});
  ASSERT_TRUE(LoadDmiFromRegistry());
  const DmiRecord loaded = GetProcessDmiRecord();
  // Walks pointers to members so one loop compares seven fields.
  for (DmiField DmiRecord::*field :
       {&DmiRecord::manufacturer, &DmiRecord::model, &DmiRecord::serialNumber,
        &DmiRecord::partNumber, &DmiRecord::biosVendor, &DmiRecord::biosVersion,
        &DmiRecord::biosDate}) {
    EXPECT_EQ(DmiFieldText(loaded.*field), DmiFieldText(read.*field));
  }
}

TEST_F(DmiTest, PublishingFailsWhenAValueCannotBeWritten) {
  // The child drops root to become another user, so the case only runs as root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to publish as another user";
  // The key lets everyone write it, but another user cannot write the machine hive's file:
  // the key opens and its values cannot be written.
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kPublishedKey.c_str(), 0, nullptr, 0,
                                     platform::KEY_ALL_ACCESS, "D:(A;;KA;;;WD)", &key, nullptr),
            platform::ERROR_SUCCESS);
  platform::RegCloseKey(key);
  // perm_options::add keeps the existing bits and gives others only read and execute on both
  // directories: enough to reach the hive, but not to write it.
  for (const std::string& directory : {Root(), Root() + "/registry"}) {
    std::filesystem::permissions(
        directory, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
  }
  // The child exits 0 only if its own expectations pass, that is, if PublishDmiRecord returned
  // false.
  EXPECT_EQ(RunChildTest("PublishAsAUserWhoCannotWriteTheHive"), 0);
  // PN is the value the child's model would have produced.
  EXPECT_EQ(PublishedValue("PN").first, 0u);
}

// The child of PublishingFailsWhenAValueCannotBeWritten.
TEST(MachverChild, DISABLED_PublishAsAUserWhoCannotWriteTheHive) {
  constexpr uid_t kNobody = 65534;
  // Supplementary groups go first, then the group, then the user, because once setuid gives up
  // root the process can no longer change its groups.
  ASSERT_EQ(::setgroups(0, nullptr), 0);
  ASSERT_EQ(::setgid(kNobody), 0);
  ASSERT_EQ(::setuid(kNobody), 0);
  DmiRecord record{};
  SetDmiField(record.model, "Satellite Pro A40");
  EXPECT_FALSE(PublishDmiRecord(record));
}

}  // namespace
}  // namespace machver
