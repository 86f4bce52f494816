// The profile functions on real files under a fresh host root.
#include "platform/profile/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/paths/paths.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

using namespace std::string_literals;

// A machine version file the way the site writes it, with the oddities readers meet.
const std::string kMachineVer =
    "; machine version file\r\n"
    "[MachVerFile]\r\n"
    "sVersion=2.0\r\n"
    "\r\n"
    "[Video.update]\r\n"
    "sClass = upgrades \r\n"
    "sName=\"Video Driver\"\r\n"
    "sDesc='Faster video'\r\n"
    "sURL=http://example.invalid/video.exe\r\n"
    "sVersion=file>=1.2 %windir%\\video.dll\r\n"
    "nSize=-42\r\n"
    "notakey\r\n"
    "SNAME=second\r\n"
    "[video.html]\n"
    "sURL=http://example.invalid/video.htm\n"
    "[x]\n"
    "n=12abc\n";

// Each test gets a fresh host root through HostRootTest, with kMachineVer written as
// windows/machine.ver. Tests then reach that file by the bare name machine.ver.
class ProfileTest : public testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    WriteRootFile("windows/machine.ver", kMachineVer);
  }
  std::string FilePath(const std::string& relative) const { return Root() + "/" + relative; }
};

// size is the buffer size handed to the call. answer is the count the call returns, which leaves
// out the final NUL.
struct ReadCase {
  const char* section;
  const char* key;
  const char* defaultValue;
  uint32_t size;
  std::string expected;  // the buffer up to the answer plus its NUL or NULs
  uint32_t answer;
};

// Runs the cases on each file; the buffer up to the answer and its NULs must be as expected.
void ExpectReads(const std::vector<ReadCase>& cases, const std::vector<const char*>& files) {
  for (const char* file : files) {
    for (const ReadCase& c : cases) {
      // The 300 bytes of '#' are more than any size used, so a '#' still at index size shows the
      // call wrote nothing past the size it was given.
      std::string buffer(300, '#');
      const uint32_t answer =
          GetPrivateProfileString(c.section, c.key, c.defaultValue, buffer.data(), c.size, file);
      const std::string label = std::string(file) + " " + (c.section ? c.section : "NULL") + "/" +
                                (c.key ? c.key : "NULL") + " size " + std::to_string(c.size);
      EXPECT_EQ(answer, c.answer) << label;
      EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected) << label;
      EXPECT_EQ(buffer[c.size], '#') << label << ": wrote past the buffer";
    }
  }
}

