// The package list the library builds from the real engine's class "upgrades", the record it
// hands out and the package state keys it keeps.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "freshdata/tests/freshdata_fixture.h"
#include "platform/clock/date_text.h"

namespace freshdata::testing {
namespace {

using Record = std::array<uint8_t, 948>;

// memcpy reads the field without assuming the record's bytes are aligned for int32_t.
int32_t IntAt(const Record& record, size_t offset) {
  int32_t value = 0;
  std::memcpy(&value, record.data() + offset, sizeof(value));
  return value;
}

// The text of a field, bounded by the field's size.
std::string TextAt(const Record& record, size_t offset, size_t size) {
  const char* start = reinterpret_cast<const char*>(record.data() + offset);
  return std::string(start, strnlen(start, size));
}

std::vector<std::string> Section(const std::string& name, std::vector<std::string> keys) {
  std::vector<std::string> lines{"[" + name + "]", "sClass=upgrades", "sName=" + name,
                                 "sDesc=About " + name, "sURL=http://example.test/" + name};
  lines.insert(lines.end(), keys.begin(), keys.end());
  return lines;
}

class PackageListTest : public FreshdataTest {
 protected:
  // kLongName fills sName exactly (100 bytes, no room for a NUL). kLongDesc is 20 bytes longer
  // than sDesc.
  const std::string kLongName = std::string(100, 'N');
  const std::string kLongDesc = std::string(120, 'D');

  // Eight items in order, at item indexes 0 to 7. With fact a set, the first test expects exactly
  // indexes 0, 1, 2 and 5 to be listed: otheros (3) and hidden (4) are left out, and neither
  // notype (6) nor after (7) appears.
  void WriteCatalog(const std::string& neededVersion) {
    std::vector<std::vector<std::string>> sections{
        Section("uptodate", {"sLocalURL=local/a.htm", "sVersion=" + InstalledWhen("a"),
                             "sSoftwareType=bios", "nDownloadSize=1234", "sReboot=Yes"}),
        Section("needed",
                {"sLocalURL=local/b.htm", "sVersion=" + neededVersion, "sSoftwareType=Driver"}),
        Section("noversion", {"sLocalURL=local/c.htm", "sSoftwareType=APPLICATION"}),
        Section("otheros", {"sLocalURL=local/d.htm", "sVersion=" + InstalledWhen("d"),
                            "sSoftwareType=utility", "sOperatingSystem0=win9x 4 10 0"}),
        Section("hidden", {"sLocalURL=local/e.htm", "sVersion=" + InstalledWhen("e"),
                           "sSoftwareType=utility", "sDependsShow=needed"}),
        {"[long]", "sClass=upgrades", "sName=" + kLongName, "sDesc=" + kLongDesc,
         "sURL=http://example.test/long", "sLocalURL=local/f.htm", "sVersion=" + InstalledWhen("f"),
         "sSoftwareType=Utility"},
        Section("notype", {"sLocalURL=local/g.htm", "sVersion=" + InstalledWhen("g")}),
        Section("after",
                {"sLocalURL=local/h.htm", "sVersion=" + InstalledWhen("h"), "sSoftwareType=bios"}),
    };
    std::vector<std::string> lines;
    for (const auto& section : sections) lines.insert(lines.end(), section.begin(), section.end());
    WriteVerFile(lines);
  }

  // Pre-filled with 0xEE so that bytes the library does not write stand out. GetPackage must
  // return 1.
  Record PackageRecord(int32_t index) {
    Record record;
    record.fill(0xEE);
    EXPECT_EQ(Api().GetPackage(record.data(), index), 1);
    return record;
  }
};

TEST_F(PackageListTest, EnumerationTakesSkipsAndStopsByTheEngineAnswers) {
  SetFact("a", 1);
  WriteCatalog(InstalledWhen("b"));
  ASSERT_EQ(Api().Initialize(0), 1);
  ASSERT_EQ(Api().GetNumPackages(), 4);

  struct Expected {
    std::string name;
    int32_t itemIndex, status, softwareType, downloadSize;
    std::string reboot;
  };
  // Status: uptodate's version holds (1), needed's does not (0), and noversion gets 2.
  // softwareType maps bios to 0, Driver to 1, APPLICATION to 2 and Utility to 3. Without those
  // keys, downloadSize is -1 and reboot is "No".
  const std::vector<Expected> expected{
      {"uptodate", 0, 1, 0, 1234, "Yes"},
      {"needed", 1, 0, 1, -1, "No"},
      {"noversion", 2, 2, 2, -1, "No"},
      {kLongName, 5, 0, 3, -1, "No"},
  };
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].name);
    const Record record = PackageRecord(i);
    EXPECT_EQ(TextAt(record, 0, 100), expected[i].name);
    EXPECT_EQ(IntAt(record, 944), expected[i].itemIndex);
    EXPECT_EQ(IntAt(record, 808), expected[i].status);
    EXPECT_EQ(IntAt(record, 812), expected[i].softwareType);
    EXPECT_EQ(IntAt(record, 800), expected[i].downloadSize);
    EXPECT_EQ(TextAt(record, 816, 100), expected[i].reboot);
    EXPECT_EQ(IntAt(record, 804), 1);  // a new package is enabled
  }
  // Index 4 (one past the four listed), index -1 and a null buffer each return 0.
  Record record;
  EXPECT_EQ(Api().GetPackage(record.data(), 4), 0);
  EXPECT_EQ(Api().GetPackage(record.data(), -1), 0);
  EXPECT_EQ(Api().GetPackage(nullptr, 0), 0);
}

