// The settings read, the getters that reread, the setters and the text copies.
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "freshdata/tests/freshdata_fixture.h"
#include "platform/clock/date_text.h"
#include "platform/registry/registry.h"
#include "platform/win_codes.h"

namespace freshdata::testing {
namespace {

// AzuApplet code 1 reads the settings again. It returns 0 on success, and the tests below see 4
// when a mode or schedule word is not recognised.
constexpr int32_t kInit = 1;

class SettingsTest : public FreshdataTest {
 protected:
  // When `word` is empty, the stored value is left as it was. In the first read case this means
  // the value stays missing.
  void SetWord(const char* name, const std::optional<std::string>& word) {
    if (word) SetString(kClientKey, name, *word);
  }
};

// Each case holds the stored words and the numbers the four getters should return after a read.
struct ReadCase {
  const char* name;
  std::optional<std::string> mode, schedule, notify, remind;
  int32_t expectedMode, expectedSchedule, expectedNotify, expectedRemind;
};

// The words map as follows. For mode, missing is 0, Full is 1 and Demand is 2. For schedule,
// missing is 0, Weekly is 1 and Monthly is 2. For notify and remind, None is 0, and both missing
// and unrecognised words give 1. Matching is case-sensitive, so "none" gives 1.
TEST_F(SettingsTest, ReadMapsWordsAndDefaultsMissingAndUnknownMethods) {
  // In this order, so each case changes what the one before held.
  const std::array<ReadCase, 3> cases{{
      {"every value missing", {}, {}, {}, {}, 0, 0, 1, 1},
      {"all other words", "Full", "Monthly", "None", "None", 1, 2, 0, 0},
      {"unknown methods", "Demand", "Weekly", "Balloon", "none", 2, 1, 1, 1},
  }};
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetWord("Update Mode", c.mode);
    SetWord("Update Schedule", c.schedule);
    SetWord("Notify Method", c.notify);
    SetWord("Remind Method", c.remind);
    EXPECT_EQ(Api().AzuApplet(0, kInit, 0, 0), 0);
    EXPECT_EQ(Api().GetBackgroundMode(), c.expectedMode);
    EXPECT_EQ(Api().GetBackgroundSchedule(), c.expectedSchedule);
    EXPECT_EQ(Api().GetBackgroundNotify(), c.expectedNotify);
    EXPECT_EQ(Api().GetBackgroundRemind(), c.expectedRemind);
  }
}

// A mode or schedule word the read does not know, such as lowercase "auto", fails the read with 4.
// The values read earlier are kept: mode stays 1 from "Full" and schedule stays 1 from "Weekly".
TEST_F(SettingsTest, UnknownModeOrScheduleFailsTheReadAndKeepsTheHeldValues) {
  SetString(kClientKey, "Update Mode", "Full");
  SetString(kClientKey, "Update Schedule", "Weekly");
  ASSERT_EQ(Api().AzuApplet(0, kInit, 0, 0), 0);

  SetString(kClientKey, "Update Mode", "auto");
  EXPECT_EQ(Api().AzuApplet(0, kInit, 0, 0), 4);
  // Initialize reads the same words, so it fails as well.
  EXPECT_EQ(Api().Initialize(0), 0);
  EXPECT_EQ(Api().GetBackgroundMode(), 1);

  SetString(kClientKey, "Update Mode", "Auto");
  SetString(kClientKey, "Update Schedule", "Yearly");
  EXPECT_EQ(Api().AzuApplet(0, kInit, 0, 0), 4);
  EXPECT_EQ(Api().GetBackgroundSchedule(), 1);
}

// The getters read the stored word again on every call. A word they do not recognise leaves the
// value held from before; here that is 2 and 0, not the defaults.
TEST_F(SettingsTest, GettersRereadRecognisedWordsOnly) {
  ASSERT_EQ(Api().AzuApplet(0, kInit, 0, 0), 0);
  SetString(kClientKey, "Update Schedule", "Monthly");
  SetString(kClientKey, "Notify Method", "None");
  EXPECT_EQ(Api().GetBackgroundSchedule(), 2);
  EXPECT_EQ(Api().GetBackgroundNotify(), 0);
  SetString(kClientKey, "Update Schedule", "Fortnightly");
  SetString(kClientKey, "Notify Method", "Balloon");
  EXPECT_EQ(Api().GetBackgroundSchedule(), 2);
  EXPECT_EQ(Api().GetBackgroundNotify(), 0);
}

// A value outside its range is refused with 0 and the held value stays. The save then shows
// defaults for the refused ones: schedule 0 is "Daily" and notify 1 is "SystemTray".
TEST_F(SettingsTest, SettersHoldOnlyValuesOfTheirRange) {
  ASSERT_EQ(Api().AzuApplet(0, kInit, 0, 0), 0);
  EXPECT_EQ(Api().SetBackgroundMode(1), 1);
  EXPECT_EQ(Api().SetBackgroundMode(3), 0);
  EXPECT_EQ(Api().SetBackgroundSchedule(-1), 0);
  EXPECT_EQ(Api().SetBackgroundNotify(2), 0);
  EXPECT_EQ(Api().SetBackgroundRemind(0), 1);
  ASSERT_EQ(Api().SaveSettings(), 1);
  EXPECT_EQ(GetString(kClientKey, "Update Mode"), "Full");
  EXPECT_EQ(GetString(kClientKey, "Update Schedule"), "Daily");
  EXPECT_EQ(GetString(kClientKey, "Notify Method"), "SystemTray");
  EXPECT_EQ(GetString(kClientKey, "Remind Method"), "None");
}

// `copy` points to a data member of FreshdataApi that holds a function pointer. It is called as
// (Api().*c.copy)(buffer, size).
struct CopyCase {
  const char* key;
  const char* value;
  int32_t (*FreshdataApi::*copy)(char*, int32_t);
};

// The stored text has spaces around it, and the copy trims them. The return value counts
// characters without the NUL.
TEST_F(SettingsTest, TextCopiesNeedRoomForTheNul) {
  const std::array<CopyCase, 2> cases{{
      {kClientKey, "Company ID", &FreshdataApi::GetCompanyID},
      {"Software\\QUORVEL\\AZU", "DownloadAsp.URL", &FreshdataApi::GetDownloadAspURL},
  }};
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.value);
    SetString(c.key, c.value, "  ACME-42 ");
    // The buffer is filled with 'x' so the test can see that a refused copy writes no byte at all.
    std::array<char, 16> buffer;
    buffer.fill('x');
    // The trimmed text "ACME-42" has 7 characters: a buffer of 7 cannot hold its NUL.
    EXPECT_EQ((Api().*c.copy)(buffer.data(), 7), 0);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(16, 'x'));
    EXPECT_EQ((Api().*c.copy)(buffer.data(), 8), 7);
    EXPECT_STREQ(buffer.data(), "ACME-42");
  }
}

