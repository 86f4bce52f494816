// The up-to-date and at-least tests of whole specifications, against facts laid out in the
// test's registry, files, OLE registrations, a shared object and the override values.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "machver/tests/machver_fixture.h"
#include "machver/ver_spec.h"
#include "platform/registry/registry.h"

namespace machver {
namespace {

using platform::HKEY_CLASSES_ROOT;
using platform::HKEY_LOCAL_MACHINE;

// Registry key under HKLM where SetUp stores the values; the registry cases reach it through the
// target form 'HKLM\<key>\<name>'.
const std::string kTestKey = "Software\\QUORVEL\\Freshtest\\cpkginfo";
// Sentinel preloaded into the fact string, so a case can tell whether CheckUpToDate wrote a fact
// at all; cases expect it when nothing could be read or no specification applies.
constexpr const char* kUnchanged = "<unchanged>";

struct Case {
  std::string specification;
  bool upToDate;
  bool atLeast;
  std::string fact;  // the text handed to the caller, or kUnchanged
};

// Every case in this file reads the registry values, files, OLE registration and shared object
// that SetUp lays out, so SetUp runs before each test.
class CheckVerSpecTest : public testing::MachverTest {
 protected:
  void SetUp() override {
    MachverTest::SetUp();
    // Read back as the ten-character text "0000000001", which is why plain "1" and "0000000001"
    // both compare equal to it.
    SetDword(HKEY_LOCAL_MACHINE, kTestKey, "version", 1);
    SetDword(HKEY_LOCAL_MACHINE, kTestKey, "build", 5);
    // Two bytes read back as the lower-case hexadecimal text "0abc".
    SetValue(HKEY_LOCAL_MACHINE, kTestKey, "flags", platform::REG_BINARY, {0x0A, 0xBC});
    SetString(HKEY_LOCAL_MACHINE, kTestKey, "name", "Two Words");
    // A multi-string holding "a" with its double terminator; the unreadable-facts case expects
    // this type to fail.
    SetValue(HKEY_LOCAL_MACHINE, kTestKey, "list", platform::REG_MULTI_SZ, {'a', 0, 0});

    WritePeFile("drives/c/fresh/new.exe", {1, 10, 0, 0});
    // Lies under the Windows directory in a folder with a blank, so it can only be reached through
    // %WINDIR% in a quoted target.
    WritePeFile("windows/My Programs/Fresh.exe", {5, 0, 0, 0});
    // Empty parts with a false third argument give a file whose version read fails in the cases
    // below.
    WritePeFile("drives/c/fresh/plain.exe", {}, false);
    WriteRootFile("drives/c/fresh/setup.ini", std::string(1234, 'x'));
    // The time set below ends at 59 seconds; the date fact drops the seconds and reads 13:45:00.
    const std::string dated = WritePeFile("drives/c/fresh/app.exe", {1, 0, 0, 0});
    // 2024-02-29 13:45:59 UTC (the fixture's time zone)
    std::filesystem::last_write_time(
        dated, std::chrono::file_clock::from_sys(
                   std::chrono::sys_seconds{std::chrono::seconds{1709214359}}));

    WritePeFile("windows/system32/viewer.dll", {6, 0, 2900, 1});
    // Quorvel.Viewer maps to this class ID, whose InprocServer32 names viewer.dll by bare name, so
    // "-ole.version" goes from name to class ID to server file and reads version 6.0.2900.1.
    const std::string classId = "{22222222-0000-0000-0000-000000000001}";
    SetString(HKEY_CLASSES_ROOT, "Quorvel.Viewer\\CLSID", "", classId);
    SetString(HKEY_CLASSES_ROOT, "CLSID\\" + classId + "\\InprocServer32", "", "viewer.dll");

    // The shared object at the MACHVER_PROBE path is placed in system32 so "-dll" targets can name
    // it by bare file name.
    std::filesystem::copy_file(MACHVER_PROBE, Root() + "/windows/system32/verprobe.so");
  }

  // Runs each case through both checks; only CheckUpToDate receives the fact pointer, so the fact
  // expectation tests that call alone.
  static void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::string fact = kUnchanged;
      EXPECT_EQ(CheckUpToDate(c.specification, &fact), c.upToDate) << c.specification;
      EXPECT_EQ(fact, c.fact) << c.specification;
      EXPECT_EQ(CheckAtLeast(c.specification), c.atLeast) << c.specification;
    }
  }
};

