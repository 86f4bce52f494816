// The machine's state shared by every account: the layout's ownership and modes, and real
// processes of a plain user and an administrator reading and changing it (files and HKLM).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/identity/identity.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

using testing::kTestAdministrator;
using testing::kTestPlainUser;

class MachineStateTest : public testing::HostRootTest {
 protected:
  // Skips the test before the base fixture prepares its root whenever CrossAccountTestsUnavailable
  // gives a reason; an empty string means the cross-account runs can go ahead.
  void SetUp() override {
    const std::string unavailable = testing::CrossAccountTestsUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    testing::HostRootTest::SetUp();
  }

  // Runs `program` with `arguments` as `login`; its exit code.
  static int RunAs(const std::string& login, const std::string& program,
                   const std::vector<std::string>& arguments) {
    testing::ChildProcess child(program, arguments, login);
    // A child that never started gives -1, so it can never pass for a successful exit code of 0.
    return child.Started() ? child.Wait() : -1;
  }
  // Runs registry_test_writer from the test binary directory as `login`; its exit code is the
  // registry result, compared below with ERROR_SUCCESS, ERROR_ACCESS_DENIED and
  // ERROR_FILE_NOT_FOUND.
  static int RegistryAs(const std::string& login, const std::vector<std::string>& command) {
    return RunAs(login, testing::TestBinaryDirectory() + "/registry_test_writer", command);
  }
};

TEST_F(MachineStateTest, LayoutGivesMachineStateToRootAndTheAdministrators) {
  // When no administrators group id is found, the expected group falls back to 0.
  const uint32_t administrators = AdministratorsGroupId().value_or(0);
  for (const char* relative : {"windows", "registry", "run", "temp", "logs", "drives/c", "users"}) {
    struct stat info {};
    ASSERT_EQ(::stat(PathOf(relative).c_str(), &info), 0) << relative;
    EXPECT_EQ(info.st_uid, 0u) << relative;
    EXPECT_EQ(info.st_gid, administrators) << relative;
    // Masking with 07777 drops the file type bits; 02775 is setgid with read, write and execute
    // for owner and group, and read and execute for others.
    EXPECT_EQ(info.st_mode & 07777, 02775u) << relative;
  }
  for (const char* login : {kTestPlainUser, kTestAdministrator}) {
    const uint32_t uid = *testing::UidOf(login);
    // Each test account must own its own account directory under the root.
    EXPECT_TRUE(AccountOwnsDirectory(AccountDirectory(Root(), uid), uid)) << login;
  }
}

TEST_F(MachineStateTest, PlainUserCannotChangeMachineStateOrProgramsAndAnAdministratorCan) {
  // A program of the installation, as root lays it out.
  const std::string programDirectory = PathOf("drives/c/QUORVEL/AZU/freshapp");
  ASSERT_TRUE(EnsureMachineDirectory(programDirectory));
  WriteRootFile("drives/c/QUORVEL/AZU/freshapp/VELTRA.EXE", "program");
  // Mode 0775 gives the group write access and others none, so the same file is writable for one
  // account and not for the other.
  ASSERT_EQ(::chmod((programDirectory + "/VELTRA.EXE").c_str(), 0775), 0);

  const std::string touch = "/usr/bin/touch";
  const std::string truncate = "/usr/bin/truncate";
  const struct {
    std::string program;
    std::vector<std::string> arguments;
  } changes[] = {
      {touch, {PathOf("windows/machine.ver")}},
      {touch, {PathOf("run/state")}},
      {touch, {PathOf("users/squatted")}},
      {touch, {programDirectory + "/VELTRA2.EXE"}},
      {truncate, {"-s", "0", programDirectory + "/VELTRA.EXE"}},
  };
  // Each change must fail for the plain user and then succeed for the administrator; running the
  // plain user first means its attempt meets the file in the state root left it.
  for (const auto& change : changes) {
    const std::string& target = change.arguments.back();
    EXPECT_NE(RunAs(kTestPlainUser, change.program, change.arguments), 0) << target;
    EXPECT_EQ(RunAs(kTestAdministrator, change.program, change.arguments), 0) << target;
  }
  // An empty file shows that the administrator's truncate to size 0 took effect.
  EXPECT_EQ(ReadRootFile("drives/c/QUORVEL/AZU/freshapp/VELTRA.EXE"), "");  // the administrator's
}

TEST_F(MachineStateTest, EveryAccountSeesTheSameMachineHive) {
  RegistryKey key;
  // Root creates the key and its value first, so both accounts read something written by another
  // account.
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\QUORVEL\\AZU"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Set by root", "1"), ERROR_SUCCESS);
  // The key is closed here and reopened below to read what the child processes wrote.
  key.Close();

  for (const char* login : {kTestPlainUser, kTestAdministrator}) {
    EXPECT_EQ(RegistryAs(login, {"read", "Software\\QUORVEL\\AZU", "Set by root"}), ERROR_SUCCESS)
        << login;
  }
  EXPECT_EQ(RegistryAs(kTestPlainUser, {"set", "Software\\QUORVEL\\AZU", "Plain", "x"}),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegistryAs(kTestAdministrator, {"set", "Software\\QUORVEL\\AZU", "Admin", "x"}),
            ERROR_SUCCESS);
  std::string value;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\QUORVEL\\AZU"), ERROR_SUCCESS);
  EXPECT_EQ(key.QueryString("Admin", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, "x");
  // The plain user's denied write left no value behind.
  EXPECT_EQ(key.QueryString("Plain", &value), ERROR_FILE_NOT_FOUND);
  // A value written by the administrator is readable by the plain user too.
  EXPECT_EQ(RegistryAs(kTestPlainUser, {"read", "Software\\QUORVEL\\AZU", "Admin"}), ERROR_SUCCESS);
}

}  // namespace
}  // namespace platform