TEST_F(ProfileTest, ReadsAnswerLikeWindows) {
  // The names total 11+12+10+1 = 34 characters, plus four separating NULs, so the answer is 38 and
  // the list with its final NUL takes 39 bytes.
  const std::string sectionNames = "MachVerFile\0Video.update\0video.html\0x\0\0"s;
  // 6+5+5+4+8+5+5 = 38 characters plus seven NULs gives 45. notakey is absent because it has no
  // '='. SNAME is listed although a lookup reaches sName first.
  const std::string videoKeys = "sClass\0sName\0sDesc\0sURL\0sVersion\0nSize\0SNAME\0\0"s;
  // Values come back trimmed and unquoted. A missing key answers the default with its trailing
  // blanks trimmed but its leading blanks kept. A cut value fills size-1 bytes plus a NUL: size 11
  // gives 10. A cut list answers size-2 and ends in two NULs: size 20 gives 18, and the last name
  // is cut to "Video.". With a null section, the key and the default are ignored.
  const std::vector<ReadCase> cases = {
      {"machverfile", "SVERSION", "0", 256, "2.0\0"s, 3},
      {"Video.update", "sClass", "", 256, "upgrades\0"s, 8},
      {"video.update", "sname", "", 256, "Video Driver\0"s, 12},
      {"video.update", "sDesc", "", 256, "Faster video\0"s, 12},
      {"video.update", "notakey", "dflt", 256, "dflt\0"s, 4},
      {"video.update", "missing", "dflt  \t ", 256, "dflt\0"s, 4},
      {"video.update", "missing", nullptr, 256, "\0"s, 0},
      {"nosection", "sURL", " lead", 256, " lead\0"s, 5},
      {"video.update", "sURL", "", 11, "http://exa\0"s, 10},
      {"video.update", "sURL", "", 1, "\0"s, 0},
      {"video.update", "missing", "long default", 5, "long\0"s, 4},
      {nullptr, nullptr, "ignored", 256, sectionNames, 38},
      {nullptr, "sURL", nullptr, 256, sectionNames, 38},
      {nullptr, nullptr, nullptr, 40, sectionNames, 38},
      // A list of section names that would end on the buffer's last byte does not fit.
      {nullptr, nullptr, nullptr, 39, sectionNames, 37},
      {nullptr, nullptr, nullptr, 38, "MachVerFile\0Video.update\0video.html\0\0\0"s, 36},
      {nullptr, nullptr, nullptr, 20, "MachVerFile\0Video.\0\0"s, 18},
      {nullptr, nullptr, nullptr, 2, "\0\0"s, 0},
      {nullptr, nullptr, nullptr, 1, "\0"s, 0},
      {"VIDEO.UPDATE", nullptr, "ignored", 256, videoKeys, 45},
      {"video.update", nullptr, nullptr, 10, "sClass\0s\0\0"s, 8},
      {"nosection", nullptr, "ignored", 256, "\0\0"s, 0},
  };
  // The name is given in upper case and still finds machine.ver.
  ExpectReads(cases, {"MACHINE.VER"});
}

TEST_F(ProfileTest, LoneCrEndsALineLikeCrLf) {
  const std::string lines[] = {"[section1]", "name1=val1", "name2=\"val2\"",
                               "name3",      "name4=a",    "[section2]"};
  // The two files hold the same lines, one ending each line with a lone CR and the other with
  // CRLF.
  std::string crOnly, crLf;
  for (const std::string& line : lines) {
    crOnly += line + "\r";
    crLf += line + "\r\n";
  }
  WriteRootFile("windows/cr.ini", crOnly);
  WriteRootFile("windows/crlf.ini", crLf);
  // Every case runs on both files, so any difference between the two line-ending styles shows up
  // under the file's name. name3 is missing from the key lists because it has no '='.
  ExpectReads(
      {
          {nullptr, nullptr, nullptr, 256, "section1\0section2\0\0"s, 18},
          {nullptr, nullptr, nullptr, 16, "section1\0secti\0\0"s, 14},
          {"section1", "name1", "", 256, "val1\0"s, 4},
          {"section1", "name1", "", 5, "val1\0"s, 4},
          {"section1", "name1", "", 4, "val\0"s, 3},
          {"section1", "name2", "", 256, "val2\0"s, 4},
          {"section1", "name4", "", 256, "a\0"s, 1},
          {"section1", nullptr, nullptr, 256, "name1\0name2\0name4\0\0"s, 18},
          {"section1", nullptr, nullptr, 16, "name1\0name2\0na\0\0"s, 14},
      },
      {"cr.ini", "crlf.ini"});
}

TEST_F(ProfileTest, SectionNameListEndingOnTheLastByteDoesNotFit) {
  // The three names take 27 characters with their NULs, so the list with its final NUL takes 28
  // bytes.
  WriteRootFile("windows/three.ini", "[section1]\r\na=1\r\nb=2\r\n[section2]\r\n[section3]\r\n");
  const std::string names = "section1\0section2\0section3\0\0"s;
  ExpectReads(
      {
          {nullptr, nullptr, nullptr, 29, names, 27},
          {nullptr, nullptr, nullptr, 28, names, 26},
          // A key list may fill the buffer to its last byte.
          {"section1", nullptr, nullptr, 5, "a\0b\0\0"s, 4},
      },
      {"three.ini"});
  std::vector<char> buffer(28);
  // GetPrivateProfileSectionNames keeps the same rule as a string read with a null section.
  EXPECT_EQ(GetPrivateProfileSectionNames(buffer.data(), 28, "three.ini"), 26u);
}

