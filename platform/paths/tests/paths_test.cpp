/*
 * Checks path mapping under the per-test root that HostRootTest provides. It covers where the
 * machine directories sit, how HostRoot is chosen from FRESHLINE_ROOT, XDG_DATA_HOME and an
 * installed machine root, and how Windows paths become host paths. It also covers how ResolvePath
 * matches names ignoring case while keeping exact matches and the given case of missing parts. The
 * separator helpers, the case-insensitive comparison and the running program's own path are
 * checked as well. Some tests change FRESHLINE_ROOT or XDG_DATA_HOME through setenv, so they
 * depend on HostRoot reading the environment on each call.
 */
#include "platform/paths/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

class PathsTest : public testing::HostRootTest {};

TEST_F(PathsTest, DirectoriesLiveUnderTheRoot) {
  EXPECT_EQ(WindowsDirectory(), Root() + "/windows");
  EXPECT_EQ(SystemDirectory(), Root() + "/windows/system32");
  // TempPath alone ends with a separator.
  EXPECT_EQ(TempPath(), Root() + "/temp/");
  EXPECT_EQ(RegistryDirectory(), Root() + "/registry");
  EXPECT_EQ(RunDirectory(), Root() + "/run");
}

TEST_F(PathsTest, WithoutFreshlineRootTheInstalledMachineRootComesFirst) {
  ::unsetenv("FRESHLINE_ROOT");
  ::setenv("XDG_DATA_HOME", (Root() + "/data").c_str(), 1);
  // The expected root depends on whether kMachineRoot exists on this host, so the test holds both
  // where the machine is installed and where it is not; FRESHLINE_ROOT is set back to Root() at
  // the end.
  const bool installed = std::filesystem::is_directory(kMachineRoot);
  EXPECT_EQ(HostRoot(), installed ? std::string(kMachineRoot) : Root() + "/data/freshline");
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("FRESHLINE_ROOT", Root().c_str(), 1);
}

TEST_F(PathsTest, DriveMayBeMappedWhereTheInstallationPutsItsPrograms) {
  WriteRootFile("opt/freshline/QUORVEL/AZU/freshapp/VELTRA.EXE", "program");
  std::filesystem::remove(PathOf("drives/c"));
  // drives/c becomes a symlink to opt/freshline, the way an installation may map the drive onto
  // its program tree.
  std::filesystem::create_directory_symlink(PathOf("opt/freshline"), PathOf("drives/c"));

  const std::string fixed = ResolvePath("c:\\quorvel\\azu\\freshapp\\veltra.exe");
  // The lower-case Windows path resolves to the on-disk case but keeps the drives/c form instead
  // of following the link; `equivalent` then proves it names the same file.
  EXPECT_EQ(fixed, Root() + "/drives/c/QUORVEL/AZU/freshapp/VELTRA.EXE");
  EXPECT_TRUE(
      std::filesystem::equivalent(fixed, PathOf("opt/freshline/QUORVEL/AZU/freshapp/VELTRA.EXE")));
  WriteRootFile("drives/c/QUORVEL/AZU/freshapp/stagerun.ini", "[Install]\r\n");
  // A write through the mapped drive lands in the link's target.
  EXPECT_EQ(ReadRootFile("opt/freshline/QUORVEL/AZU/freshapp/stagerun.ini"), "[Install]\r\n");
}

TEST_F(PathsTest, RootLosesTrailingSeparators) {
  ::setenv("FRESHLINE_ROOT", (Root() + "//").c_str(), 1);
  // Setting the root to Root() followed by two slashes still gives Root() back, with no trailing
  // separators.
  EXPECT_EQ(HostRoot(), Root());
}

TEST_F(PathsTest, DmiDirectoryPrefersTheRootsTables) {
  // Without a dmi directory under the root, the system tables are used; once root/dmi holds a
  // file, that directory wins.
  EXPECT_EQ(DmiDirectory(), "/sys/class/dmi/id");
  WriteRootFile("dmi/product_name", "Notebook\n");
  EXPECT_EQ(DmiDirectory(), Root() + "/dmi");
}