// The five stored parts are returned exactly as stored. Once one part is missing, the current
// local time is returned instead.
TEST_F(SettingsTest, LastUpdateTimeIsNowWhenAnyPartIsMissing) {
  const std::array<std::pair<const char*, uint32_t>, 5> parts{
      {{"UpMonth", 7}, {"UpDay", 4}, {"UpYear", 2001}, {"UpHour", 13}, {"UpMin", 59}}};
  for (const auto& [name, value] : parts) SetDword(kLastUpdateKey, name, value);
  ASSERT_EQ(Api().AzuApplet(0, kInit, 0, 0), 0);
  std::array<int32_t, 5> time{};
  ASSERT_EQ(Api().GetLastUpdateTime(&time[0], &time[1], &time[2], &time[3], &time[4]), 1);
  EXPECT_EQ(time, (std::array<int32_t, 5>{7, 4, 2001, 13, 59}));

  SetDword(kLastUpdateKey, "UpMin", 0);  // changed, then one part removed
  {
    platform::RegistryKey key;
    ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, kLastUpdateKey, platform::KEY_ALL_ACCESS),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::RegDeleteValue(key.Get(), "UpDay"), platform::ERROR_SUCCESS);
  }
  ASSERT_EQ(Api().AzuApplet(0, kInit, 0, 0), 0);
  ASSERT_EQ(Api().GetLastUpdateTime(&time[0], &time[1], &time[2], &time[3], &time[4]), 1);
  // Only the year is compared with the clock, so the check holds even if the minute or day changes
  // between the read and this line.
  EXPECT_EQ(time[2], platform::ToSystemTime(platform::LocalNow()).wYear);
}

TEST_F(SettingsTest, FirstConnectFlagReadsTheStoredValueOrZero) {
  // A missing "First Connect" value reads as 0.
  EXPECT_EQ(Api().GetFirstConnectFlag(), 0);
  SetDword(kLastUpdateKey, "First Connect", 1);
  EXPECT_EQ(Api().GetFirstConnectFlag(), 1);
}

// A "weblinks" entry is not listed as a package. With no packages, every package call returns 0.
TEST_F(SettingsTest, WithoutAListPackageCallsAnswerZero) {
  WriteVerFile({"[link]", "sClass=weblinks", "sName=link"});
  ASSERT_EQ(Api().Initialize(0), 1);
  std::array<char, 948> record{};
  EXPECT_EQ(Api().GetNumPackages(), 0);
  EXPECT_EQ(Api().GetPackage(record.data(), 0), 0);
  EXPECT_EQ(Api().SetPackageEnabled(0, 0), 0);
  EXPECT_EQ(Api().SetPackagesNotified(), 0);
  EXPECT_EQ(Api().SetPackagesSeen(), 0);
}

// The library is loaded a second time, directly, so its exports can be looked up by name.
TEST_F(SettingsTest, ServerEntryPointsRegisterNoClasses) {
  platform::Result<platform::HMODULE> module = platform::LoadLibrary(FRESHDATA_LIBRARY);
  ASSERT_TRUE(module);
  platform::LoadedModule loaded(*module);
  auto entry = [&](const char* name) {
    platform::Result<platform::FARPROC> address = platform::GetProcAddress(*module, name);
    EXPECT_TRUE(address) << name;
    return address ? *address : nullptr;
  };
  auto getClassObject =
      reinterpret_cast<int32_t (*)(const void*, const void*, void**)>(entry("DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<int32_t (*)()>(entry("DllCanUnloadNow"));
  auto registerServer = reinterpret_cast<int32_t (*)()>(entry("DllRegisterServer"));
  ASSERT_TRUE(getClassObject && canUnloadNow && registerServer);
  // `object` starts out pointing to itself, so it is not null. This lets the test see that the
  // failed call clears it.
  void* object = &object;
  EXPECT_EQ(getClassObject(nullptr, nullptr, &object), platform::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(canUnloadNow(), platform::S_OK);
  EXPECT_EQ(registerServer(), platform::S_OK);
  // Nothing the library does is visible beyond its exports.
  EXPECT_FALSE(platform::GetProcAddress(*module, "_ZN9freshdata15ProcessSettingsEv"));
}

}  // namespace
}  // namespace freshdata::testing
