// automation_test_server: a small automation server for the tests of the automation layer
// and of dispcall. It serves the class of test_server_protocol.h, runs one instance per host
// root (a second one records itself as a loser and ends at once), keeps one list of the
// calls and window messages it handled, and ends when no lock and no object has been left
// for a short while.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation/automation_server.h"
#include "platform/automation/dispatch_table.h"
#include "platform/automation/tests/test_server_protocol.h"
#include "platform/clock/clock.h"
#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/msgloop.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/sync/sync.h"

namespace platform::testing {
namespace {

// The server ends after this much idle time (suite milliseconds), checked at this period.
constexpr uint32_t kIdleGraceMs = 2000;
constexpr uint32_t kIdleCheckMs = 250;
// The longest wait for a losing instance (real time; only a guard), and the wait after it
// ended (suite milliseconds; the activating client looks at its server every 50 ms or less).
constexpr auto kLoserGuard = std::chrono::seconds(20);
constexpr uint32_t kLoserAfterMs = 1000;

// What every object of this server shares; main thread only.
struct ServerContext {
  AutomationServer* server = nullptr;
  HWND window = 0;
  std::vector<std::string> events;
};

void AppendLine(const char* relative, const std::string& line) {
  std::ofstream out(HostRoot() + "/" + relative, std::ios::app);
  out << line << "\n";
}

class CTestChild : public DispatchObject {
 public:
  explicit CTestChild(BStr name) : m_name(std::move(name)) {}
  BStr Name() { return m_name; }
  void Rename(const BStr& name) { m_name = name; }

  const DispatchTableBase& Table() const override {
    static const DispatchTable<CTestChild> kTable{
        {"Name", &CTestChild::Name},
        {"Rename", &CTestChild::Rename},
    };
    return kTable;
  }

 private:
  BStr m_name;
};

class CTestTop : public DispatchObject {
 public:
  explicit CTestTop(ServerContext* context) : m_context(context) {}

  int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + b); }
  bool Negate(bool value) { return !value; }
  BStr Echo(const BStr& text) { return text; }
  int32_t StringKind(const BStr& text) { return text.IsNull() ? 0 : text.Text().empty() ? 1 : 2; }
  void Swap(BStr* a, BStr* b) { std::swap(*a, *b); }
  int32_t FillOut(BStr* text, int32_t* number, bool* flag, int32_t mode) {
    if (mode == kFill) {
      *text = "filled";
      *number = 42;
      *flag = true;
    } else if (mode == kFillEmpty) {
      *text = "";
      *number = -1;
      *flag = false;
    }
    return mode;
  }
  ObjectRef NewChild(const BStr& name) {
    return name.IsNull() ? nullptr : std::make_shared<CTestChild>(name);
  }
  BStr ChildName(const ObjectRef& child) {
    auto* named = dynamic_cast<CTestChild*>(child.get());
    return named ? named->Name() : BStr();
  }
  int32_t LockServer() {
    m_locks.push_back(std::make_unique<ServerLock>(*m_context->server));
    return m_context->server->LockCount();
  }
  int32_t PostTo(int32_t window, int32_t message, int32_t wParam, int32_t lParam) {
    return PostMessage(static_cast<HWND>(window), static_cast<uint32_t>(message),
                       static_cast<uintptr_t>(static_cast<uint32_t>(wParam)), lParam)
               ? 1
               : 0;
  }
  int32_t Slow(int32_t milliseconds, int32_t notifyWindow) {
    if (notifyWindow != 0) {
      PostMessage(static_cast<HWND>(notifyWindow), kSlowStarted,
                  static_cast<uintptr_t>(milliseconds), 0);
    }
    m_context->events.push_back("slow");
    platform::Sleep(static_cast<uint32_t>(milliseconds));
    return milliseconds;
  }
  int32_t Pid() { return static_cast<int32_t>(::getpid()); }
  int32_t Window() { return static_cast<int32_t>(m_context->window); }
  void Mark(int32_t n) { m_context->events.push_back("c" + std::to_string(n)); }
  int32_t Events(BStr* text) {
    std::string joined;
    for (const std::string& event : m_context->events) {
      joined += (joined.empty() ? "" : " ") + event;
    }
    *text = joined;
    return static_cast<int32_t>(m_context->events.size());
  }
  void Counts(int32_t* objects, int32_t* locks) {
    *objects = static_cast<int32_t>(m_context->server->ObjectCount());
    *locks = m_context->server->LockCount();
  }
  int32_t Throw() { throw std::runtime_error("a method that fails"); }
  int32_t Die() { ::_exit(3); }
  BStr Big(int32_t size) { return std::string(static_cast<size_t>(std::max(size, 0)), 'x'); }

