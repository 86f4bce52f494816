// Machine values, their cache and overrides, and the operating system's facts.
//
// The identity cache lives as long as the process and is never cleared, so the cases that
// fill it with a BIOS version run in a child process (MachverChild); the cases here keep the
// process DMI record's BIOS version empty, which makes every query fill the cache again.
#include "machver/machine_identity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "machver/dmi_record.h"
#include "machver/dmi_registry.h"
#include "machver/tests/machver_fixture.h"
#include "machver/ver_spec.h"
#include "platform/registry/registry.h"

namespace machver {
namespace {

using platform::HKEY_LOCAL_MACHINE;

// Preloads "before" so the returned text is what the call wrote; found must match a non-empty
// text, so an empty answer counts as a miss.
std::string Value(const std::string& name, bool applyOverrides) {
  std::string text = "before";
  const bool found = GetMachineValue(name, applyOverrides, &text);
  EXPECT_EQ(found, !text.empty()) << name;
  return text;
}

// Leaves biosVersion empty, which lets these cases change the record between queries and still see
// the change.
DmiRecord RecordWithoutBios(const std::string& model, const std::string& partNumber) {
  DmiRecord record{};
  SetDmiField(record.model, model);
  SetDmiField(record.partNumber, partNumber);
  return record;
}

class MachineIdentityTest : public testing::MachverTest {};

// Names match in any case ("MODEL"). With applyOverrides, an override replaces the firmware fact,
// stripped of its leading spaces and trailing space and tab. "ver" and "swnum" have no firmware
// text here, so without overrides they come back empty. "serial" and "" are not answered even with
// overrides set.
TEST_F(MachineIdentityTest, OverridesReplaceTheFirmwareFacts) {
  SetProcessDmiRecord(RecordWithoutBios("Satellite A40", "PSA40U"));
  SetOverride("OverrideMachineModel", "  Tecra M2 \t");
  SetOverride("OverrideMachinePartNum", "PTM20U");
  SetOverride("OverrideMachineBiosVersion", "Version 2.00");
  SetOverride("OverrideMachineSoftwareNum", "SW-7");
  struct Case {
    std::string name;
    bool applyOverrides;
    std::string text;
  };
  const Case cases[] = {
      {"model", true, "Tecra M2"},
      {"MODEL", true, "Tecra M2"},
      {"model", false, "Satellite A40"},
      {"PartNum", true, "PTM20U"},
      {"partnum", false, "PSA40U"},
      {"ver", true, "Version 2.00"},
      {"ver", false, ""},
      {"swnum", true, "SW-7"},
      {"swnum", false, ""},
      {"serial", true, ""},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.name, c.applyOverrides), c.text) << c.name;
}

// Only non-blank REG_SZ overrides count: a REG_EXPAND_SZ, a DWORD, blanks or an empty string all
// fall back to the firmware fact. An override of 255 characters plus its NUL fills 256 bytes and
// is read; 256 characters do not fit and fall back.
TEST_F(MachineIdentityTest, OverridesThatAreNotNonEmptyTextAreIgnored) {
  SetProcessDmiRecord(RecordWithoutBios("Satellite A40", "PSA40U"));
  // The override key is written directly here so that values of other types can be stored in it.
  const std::string key = "Software\\QUORVEL\\AZU";
  SetValue(HKEY_LOCAL_MACHINE, key, "OverrideMachineModel", platform::REG_EXPAND_SZ,
           {'T', 'e', 'c', 'r', 'a', 0});
  SetOverride("OverrideMachinePartNum", " \t ");
  EXPECT_EQ(Value("model", true), "Satellite A40");
  EXPECT_EQ(Value("partnum", true), "PSA40U");
  SetDword(HKEY_LOCAL_MACHINE, key, "OverrideMachineModel", 7);
  SetOverride("OverrideMachinePartNum", "");
  EXPECT_EQ(Value("model", true), "Satellite A40");
  EXPECT_EQ(Value("partnum", true), "PSA40U");
  // Override values are read into 256 bytes: a longer one cannot be read.
  SetOverride("OverrideMachineModel", std::string(255, 'm'));
  EXPECT_EQ(Value("model", true), std::string(255, 'm'));
  SetOverride("OverrideMachineModel", std::string(256, 'm'));
  EXPECT_EQ(Value("model", true), "Satellite A40");
}

// The record leaves softwareNumber empty, so "swnum" only has text once the override is set.
TEST_F(MachineIdentityTest, SoftwareNumberHasNoFirmwareSource) {
  DmiRecord record = RecordWithoutBios("Satellite A40", "PSA40U");
  SetProcessDmiRecord(record);
  EXPECT_EQ(Value("swnum", true), "");
  SetOverride("OverrideMachineSoftwareNum", "SW-7");
  EXPECT_EQ(Value("swnum", true), "SW-7");
}

// With an empty biosVersion each query fills the cache anew, so replacing the process record
// between calls changes the answers.
TEST_F(MachineIdentityTest, CacheIsFilledAgainWhileItsBiosVersionIsEmpty) {
  SetProcessDmiRecord(RecordWithoutBios("First", "P1"));
  EXPECT_EQ(Value("model", false), "First");
  SetProcessDmiRecord(RecordWithoutBios("Second", "P2"));
  EXPECT_EQ(Value("model", false), "Second");
  EXPECT_EQ(Value("partnum", false), "P2");
}

TEST_F(MachineIdentityTest, ConcurrentQueriesWhileTheCacheIsFilledSeeWholeTexts) {
  // Long texts live on the heap: an unguarded fill would free a text another thread reads.
  const std::string modelA(60, 'a'), modelB(60, 'b');
  SetProcessDmiRecord(RecordWithoutBios(modelA, modelA));
  constexpr int kThreads = 4;
  // The count is kThreads + 1 so the writing thread is released together with the four readers.
  std::latch start(kThreads + 1);
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < 2000; ++i) {
        std::string model;
        GetMachineValue("model", false, &model);
        if (model != modelA && model != modelB) ++torn;
      }
    });
  }
  start.arrive_and_wait();
  for (int i = 0; i < 2000; ++i) {
    // Alternates the model between 60 'a' and 60 'b' so every read may race a refill; any other
    // text a reader sees counts as torn.
    SetProcessDmiRecord(RecordWithoutBios(i % 2 ? modelA : modelB, modelA));
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
}

