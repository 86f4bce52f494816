/*
 * Starts the helper child with CreateProcess and checks the report it writes: argument round
 * trips, program lookup, failure codes, environment and directory, exit codes, suspension, process
 * groups, descriptor inheritance, enumeration and process handles. The fixture points
 * FRESHLINE_HELPER_REPORT at a path in the host root, which children inherit when no environment
 * is given. Start fills m_child, Finish waits for the child's end and reads the report, and
 * TearDown kills and closes whatever is still held. Tests that start more than one child close the
 * handles and remove the report between starts so that an old report is never read as a new one.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/paths/paths.h"
#include "platform/process/command_line.h"
#include "platform/process/tests/helper_report.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

using testing::CopyHelper;
using testing::HelperProgram;
using testing::HelperReport;
using testing::ReadHelperReport;

// Every test starts the helper with a report path of its own in the host root.
class ProcessTest : public testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    m_reportPath = Root() + "/report";
    ::setenv("FRESHLINE_HELPER_REPORT", m_reportPath.c_str(), 1);
    ::unsetenv("FRESHLINE_HELPER_EXIT");
  }

  // Starts a command line and keeps its handles for the test.
  Status Start(const std::string& commandLine, uint32_t flags = 0, bool inherit = false,
               const std::vector<std::string>* environment = nullptr,
               const char* directory = nullptr) {
    // On failure m_child is left with a null process handle, which the failure test checks.
    return CreateProcess(nullptr, commandLine.c_str(), inherit, flags, environment, directory,
                         &m_child);
  }

  // Waits for the child's end and reads its report.
  HelperReport Finish() {
    EXPECT_EQ(WaitForSingleObject(m_child.hProcess, INFINITE), WAIT_OBJECT_0);
    return ReadHelperReport(m_reportPath);
  }

  void TearDown() override {
    if (m_child.hProcess) {
      (void)TerminateProcess(m_child.hProcess, 1);
      CloseHandle(m_child.hProcess);
      CloseHandle(m_child.hThread);
    }
    HostRootTest::TearDown();
  }

  std::string m_reportPath;
  PROCESS_INFORMATION m_child;
};

TEST_F(ProcessTest, ArgumentsAndCommandLineRoundTripThroughAChild) {
  // Blanks in both the directory and the file name force the program name itself to be quoted.
  const std::string blankProgram = Root() + "/dir with blanks/helper prog";
  ASSERT_TRUE(CopyHelper(blankProgram));
  const std::vector<std::vector<std::string>> lists = {
      {HelperProgram()},
      {HelperProgram(), "two words", "tab\there", "", "x"},
      {HelperProgram(), "quote\"inside", "\"", "\"\"", "\"both ends\""},
      {HelperProgram(), "back\\slash", "trailing\\", "trailing blank\\", "\\\\\"", "a\\\\\"b c"},
      {HelperProgram(), "", "", "multiple   blanks", "ünïcödé"},
      {blankProgram, "/auto"},
  };
  for (const std::vector<std::string>& arguments : lists) {
    const std::string commandLine = JoinCommandLine(arguments);
    ASSERT_TRUE(Start(commandLine)) << commandLine;
    HelperReport report = Finish();
    ASSERT_TRUE(report.found) << commandLine;
    EXPECT_EQ(report.arguments, arguments) << commandLine;
    // The child sees the command line exactly as it was passed, with no quoting added or removed.
    EXPECT_EQ(report.commandLine, commandLine);
    CloseHandle(m_child.hProcess);
    CloseHandle(m_child.hThread);
    // Resetting the handles keeps TearDown from closing them again, and removing the report keeps
    // the next round from reading this one.
    m_child = {};
    std::filesystem::remove(m_reportPath);
  }
}

TEST_F(ProcessTest, ApplicationNameIsTheProgramAndCommandLineTheArguments) {
  // With an application name the program comes from it, and the command line gives every argument,
  // including the shown argv[0].
  ASSERT_TRUE(CreateProcess(HelperProgram().c_str(), "shown-name \"a b\"", false, 0, nullptr,
                            nullptr, &m_child));
  EXPECT_EQ(Finish().arguments, (std::vector<std::string>{"shown-name", "a b"}));
}

TEST_F(ProcessTest, WindowsPathIsFoundIgnoringCase) {
  // The helper is placed under drives/c of the root and started by a C: path in other case;
  // argv[0] keeps the text as written.
  ASSERT_TRUE(CopyHelper(Root() + "/drives/c/Program Files/Fresh/helper.exe"));
  ASSERT_TRUE(Start(R"("C:\PROGRAM FILES\fresh\HELPER.EXE" x)"));
  EXPECT_EQ(Finish().arguments,
            (std::vector<std::string>{R"(C:\PROGRAM FILES\fresh\HELPER.EXE)", "x"}));
}

TEST_F(ProcessTest, BareNameIsFoundInPrependedPathIgnoringCase) {
  // A random name keeps other files on the path from matching; the path is added with a backslash
  // separator and the name is looked up in lower case.
  const std::string name = "Helper-" + testing::RandomName() + ".EXE";
  ASSERT_TRUE(CopyHelper(Root() + "/bin/" + name));
  ASSERT_TRUE(PrependToPath(Root() + "\\bin"));
  const std::string lowerName = ToLowerAscii(name);
  EXPECT_EQ(FindProgram(lowerName), Root() + "/bin/" + name);
  ASSERT_TRUE(Start(lowerName + " arg"));
  EXPECT_EQ(Finish().arguments, (std::vector<std::string>{lowerName, "arg"}));
}

TEST_F(ProcessTest, ProgramThatCannotRunFailsAtOnce) {
  WriteRootFile("text.txt", "just text\n");
  WriteRootFile("garbage.exe", "\x01\x02\x03 not a program");
  // Making the file executable means it fails on its format, not on permission.
  ASSERT_EQ(::chmod((Root() + "/garbage.exe").c_str(), 0755), 0);
  struct Case {
    std::string commandLine;
    int32_t error;
  };
  // A missing file and a missing directory give different codes; a text file without execute
  // permission is refused, and an empty command line is an invalid parameter.
  const std::vector<Case> cases = {
      {Root() + "/missing.exe", ERROR_FILE_NOT_FOUND},
      {Root() + "/no-dir/missing.exe", ERROR_PATH_NOT_FOUND},
      {"no-such-program-" + testing::RandomName(), ERROR_FILE_NOT_FOUND},
      {Root() + "/text.txt", ERROR_ACCESS_DENIED},
      {Root() + "/garbage.exe", ERROR_BAD_FORMAT},
      {"", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    Status started = Start(c.commandLine);
    EXPECT_EQ(started.code(), c.error) << c.commandLine;
    EXPECT_EQ(m_child.hProcess, nullptr);
  }
  // A missing working directory also fails the start, and the check below confirms no child ever
  // ran.
  EXPECT_EQ(Start(HelperProgram(), 0, false, nullptr, (Root() + "/missing-dir").c_str()).code(),
            ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(m_reportPath));
}

TEST_F(ProcessTest, DownloadedProgramWithoutExecutePermissionRuns) {
  const std::string program = Root() + "/temp/installer.exe";
  ASSERT_TRUE(CopyHelper(program));
  ASSERT_EQ(::chmod(program.c_str(), 0644), 0);
  ASSERT_TRUE(Start(program));
  EXPECT_TRUE(Finish().found);
  struct stat info {};
  ASSERT_EQ(::stat(program.c_str(), &info), 0);
  // The start added only the owner's execute bit: 0644 becomes 0744.
  EXPECT_EQ(info.st_mode & 0777, 0744u);
}

TEST_F(ProcessTest, EnvironmentAndDirectoryAreTheGivenOnes) {
  std::filesystem::create_directories(Root() + "/Work Dir");
  const std::vector<std::string> environment = {"FRESHLINE_HELPER_REPORT=" + m_reportPath,
                                                "MARKER=a b=c"};
  // The directory was created as "Work Dir" but is given as "work dir"; its case is ignored, and
  // the child reports the real name.
  ASSERT_TRUE(Start(HelperProgram(), 0, false, &environment, (Root() + "/work dir").c_str()));
  HelperReport report = Finish();
  // The child gets exactly the given list, with nothing from the test's own environment added.
  EXPECT_EQ(report.environment, environment);
  EXPECT_EQ(report.directory, Root() + "/Work Dir");
}

TEST_F(ProcessTest, ExitCodeIsStillActiveUntilTheEnd) {
  ::setenv("FRESHLINE_HELPER_EXIT", "7", 1);
  // The exit code set here reaches both children; the first waits, so its exit code can be read
  // while it runs.
  ASSERT_TRUE(Start(JoinCommandLine({HelperProgram(), "--wait"})));
  // Waiting for the report makes sure the child is running before its state is checked.
  ASSERT_TRUE(testing::WaitForFile(m_reportPath));
  uint32_t exitCode = 0;
  EXPECT_EQ(WaitForSingleObject(m_child.hProcess, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(m_child.hProcess, 20), WAIT_TIMEOUT);
  ASSERT_TRUE(GetExitCodeProcess(m_child.hProcess, &exitCode));
  EXPECT_EQ(exitCode, STILL_ACTIVE);
  ASSERT_TRUE(TerminateProcess(m_child.hProcess, 0));
  CloseHandle(m_child.hProcess);
  CloseHandle(m_child.hThread);
  m_child = {};

  std::filesystem::remove(m_reportPath);
  // This child does not wait, so it ends with the inherited exit code 7.
  ASSERT_TRUE(Start(HelperProgram()));
  Finish();
  ASSERT_TRUE(GetExitCodeProcess(m_child.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 7u);
  // The ended child stays readable while its handle is open.
  ASSERT_TRUE(GetExitCodeProcess(m_child.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 7u);
}

TEST_F(ProcessTest, TerminatedProcessEndsWithTheGivenCode) {
  ASSERT_TRUE(Start(JoinCommandLine({HelperProgram(), "--wait"})));
  // Terminating right after the start, before any report, still gives the chosen code.
  ASSERT_TRUE(TerminateProcess(m_child.hProcess, 42));
  EXPECT_EQ(WaitForSingleObject(m_child.hProcess, INFINITE), WAIT_OBJECT_0);
  uint32_t exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(m_child.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 42u);
  // Terminating a process that has already ended is refused.
  EXPECT_EQ(TerminateProcess(m_child.hProcess, 1).code(), ERROR_ACCESS_DENIED);
}

TEST_F(ProcessTest, SuspendAndResumeCountLikeWindows) {
  ASSERT_TRUE(Start(JoinCommandLine({HelperProgram(), "--wait"})));
  ASSERT_TRUE(testing::WaitForFile(m_reportPath));
  const pid_t pid = static_cast<pid_t>(m_child.dwProcessId);
  // Each call returns the count before it: two suspends give 0 and 1, two resumes give 2 and 1.
  // The child runs again ('S', asleep in its wait) only when the count is back to 0, and a resume
  // at 0 returns 0.
  EXPECT_EQ(SuspendThread(m_child.hThread), 0u);
  EXPECT_TRUE(testing::WaitForProcessState(pid, 'T'));
  EXPECT_EQ(SuspendThread(m_child.hThread), 1u);
  EXPECT_EQ(ResumeThread(m_child.hThread), 2u);
  EXPECT_EQ(ResumeThread(m_child.hThread), 1u);
  EXPECT_TRUE(testing::WaitForProcessState(pid, 'S'));
  EXPECT_EQ(ResumeThread(m_child.hThread), 0u);
  // A suspended process still ends when it is terminated.
  EXPECT_EQ(SuspendThread(m_child.hThread), 0u);
  ASSERT_TRUE(TerminateProcess(m_child.hProcess, 5));
  EXPECT_EQ(WaitForSingleObject(m_child.hProcess, INFINITE), WAIT_OBJECT_0);
}

TEST_F(ProcessTest, SuspendedStartRunsNothingUntilResumed) {
  // A suspended start has a count of 1, so the first resume returns 1 and only then does the child
  // write its report.
  ASSERT_TRUE(Start(HelperProgram(), CREATE_SUSPENDED));
  const pid_t pid = static_cast<pid_t>(m_child.dwProcessId);
  EXPECT_TRUE(testing::WaitForProcessState(pid, 'T'));
  EXPECT_EQ(WaitForSingleObject(m_child.hProcess, 20), WAIT_TIMEOUT);
  EXPECT_FALSE(std::filesystem::exists(m_reportPath));
  EXPECT_EQ(ResumeThread(m_child.hThread), 1u);
  EXPECT_TRUE(Finish().found);
}

TEST_F(ProcessTest, NewProcessGroupOnlyWhenAsked) {
  ASSERT_TRUE(Start(HelperProgram()));
  // Without the flag the child shares the test's process group; with it the group id is the
  // child's own id.
  EXPECT_EQ(Finish().processGroup, static_cast<uint32_t>(::getpgrp()));
  CloseHandle(m_child.hProcess);
  CloseHandle(m_child.hThread);
  std::filesystem::remove(m_reportPath);
  ASSERT_TRUE(Start(HelperProgram(), CREATE_NEW_PROCESS_GROUP));
  EXPECT_EQ(Finish().processGroup, m_child.dwProcessId);
}

TEST_F(ProcessTest, DescriptorsReachTheChildOnlyWhenInherited) {
  WriteRootFile("open.txt", "x");
  // The descriptor stays open until after the second child has ended, so both starts see it open.
  const int descriptor = ::open((Root() + "/open.txt").c_str(), O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(descriptor, 3);
  ASSERT_TRUE(Start(HelperProgram(), 0, false));
  std::vector<int> descriptors = Finish().descriptors;
  std::sort(descriptors.begin(), descriptors.end());
  // Without inheritance only the three standard descriptors reach the child.
  EXPECT_EQ(descriptors, (std::vector<int>{0, 1, 2}));
  CloseHandle(m_child.hProcess);
  CloseHandle(m_child.hThread);
  std::filesystem::remove(m_reportPath);

  ASSERT_TRUE(Start(HelperProgram(), 0, true));
  descriptors = Finish().descriptors;
  ::close(descriptor);
  EXPECT_NE(std::find(descriptors.begin(), descriptors.end(), descriptor), descriptors.end());
}

TEST_F(ProcessTest, EnumerationFindsAChildByItsProgramName) {
  // The upper-case random name checks that lookups by name ignore case and cannot match another
  // process.
  const std::string name = "Fresh-" + testing::RandomName() + ".EXE";
  ASSERT_TRUE(CopyHelper(Root() + "/" + name));
  ASSERT_TRUE(Start(JoinCommandLine({Root() + "/" + name, "--wait"})));
  std::vector<uint32_t> processIds;
  ASSERT_TRUE(EnumProcesses(&processIds));
  // The ids come back in ascending order.
  EXPECT_TRUE(std::is_sorted(processIds.begin(), processIds.end()));
  EXPECT_NE(std::find(processIds.begin(), processIds.end(), m_child.dwProcessId), processIds.end());
  EXPECT_EQ(GetProcessBaseName(m_child.dwProcessId), name);
  EXPECT_EQ(FindProcessByBaseName(ToLowerAscii(name)), m_child.dwProcessId);

  // An ended child is no longer listed, though its handle keeps it until closed.
  ASSERT_TRUE(TerminateProcess(m_child.hProcess, 0));
  ASSERT_EQ(WaitForSingleObject(m_child.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(FindProcessByBaseName(name), 0u);
  ASSERT_TRUE(EnumProcesses(&processIds));
  EXPECT_EQ(std::find(processIds.begin(), processIds.end(), m_child.dwProcessId), processIds.end());
}

TEST_F(ProcessTest, OpenedHandleSharesTheProcess) {
  ASSERT_TRUE(Start(JoinCommandLine({HelperProgram(), "--wait"})));
  // An opened handle refers to the same process, so an end caused through it shows as the exit
  // code read through the child's own handle.
  HPROCESS opened = OpenProcess(PROCESS_ALL_ACCESS, false, m_child.dwProcessId);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(GetProcessId(opened), m_child.dwProcessId);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(TerminateProcess(opened, 3));
  EXPECT_EQ(WaitForSingleObject(opened, INFINITE), WAIT_OBJECT_0);
  CloseHandle(opened);
  uint32_t exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(m_child.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 3u);
}

TEST_F(ProcessTest, OpenProcessOfAMissingIdFails) {
  ASSERT_TRUE(Start(HelperProgram()));
  Finish();
  const uint32_t ended = m_child.dwProcessId;
  CloseHandle(m_child.hProcess);
  CloseHandle(m_child.hThread);
  m_child = {};
  // Waiting until the child is reaped makes sure its id no longer names any process before
  // OpenProcess is tried; id 0 fails as well.
  ASSERT_TRUE(testing::WaitUntilCollected(static_cast<pid_t>(ended)));
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, false, ended), nullptr);
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, false, 0), nullptr);
}

TEST_F(ProcessTest, ChildIsCollectedAfterItsHandlesClose) {
  ASSERT_TRUE(Start(JoinCommandLine({HelperProgram(), "--wait"})));
  const pid_t pid = static_cast<pid_t>(m_child.dwProcessId);
  CloseHandle(m_child.hProcess);
  CloseHandle(m_child.hThread);
  m_child = {};
  // The handles are closed before the kill, so the child must be reaped without any handle waiting
  // on it, or it would stay a zombie.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_TRUE(testing::WaitUntilCollected(pid));
}

}  // namespace
}  // namespace platform