  const DispatchTableBase& Table() const override {
    // The order is the interface (test_server_protocol.h).
    static const DispatchTable<CTestTop> kTable{
        {"Add", &CTestTop::Add},
        {"Negate", &CTestTop::Negate},
        {"Echo", &CTestTop::Echo},
        {"StringKind", &CTestTop::StringKind},
        {"Swap", &CTestTop::Swap},
        {"FillOut", &CTestTop::FillOut},
        {"NewChild", &CTestTop::NewChild},
        {"ChildName", &CTestTop::ChildName},
        {"LockServer", &CTestTop::LockServer},
        {"PostTo", &CTestTop::PostTo},
        {"Slow", &CTestTop::Slow},
        {"Pid", &CTestTop::Pid},
        {"Window", &CTestTop::Window},
        {"Mark", &CTestTop::Mark},
        {"Events", &CTestTop::Events},
        {"Counts", &CTestTop::Counts},
        {"Throw", &CTestTop::Throw},
        {"Die", &CTestTop::Die},
        {"Big", &CTestTop::Big},
    };
    return kTable;
  }

 private:
  ServerContext* m_context;
  std::vector<std::unique_ptr<ServerLock>> m_locks;
};

// The winner of a race between two starts waits until the loser has ended, and a little
// more, so that the client that started the loser has seen its server end before anyone
// listens: a test sees the race whatever the timing of the two starts.
void HoldForLoser() {
  const std::string losers = HostRoot() + "/" + kLoserPidsFile;
  const auto guard = std::chrono::steady_clock::now() + kLoserGuard;
  uint32_t loser = 0;
  auto loserRuns = [&loser] {
    std::vector<uint32_t> running;
    return EnumProcesses(&running) &&
           std::find(running.begin(), running.end(), loser) != running.end();
  };
  while (std::chrono::steady_clock::now() < guard &&
         (!(std::ifstream(losers) >> loser) || loserRuns())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  platform::Sleep(kLoserAfterMs);
}

int Serve() {
  AppendLine(kServerPidsFile, std::to_string(::getpid()));
  bool alreadyExisted = false;
  Result<SyncHandle> mutex = CreateMutex(false, kTestServerMutex, &alreadyExisted);
  if (!mutex) return 2;
  if (alreadyExisted) {
    AppendLine(kLoserPidsFile, std::to_string(::getpid()));
    return 0;
  }
  if (::getenv(kHoldForLoserVariable)) HoldForLoser();

  ServerContext context;
  AutomationServer server;
  context.server = &server;
  context.window = CreateWindow(
      "FreshlineAutomationTestServer", "automation test server", false,
      [&context](HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        if (message == kRecordedMessage) context.events.push_back("m" + std::to_string(wParam));
        return DefWindowProc(hwnd, message, wParam, lParam);
      });
  if (context.window == 0) return 2;
  server.SetUnlockedCallback([&context] { context.events.push_back("unlocked"); });
  Status registered = server.RegisterClassObject(
      kTestClsid, [&context] { return std::make_shared<CTestTop>(&context); });
  if (!registered) return 2;

  uint32_t idleMs = 0;
  SetTimer(0, 0, kIdleCheckMs, [&server, &idleMs](HWND, uint32_t, uintptr_t, uint32_t) {
    idleMs = server.LockCount() == 0 && server.ObjectCount() == 0 ? idleMs + kIdleCheckMs : 0;
    if (idleMs >= kIdleGraceMs) PostQuitMessage(0);
  });
  return MessageLoop::Current().Run();
}

}  // namespace
}  // namespace platform::testing

int main() { return platform::testing::Serve(); }