TEST_F(ProfileTest, MissingFileAnswersDefaultsAndEmptyLists) {
  char buffer[64];
  // The trailing blank of "fallback " is trimmed, so the answer is 8.
  EXPECT_EQ(GetPrivateProfileString("s", "k", "fallback ", buffer, sizeof buffer, "none.ini"), 8u);
  EXPECT_STREQ(buffer, "fallback");
  EXPECT_EQ(GetPrivateProfileSectionNames(buffer, sizeof buffer, "c:\\no\\such.ini"), 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(GetPrivateProfileInt("s", "k", 7, "none.ini"), 7u);
  EXPECT_EQ(ReadProfileString("s", "k", "d", "none.ini"), "d");
  EXPECT_TRUE(ReadProfileSectionNames("none.ini").empty());
}

TEST_F(ProfileTest, SectionListThatDoesNotFitAnswersSizeMinusTwo) {
  // Enough sections that their names overflow a 32000-byte buffer, as a loader checks.
  std::string text;
  // The names run 16 to 19 characters with their NULs, about 38,890 bytes in all, well past 32000.
  for (int i = 0; i < 2000; ++i) text += "[section-number-" + std::to_string(i) + "]\nk=v\n";
  WriteRootFile("windows/big.ver", text);
  std::vector<char> buffer(32000);
  // The cut list answers size-2 and leaves two NULs in the last two bytes, while
  // ReadProfileSectionNames has no buffer and answers all 2000 names.
  EXPECT_EQ(GetPrivateProfileSectionNames(buffer.data(), 32000, "big.ver"), 31998u);
  EXPECT_EQ(buffer[31998], '\0');
  EXPECT_EQ(buffer[31999], '\0');
  EXPECT_EQ(std::string(buffer.data()), "section-number-0");
  EXPECT_EQ(ReadProfileSectionNames("big.ver").size(), 2000u);
}

TEST_F(ProfileTest, SectionListsEntriesAsStored) {
  // Lines come back as stored: blanks around '=' and at the ends are trimmed, but quotes stay in.
  // The line without '=' and both spellings of the duplicate key are listed. The comment line is
  // not. The answer counts every byte except the final NUL of the double NUL.
  char buffer[256];
  const uint32_t answer =
      GetPrivateProfileSection("VIDEO.update", buffer, sizeof buffer, "machine.ver");
  const std::string expected =
      "sClass=upgrades\0sName=\"Video Driver\"\0sDesc='Faster video'\0"
      "sURL=http://example.invalid/video.exe\0sVersion=file>=1.2 %windir%\\video.dll\0"
      "nSize=-42\0notakey\0SNAME=second\0\0"s;
  EXPECT_EQ(answer, expected.size() - 1);
  EXPECT_EQ(std::string(buffer, expected.size()), expected);
  // A cut section list behaves like a cut name list: 20 bytes answer 18, and the list ends in two
  // NULs.
  EXPECT_EQ(GetPrivateProfileSection("video.update", buffer, 20, "machine.ver"), 18u);
  EXPECT_EQ(std::string(buffer, 20), "sClass=upgrades\0sN\0\0"s);
}

TEST_F(ProfileTest, SectionListsEveryLineAsItStands) {
  WriteRootFile("windows/lines.ini",
                "[section1]\r\nname1=val1\r\nname2=\r\nname3\r\nname4=val4\r\n"
                "[section2]\r\n[section3]\r\n=val5\r\n");
  const struct {
    const char* section;
    std::string expected;
    uint32_t answer;
  } cases[] = {
      {"section1", "name1=val1\0name2=\0name3\0name4=val4\0\0"s, 35},
      {"section2", "\0\0"s, 0},
      {"section3", "=val5\0\0"s, 6},
  };
  for (const auto& c : cases) {
    std::string buffer(64, '#');
    // ERROR_ACCESS_DENIED is set first, so the check below proves that a successful read, even of
    // an empty section, sets ERROR_SUCCESS.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetPrivateProfileSection(c.section, buffer.data(), 64, "lines.ini"), c.answer)
        << c.section;
    EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected) << c.section;
    EXPECT_EQ(GetLastError(), uint32_t(ERROR_SUCCESS)) << c.section;
  }
}

