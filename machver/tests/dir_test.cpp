// Moving a staging directory's files into place and removing a directory, on real files,
// with the trace lines they write. Files that cannot be deleted need a user without the
// superuser's rights: that case runs in a child process (this binary, running a disabled
// DirChild case) as "nobody" when the tests run as root.
#include "machver/dir.h"

#include <gtest/gtest.h>
#include <pwd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/identity/identity.h"
#include "platform/paths/paths.h"
#include "platform/process/command_line.h"
#include "platform/process/user_token.h"
#include "platform/testing/host_root_fixture.h"

namespace machver {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// Passes the case directory from the parent test to the child process.
constexpr const char* kChildCaseVariable = "FRESHLINE_DIR_CASE";

// Creates any missing parent directories first, so one call can set up a deep file.
void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The names in a directory, sorted.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Traces at the verbose level into a memory sink, so the tests can compare the exact trace lines
// that CDir writes.
class DirTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    m_tracer->SetLevel(platform::TraceLevel::kVerbose);
  }

  Lines TraceLines() const { return m_sink->Lines(); }

  // Both are created at construction, before SetUp raises the tracer's level.
  std::shared_ptr<platform::MemoryTraceSink> m_sink = std::make_shared<platform::MemoryTraceSink>();
  std::shared_ptr<platform::Tracer> m_tracer = std::make_shared<platform::Tracer>(m_sink);
};

// A staging file replaces an existing file whose name differs only in case: "B.TXT" disappears and
// "b.txt" takes its place. The subdirectory "sub" is not moved, and the staging directory itself
// stays.
TEST_F(DirTest, MvDirMovesEveryFileAndReplacesOldCopies) {
  const std::string dest = Root() + "/drives/c/dest";
  WriteFile(dest + "/vretmp/b.txt", "new b");
  WriteFile(dest + "/vretmp/A.txt", "new a");
  WriteFile(dest + "/vretmp/sub/inner.txt", "stays");
  WriteFile(dest + "/B.TXT", "old b");
  WriteFile(dest + "/other.txt", "untouched");

  // Drive paths in another case map to the same directories.
  ASSERT_TRUE(CDir(m_tracer).MvDir("C:\\Dest", "c:\\DEST\\vretmp"));

  EXPECT_EQ(Names(dest), (std::vector<std::string>{"A.txt", "b.txt", "other.txt", "vretmp"}));
  EXPECT_EQ(ReadFile(dest + "/A.txt"), "new a");
  EXPECT_EQ(ReadFile(dest + "/b.txt"), "new b");
  EXPECT_EQ(ReadFile(dest + "/other.txt"), "untouched");
  EXPECT_EQ(Names(dest + "/vretmp"), std::vector<std::string>{"sub"});
  EXPECT_EQ(TraceLines(), (Lines{"CDir::MvDir( C:\\Dest, c:\\DEST\\vretmp )",
                                 "__MvFile( C:\\Dest/A.txt <- c:\\DEST\\vretmp/A.txt )",
                                 "__MvFile( C:\\Dest/b.txt <- c:\\DEST\\vretmp/b.txt )"}));
}

// The directory "b" blocks its file: "a" has already moved, "b" fails with ERROR_ACCESS_DENIED,
// "c" is never tried, and "b" and "c" stay in staging.
TEST_F(DirTest, MvDirStopsAtADirectoryInTheWay) {
  const std::string dest = Root() + "/dest";
  const std::string staging = dest + "/vretmp";
  for (const char* name : {"a", "b", "c"}) WriteFile(staging + "/" + name, name);
  fs::create_directories(dest + "/b/kept");

  platform::Status moved = CDir(m_tracer).MvDir(dest, staging);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.code(), platform::ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(dest + "/a"), "a");
  EXPECT_TRUE(fs::is_directory(dest + "/b/kept"));
  EXPECT_EQ(Names(staging), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(TraceLines(), (Lines{"CDir::MvDir( " + dest + ", " + staging + " )",
                                 "__MvFile( " + dest + "/a <- " + staging + "/a )",
                                 "__MvFile( " + dest + "/b <- " + staging + "/b )"}));
}

// With no destination directory, the first move fails with ERROR_FILE_NOT_FOUND, traced as 0x2.
// The second file is never tried, so both stay in staging.
TEST_F(DirTest, MvDirStopsAtAFailedMoveAndTracesItsError) {
  const std::string staging = Root() + "/staging";
  WriteFile(staging + "/a", "a");
  WriteFile(staging + "/b", "b");
  const std::string missing = Root() + "/missing";

  platform::Status moved = CDir(m_tracer).MvDir(missing, staging);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.code(), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Names(staging), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(TraceLines(), (Lines{"CDir::MvDir( " + missing + ", " + staging + " )",
                                 "__MvFile( " + missing + "/a <- " + staging + "/a )",
                                 "__MvFile() GetLastError() = 0x2"}));
}

