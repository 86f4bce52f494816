/*
 * Gives each engine test its own engine process. SetUp puts the time scale, offscreen drawing and
 * a scripted UI host in environment variables, writes the firmware registry key and registers the
 * program. TearDown closes any engine and destroys the client window. Tests reach the engine
 * through automation objects and dispatch ids, and they read registry settings and the UI log
 * under the root. A client window of the test thread collects posted messages, which
 * WaitForMessages and WaitForEvent pump until a count, an event or a deadline.
 */
#include "engine/tests/engine_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/veltra_application.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "platform/testing/child_process.h"
#include "platform/win_codes.h"

namespace engine::testing {
namespace {

// Activation waits 20 s of the suite's time: 5 s at this scale, and the engine's 500 ms
// task waits last 125 ms.
constexpr const char* kDefaultTimeScale = "0.25";

}  // namespace

void EngineTest::SetUp() {
  HostRootTest::SetUp();
  // An unset or empty variable gets the default scale; a value set from outside is kept.
  if (std::getenv("FRESHLINE_TIME_SCALE") == nullptr ||
      std::string(std::getenv("FRESHLINE_TIME_SCALE")).empty()) {
    ::setenv("FRESHLINE_TIME_SCALE", kDefaultTimeScale, 1);
  }
  // The engine draws its window offscreen, whatever display the test runs on.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The script starts empty and the engine's UI host is pointed at it, inside this test's root.
  WriteRootFile("ui-script.jsonl", "");
  ::setenv("FRESHLINE_UI", ("script:" + Root() + "/ui-script.jsonl").c_str(), 1);
  // Every test starts with the firmware key present; the startup test that deletes it expects the
  // program to fail.
  WriteDmiKey("Quorvel NX 500", "1.07");
  // Registration runs the program itself; ASSERT stops the test here if it fails, before any
  // engine is made.
  ASSERT_EQ(RunEngineProgram({"/RegServer"}), 0);
}

void EngineTest::TearDown() {
  // Ends any engine the test left running, so the next test starts with none.
  CloseEngine();
  if (m_window != 0) platform::DestroyWindow(m_window);
  ::unsetenv("FRESHLINE_TIME_SCALE");
  HostRootTest::TearDown();
}

platform::RemoteObjectPtr EngineTest::CreateEngine() {
  platform::Result<platform::RemoteObjectPtr> engine = platform::CreateObject(kVeltraProgId);
  EXPECT_TRUE(engine) << platform::AutomationErrorName(engine.code());
  // On failure the test is marked failed and null is returned, so callers ASSERT_TRUE on the
  // pointer.
  return engine ? *engine : nullptr;
}

platform::RemoteObjectPtr EngineTest::SysObject(const platform::RemoteObjectPtr& engine,
                                                const std::string& name) {
  platform::InvokeResult result = engine->Invoke(kGetObject, {name});
  EXPECT_TRUE(result) << platform::AutomationErrorName(result.hresult);
  return result.value.Object();
}

int32_t EngineTest::CallInt(const platform::RemoteObjectPtr& object, int32_t id,
                            std::vector<platform::Variant> arguments) {
  platform::InvokeResult result = object->Invoke(id, arguments);
  EXPECT_TRUE(result) << "dispatch id " << id << ": "
                      << platform::AutomationErrorName(result.hresult);
  // Any other result type fails the test, though I4() of the value is still returned.
  EXPECT_EQ(result.value.Type(), platform::VT_I4) << "dispatch id " << id;
  return result.value.I4();
}

std::string EngineTest::CallText(const platform::RemoteObjectPtr& object, int32_t id,
                                 std::vector<platform::Variant> arguments) {
  platform::InvokeResult result = object->Invoke(id, arguments);
  EXPECT_TRUE(result) << "dispatch id " << id << ": "
                      << platform::AutomationErrorName(result.hresult);
  return result.value.String().Text();
}

void EngineTest::CloseEngine() {
  platform::Result<platform::RemoteObjectPtr> engine =
      platform::CreateObjectFromRunningServer(kVeltraClsid);
  if (engine) {
    (*engine)->Invoke(kCmd, {"close", ""});
    // Drops this reference so the engine can end once "close" is handled and its last top object
    // is gone.
    engine->reset();
  }
  EXPECT_TRUE(WaitEngineEnded());
}

bool EngineTest::WaitEngineEnded() {
  // 2000 polls with a 20 ms sleep between them; failing to open the mutex means the process has
  // ended.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    platform::Result<platform::SyncHandle> mutex = platform::OpenMutex(kEngineMutex);
    if (!mutex) return true;
    (void)platform::CloseHandle(*mutex);
    platform::Sleep(20);
  }
  return false;
}