TEST_F(ProfileTest, FailuresSetTheLastError) {
  WriteRootFile("windows/empty.ini", "");
  char buffer[64];
  const struct {
    const char* name;
    std::function<uint32_t()> call;  // answers the call's result as a number
    uint32_t result;
    uint32_t error;
  } cases[] = {
      {"section read of a NULL section",
       [&] { return GetPrivateProfileSection(nullptr, buffer, 64, "machine.ver"); }, 0,
       ERROR_INVALID_PARAMETER},
      {"section read into a NULL buffer",
       [&] { return GetPrivateProfileSection("x", nullptr, 64, "machine.ver"); }, 0,
       ERROR_INVALID_PARAMETER},
      {"section read into no room",
       [&] { return GetPrivateProfileSection("x", buffer, 0, "machine.ver"); }, 0,
       ERROR_INVALID_PARAMETER},
      {"section read of a NULL file",
       [&] { return GetPrivateProfileSection("x", buffer, 64, nullptr); }, 0,
       ERROR_INVALID_PARAMETER},
      {"string read into a NULL buffer",
       [&] { return GetPrivateProfileString("x", "n", "", nullptr, 64, "machine.ver"); }, 0,
       ERROR_INVALID_PARAMETER},
      {"NULL section into a missing file",
       [&] { return uint32_t(WritePrivateProfileString(nullptr, "k", "v", "absent.ini")); }, 0,
       ERROR_FILE_NOT_FOUND},
      {"NULL section into an empty file",
       [&] { return uint32_t(WritePrivateProfileString(nullptr, "k", "v", "empty.ini")); }, 0,
       ERROR_FILE_NOT_FOUND},
      {"NULL section into a file with sections",
       [&] { return uint32_t(WritePrivateProfileString(nullptr, "k", "v", "machine.ver")); }, 0,
       ERROR_INVALID_PARAMETER},
      {"write to an empty file name",
       [&] { return uint32_t(WritePrivateProfileString("s", "k", "v", "")); }, 0,
       ERROR_ACCESS_DENIED},
      {"write to a NULL file name",
       [&] { return uint32_t(WritePrivateProfileString("s", "k", "v", nullptr)); }, 0,
       ERROR_INVALID_PARAMETER},
      {"write that could not be read back",
       [&] { return uint32_t(WritePrivateProfileString("s", "k=j", "v", "machine.ver")); }, 0,
       ERROR_INVALID_PARAMETER},
      {"section write to an empty file name",
       [&] { return uint32_t(WritePrivateProfileSection("s", "a=1\0"s.c_str(), "")); }, 0,
       ERROR_ACCESS_DENIED},
      {"write into a missing directory",
       [&] { return uint32_t(WritePrivateProfileString("s", "k", "v", "c:\\missing\\x.ini")); }, 0,
       ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // 0xDEAD is not among the expected codes, so a call that leaves the last error alone fails the
    // check.
    SetLastError(0xDEAD);
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // The failed writes must not create a missing file or change machine.ver.
  EXPECT_FALSE(PathExists(WindowsDirectory() + "/absent.ini"));
  EXPECT_EQ(ReadRootFile("windows/machine.ver"), kMachineVer);
}

// Cases follow the parse: an optional sign, then leading digits up to the first non-digit. A value
// with no digits answers 0, an empty value answers the default like a missing key, quotes and
// blanks go first, and 4294967297 = 2^32+1 wraps to 1.
TEST_F(ProfileTest, IntReadsSignAndLeadingDigits) {
  WriteRootFile("windows/numbers.ini",
                "[n]\nplain=12\nneg=-5\nplus=+7\ntail=12abc\nword=abc\nempty=\n"
                "quoted=\"42\"\nwrap=4294967297\nblank=  8  \nsign=-\n");
  const struct {
    const char* key;
    uint32_t expected;
  } cases[] = {
      {"plain", 12},   {"neg", static_cast<uint32_t>(-5)},
      {"plus", 7},     {"tail", 12},
      {"word", 0},     {"empty", 99},
      {"missing", 99}, {"quoted", 42},
      {"wrap", 1},     {"blank", 8},
      {"sign", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPrivateProfileInt("N", c.key, 99, "numbers.ini"), c.expected) << c.key;
  }
}

TEST_F(ProfileTest, FileNamesTakeDrivesBackslashesAndAnyCase) {
  // "C:" maps under drives/c. The lookup below reaches the file through backslashes and other
  // letter cases, in the path and in the section and key names.
  WriteRootFile("drives/c/Program Files/Fresh/WebLinks.ini", "[QUORVEL Web Links]\nCount=3\n");
  EXPECT_EQ(GetPrivateProfileInt("quorvel web links", "count", 0,
                                 "C:\\PROGRAM FILES\\fresh\\weblinks.INI"),
            3u);
  EXPECT_EQ(ReadProfileString("MachVerFile", "sVersion", "", Root() + "/WINDOWS/Machine.Ver"),
            "2.0");
  // A path that mixes '/' and '\\' also resolves.
  EXPECT_EQ(ReadProfileKeyNames("video.html", WindowsDirectory() + "\\machine.ver"),
            std::vector<std::string>{"sURL"});
}

TEST_F(ProfileTest, WriteKeepsEveryOtherLineAndWritesCrLf) {
  ASSERT_TRUE(WritePrivateProfileString("video.update", "sname", "New Name", "machine.ver"));
  ASSERT_TRUE(WritePrivateProfileString("video.HTML", "fAutoRun", "1", "machine.ver"));
  ASSERT_TRUE(WritePrivateProfileString("Added", "key", "value", "machine.ver"));
  std::string expected = kMachineVer;
  // 22 is the length of "sName=\"Video Driver\"\r\n": 6 + 14 + 2.
  expected.replace(expected.find("sName=\"Video Driver\"\r\n"), 22, "sName=New Name\r\n");
  // The new key of [video.html] goes right before [x], with CRLF even though that section's lines
  // end in LF.
  expected.insert(expected.find("[x]"), "fAutoRun=1\r\n");
  // An unknown section is appended at the end of the file, after the last line.
  expected += "[Added]\r\nkey=value\r\n";
  EXPECT_EQ(ReadRootFile("windows/machine.ver"), expected);
  // A lookup with another spelling reaches the rewritten first sName, not the SNAME=second line
  // that was left in place.
  EXPECT_EQ(ReadProfileString("video.update", "sName", "", "machine.ver"), "New Name");
}

TEST_F(ProfileTest, NewFileIsWrittenWithCrLf) {
  ASSERT_TRUE(EnsureDirectory(FilePath("drives/c/tools")));
  for (const char* key : {"TCOMPANYID", "TAUTOUPDATE", "TUPDSCHEDULE"}) {
    // The file is created on the first write and takes the spelling "Setup.wss" given there.
    ASSERT_TRUE(WritePrivateProfileString("FRESHPREFNOMAP", key, "x y", "c:\\TOOLS\\Setup.wss"));
  }
  // A call with null section, key and value succeeds and leaves the file's text as the three
  // writes left it.
  EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, "c:\\tools\\setup.wss"));
  EXPECT_EQ(ReadRootFile("drives/c/tools/Setup.wss"),
            "[FRESHPREFNOMAP]\r\nTCOMPANYID=x y\r\nTAUTOUPDATE=x y\r\nTUPDSCHEDULE=x y\r\n");
  // No temporary file stays behind.
  size_t files = 0;
  // Exactly one entry must remain in the directory after the writes: the profile itself.
  for (const auto& entry : std::filesystem::directory_iterator(FilePath("drives/c/tools"))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(ProfileTest, NullValueDeletesKeyAndNullKeyDeletesSection) {
  WriteRootFile("windows/stagerun.ini",
                "[APP1]\nApps=c:\\pkgs\\a.exe /auto\nName=A\nTimeOut=0\n\n[APP2]\nApps=1\n");
  // A null value removes only the TimeOut line; the blank line before [APP2] stays.
  ASSERT_TRUE(WritePrivateProfileString("app1", "TIMEOUT", nullptr, "stagerun.ini"));
  EXPECT_EQ(ReadRootFile("windows/stagerun.ini"),
            "[APP1]\nApps=c:\\pkgs\\a.exe /auto\nName=A\n\n[APP2]\nApps=1\n");
  // A null key removes the whole [APP1] section, including its trailing blank line.
  ASSERT_TRUE(WritePrivateProfileString("APP1", nullptr, nullptr, "stagerun.ini"));
  EXPECT_EQ(ReadRootFile("windows/stagerun.ini"), "[APP2]\nApps=1\n");
  // Deleting from a file that does not exist creates nothing.
  ASSERT_TRUE(WritePrivateProfileString("s", "k", nullptr, "absent.ini"));
  // Deleting a key from a file that does not exist still succeeds.
  EXPECT_FALSE(PathExists(WindowsDirectory() + "/absent.ini"));
}

TEST_F(ProfileTest, SectionWriteReplacesTheWholeSection) {
  WriteRootFile("windows/stagerun.ini",
                "[APP1]\r\nApps=c:\\pkgs\\a.exe /auto\r\nName=A\r\nsREBOOT=yes\r\n[APP2]\r\n");
  // The std::string holds "Apps=1\0", and c_str adds one more NUL, so the entry list ends in the
  // double NUL the call expects.
  ASSERT_TRUE(WritePrivateProfileSection("app1", "Apps=1\0"s.c_str(), "stagerun.ini"));
  // The old lines of [APP1] are gone, and APP3, which did not exist, is appended with CRLF lines.
  ASSERT_TRUE(WritePrivateProfileSection("APP3", "a=1\0b=2\0\0"s.c_str(), "stagerun.ini"));
  EXPECT_EQ(ReadRootFile("windows/stagerun.ini"),
            "[APP1]\r\nApps=1\r\n[APP2]\r\n[APP3]\r\na=1\r\nb=2\r\n");
}

TEST_F(ProfileTest, WritesThatCouldNotBeReadBackAreRefused) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"s", "k", "a\r\n[evil]\r\nx=1"},
      {"s\n[t]", "k", "v"},
      {"s]x", "k", "v"},
      {"s", "k=j", "v"},
      {"s", ";k", "v"},
      {"s", "[k", "v"},
      {nullptr, "k", "v"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, "machine.ver"))
        << (c.section ? c.section : "NULL") << "/" << c.key;
  }
  EXPECT_FALSE(WritePrivateProfileSection("s", "ok=1\0[evil]\0\0"s.c_str(), "machine.ver"));
  // After all the refusals, including the section write with a "[evil]" entry, machine.ver is byte
  // for byte as it was.
  EXPECT_EQ(ReadRootFile("windows/machine.ver"), kMachineVer);
}

TEST_F(ProfileTest, WriteKeepsPermissionsAndFailsWithoutDirectory) {
  ::chmod(FilePath("windows/machine.ver").c_str(), 0640);
  ASSERT_TRUE(WritePrivateProfileString("x", "n", "1", "machine.ver"));
  struct stat info;
  ASSERT_EQ(::stat(FilePath("windows/machine.ver").c_str(), &info), 0);
  // The rewrite must keep the 0640 mode set above.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", "c:\\missing\\dir\\x.ini"));
}

}  // namespace
}  // namespace platform