// An empty text and "n/a" in any case both hold, and anything after "n/a" is ignored.
TEST_F(CheckVerSpecTest, NoSpecificationAlwaysHolds) {
  ExpectCases({
      {"", true, true, kUnchanged},
      {"n/a", true, true, kUnchanged},
      {"N/A == 1 x", true, true, kUnchanged},
  });
}

TEST_F(CheckVerSpecTest, RegistrySpecifications) {
  // A blank, the opening quote, the HKLM root and the key with a trailing backslash; each case
  // appends the value name and the closing quote.
  const std::string at = " 'HKLM\\" + kTestKey + "\\";
  ExpectCases({
      // A REG_DWORD of 1: both sides are padded to ten characters.
      {"-reg == 1" + at + "version'", true, true, "0000000001"},
      {"-reg == 0000000001" + at + "version'", true, true, "0000000001"},
      {"-reg == 6" + at + "build'", false, false, "0000000005"},
      {"-reg >= 4" + at + "build'", true, true, "0000000005"},
      {"-reg < 10" + at + "build'", true, false, "0000000005"},
      // Two hexadecimal byte pairs separated by a blank against a REG_BINARY.
      {"-reg == 0A BC" + at + "flags'", true, true, "0abc"},
      // A value of two words is kept whole, trimmed and lower-cased.
      {"-reg == Two Words" + at + "name'", true, true, "two words"},
      {"-reg ==  two words " + at + "name'", true, true, "two words"},
      {"-reg != two" + at + "name'", true, true, "two words"},
      {"-REG == two words" + at + "NAME'", true, true, "two words"},
  });
}

// The date cases hold at 13:45:00 because the fact is cut to the minute; names, paths and the
// %WINDIR% macro match in any letter case.
TEST_F(CheckVerSpecTest, FileSpecifications) {
  ExpectCases({
      // Text order: 1.10.0.0 sorts before 1.9.0.0.
      {"-file.version >= 1.9.0.0 c:\\fresh\\new.exe", false, true, "1.10.0.0"},
      {"-file.version < 1.9.0.0 C:\\FRESH\\NEW.EXE", true, true, "1.10.0.0"},
      // A quoted target with a blank, and the Windows-directory macro in upper case.
      {"-file.version == 5.0.0.0 '%WINDIR%\\My Programs\\Fresh.exe'", true, true, "5.0.0.0"},
      {"-file.version <= 6.0.0.0 '%windir%\\my programs\\fresh.exe'", true, true, "5.0.0.0"},
      {"-file.version >= 6.0.0.0 '%windir%\\My Programs\\Fresh.exe'", false, true, "5.0.0.0"},
      {"-file.version == 4.0.0.0 '%windir%\\My Programs\\Fresh.exe'", false, false, "5.0.0.0"},
      {"-file.size == 1234 c:\\fresh\\setup.ini", true, true, "1234"},
      {"-file.size >= 1000 c:\\fresh\\setup.ini", true, false, "1234"},
      {"-file.size == 1235 c:\\fresh\\setup.ini", false, false, "1234"},
      {"-file.date == 2024/02/29_13:45:00 c:\\fresh\\app.exe", true, true, "2024/02/29_13:45:00"},
      {"-file.date > 2024/01/01_00:00:00 c:\\fresh\\app.exe", true, false, "2024/02/29_13:45:00"},
      {"-ole.version == 6.0.2900.1 Quorvel.Viewer", true, true, "6.0.2900.1"},
      {"-ole.version < 6.0.2900.1 QUORVEL.VIEWER", false, true, "6.0.2900.1"},
  });
}

// The fact is compared as written, so a lower-case value fails; words after the target are
// ignored, and a quoted target reads nothing and leaves the fact untouched.
TEST_F(CheckVerSpecTest, DllSpecificationsCompareExactlyAndIgnoreQuotes) {
  ExpectCases({
      {"-dll == Ver-2.10A verprobe.so(DriverVersion)", true, false, "Ver-2.10A"},
      {"-dll == ver-2.10a verprobe.so(DriverVersion)", false, false, "Ver-2.10A"},
      {"-dll > Ver-2.1 verprobe.so(DriverVersion) spare", true, false, "Ver-2.10A"},
      {"-dll == Ver-2.10A 'verprobe.so(DriverVersion)'", false, false, kUnchanged},
  });
}