TEST_F(PathsTest, HostPathMapsSeparatorsAndDrives) {
  struct Case {
    const char* given;
    std::string expected;
  } cases[] = {
      {"c:\\windows\\machine.ver", Root() + "/drives/c/windows/machine.ver"},
      {"C:/Program Files/x.exe", Root() + "/drives/c/Program Files/x.exe"},
      {"d:", Root() + "/drives/d"},
      {"d:file.txt", Root() + "/drives/d/file.txt"},
      {"dir\\sub\\file", "dir/sub/file"},
      {"/abs/path", "/abs/path"},
      {"", ""},
  };
  // "d:" maps to the drive directory itself and "d:file.txt" to a path under it; relative paths
  // only swap backslashes for slashes; absolute host paths and the empty string pass through
  // unchanged.
  for (const Case& c : cases) EXPECT_EQ(ToHostPath(c.given), c.expected) << c.given;
}

TEST_F(PathsTest, ResolveFindsNamesIgnoringCase) {
  WriteRootFile("windows/Machine.VER", "x");
  WriteRootFile("windows/Sub/Inner.txt", "y");
  // Backslashes and upper case in the query still find windows/Machine.VER as it is spelled on
  // disk.
  EXPECT_EQ(ResolvePath(Root() + "\\WINDOWS\\machine.ver"), Root() + "/windows/Machine.VER");
  EXPECT_EQ(ResolvePath(Root() + "/windows/sub/INNER.TXT"), Root() + "/windows/Sub/Inner.txt");
  // PathExists matches ignoring case, as ResolvePath does.
  EXPECT_TRUE(PathExists(Root() + "/WINDOWS/SUB"));
}

TEST_F(PathsTest, ResolveKeepsGivenCaseForMissingParts) {
  WriteRootFile("windows/Sub/Inner.txt", "y");
  // The existing part SUB takes its on-disk case Sub, while the missing New/File.TXT keeps the
  // given case.
  EXPECT_EQ(ResolvePath(Root() + "/windows/SUB/New/File.TXT"),
            Root() + "/windows/Sub/New/File.TXT");
  EXPECT_FALSE(PathExists(Root() + "/windows/sub/missing"));
}

TEST_F(PathsTest, ResolvePrefersTheExactName) {
  WriteRootFile("windows/readme", "lower");
  WriteRootFile("windows/README", "upper");
  // With both readme and README present, each name resolves to itself rather than to whichever
  // case-insensitive match comes first.
  EXPECT_EQ(ResolvePath(Root() + "/windows/README"), Root() + "/windows/README");
  EXPECT_EQ(ResolvePath(Root() + "/windows/readme"), Root() + "/windows/readme");
}

TEST_F(PathsTest, SeparatorHelpersAcceptBothForms) {
  // Either separator counts, so index 3 is found whichever form comes last.
  EXPECT_EQ(FindLastSeparator("a\\b/c"), 3u);
  EXPECT_EQ(FindLastSeparator("a/b\\c"), 3u);
  EXPECT_EQ(FindLastSeparator("abc"), std::string_view::npos);
  EXPECT_TRUE(HasTrailingSeparator("dir\\"));
  EXPECT_TRUE(HasTrailingSeparator("dir/"));
  EXPECT_FALSE(HasTrailingSeparator("dir"));
}

TEST_F(PathsTest, CaseInsensitiveComparisonOrdersLikeWindows) {
  EXPECT_TRUE(EqualsIgnoreCase("Software\\QUORVEL", "software\\quorvel"));
  EXPECT_LT(CompareIgnoreCase("abc", "ABD"), 0);
  EXPECT_GT(CompareIgnoreCase("b", "A"), 0);
  // When one string is a prefix of the other ignoring case, the shorter one orders first.
  EXPECT_LT(CompareIgnoreCase("ab", "ABC"), 0);
}

TEST_F(PathsTest, ProgramDirectoryHoldsTheRunningBinary) {
  // rfind with position 0 is a prefix test: ProgramPath must start with ProgramDirectory followed
  // by a slash.
  EXPECT_EQ(ProgramPath().rfind(ProgramDirectory() + "/", 0), 0u);
  EXPECT_TRUE(PathExists(ProgramPath()));
}

}  // namespace
}  // namespace platform