// Runs in a child because a BIOS version would keep the per-process cache filled for every later
// case.
TEST_F(MachineIdentityTest, CacheKeepsTheFirstFactsThatHaveABiosVersion) {
  EXPECT_EQ(RunChildTest("CacheKeepsTheFirstFactsThatHaveABiosVersion"), 0);
}

TEST_F(MachineIdentityTest, ConcurrentFirstUseFillsTheCacheOnce) {
  EXPECT_EQ(RunChildTest("ConcurrentFirstUseFillsTheCacheOnce"), 0);
}

// The values are written in the parent's registry, and the child, which shares this root, loads
// them.
TEST_F(MachineIdentityTest, FirmwareSpecificationsReadThePublishedFacts) {
  const std::string key = "Software\\Quorvel\\KELPA";
  SetString(HKEY_LOCAL_MACHINE, key, "BV", "VERSION 1.70");
  SetString(HKEY_LOCAL_MACHINE, key, "PN", "Satellite A40");
  SetString(HKEY_LOCAL_MACHINE, key, "PNum", "PSA40U-0KL01Q");
  EXPECT_EQ(RunChildTest("FirmwareSpecificationsReadThePublishedFacts"), 0);
}

// Each case runs with a fresh identity cache in its own process.
TEST(MachverChild, DISABLED_CacheKeepsTheFirstFactsThatHaveABiosVersion) {
  DmiRecord first{};
  SetDmiField(first.biosVersion, "Version 1.07");
  SetDmiField(first.model, "Satellite A40");
  SetDmiField(first.partNumber, "PSA40U");
  // This first record has a BIOS version, so it fills the cache; "ver" answers "1.07" with the
  // word dropped.
  SetProcessDmiRecord(first);
  EXPECT_EQ(Value("ver", false), "1.07");
  DmiRecord second{};
  SetDmiField(second.biosVersion, "2.00");
  SetDmiField(second.model, "Tecra M2");
  // Every field differs in the second record, yet the cached answers for version, model and part
  // number stay those of the first.
  SetProcessDmiRecord(second);
  EXPECT_EQ(Value("ver", false), "1.07");
  EXPECT_EQ(Value("model", false), "Satellite A40");
  EXPECT_EQ(Value("partnum", false), "PSA40U");
}