// A source that is missing and a source that is a plain file both answer ERROR_PATH_NOT_FOUND, and
// the destination is left as it was.
TEST_F(DirTest, MvDirOfASourceThatCannotBeListedFails) {
  WriteFile(Root() + "/dest/kept.txt", "kept");
  WriteFile(Root() + "/a-file", "not a directory");
  struct Case {
    std::string source;
    int32_t code;
  };
  const Case cases[] = {
      {Root() + "/nothing", platform::ERROR_PATH_NOT_FOUND},
      {Root() + "/a-file", platform::ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    platform::Status moved = CDir(m_tracer).MvDir(Root() + "/dest", c.source);
    ASSERT_FALSE(moved) << c.source;
    EXPECT_EQ(moved.code(), c.code) << c.source;
  }
  EXPECT_EQ(Names(Root() + "/dest"), std::vector<std::string>{"kept.txt"});
}

// The files are removed and then the staging directory itself, while its parent stays. The trace
// shows "A" before "b".
TEST_F(DirTest, RmDirDeletesTheFilesAndTheEmptyDirectory) {
  const std::string staging = Root() + "/dest/vretmp";
  WriteFile(staging + "/b", "b");
  WriteFile(staging + "/A", "a");

  ASSERT_TRUE(CDir(m_tracer).RmDir(staging));
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(fs::is_directory(Root() + "/dest"));
  EXPECT_EQ(TraceLines(), (Lines{"CDir::RmDir( " + staging + " )", "__RmFile( " + staging + "/A )",
                                 "__RmFile( " + staging + "/b )"}));
}

// RmDir still answers true here: the plain file is deleted, but the directory and its subdirectory
// are kept.
TEST_F(DirTest, RmDirKeepsADirectoryThatHoldsDirectories) {
  const std::string staging = Root() + "/vretmp";
  WriteFile(staging + "/file", "x");
  WriteFile(staging + "/sub/inner", "kept");

  ASSERT_TRUE(CDir(m_tracer).RmDir(staging));
  EXPECT_EQ(Names(staging), std::vector<std::string>{"sub"});
  EXPECT_EQ(ReadFile(staging + "/sub/inner"), "kept");
}

// Runs DirChild.DISABLED_<name> as a user without the right to delete root's files, with
// the directory of the case in kChildCaseVariable; its exit code.
int RunUnprivilegedChild(const std::string& name, const std::string& caseDirectory) {
  // The child runs as the current user unless that user is the superuser; then it switches to
  // "nobody" and that user's group. Without a "nobody" entry the function answers -1.
  platform::UserToken token;
  const platform::Identity self = platform::CurrentIdentity();
  token.uid = self.uid;
  if (self.isSystem) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return -1;
    token.uid = nobody->pw_uid;
    token.gid = nobody->pw_gid;
    token.groups = {nobody->pw_gid};
  }
  const std::vector<std::string> environment = {
      std::string(kChildCaseVariable) + "=" + caseDirectory, "LC_ALL=C.UTF-8"};
  const std::string commandLine =
      platform::JoinCommandLine({platform::ProgramPath(), "--gtest_also_run_disabled_tests",
                                 "--gtest_filter=DirChild.DISABLED_" + name});
  platform::PROCESS_INFORMATION child;
  // A child that cannot be started answers -1, which makes the caller's check against 0 fail.
  if (!platform::CreateProcessAsUser(token, nullptr, commandLine.c_str(), false, 0, &environment,
                                     caseDirectory.c_str(), &child)) {
    return -1;
  }
  // Waits without a time limit. Exit code 0 means all of the child's expectations passed.
  platform::WaitForSingleObject(child.hProcess, platform::INFINITE);
  uint32_t exitCode = 0;
  platform::GetExitCodeProcess(child.hProcess, &exitCode);
  platform::CloseHandle(child.hProcess);
  platform::CloseHandle(child.hThread);
  return static_cast<int>(exitCode);
}

TEST_F(DirTest, FilesThatCannotBeDeletedEndMovesAndRemovalsWithAnError) {
  // The child's user reaches the case directory, but may not change "locked".
  const std::string caseDirectory = Root() + "/case";
  WriteFile(caseDirectory + "/locked/a", "old a");
  WriteFile(caseDirectory + "/locked/b", "old b");
  WriteFile(caseDirectory + "/staging/a", "new a");
  // Anyone may pass through the root, and the case, staging and staging file are open to all, so
  // the child can reach and remove the staging file.
  fs::permissions(Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(caseDirectory, fs::perms::all);
  fs::permissions(caseDirectory + "/staging", fs::perms::all);
  fs::permissions(caseDirectory + "/staging/a", fs::perms::all);
  // The locked directory has no write bit for anyone, so only the superuser can delete or replace
  // its entries; the child gets ERROR_ACCESS_DENIED.
  fs::permissions(caseDirectory + "/locked", fs::perms::owner_read | fs::perms::owner_exec |
                                                 fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);

  EXPECT_EQ(RunUnprivilegedChild("UndeletableFiles", caseDirectory), 0);
  // The child changed nothing: both locked files and the staging file keep their contents.
  EXPECT_EQ(ReadFile(caseDirectory + "/locked/a"), "old a");
  EXPECT_EQ(ReadFile(caseDirectory + "/locked/b"), "old b");
  EXPECT_EQ(ReadFile(caseDirectory + "/staging/a"), "new a");
  // Gives the owner write access on locked again, so its files can be deleted after the case.
  fs::permissions(caseDirectory + "/locked", fs::perms::owner_all);
}

// Runs only as the child of RunUnprivilegedChild; without the variable, the ASSERT stops it at
// once. On failure, the error's text is streamed with the expectation.
TEST(DirChild, DISABLED_UndeletableFiles) {
  const char* caseDirectory = std::getenv(kChildCaseVariable);
  ASSERT_NE(caseDirectory, nullptr);
  const std::string locked = std::string(caseDirectory) + "/locked";
  const std::string staging = std::string(caseDirectory) + "/staging";
  CDir dir;
  platform::Status moved = dir.MvDir(locked, staging);
  EXPECT_EQ(moved.code(), platform::ERROR_ACCESS_DENIED) << (moved ? "" : moved.error().Text());
  platform::Status removed = dir.RmDir(locked);
  EXPECT_EQ(removed.code(), platform::ERROR_ACCESS_DENIED)
      << (removed ? "" : removed.error().Text());
}

}  // namespace
}  // namespace machver
