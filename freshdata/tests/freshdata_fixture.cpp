/*
 * Runs the real library against the real engine for each test. SetUp scales time, installs an
 * empty UI script, writes the firmware facts, registers the engine with /RegServer, and loads the
 * DLL, resolving every export into m_api. TearDown closes any running engine, frees the DLL and
 * clears the environment variables. Tests set up the catalog and registry through the helpers.
 * They observe results through the registry, the launch recorder's files and the UI host's log.
 */
#include "freshdata/tests/freshdata_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/automation/automation_client.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "platform/testing/child_process.h"
#include "platform/win_codes.h"

namespace freshdata::testing {
namespace {

// Activation waits 20 s of the suite's time: 5 s at this scale.
constexpr char kTimeScale[] = "0.25";
// The engine's single-instance mutex: held while an engine process lives.
constexpr char kEngineMutex[] = "Veltra.Engine.Mutex";
// Dispatch id of the engine command that takes a verb and an argument; it is used here with
// "close" and "scan".
constexpr int32_t kVeltraCmd = 2;

// Looks up one export by name. A missing export fails the test and returns only from this helper,
// so that pointer stays unset while the rest are still resolved.
template <typename Function>
void Resolve(platform::HMODULE module, const char* name, Function* function) {
  platform::Result<platform::FARPROC> address = platform::GetProcAddress(module, name);
  ASSERT_TRUE(address) << name;
  *function = reinterpret_cast<Function>(*address);
}

// Each FreshdataApi field is filled from the export of the same name with the AzuFresh_ prefix,
// except AzuApplet, which has no prefix.
void ResolveAll(platform::HMODULE module, FreshdataApi* api) {
  Resolve(module, "AzuFresh_Initialize", &api->Initialize);
  Resolve(module, "AzuFresh_GetBackgroundMode", &api->GetBackgroundMode);
  Resolve(module, "AzuFresh_GetBackgroundSchedule", &api->GetBackgroundSchedule);
  Resolve(module, "AzuFresh_GetBackgroundNotify", &api->GetBackgroundNotify);
  Resolve(module, "AzuFresh_GetBackgroundRemind", &api->GetBackgroundRemind);
  Resolve(module, "AzuFresh_SetBackgroundMode", &api->SetBackgroundMode);
  Resolve(module, "AzuFresh_SetBackgroundSchedule", &api->SetBackgroundSchedule);
  Resolve(module, "AzuFresh_SetBackgroundNotify", &api->SetBackgroundNotify);
  Resolve(module, "AzuFresh_SetBackgroundRemind", &api->SetBackgroundRemind);
  Resolve(module, "AzuFresh_GetCompanyID", &api->GetCompanyID);
  Resolve(module, "AzuFresh_GetDownloadAspURL", &api->GetDownloadAspURL);
  Resolve(module, "AzuFresh_GetLastUpdateTime", &api->GetLastUpdateTime);
  Resolve(module, "AzuFresh_GetFirstConnectFlag", &api->GetFirstConnectFlag);
  Resolve(module, "AzuFresh_GetNumPackages", &api->GetNumPackages);
  Resolve(module, "AzuFresh_GetPackage", &api->GetPackage);
  Resolve(module, "AzuFresh_SetPackageEnabled", &api->SetPackageEnabled);
  Resolve(module, "AzuFresh_SetPackageDownloaded", &api->SetPackageDownloaded);
  Resolve(module, "AzuFresh_SetPackageSeen", &api->SetPackageSeen);
  Resolve(module, "AzuFresh_SetPackagesNotified", &api->SetPackagesNotified);
  Resolve(module, "AzuFresh_SetPackagesSeen", &api->SetPackagesSeen);
  Resolve(module, "AzuFresh_SaveSettings", &api->SaveSettings);
  Resolve(module, "AzuApplet", &api->AzuApplet);
}

// Reads the engine's CLSID from the default value of its class key and returns a file-not-found
// error when it is absent, as after UnregisterEngine.
platform::Result<platform::RemoteObjectPtr> RunningEngine() {
  std::optional<std::string> clsid =
      FreshdataTest::GetString("Software\\Classes\\VELTRA\\CLSID", "");
  if (!clsid) return platform::MakeError(platform::ERROR_FILE_NOT_FOUND, "VELTRA not registered");
  return platform::CreateObjectFromRunningServer(*clsid);
}

}  // namespace

void FreshdataTest::SetUp() {
  HostRootTest::SetUp();
  ::setenv("FRESHLINE_TIME_SCALE", kTimeScale, 1);
  // An empty script is installed so that FRESHLINE_UI points into this test's root from the start.
  WriteUiScript({});
  // The firmware facts the engine needs to start.
  SetString("Software\\Quorvel\\KELPA", "PN", "Quorvel NX 500");
  SetString("Software\\Quorvel\\KELPA", "BV", "1.07");
  // Registration runs as a child process and must exit with 0 before the library is loaded.
  platform::testing::ChildProcess regserver(VELTRA_PROGRAM, std::vector<std::string>{"/RegServer"});
  ASSERT_EQ(regserver.Wait(), 0);
  LoadTheLibrary();
}

void FreshdataTest::LoadTheLibrary() {
  platform::Result<platform::HMODULE> module = platform::LoadLibrary(FRESHDATA_LIBRARY);
  ASSERT_TRUE(module) << module.error().Text();
  m_module = *module;
  ResolveAll(m_module, &m_api);
}

void FreshdataTest::ReloadLibrary() {
  // m_api is cleared before loading again, so no pointer into the freed module remains.
  ASSERT_TRUE(platform::FreeLibrary(m_module));
  m_module = nullptr;
  m_api = {};
  LoadTheLibrary();
}

// The engine is closed before the library is freed. m_module is still null when SetUp failed
// before loading.
void FreshdataTest::TearDown() {
  CloseEngine();
  if (m_module != nullptr) (void)platform::FreeLibrary(m_module);
  ::unsetenv("FRESHLINE_TIME_SCALE");
  ::unsetenv("FRESHLINE_UI");
  HostRootTest::TearDown();
}

// Asks a running engine to close and drops the reference, then polls the engine's mutex until it
// can no longer be opened. 2000 tries with 20 ms sleeps allow about 40 s before the test fails.
void FreshdataTest::CloseEngine() {
  platform::Result<platform::RemoteObjectPtr> engine = RunningEngine();
  if (engine) {
    (*engine)->Invoke(kVeltraCmd, {"close", ""});
    engine->reset();
  }
  for (int attempt = 0; attempt < 2000; ++attempt) {
    platform::Result<platform::SyncHandle> mutex = platform::OpenMutex(kEngineMutex);
    if (!mutex) return;
    (void)platform::CloseHandle(*mutex);
    platform::Sleep(20);
  }
  ADD_FAILURE() << "the engine did not end";
}

// Every file begins with the MachVerFile section at version 2.0. For example, {"[a]", "sName=a"}
// adds "[a]\r\nsName=a\r\n" after the header.
void FreshdataTest::WriteVerFile(const std::vector<std::string>& lines) {
  std::string text = "[MachVerFile]\r\nsVersion=2.0\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  WriteProfileFile("windows/machine.ver", text);
}

// "scan" makes the engine read machine.ver again, so a following Initialize sees a rewritten
// catalog.
void FreshdataTest::RescanEngine() {
  platform::Result<platform::RemoteObjectPtr> engine = platform::CreateObject("VELTRA");
  ASSERT_TRUE(engine) << platform::AutomationErrorName(engine.code());
  platform::InvokeResult scan = (*engine)->Invoke(kVeltraCmd, {"scan", ""});
  ASSERT_TRUE(scan) << platform::AutomationErrorName(scan.hresult);
}

// The engine is closed first, and /UnregServer must exit with 0.
void FreshdataTest::UnregisterEngine() {
  CloseEngine();
  platform::testing::ChildProcess unregserver(VELTRA_PROGRAM,
                                              std::vector<std::string>{"/UnregServer"});
  ASSERT_EQ(unregserver.Wait(), 0);
}

// For fact "a" this gives -reg == 1 'HKLM\Software\FreshdataTest\a'.
std::string FreshdataTest::InstalledWhen(const std::string& fact) {
  return "-reg == 1 'HKLM\\" + std::string(kFactsKey) + "\\" + fact + "'";
}

void FreshdataTest::SetFact(const std::string& fact, uint32_t value) {
  SetDword(kFactsKey, fact, value);
}

void FreshdataTest::SetString(const std::string& key, const std::string& name,
                              const std::string& value) {
  platform::RegistryKey handle;
  ASSERT_EQ(handle.Create(platform::HKEY_LOCAL_MACHINE, key), platform::ERROR_SUCCESS) << key;
  ASSERT_EQ(handle.SetString(name, value), platform::ERROR_SUCCESS);
}

void FreshdataTest::SetDword(const std::string& key, const std::string& name, uint32_t value) {
  platform::RegistryKey handle;
  ASSERT_EQ(handle.Create(platform::HKEY_LOCAL_MACHINE, key), platform::ERROR_SUCCESS) << key;
  ASSERT_EQ(handle.SetDword(name, value), platform::ERROR_SUCCESS);
}

// An absent key or value, or a failed query, yields nullopt, which RunningEngine treats as "not
// registered".
std::optional<std::string> FreshdataTest::GetString(const std::string& key,
                                                    const std::string& name) {
  platform::RegistryKey handle;
  if (handle.Open(platform::HKEY_LOCAL_MACHINE, key) != platform::ERROR_SUCCESS) return {};
  std::string value;
  if (handle.QueryString(name, &value) != platform::ERROR_SUCCESS) return {};
  return value;
}

// A missing value yields nullopt. EXPECT_FALSE reads that as absent, and it never equals a number.
std::optional<uint32_t> FreshdataTest::GetDword(const std::string& key, const std::string& name) {
  platform::RegistryKey handle;
  if (handle.Open(platform::HKEY_LOCAL_MACHINE, key) != platform::ERROR_SUCCESS) return {};
  uint32_t value = 0;
  if (handle.QueryDword(name, &value) != platform::ERROR_SUCCESS) return {};
  return value;
}

// Polls up to 1000 times at 10 ms (about 10 s), re-reading every .txt file on each round. The
// recorder renames .part to .txt only when complete, so half-written records are ignored. After
// the limit it returns what it has, so a shortfall shows up as a failed comparison.
std::vector<std::string> FreshdataTest::WaitForLaunches(size_t count) const {
  const std::filesystem::path folder = std::filesystem::path(Root()) / "launches";
  std::vector<std::string> launches;
  for (int attempt = 0; attempt < 1000 && launches.size() < count; ++attempt) {
    launches.clear();
    if (std::filesystem::exists(folder)) {
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".txt") continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        launches.push_back(text.str());
      }
    }
    if (launches.size() < count) platform::Sleep(10);
  }
  // Sorted so that comparisons do not depend on directory order.
  std::sort(launches.begin(), launches.end());
  return launches;
}

// Each line is one JSON answer used for the next dialog in turn. FRESHLINE_UI points the host at
// the file as script:<root>/ui-script.jsonl.
void FreshdataTest::WriteUiScript(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  WriteRootFile("ui-script.jsonl", text);
  ::setenv("FRESHLINE_UI", ("script:" + Root() + "/ui-script.jsonl").c_str(), 1);
}

// A log that does not exist reads as an empty string, which is what tests expect when nothing was
// shown.
std::string FreshdataTest::UiLog() const {
  std::ifstream log(Root() + "/logs/ui.log");
  std::stringstream text;
  text << log.rdbuf();
  return text.str();
}

}  // namespace freshdata::testing
