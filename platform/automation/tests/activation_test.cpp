// Activation by ProgID against real server processes: starting the registered server,
// reaching a running one, the single-instance race, stale sockets, deep roots, other accounts.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/automation/class_access.h"
#include "platform/automation/class_socket.h"
#include "platform/automation/com_registration.h"
#include "platform/automation/tests/automation_fixture.h"
#include "platform/msgloop/local_socket.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/registry/sddl.h"
#include "platform/testing/child_process.h"

namespace platform::testing {
namespace {

using ActivationTest = AutomationTest;

// Returns an empty string when the path is not a readable link, because the error-code overload
// does not throw.
std::string ReadLink(const std::string& path) {
  std::error_code error;
  return std::filesystem::read_symlink(path, error).string();
}

// /proc separates the arguments with NUL bytes; replacing each one with a blank gives a flat line,
// so "server", "-Embedding" becomes "server -Embedding ".
std::string CommandLineOf(uint32_t processId) {
  std::ifstream in("/proc/" + std::to_string(processId) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

// The socket directory of this test's own account.
std::string OwnSocketDirectory(const std::string& root) {
  // The directory is keyed by the effective user id.
  return ClassSocketDirectory(root, static_cast<uint32_t>(::geteuid()));
}

// No socket directory before the first creation shows that this activation started the server
// rather than finding one already running.
TEST_F(ActivationTest, StartsTheRegisteredServerWhichEndsWhenItsLastObjectGoes) {
  ASSERT_FALSE(PathExists(OwnSocketDirectory(Root())));
  RemoteObjectPtr top = CreateTop();
  ASSERT_TRUE(top);
  EXPECT_EQ(CallInt(top, kAdd, {2, 3}), 5);
  const uint32_t server = static_cast<uint32_t>(CallInt(top, kPid));
  EXPECT_EQ(GetProcessBaseName(server), "automation_test_server");
  // The server runs with the registered command line followed by -Embedding.
  EXPECT_NE(CommandLineOf(server).find(" -Embedding"), std::string::npos);
  // Started by activation: it does not keep its starter's output open.
  EXPECT_EQ(ReadLink("/proc/" + std::to_string(server) + "/fd/1"), "/dev/null");
  struct stat info {};
  ASSERT_EQ(::stat(OwnSocketDirectory(Root()).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_mode & 0777, 0755u);  // every account may look, only this one may change

  // Dropping the only object removes the last reference, so the server ends on its own.
  top.reset();
  EXPECT_TRUE(WaitUntil([&] { return !ProcessRuns(server); }));
}

TEST_F(ActivationTest, LaterCreationsReachTheRunningServer) {
  RemoteObjectPtr first = CreateTop();
  RemoteObjectPtr second = CreateTop();
  ASSERT_TRUE(first && second);
  // The same process id means the second creation reached the running server, and the pids file
  // holding one entry confirms there was a single start.
  EXPECT_EQ(CallInt(first, kPid), CallInt(second, kPid));
  EXPECT_EQ(PidsIn(kServerPidsFile).size(), 1u);
  // Two empty by-reference arguments receive the server's counts; the first one must match the two
  // creations.
  std::vector<Variant> counts{Variant::Out(), Variant::Out()};
  ASSERT_TRUE(first->Invoke(kCounts, counts).ok());
  EXPECT_EQ(counts[0].I4(), 2);  // one instance per creation
}

TEST_F(ActivationTest, TwoClientsActivatingAtOnceEndWithOneServer) {
  // The first server to start waits for the second to give up, so both clients surely
  // started a server and one of them saw its own server end.
  ::setenv(kHoldForLoserVariable, "1", 1);
  // Each client writes the pid of the server it reached to its own file.
  const std::string firstFile = Root() + "/first";
  const std::string secondFile = Root() + "/second";
  ChildProcess first(ClientProgram(), {"pid", firstFile});
  ChildProcess second(ClientProgram(), {"pid", secondFile});
  EXPECT_EQ(first.Wait(), 0) << ReadRootFile("first");
  EXPECT_EQ(second.Wait(), 0) << ReadRootFile("second");

  // Two servers started and one gave up; both clients must name the same surviving server, it must
  // not be the loser, and the loser must be gone.
  const std::vector<uint32_t> started = PidsIn(kServerPidsFile);
  const std::vector<uint32_t> losers = PidsIn(kLoserPidsFile);
  ASSERT_EQ(started.size(), 2u);
  ASSERT_EQ(losers.size(), 1u);
  const std::string winner = ReadRootFile("first");
  EXPECT_EQ(winner, ReadRootFile("second"));
  EXPECT_NE(winner, std::to_string(losers[0]) + "\n");
  EXPECT_FALSE(ProcessRuns(losers[0]));
}

TEST_F(ActivationTest, WaitsForAServerStartedByHandWhenItsOwnServerEndsAtOnce) {
  ::setenv(kHoldForLoserVariable, "1", 1);
  // The server is started with no arguments, the way a person would start it by hand.
  ChildProcess byHand(ServerProgram(), {});
  // Activation waits until the hand-started server has recorded its pid.
  ASSERT_TRUE(WaitUntil([&] { return PidsIn(kServerPidsFile).size() == 1; }));
  // The hand-started server holds the single-instance mutex and does not listen until the
  // server this activation starts has given up: activation must wait for the first one.
  RemoteObjectPtr top = CreateTop();
  ASSERT_TRUE(top);
  // The object comes from the hand-started server, and the server that activation started is
  // recorded as the loser.
  EXPECT_EQ(static_cast<pid_t>(CallInt(top, kPid)), byHand.Pid());
  EXPECT_EQ(PidsIn(kLoserPidsFile).size(), 1u);
}

TEST_F(ActivationTest, FailuresAreReportedAsAutomationErrors) {
  // An unregistered ProgID fails the lookup with REGDB_E_CLASSNOTREG.
  EXPECT_EQ(CreateObject("No.Such.Class").code(), REGDB_E_CLASSNOTREG);

  const std::string clsid = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  // The class is registered and then its LocalServer32 key is deleted; a class with no command
  // line is reported as not registered.
  ASSERT_EQ(RegisterLocalServer({"Test.NoServer", clsid, "d", "/p"}), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid + "\\LocalServer32").c_str()),
            ERROR_SUCCESS);
  EXPECT_EQ(CreateObject("Test.NoServer").code(), REGDB_E_CLASSNOTREG);

  // A program that cannot be started and one that exits at once both fail with
  // CO_E_SERVER_EXEC_FAILURE.
  for (const std::string& program : {Root() + "/missing-program", std::string("/bin/false")}) {
    RegisterTestServer(program);
    EXPECT_EQ(CreateObject(kTestProgId).code(), CO_E_SERVER_EXEC_FAILURE) << program;
  }
}

TEST_F(ActivationTest, AServerThatFailsBeforeServingFailsTheActivationAtOnce) {
  // A program of the same name serves another root meanwhile, held there by a client: it is
  // not this root's server.
  const std::string ownRoot = Root();
  const std::string otherRoot = ownRoot + "/other";
  ::setenv("FRESHLINE_ROOT", otherRoot.c_str(), 1);
  RegisterTestServer(ServerProgram());
  ChildProcess holder(ClientProgram(), {"hold", otherRoot + "/ready.txt"});
  ::setenv("FRESHLINE_ROOT", ownRoot.c_str(), 1);
  // The test waits until the holder's ready file begins with 'r'.
  ASSERT_TRUE(WaitUntil([&] { return std::ifstream(otherRoot + "/ready.txt").peek() == 'r'; }));
  // This root's server fails at its start, before it registers its class.
  const std::string failing = Root() + "/failing/automation_test_server";
  std::filesystem::create_directories(Root() + "/failing");
  // The copy carries the real server's name, so only this root's failing start may decide the
  // outcome, not a same-named process in the other root.
  std::filesystem::copy_file("/bin/false", failing);
  RegisterTestServer(failing);
  const Result<RemoteObjectPtr> created = CreateObject(kTestProgId);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.code(), CO_E_SERVER_EXEC_FAILURE);
  // The error context names the reason: the started server ended without serving.
  EXPECT_NE(created.error().context.find("ended without serving"), std::string::npos)
      << created.error().Text();
}

TEST_F(ActivationTest, AServerStartedForAClientSharesNoneOfItsStandardStreams) {
  // The way a script meets it: it captures the client's output and reads it to its end.
  const std::string ready = Root() + "/ready.txt";
  // The client's output is captured, the way a script reading it to the end would capture it.
  ChildProcess client(ClientProgram(), {"hold", ready}, ChildProcess::Output::kCaptured);
  ASSERT_TRUE(WaitUntil([&] { return std::ifstream(ready).peek() == 'r'; }));
  RemoteObjectPtr top = CreateTop();
  ASSERT_TRUE(top);
  const auto server = static_cast<pid_t>(CallInt(top, kPid));
  // Killing the client leaves the server running; the read to the end finishes only if the server
  // keeps no copy of the client's pipe.
  client.Kill(SIGKILL);
  // An exit code of 128 plus the signal number reports death by signal; here that is 137.
  EXPECT_EQ(client.Wait(), 128 + SIGKILL);
  EXPECT_TRUE(client.ReadOutputToEnd()) << "the server kept the client's output open";
  ASSERT_TRUE(ProcessRuns(static_cast<uint32_t>(server)));
  for (int stream : {0, 1, 2}) {
    EXPECT_EQ(ReadLink("/proc/" + std::to_string(server) + "/fd/" + std::to_string(stream)),
              "/dev/null")
        << stream;
  }
  // getsid returning the server's own pid means it leads a session of its own.
  EXPECT_EQ(::getsid(server), server) << "a session of its own";
}

TEST_F(ActivationTest, ASocketLeftByAKilledServerIsReplaced) {
  RemoteObjectPtr top = CreateTop();
  ASSERT_TRUE(top);
  const uint32_t killed = static_cast<uint32_t>(CallInt(top, kPid));
  ASSERT_EQ(::kill(static_cast<pid_t>(killed), SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] { return !ProcessRuns(killed); }));
  // The killed server's socket file stays behind, and the next activation must replace it.
  const std::string socket = OwnSocketDirectory(Root()) + "/" + *CanonicalClsid(kTestClsid);
  EXPECT_TRUE(PathExists(socket));
  // The first call after the death reports RPC_E_SERVER_DIED; later calls on the same object
  // report RPC_E_DISCONNECTED.
  EXPECT_EQ(top->Invoke(kAdd, {1, 1}).hresult, RPC_E_SERVER_DIED);
  EXPECT_EQ(top->Invoke(kAdd, {1, 1}).hresult, RPC_E_DISCONNECTED);