TEST_F(PackageListTest, RecordFieldsSitAtTheirOffsetsAndFullStringsHaveNoNul) {
  WriteCatalog(InstalledWhen("b"));
  ASSERT_EQ(Api().Initialize(0), 1);
  const Record first = PackageRecord(0);
  EXPECT_EQ(TextAt(first, 100, 100), "About uptodate");
  EXPECT_EQ(TextAt(first, 200, 300), "local/a.htm");
  EXPECT_EQ(TextAt(first, 500, 300), "http://example.test/uptodate");
  // Byte 8 lies just past the 8 characters of "uptodate" in sName and must be 0, not the 0xEE
  // fill.
  EXPECT_EQ(first[0 + 8], 0);  // the rest of a short field is zero

  const Record longest = PackageRecord(3);
  // sName fills its 100 bytes: no NUL before sDesc, which is cut to its field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(longest.data()), 100), kLongName);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(longest.data() + 100), 100),
            std::string(100, 'D'));
  // sLocalURL at offset 200 starts right after the 100 kept bytes of sDesc, so the 120-character
  // description did not spill into it.
  EXPECT_EQ(longest[200], 'l');

  // A new package's update time is the current local time, and Seen and Downloaded start at 0.
  const platform::SYSTEMTIME now = platform::ToSystemTime(platform::LocalNow());
  EXPECT_EQ(IntAt(longest, 932), now.wYear);
  EXPECT_EQ(IntAt(longest, 924), now.wMonth);
  EXPECT_EQ(IntAt(longest, 916), 0);  // Seen
  EXPECT_EQ(IntAt(longest, 920), 0);  // Downloaded
}

TEST_F(PackageListTest, StateKeyFollowsTheVersionOfThePackage) {
  const std::string needed = std::string(kStateRoot) + "\\needed";
  WriteCatalog(InstalledWhen("b"));
  // No "Version" yet: the state starts afresh and the version is stored at once.
  ASSERT_EQ(Api().Initialize(0), 1);
  EXPECT_EQ(GetString(needed, "Version"), InstalledWhen("b"));

  // Package 0 is disabled, and package 1 ("needed") is marked seen and downloaded. All packages
  // are then marked notified and saved, and needed's UpYear 1999 and UpMonth 3 are written
  // directly afterwards.
  ASSERT_EQ(Api().SetPackageEnabled(0, 1), 1);
  ASSERT_EQ(Api().SetPackageSeen(1, 1), 1);
  ASSERT_EQ(Api().SetPackageDownloaded(1, 1), 1);
  ASSERT_EQ(Api().SetPackagesNotified(), 1);
  ASSERT_EQ(Api().SaveSettings(), 1);
  SetDword(needed, "UpYear", 1999);
  SetDword(needed, "UpMonth", 3);

  // The same version: the stored state is read.
  ASSERT_EQ(Api().Initialize(0), 1);
  Record record = PackageRecord(1);
  EXPECT_EQ(IntAt(record, 804), 0);
  EXPECT_EQ(IntAt(record, 916), 1);
  EXPECT_EQ(IntAt(record, 920), 1);
  EXPECT_EQ(IntAt(record, 932), 1999);
  EXPECT_EQ(IntAt(record, 924), 3);

  // A new version is news again, but the user's choice to hide it stays.
  WriteCatalog(InstalledWhen("b2"));
  // The running engine must read the rewritten catalog before Initialize can see the new version
  // spec.
  RescanEngine();
  ASSERT_EQ(Api().Initialize(0), 1);
  record = PackageRecord(1);
  EXPECT_EQ(IntAt(record, 804), 0);
  EXPECT_EQ(IntAt(record, 916), 0);
  EXPECT_EQ(IntAt(record, 920), 0);
  EXPECT_EQ(IntAt(record, 932), platform::ToSystemTime(platform::LocalNow()).wYear);
  EXPECT_EQ(GetString(needed, "Version"), InstalledWhen("b2"));
  ASSERT_EQ(Api().SaveSettings(), 1);
  // Saving writes Notified 0 for the new version, so it counts as unannounced.
  EXPECT_EQ(GetDword(needed, "Notified"), 0u);
}

// Initialize(0) leaves the first-connect flag at 0, and Initialize(1) sets it to 1.
TEST_F(PackageListTest, RefreshFlagMarksTheFirstConnection) {
  WriteCatalog(InstalledWhen("b"));
  ASSERT_EQ(Api().Initialize(0), 1);
  EXPECT_EQ(Api().GetFirstConnectFlag(), 0);
  ASSERT_EQ(Api().Initialize(1), 1);
  EXPECT_EQ(Api().GetFirstConnectFlag(), 1);
}

}  // namespace
}  // namespace freshdata::testing