int EngineTest::RunEngineProgram(const std::vector<std::string>& arguments) {
  // argv[0] is the program path, as a shell passes it.
  std::vector<std::string> argv{VELTRA_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  platform::testing::ChildProcess child(VELTRA_PROGRAM, argv);
  return child.Wait();
}

void EngineTest::WriteVerFile(const std::vector<std::string>& lines) {
  std::string text;
  // Every line ends in CRLF, the last one included.
  for (const std::string& line : lines) text += line + "\r\n";
  WriteProfileFile("windows/machine.ver", text);
}

void EngineTest::WriteDmiKey(const std::string& model, const std::string& biosVersion) {
  platform::RegistryKey key;
  ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, "Software\\Quorvel\\KELPA"),
            platform::ERROR_SUCCESS);
  key.SetString("PN", model);
  key.SetString("BV", biosVersion);
}

void EngineTest::SetAzuValue(const std::string& name, const std::string& value) {
  platform::RegistryKey key;
  ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, "Software\\QUORVEL\\AZU"),
            platform::ERROR_SUCCESS);
  key.SetString(name, value);
}

void EngineTest::SetSysSetting(const std::string& key, uint32_t value) {
  platform::RegistryKey sys;
  ASSERT_EQ(sys.Create(platform::HKEY_CURRENT_USER, "Software\\QUORVEL\\Veltra\\e7\\Sys"),
            platform::ERROR_SUCCESS);
  sys.SetDword(key, value);
}

int64_t EngineTest::SysSetting(const std::string& key) {
  platform::RegistryKey sys;
  if (sys.Open(platform::HKEY_CURRENT_USER, "Software\\QUORVEL\\Veltra\\e7\\Sys") !=
      platform::ERROR_SUCCESS) {
    // -1 marks a missing section or value; a stored DWORD is unsigned, so it is never negative
    // once widened.
    return -1;
  }
  uint32_t value = 0;
  if (sys.QueryDword(key, &value) != platform::ERROR_SUCCESS) return -1;
  return value;
}

std::string EngineTest::UiLog() const {
  // A missing log reads as an empty string, which the tests take as nothing logged.
  std::ifstream log(Root() + "/logs/ui.log");
  std::stringstream text;
  text << log.rdbuf();
  return text.str();
}

platform::HWND EngineTest::ClientWindow() {
  // Made on first use and kept for the test; TearDown destroys it.
  if (m_window == 0) {
    m_window = platform::CreateWindow(
        "EngineTestClient", "engine test client", false,
        [this](platform::HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
          // Only messages at WM_APP or above are recorded, so the window's own system messages do
          // not count.
          if (message >= platform::WM_APP) m_messages.push_back({message, wParam, lParam});
          return platform::DefWindowProc(hwnd, message, wParam, lParam);
        });
  }
  return m_window;
}

const std::vector<PostedMessage>& EngineTest::WaitForMessages(size_t count, uint32_t milliseconds) {
  const uint64_t deadline = platform::GetTickCount64() + milliseconds;
  while (m_messages.size() < count) {
    const uint64_t now = platform::GetTickCount64();
    if (now >= deadline) break;
    // A wait that ends for any other reason loops back to check the deadline.
    if (platform::WaitMessage(static_cast<uint32_t>(deadline - now)) != platform::WAIT_OBJECT_0) {
      continue;
    }
    platform::MSG msg;
    while (platform::PeekMessage(&msg, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
  }
  return m_messages;
}

const std::vector<PostedMessage>& EngineTest::WaitForEvent(uintptr_t endEvent,
                                                           uint32_t milliseconds) {
  const uint64_t deadline = platform::GetTickCount64() + milliseconds;
  // seen keeps its place between rounds, so each message is checked once; asking for seen + 1
  // messages returns as soon as one more arrives.
  for (size_t seen = 0;;) {
    for (; seen < m_messages.size(); ++seen) {
      // Matches on wParam alone, whatever the lParam.
      if (m_messages[seen].wParam == endEvent) return m_messages;
    }
    const uint64_t now = platform::GetTickCount64();
    if (now >= deadline) return m_messages;
    WaitForMessages(seen + 1, static_cast<uint32_t>(deadline - now));
  }
}

bool EngineTest::WaitIdle(const platform::RemoteObjectPtr& engine, uint32_t milliseconds) {
  const uint64_t deadline = platform::GetTickCount64() + milliseconds;
  while (CallInt(engine, kIsIdle, {}) != 0) {
    // The deadline is checked only after a non-zero answer, so even a zero wait makes one call.
    if (platform::GetTickCount64() >= deadline) return false;
    platform::Sleep(20);
  }
  return true;
}

}  // namespace engine::testing