TEST(MachverChild, DISABLED_ConcurrentFirstUseFillsTheCacheOnce) {
  DmiRecord record{};
  // After the word is dropped, the cached version is 50 '7'.
  SetDmiField(record.biosVersion, "Version " + std::string(50, '7'));
  SetDmiField(record.model, std::string(60, 'm'));
  SetDmiField(record.partNumber, std::string(60, 'p'));
  SetProcessDmiRecord(record);
  constexpr int kThreads = 8;
  // The count is kThreads with no main-thread arrival: the eight readers release one another and
  // race the first fill.
  std::latch start(kThreads);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      std::string bios, model, partNumber;
      GetMachineValue("ver", false, &bios);
      GetMachineValue("model", false, &model);
      GetMachineValue("partnum", false, &partNumber);
      if (bios != std::string(50, '7') || model != std::string(60, 'm') ||
          partNumber != std::string(60, 'p')) {
        ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(MachverChild, DISABLED_FirmwareSpecificationsReadThePublishedFacts) {
  // Loads the published values into the process record first, so the cache fills from them.
  ASSERT_TRUE(LoadDmiFromRegistry());
  struct Case {
    std::string specification;
    bool holds;
    std::string fact;
  };
  // From the cases: "-bios" compares against "1.70", the version with its word dropped, so
  // "version 1.70" fails. "-partnum" holds for lower-case "psa40u" and for the "?" pattern, and
  // fails for "PSA41U". In each of these cases the compared fact is written out.
  const Case cases[] = {
      {"-bios == 1.70", true, "1.70"},
      {"-bios > 1.7", true, "1.70"},
      {"-bios == version 1.70", false, "1.70"},
      {"-partnum == psa40u", true, "PSA40U-0KL01Q"},
      {"-partnum == PSA4?U-0KL01Q^X", true, "PSA40U-0KL01Q"},
      {"-partnum == PSA41U", false, "PSA40U-0KL01Q"},
      {"-swnum == ", false, "none"},
  };
  for (const Case& c : cases) {
    // "none" survives only for "-swnum", where the check fails without writing a fact.
    std::string fact = "none";
    EXPECT_EQ(CheckUpToDate(c.specification, &fact), c.holds) << c.specification;
    EXPECT_EQ(fact, c.fact) << c.specification;
  }
}

class OSVersionTest : public testing::MachverTest {
 protected:
  // An empty text deletes the override, so each case can return to no override; if the key is not
  // there yet, nothing is deleted.
  static void SetOrDeleteOverride(const std::string& name, const std::string& text) {
    if (!text.empty()) return SetOverride(name, text);
    platform::RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, "Software\\QUORVEL\\AZU", platform::KEY_ALL_ACCESS) == 0) {
      platform::RegDeleteValue(key.Get(), name.c_str());
    }
  }
};

