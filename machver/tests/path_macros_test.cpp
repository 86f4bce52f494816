// Path macros: the full expansion of "-file." targets and the single expansion of values of
// the machine version file.
#include "machver/path_macros.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "machver/tests/machver_fixture.h"
#include "platform/paths/paths.h"

namespace machver {
namespace {

using platform::ToLowerAscii;

class PathMacrosTest : public testing::MachverTest {};

// Expansion must report success for every input, including empty text and text without macros; the
// rewritten copy is returned for comparison.
std::string Expanded(std::string path) {
  EXPECT_TRUE(ExpandPathMacros(&path));
  return path;
}

TEST_F(PathMacrosTest, FullExpansionReplacesEveryMacroInAnyCaseByLowerCaseDirectories) {
  const std::string windows = ToLowerAscii(platform::WindowsDirectory());
  const std::string system = ToLowerAscii(platform::SystemDirectory());
  // The expected directories are lower-cased because full expansion puts in lower-case directories
  // whatever case the macro was written in.
  std::string temp = ToLowerAscii(platform::TempPath());
  temp.pop_back();  // one trailing separator is dropped
  struct Case {
    std::string path;
    std::string expanded;
  };
  // Adjacent macros with no separator each expand. An unclosed "%windir" and the unknown "%tmp%"
  // stay as written, and so does text with no macro at all.
  const Case cases[] = {
      {"%windir%\\Fresh.exe", windows + "\\Fresh.exe"},
      {"%WINDIR%\\a", windows + "\\a"},
      {"%WinSys%\\Drivers\\x.sys", system + "\\Drivers\\x.sys"},
      {"%Temp%\\Setup.log", temp + "\\Setup.log"},
      {"%temp%%winsys%%windir%", temp + system + windows},
      {"%windir%\\a;%WINDIR%\\b", windows + "\\a;" + windows + "\\b"},
      {"c:\\Program Files\\a.exe", "c:\\Program Files\\a.exe"},
      {"%windir\\a %tmp%", "%windir\\a %tmp%"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Expanded(c.path), c.expanded) << c.path;
}

TEST_F(PathMacrosTest, DirectoryHoldingAMacroIsNotExpandedAgain) {
  // A host root whose name holds "%windir%" once made the expansion endless.
  const std::string root = Root() + "/r%WinDir%";
  // The root's own name contains a macro, so the expanded directory reads "…/r%windir%/windows".
  // The expectation keeps that "%windir%" literally, which shows that text put in by a
  // substitution is not scanned again. The second "%windir%" after "|" still expands once.
  ASSERT_TRUE(platform::EnsureDirectory(root));
  ::setenv("FRESHLINE_ROOT", root.c_str(), 1);
  const std::string windows = ToLowerAscii(root + "/windows");
  EXPECT_EQ(Expanded("%windir%\\a.exe|%windir%"), windows + "\\a.exe|" + windows);
  ::setenv("FRESHLINE_ROOT", Root().c_str(), 1);
}

TEST_F(PathMacrosTest, VerFileValueExpandsTheFirstMacroFoundInPriorityOrderOnce) {
  WriteRootFile("windows/machine.ver",
                "[Video]\r\n"
                "sDirLocal=%windir%\\Fresh\\%winsys%\r\n"
                "sFile=%winsys%\\x;%temp%\r\n"
                "sCmd=%temp%run.exe %temp%\r\n"
                "sUpper=%TEMP%\\x\r\n"
                "sPlain=  setup.exe  \r\n"
                "sLong=" +
                    std::string(300, 'v') + "\r\n");
  std::string temp = platform::TempPath();
  temp.pop_back();
  const std::string file = platform::WindowsDirectory() + "/machine.ver";
  struct Case {
    std::string key;
    std::string value;
  };
  // Each expected value shows that only one macro is replaced. In sDirLocal, "%windir%" is
  // expanded and "%winsys%" is left. In sFile, "%temp%" is expanded ahead of the earlier
  // "%winsys%". In sCmd, only the first "%temp%" goes. Unlike full expansion, this is
  // case-sensitive, so "%TEMP%" stays, and the directories keep their case. The cases also show
  // trimming of surrounding blanks, a cut to 255 characters, and an empty result for a missing key
  // or section.
  const Case cases[] = {
      {"sDirLocal", platform::WindowsDirectory() + "\\Fresh\\%winsys%"},
      {"sFile", "%winsys%\\x;" + temp},
      {"sCmd", temp + "run.exe %temp%"},
      {"sUpper", "%TEMP%\\x"},
      {"sPlain", "setup.exe"},
      {"sLong", std::string(255, 'v')},
      {"sMissing", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadVerFileValue("Video", c.key, file), c.value) << c.key;
  EXPECT_EQ(ReadVerFileValue("NoSuchSection", "sFile", file), "");
}

}  // namespace
}  // namespace machver