  RemoteObjectPtr again = CreateTop();
  ASSERT_TRUE(again);
  EXPECT_NE(static_cast<uint32_t>(CallInt(again, kPid)), killed);
}

TEST_F(ActivationTest, ARootDeeperThanASocketAddressWorks) {
  std::string deep = Root();
  while (deep.size() <= 160) deep += "/a-directory-with-a-long-name";
  // 38 is the length of a braced class identifier; the assertion proves that the plain socket path
  // would not fit sockaddr_un.
  ASSERT_GT(deep.size() + std::string("/run/com/").size() + 38, sizeof(sockaddr_un::sun_path));
  ::setenv("FRESHLINE_ROOT", deep.c_str(), 1);
  // The layout under the deep root is made before the server is registered there.
  ASSERT_TRUE(EnsureHostLayout());
  RegisterTestServer(ServerProgram());
  RemoteObjectPtr top = CreateTop();
  ASSERT_TRUE(top);
  EXPECT_EQ(CallInt(top, kAdd, {40, 2}), 42);
  EXPECT_TRUE(PathExists(OwnSocketDirectory(deep) + "/" + *CanonicalClsid(kTestClsid)));
}

TEST_F(ActivationTest, ClassDescriptorDecidesWhichAccountsMayConnect) {
  // The test is skipped when the accounts it needs for other users are not available, and the
  // returned text gives the reason.
  const std::string unavailable = CrossAccountTestsUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const std::string plainUser = UserSid(*UidOf(kTestPlainUser));
  // Each case pairs a descriptor with the account a client connects as and that client's expected
  // exit. The default admits an administrator but not a plain user or nobody, and a deny for the
  // plain user takes precedence over an allow for everyone.
  const struct {
    std::string descriptor;  // "": the default
    const char* login;
    int outcome;
  } cases[] = {
      {"", kTestPlainUser, kConnectRefusedByServer},
      {"", kTestAdministrator, kConnectCreated},
      {"", "nobody", kConnectRefusedByServer},
      {"D:(A;;0x1;;;BU)", kTestPlainUser, kConnectCreated},
      {"D:(A;;GA;;;WD)", "nobody", kConnectCreated},
      {"D:(D;;0x1;;;" + plainUser + ")(A;;0x1;;;WD)", kTestPlainUser, kConnectRefusedByServer},
      {"D:(D;;0x1;;;" + plainUser + ")(A;;0x1;;;WD)", kTestAdministrator, kConnectCreated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descriptor + " for " + c.login);
    RegisterTestServer(ServerProgram());
    RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, "CLSID\\" + *CanonicalClsid(kTestClsid)),
              ERROR_SUCCESS);
    // Any descriptor left by an earlier case is deleted, so an empty descriptor really means the
    // default.
    RegDeleteValue(key.Get(), kAccessPermissionValue);
    if (!c.descriptor.empty()) {
      ASSERT_EQ(key.SetString(kAccessPermissionValue, c.descriptor), ERROR_SUCCESS);
    }
    RemoteObjectPtr top = CreateTop();  // the server reads the descriptor when it starts
    ASSERT_TRUE(top);
    const uint32_t server = static_cast<uint32_t>(CallInt(top, kPid));

    // The client runs as the case's account and exits with its connection outcome.
    ChildProcess client(ClientProgram(), {"connect-as", std::to_string(*UidOf(c.login))});
    EXPECT_EQ(client.Wait(), c.outcome);
    EXPECT_EQ(CallInt(top, kAdd, {1, 2}), 3);  // a refused peer leaves the server serving
    // Releasing the top object ends this server, so the next case's server reads its descriptor
    // anew.
    top.reset();
    ASSERT_TRUE(WaitUntil([&] { return !ProcessRuns(server); }));
  }
}

TEST_F(ActivationTest, ADescriptorThatIsNoSddlAdmitsNobody) {
  RegisterTestServer(ServerProgram());
  RegistryKey key;
  ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, "CLSID\\" + *CanonicalClsid(kTestClsid)), ERROR_SUCCESS);
  // This truncated descriptor is not valid SDDL, so creation reports E_ACCESSDENIED.
  ASSERT_EQ(key.SetString(kAccessPermissionValue, "D:(A;;0x1;;;"), ERROR_SUCCESS);
  EXPECT_EQ(CreateObject(kTestProgId).code(), E_ACCESSDENIED);
}

}  // namespace
}  // namespace platform::testing
