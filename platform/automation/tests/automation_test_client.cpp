// automation_test_client: a client process for the automation tests.
//   pid <file>      creates the test object by ProgID and writes the server's process id (or
//                   "error <code>") to <file>
//   hold <file>     creates the test object, takes a server lock, makes a child object,
//                   writes "ready" to <file> and waits to be killed
//   connect-as <uid>  becomes that user (with the user's groups) and creates an object from
//                   the running server; the exit code tells what happened (ConnectOutcome)
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/automation/automation_client.h"
#include "platform/automation/com_registration.h"
#include "platform/automation/tests/test_server_protocol.h"

namespace platform::testing {
namespace {

constexpr int kUsage = 2;

int WritePid(const std::string& file) {
  std::ofstream out(file);
  Result<RemoteObjectPtr> top = CreateObject(kTestProgId);
  if (!top) {
    out << "error " << top.code() << "\n";
    return 1;
  }
  const InvokeResult pid = (*top)->Invoke(kPid);
  if (!pid) {
    out << "error " << pid.hresult << "\n";
    return 1;
  }
  out << pid.value.I4() << "\n";
  return 0;
}

int Hold(const std::string& file) {
  Result<RemoteObjectPtr> top = CreateObject(kTestProgId);
  if (!top) return 1;
  const InvokeResult locked = (*top)->Invoke(kLockServer);
  const InvokeResult child = (*top)->Invoke(kNewChild, {"held"});
  if (!locked || !child || !child.value.Object()) return 1;
  std::ofstream(file) << "ready\n";
  for (;;) ::pause();
}

int ConnectAs(uid_t uid) {
  // An account of the user database keeps its groups (an administrator is one by them).
  const passwd* account = ::getpwuid(uid);
  const gid_t gid = account ? account->pw_gid : uid;
  const int grouped = account ? ::initgroups(account->pw_name, gid) : ::setgroups(0, nullptr);
  if (grouped != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) return kUsage;
  // Changing user made the process undumpable, which hides /proc/self/fd from it; sockets
  // of a deep root are reached through there.
  ::prctl(PR_SET_DUMPABLE, 1);
  Result<RemoteObjectPtr> top = CreateObjectFromRunningServer(*CanonicalClsid(kTestClsid));
  if (top) return kConnectCreated;
  if (top.code() != E_ACCESSDENIED) return kConnectOtherFailure;
  const bool refusedByServer = top.error().context.find("refused") != std::string::npos;
  return refusedByServer ? kConnectRefusedByServer : kConnectDeniedBeforeServer;
}

}  // namespace
}  // namespace platform::testing

int main(int argc, char** argv) {
  using namespace platform::testing;
  if (argc != 3) return kUsage;
  const std::string mode = argv[1];
  if (mode == "pid") return WritePid(argv[2]);
  if (mode == "hold") return Hold(argv[2]);
  if (mode == "connect-as") return ConnectAs(static_cast<uid_t>(std::atoi(argv[2])));
  return kUsage;
}