// The BIOS override's outer blanks are trimmed in the fact, but its letter case is kept.
TEST_F(CheckVerSpecTest, MachineSpecificationsUseTheOverrides) {
  SetOverride("OverrideMachineBiosVersion", " 1.70 Build A ");
  SetOverride("OverrideMachinePartNum", "PA3100U-1ABC");
  ExpectCases({
      // A "-bios" value with blanks is compared whole, in lower case.
      {"-bios == 1.70 BUILD A", true, false, "1.70 Build A"},
      {"-bios >= 1.70 build", true, false, "1.70 Build A"},
      {"-bios == 1.70", false, false, "1.70 Build A"},
      // Part numbers match by pattern, any letter case, prefix; the operator plays no part.
      {"-partnum == pa3??0u^PA4", true, false, "PA3100U-1ABC"},
      {"-partnum != PA4^pa3?00", true, false, "PA3100U-1ABC"},
      {"-partnum == PA3100U-1ABCD", false, false, "PA3100U-1ABC"},
      {"-partnum == PA4^PA5", false, false, "PA3100U-1ABC"},
  });
  // Now the second alternative "PA4" matches as a whole; "PA4?" fails because the wildcard needs a
  // character beyond the end of the fact.
  SetOverride("OverrideMachinePartNum", "PA4");
  ExpectCases({{"-partnum == pa3??0u^PA4", true, false, "PA4"},
               {"-partnum == pa3??0u^PA4?", false, false, "PA4"}});
}

// With no override there is no software number, so both checks fail and the fact stays untouched;
// "sw01-x" then matches SW?1 as a prefix in any case.
TEST_F(CheckVerSpecTest, SoftwareNumberHoldsOnlyWhenOverridden) {
  ExpectCases({{"-swnum == SW?1", false, false, kUnchanged}});
  SetOverride("OverrideMachineSoftwareNum", "sw01-x");
  ExpectCases({{"-swnum == SW?1", true, false, "sw01-x"}});
}

// CheckAtLeast still holds in every one of these, and the fact is still written, so the fact is
// read before the operator is judged.
TEST_F(CheckVerSpecTest, AnUnknownOperatorFailsWhateverTheFact) {
  ExpectCases({
      {"-file.version = 1.10.0.0 c:\\fresh\\new.exe", false, true, "1.10.0.0"},
      {"-file.version => 1.10.0.0 c:\\fresh\\new.exe", false, true, "1.10.0.0"},
      {"-reg = 1 'HKLM\\" + kTestKey + "\\version'", false, true, "0000000001"},
      {"-file.size  1234 c:\\fresh\\setup.ini", false, true, "1234"},
  });
}

// Covers a missing value or key, a multi-string, an unquoted registry path, missing files, a file
// with no version, an unknown class name, a missing library, function or parentheses, absent
// overrides, an unknown kind and a specification with nothing after its kind.
TEST_F(CheckVerSpecTest, UnreadableFactsFailBothTestsAndLeaveTheTextAlone) {
  const std::string at = " 'HKLM\\" + kTestKey + "\\";
  ExpectCases({
      {"-reg == 1" + at + "missing'", false, false, kUnchanged},
      {"-reg == 1 'HKLM\\Software\\NoSuchKey\\version'", false, false, kUnchanged},
      {"-reg == a" + at + "list'", false, false, kUnchanged},
      {"-reg == 1 HKLM\\" + kTestKey + "\\version", false, false, kUnchanged},
      {"-file.size == 0 c:\\fresh\\missing.ini", false, false, kUnchanged},
      {"-file.date == 0 c:\\fresh\\missing.exe", false, false, kUnchanged},
      {"-file.version == 0.0 c:\\fresh\\missing.exe", false, false, kUnchanged},
      {"-file.version == 0.0 c:\\fresh\\plain.exe", false, false, kUnchanged},
      {"-ole.version == 1.0 Quorvel.Unknown", false, false, kUnchanged},
      {"-dll == 1 missing.so(DriverVersion)", false, false, kUnchanged},
      {"-dll == 1 verprobe.so(NoSuchFunction)", false, false, kUnchanged},
      {"-dll == 1 verprobe.so", false, false, kUnchanged},
      {"-bios == 1.70", false, false, kUnchanged},
      {"-partnum == PA", false, false, kUnchanged},
      {"-model == x", false, false, kUnchanged},
      {"-file.version", false, false, kUnchanged},
  });
}

// The fact pointer can be left out.
TEST_F(CheckVerSpecTest, FactIsOptional) {
  EXPECT_TRUE(CheckUpToDate("-file.size == 1234 c:\\fresh\\setup.ini"));
  EXPECT_FALSE(CheckUpToDate("-file.size == 1 c:\\fresh\\setup.ini"));
}

}  // namespace
}  // namespace machver