TEST_F(OSVersionTest, PlatformAndVersionFromTheSystemOrTheOverrides) {
  struct Case {
    std::string platformOverride;
    std::string versionOverride;
    bool applyOverrides;
    std::string platformWord;
    std::string versionText;
  };
  // A version override is read as up to three numbers: missing parts become 0, a fourth is
  // dropped, spaces around it are trimmed, an empty part is 0, leading digits are kept ("5a" gives
  // 5) and a part with no digits is 0. The platform override applies on its own, and with
  // applyOverrides false neither override applies.
  const Case cases[] = {
      {"", "", true, "WinNT", "5.1.2600"},
      {"", "6", true, "WinNT", "6.0.0"},
      {"", "6.1", true, "WinNT", "6.1.0"},
      {"", "6.1.7601.17514", true, "WinNT", "6.1.7601"},
      {"", " 7.0 ", true, "WinNT", "7.0.0"},
      {"", "10..5", true, "WinNT", "10.0.5"},
      {"", "5a.1b.2c", true, "WinNT", "5.1.2"},
      {"", "x.y", true, "WinNT", "0.0.0"},
      {"Win9x", "4.10.2222", true, "Win9x", "4.10.2222"},
      {"Linux", "", true, "Linux", "5.1.2600"},
      {"Win9x", "4.10.2222", false, "WinNT", "5.1.2600"},
  };
  // The system facts are version 5.1 and build 2600, which read as "5.1.2600".
  SetNtVersion("5.1", "2600");
  for (const Case& c : cases) {
    SetOrDeleteOverride("OverrideMachineOSPlatform", c.platformOverride);
    SetOrDeleteOverride("OverrideMachineOSVersion", c.versionOverride);
    std::string platformWord, versionText;
    EXPECT_TRUE(GetOSVersionText(&platformWord, &versionText, c.applyOverrides));
    EXPECT_EQ(platformWord, c.platformWord) << c.versionOverride;
    EXPECT_EQ(versionText, c.versionText) << c.versionOverride;
  }
}

TEST_F(OSVersionTest, NinetyFivePlatformAndItsOverride) {
  // With only this value and no NT version set, the platform reads as Win9x, split into 4, 10 and
  // 2222.
  SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "VersionNumber",
            "4.10.2222");
  std::string platformWord;
  uint32_t major = 0, minor = 0, build = 0;
  EXPECT_TRUE(GetOSVersionInfo(&platformWord, &major, &minor, &build, true));
  EXPECT_EQ(platformWord, "Win9x");
  EXPECT_EQ(major, 4u);
  EXPECT_EQ(minor, 10u);
  EXPECT_EQ(build, 2222u);
  SetOverride("OverrideMachineOSPlatform", "WinNT");
  // A one-part override "5" gives major 5 with minor and build 0.
  SetOverride("OverrideMachineOSVersion", "5");
  EXPECT_TRUE(GetOSVersionInfo(&platformWord, &major, &minor, &build, true));
  EXPECT_EQ(platformWord, "WinNT");
  EXPECT_EQ(major, 5u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(build, 0u);
}

TEST_F(OSVersionTest, BuildNumberKeepsItsLowSixteenBits) {
  SetNtVersion("6.0", "70000");
  std::string platformWord;
  uint32_t major = 0, minor = 0, build = 0;
  EXPECT_TRUE(GetOSVersionInfo(&platformWord, &major, &minor, &build, false));
  // 70000 & 0xFFFF is 4464.
  EXPECT_EQ(build, 70000u & 0xFFFF);
}

TEST_F(OSVersionTest, UnknownSystemVersionFailsEvenWithAPlatformOverride) {
  std::string platformWord = "before", versionText;
  // Neither system version source exists here, so the call fails and still clears platformWord.
  EXPECT_FALSE(GetOSVersionText(&platformWord, &versionText, true));
  EXPECT_EQ(platformWord, "");
  SetOverride("OverrideMachineOSPlatform", "WinNT");
  SetOverride("OverrideMachineOSVersion", "5.1.2600");
  // Even when both overrides are present, the call stays false, though it fills both outputs from
  // them.
  EXPECT_FALSE(GetOSVersionText(&platformWord, &versionText, true));
  EXPECT_EQ(platformWord, "WinNT");
  EXPECT_EQ(versionText, "5.1.2600");
}

}  // namespace
}  // namespace machver
