// Path texts and directory chains, on real directories under the test's host root.
#include "machver/directory_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/paths/paths.h"
#include "platform/testing/host_root_fixture.h"

namespace machver {
namespace {

namespace fs = std::filesystem;

// Uses the host-root fixture unchanged: Root(), the root-file helpers, and drive paths mapped
// under the root.
class DirectoryPathsTest : public platform::testing::HostRootTest {};

TEST_F(DirectoryPathsTest, JoinPathAddsASeparatorOnlyWhereOneIsMissing) {
  struct Case {
    const char* directory;
    const char* name;
    const char* joined;
  };
  // A directory that already ends in "\\" or "/" is joined as it is; any other directory of two or
  // more characters gets "/" added.
  const Case cases[] = {
      {"C:\\pkgs", "setup.exe", "C:\\pkgs/setup.exe"},
      {"C:\\pkgs\\", "setup.exe", "C:\\pkgs\\setup.exe"},
      {"/opt/fresh/", "a", "/opt/fresh/a"},
      {"/opt/fresh", "a", "/opt/fresh/a"},
      {"ab", "c", "ab/c"},
      // Shorter than two characters: the name follows directly.
      {"C", "x", "Cx"},
      {"/", "x", "/x"},
      {"", "x", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(c.directory, c.name), c.joined) << c.directory << " + " << c.name;
  }
}

TEST_F(DirectoryPathsTest, DirectoryOfPathIsTheTextBeforeTheLastSeparator) {
  struct Case {
    const char* path;
    const char* directory;
  };
  // Either separator counts, and the text before the last one is kept. "\\top" gives "", and a
  // path with no separator comes back whole.
  const Case cases[] = {
      {"C:\\WINDOWS\\machine.ver", "C:\\WINDOWS"},
      {"C:\\a/b\\c.txt", "C:\\a/b"},
      {"/opt/fresh/pkgs/", "/opt/fresh/pkgs"},
      {"\\top", ""},
      {"machine.ver", "machine.ver"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryOfPath(c.path), c.directory) << c.path;
}

// Needs the test binary to be named machver_tests.
TEST_F(DirectoryPathsTest, ProgramDirectoryHoldsTheRunningProgram) {
  const std::string directory = GetProgramDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_FALSE(platform::HasTrailingSeparator(directory));
  EXPECT_TRUE(fs::is_regular_file(JoinPath(directory, "machver_tests")));
}

TEST_F(DirectoryPathsTest, ChainCreatesEveryMissingLevel) {
  // "/" and "\\" both split levels, and each missing level is created.
  MakeDirectoryChain(Root() + "/one/Two\\three");
  EXPECT_TRUE(fs::is_directory(Root() + "/one/Two/three"));
}

// "C:\\" maps to Root()/drives/c. The existing lower-case "windows" is reused instead of a new
// "WINDOWS", while the new levels keep their case ("Temp").
TEST_F(DirectoryPathsTest, ChainOfADrivePathLandsUnderTheRootAndReusesLevelsOfAnyCase) {
  fs::create_directories(Root() + "/drives/c/windows");
  MakeDirectoryChain("C:\\WINDOWS\\Temp\\vretmp");
  EXPECT_TRUE(fs::is_directory(Root() + "/drives/c/windows/Temp/vretmp"));
  EXPECT_FALSE(fs::exists(Root() + "/drives/c/WINDOWS"));
}

TEST_F(DirectoryPathsTest, ChainStopsQuietlyAtAFileInTheWay) {
  WriteRootFile("blocked", "keep");
  // A file where a level should be ends the chain without an error; the file keeps its contents
  // and nothing is created below it.
  MakeDirectoryChain(Root() + "/blocked/below/deeper");
  EXPECT_EQ(ReadRootFile("blocked"), "keep");
  EXPECT_FALSE(fs::exists(Root() + "/blocked/below"));
  // A chain that exists already is left as it is.
  MakeDirectoryChain(Root() + "/windows");
  EXPECT_TRUE(fs::is_directory(Root() + "/windows"));
}

}  // namespace
}  // namespace machver
