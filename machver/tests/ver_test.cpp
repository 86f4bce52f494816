// CVer's readers against the real registry, real files and a real shared object, and its
// comparisons.
#include "machver/ver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "machver/tests/machver_fixture.h"
#include "platform/automation/com_registration.h"
#include "platform/identity/identity.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace machver {
namespace {

using platform::HKEY_CLASSES_ROOT;
using platform::HKEY_LOCAL_MACHINE;

// Each read runs on a fresh CVer, so no text carries over between cases.
class CVerTest : public testing::MachverTest {
 protected:
  // The text a reader leaves, or "failed" when it answers false.
  template <typename Reader>
  static std::string Read(Reader reader, const std::string& argument) {
    CVer ver;
    // "failed" stands in for the text when the reader answers false, so one string check covers
    // both outcomes.
    return (ver.*reader)(argument) ? ver.GetVer() : "failed";
  }
};

// Root and value names match in any case; DWORDs are signed ten-character texts, so -5 reads
// "-000000005"; binaries read as lower-case hexadecimal pairs; REG_EXPAND_SZ is not expanded; a
// trailing backslash or a key with no value name reads the default value.
TEST_F(CVerTest, RegistryValuesReadAsLowerCaseTextByType) {
  const std::string key = "Software\\QUORVEL\\Freshtest";
  SetString(HKEY_LOCAL_MACHINE, key, "Name", "Satellite PRO");
  SetValue(HKEY_LOCAL_MACHINE, key, "Expand", platform::REG_EXPAND_SZ,
           {'%', 'W', 'I', 'N', 'D', 'I', 'R', '%', 0});
  SetDword(HKEY_LOCAL_MACHINE, key, "One", 1);
  SetDword(HKEY_LOCAL_MACHINE, key, "Negative", static_cast<uint32_t>(-5));
  SetValue(HKEY_LOCAL_MACHINE, key, "Binary", platform::REG_BINARY, {0xAB, 0x01, 0xFF});
  SetValue(HKEY_LOCAL_MACHINE, key, "Multi", platform::REG_MULTI_SZ, {'a', 0, 0});
  SetString(HKEY_LOCAL_MACHINE, key, "", "Default Text");
  SetString(HKEY_LOCAL_MACHINE, "Quorvel", "", "Top Default");
  SetString(HKEY_CLASSES_ROOT, "Quorvel.Viewer", "Kind", "Class");
  SetString(platform::HKEY_CURRENT_USER, key, "User", "Mine");
  SetString(platform::HKEY_CURRENT_CONFIG, "Display", "Mode", "LCD");
  // The current login leads from HKU to the same values as HKCU.
  const std::string login = platform::CurrentIdentity().login;
  struct Case {
    std::string target;
    std::string text;
    uint32_t type;
  };
  // HKDD, an unknown or malformed root abbreviation, HKU with nothing after it, a leading quote
  // and a multi-string all fail.
  const Case cases[] = {
      {"HKLM\\" + key + "\\Name", "satellite pro", platform::REG_SZ},
      {"hklm\\" + key + "\\name", "satellite pro", platform::REG_SZ},
      {"HKLM\\" + key + "\\Expand", "%windir%", platform::REG_EXPAND_SZ},
      {"HKLM\\" + key + "\\One", "0000000001", platform::REG_DWORD},
      {"HKLM\\" + key + "\\Negative", "-000000005", platform::REG_DWORD},
      {"HKLM\\" + key + "\\Binary", "ab01ff", platform::REG_BINARY},
      {"HKLM\\" + key + "\\", "default text", platform::REG_SZ},
      {"HKLM\\Quorvel", "top default", platform::REG_SZ},
      {"HKCR\\Quorvel.Viewer\\Kind", "class", platform::REG_SZ},
      {"HKCU\\" + key + "\\User", "mine", platform::REG_SZ},
      {"HKU\\" + login + "\\" + key + "\\User", "mine", platform::REG_SZ},
      {"HKCC\\Display\\Mode", "lcd", platform::REG_SZ},
      {"HKLM\\" + key + "\\Multi", "failed", 0},
      {"HKLM\\" + key + "\\Missing", "failed", 0},
      {"HKLM\\Software\\NoSuchKey\\Name", "failed", 0},
      {"HKDD\\PerfStats\\Value", "failed", 0},
      {"HKXX\\" + key + "\\Name", "failed", 0},
      {"HK\\" + key + "\\Name", "failed", 0},
      {"HKLMX\\" + key + "\\Name", "failed", 0},
      {"HKU\\", "failed", 0},
      {"'HKLM\\" + key + "\\Name", "failed", 0},
  };
  // The type is only checked when the read succeeds, because a failed read is not expected to set
  // it.
  for (const Case& c : cases) {
    CVer ver;
    uint32_t type = 0;
    const bool read = ver.GetVerReg(c.target, &type);
    EXPECT_EQ(read ? ver.GetVer() : "failed", c.text) << c.target;
    if (read) {
      EXPECT_EQ(type, c.type) << c.target;
    }
  }
}

// The buffer holds 2,046 bytes: 2,045 characters plus their NUL fit, while 2,046 characters need
// 2,047 bytes and the read fails.
TEST_F(CVerTest, RegistryTextFitsTwoThousandFortySixBytes) {
  const std::string key = "Software\\QUORVEL\\Freshtest";
  SetString(HKEY_LOCAL_MACHINE, key, "Fits", std::string(2045, 'a'));
  SetString(HKEY_LOCAL_MACHINE, key, "TooLong", std::string(2046, 'b'));
  // Stored without a NUL, the value fills the whole buffer: the text stops at 2,045
  // characters instead of running past the buffer.
  SetValue(HKEY_LOCAL_MACHINE, key, "Unterminated", platform::REG_SZ,
           std::vector<uint8_t>(2046, 'c'));
  const auto read = [&key](const std::string& name) {
    CVer ver;
    return ver.GetVerReg("HKLM\\" + key + "\\" + name) ? ver.GetVer() : "failed";
  };
  EXPECT_EQ(read("Fits"), std::string(2045, 'a'));
  EXPECT_EQ(read("TooLong"), "failed");
  EXPECT_EQ(read("Unterminated"), std::string(2045, 'c'));
}

// Path case and forward slashes are accepted; a directory reads "0" rather than failing.
TEST_F(CVerTest, FileSizeIsTheStatusSize) {
  WriteRootFile("drives/c/Fresh/Setup.ini", std::string(1234, 'x'));
  WriteRootFile("drives/c/Fresh/empty.txt", "");
  EXPECT_EQ(Read(&CVer::GetVerFileSize, "c:\\fresh\\setup.ini"), "1234");
  EXPECT_EQ(Read(&CVer::GetVerFileSize, "C:/FRESH/EMPTY.TXT"), "0");
  EXPECT_EQ(Read(&CVer::GetVerFileSize, "c:\\fresh"), "0");
  EXPECT_EQ(Read(&CVer::GetVerFileSize, "c:\\fresh\\missing.ini"), "failed");
}

// The fact is the local minute: 13:45:59 UTC reads 13:45:00, and under EST5 the same moment reads
// 08:45:00.
TEST_F(CVerTest, FileDateIsTheLocalMinuteOfTheLastChange) {
  const std::string path = WritePeFile("drives/c/fresh/app.exe", {1, 2, 3, 4});
  // 2024-02-29 13:45:59 UTC
  const std::chrono::sys_seconds moment{std::chrono::seconds{1709214359}};
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(moment));
  EXPECT_EQ(Read(&CVer::GetVerFileDate, "c:\\fresh\\app.exe"), "2024/02/29_13:45:00");
  ::setenv("TZ", "EST5", 1);
  ::tzset();
  EXPECT_EQ(Read(&CVer::GetVerFileDate, "c:\\fresh\\app.exe"), "2024/02/29_08:45:00");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

// The failed date read replaces the constructor text "before" with "0.0", the text a failed
// version read leaves.
TEST_F(CVerTest, FileDateOfAMissingFileIsTheVersionReadsResult) {
  CVer ver("before");
  EXPECT_FALSE(ver.GetVerFileDate("c:\\fresh\\missing.exe"));
  EXPECT_EQ(ver.GetVer(), "0.0");
}

// All four parts are decimal, 65535 included; a bare DLL name is found in system32; every failure
// leaves "0.0" in place of "before".
TEST_F(CVerTest, FileVersionIsTheVersionResourcesFourParts) {
  WritePeFile("drives/c/fresh/new.exe", {1, 10, 0, 65535});
  WritePeFile("drives/c/fresh/plain.exe", {}, false);
  WritePeFile("windows/system32/Quorvel.dll", {5, 1, 2600, 2180});
  WriteRootFile("drives/c/fresh/notes.txt", "not a program");
  struct Case {
    std::string path;
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {"c:\\fresh\\new.exe", "1.10.0.65535", true},
      {"C:\\FRESH\\NEW.EXE", "1.10.0.65535", true},
      {"quorvel.dll", "5.1.2600.2180", true},
      {"c:\\fresh\\plain.exe", "0.0", false},
      {"c:\\fresh\\notes.txt", "0.0", false},
      {"c:\\fresh\\missing.exe", "0.0", false},
      {"missing.dll", "0.0", false},
  };
  for (const Case& c : cases) {
    CVer ver("before");
    EXPECT_EQ(ver.GetVerFileVersion(c.path), c.read) << c.path;
    EXPECT_EQ(ver.GetVer(), c.text) << c.path;
  }
}

// "c:\" (3) plus 248 characters plus "\app.exe" (8) gives 259 characters, which is read; one more
// character makes the read fail.
TEST_F(CVerTest, FileVersionPathsUpTo259CharactersAreRead) {
  WritePeFile("drives/c/" + std::string(248, 'd') + "/app.exe", {2, 0, 0, 1});
  WritePeFile("drives/c/" + std::string(249, 'e') + "/app.exe", {2, 0, 0, 1});
  const std::string longest = "c:\\" + std::string(248, 'd') + "\\app.exe";
  const std::string tooLong = "c:\\" + std::string(249, 'e') + "\\app.exe";
  ASSERT_EQ(longest.size(), 259u);
  EXPECT_EQ(Read(&CVer::GetVerFileVersion, longest), "2.0.0.1");
  EXPECT_EQ(Read(&CVer::GetVerFileVersion, tooLong), "failed");
}

// InprocServer32 is used when present, but when it names ole32.dll in any case LocalServer32 is
// read instead; a local server with arguments fails with "0.0", while a class with only ole32, no
// server or no registration leaves "unknown_ver".
TEST_F(CVerTest, OleVersionIsTheRegisteredServersFileVersion) {
  WritePeFile("windows/system32/viewer.dll", {6, 0, 2900, 1});
  WritePeFile("drives/c/fresh/viewer.exe", {3, 2, 1, 0});
  const auto registerClass = [](const std::string& progId, const std::string& classId,
                                const std::string& inproc, const std::string& local) {
    SetString(HKEY_CLASSES_ROOT, progId + "\\CLSID", "", classId);
    if (!inproc.empty())
      SetString(HKEY_CLASSES_ROOT, "CLSID\\" + classId + "\\InprocServer32", "", inproc);
    if (!local.empty())
      SetString(HKEY_CLASSES_ROOT, "CLSID\\" + classId + "\\LocalServer32", "", local);
  };
  registerClass("Quorvel.InProc", "{11111111-0000-0000-0000-000000000001}", "Viewer.DLL",
                "c:\\fresh\\viewer.exe");
  registerClass("Quorvel.Ole32", "{11111111-0000-0000-0000-000000000002}", "OLE32.DLL",
                "C:\\Fresh\\Viewer.exe");
  registerClass("Quorvel.Local", "{11111111-0000-0000-0000-000000000003}", "",
                "c:\\fresh\\viewer.exe");
  registerClass("Quorvel.Arguments", "{11111111-0000-0000-0000-000000000004}", "",
                "c:\\fresh\\viewer.exe /automation");
  registerClass("Quorvel.OnlyOle32", "{11111111-0000-0000-0000-000000000005}", "ole32.dll", "");
  registerClass("Quorvel.NoServer", "{11111111-0000-0000-0000-000000000006}", "", "");
  // The suite's own servers are registered with their path quoted when it holds a blank.
  WritePeFile("drives/c/fresh dir/viewer.exe", {3, 2, 1, 1});
  ASSERT_EQ(
      platform::RegisterLocalServer({"Quorvel.Blank", "{11111111-0000-0000-0000-000000000007}",
                                     "Viewer", "c:\\fresh dir\\viewer.exe"}),
      platform::ERROR_SUCCESS);
  struct Case {
    std::string progId;
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {"Quorvel.InProc", "6.0.2900.1", true},     {"quorvel.inproc", "6.0.2900.1", true},
      {"Quorvel.Ole32", "3.2.1.0", true},         {"Quorvel.Local", "3.2.1.0", true},
      {"Quorvel.Arguments", "0.0", false},        {"Quorvel.OnlyOle32", "unknown_ver", false},
      {"Quorvel.NoServer", "unknown_ver", false}, {"Quorvel.Unknown", "unknown_ver", false},
      {"Quorvel.Blank", "3.2.1.1", true},
  };
  for (const Case& c : cases) {
    CVer ver;
    EXPECT_EQ(ver.GetVerOle(c.progId), c.read) << c.progId;
    EXPECT_EQ(ver.GetVer(), c.text) << c.progId;
  }
}

// Targets take the form file(function), given as a full path or as a bare name found in system32;
// text after the closing parenthesis is ignored.
TEST_F(CVerTest, DllFunctionWritesTheText) {
  std::filesystem::copy_file(MACHVER_PROBE, Root() + "/windows/system32/VerProbe.so");
  const std::string probe = MACHVER_PROBE;
  struct Case {
    std::string target;
    std::string text;
  };
  // FillWholeBuffer gives 255 characters and WriteNothing an empty text; no parentheses, reversed
  // parentheses, an unknown function, a missing file or an empty file name all fail.
  const Case cases[] = {
      {probe + "(DriverVersion)", "Ver-2.10A"},
      {"verprobe.so(DriverVersion)", "Ver-2.10A"},
      {probe + "(FillWholeBuffer)", std::string(255, 'z')},
      {probe + "(WriteNothing)", ""},
      {probe + "(DriverVersion) trailing", "Ver-2.10A"},
      {probe, "failed"},
      {probe + "(DriverVersion", "failed"},
      {probe + ")DriverVersion(", "failed"},
      {probe + "(NoSuchFunction)", "failed"},
      {Root() + "/missing.so(DriverVersion)", "failed"},
      {"(DriverVersion)", "failed"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(&CVer::GetVerDll, c.target), c.text) << c.target;
}

TEST(CVerCompareTest, TextsCompareByteByByte) {
  struct Case {
    std::string fact;
    std::string operatorText;
    std::string value;
    bool holds;
  };
  const Case cases[] = {
      {"1.10.0.0", ">=", "1.9.0.0", false},
      {"1.10.0.0", "<", "1.9.0.0", true},
      {"1.9", "<", "1.9.0.0", true},
      {"1.9.0.0", ">", "1.9", true},
      {"abc", "==", "abc", true},
      {"abc", "==", "ABC", false},
      {"abc", "!=", "ABC", true},
      {"abc", "!=", "abc", false},
      {"abc", "<=", "abc", true},
      {"abc", ">=", "abc", true},
      {"abc", ">", "abc", false},
      {"abc", "<", "abc", false},
      {"\xC3\xA9", ">", "z", true},
      {"", "<", "0", true},
      {"abc", "=", "abc", false},
      {"abc", "=>", "abc", false},
      {"abc", "", "abc", false},
      {"abc", "eq", "abc", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CVer(c.fact).Compare(c.operatorText, CVer(c.value)), c.holds)
        << c.fact << " " << c.operatorText << " " << c.value;
  }
}

// Alternatives are split at '^', each matched as a prefix with '?' taking exactly one character;
// only the fact is lower-cased, so the upper-case pattern "PA3" fails, while an empty list or an
// empty alternative as in "pa3^" matches anything.
TEST(CVerMatchTest, PatternsMatchByPositionWithWildcards) {
  struct Case {
    std::string fact;
    std::string patterns;
    bool matches;
  };
  const Case cases[] = {
      {"PA3100U-1ABC", "pa3??0u", true},
      {"pa3100u", "pa3??0u", true},
      {"PA3100", "pa3??0u", false},
      {"PA4200U", "pa3??0u^pa4", true},
      {"PA5000", "pa3??0u^pa4", false},
      {"anything", "", true},
      {"", "", true},
      {"PA5000", "pa3^", true},
      {"", "?", false},
      {"PA3100U", "PA3", false},
      {"x^y", "x^", true},
  };
  for (const Case& c : cases) {
    CVer fact(c.fact);
    EXPECT_EQ(fact.Match(CVer(c.patterns)), c.matches) << c.fact << " ~ " << c.patterns;
    // The fact is left in lower case.
    EXPECT_EQ(fact.GetVer(), platform::ToLowerAscii(c.fact));
  }
}

}  // namespace
}  // namespace machver
