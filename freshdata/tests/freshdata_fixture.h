// FreshdataTest: tests of the real freshdata.dll, loaded at run time as its callers load it,
// against the real engine VELTRA.EXE (registered by its own "regserver" and started by
// activation), the real registry and the scripted UI host, in a fresh host root per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/module/module.h"
#include "platform/testing/host_root_fixture.h"

namespace freshdata::testing {

// The exports, as callers see them.
struct FreshdataApi {
  int32_t (*Initialize)(int32_t);
  int32_t (*GetBackgroundMode)();
  int32_t (*GetBackgroundSchedule)();
  int32_t (*GetBackgroundNotify)();
  int32_t (*GetBackgroundRemind)();
  int32_t (*SetBackgroundMode)(int32_t);
  int32_t (*SetBackgroundSchedule)(int32_t);
  int32_t (*SetBackgroundNotify)(int32_t);
  int32_t (*SetBackgroundRemind)(int32_t);
  int32_t (*GetCompanyID)(char*, int32_t);
  int32_t (*GetDownloadAspURL)(char*, int32_t);
  int32_t (*GetLastUpdateTime)(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*);
  int32_t (*GetFirstConnectFlag)();
  int32_t (*GetNumPackages)();
  int32_t (*GetPackage)(void*, int32_t);
  int32_t (*SetPackageEnabled)(int32_t, int32_t);
  int32_t (*SetPackageDownloaded)(int32_t, int32_t);
  int32_t (*SetPackageSeen)(int32_t, int32_t);
  int32_t (*SetPackagesNotified)();
  int32_t (*SetPackagesSeen)();
  int32_t (*SaveSettings)();
  int32_t (*AzuApplet)(uint32_t, int32_t, int32_t, int32_t);
};

inline constexpr char kClientKey[] = "Software\\QUORVEL\\AZU\\Services\\Freshline";
inline constexpr char kServicesKey[] = "Software\\QUORVEL\\AZU\\Services";
inline constexpr char kStateRoot[] = "Software\\QUORVEL\\AZU\\Freshline";
inline constexpr char kLastUpdateKey[] = "Software\\QUORVEL\\AZU\\Freshline\\Last Update";
inline constexpr char kFactsKey[] = "Software\\FreshdataTest";

class FreshdataTest : public platform::testing::HostRootTest {
 public:
  // Values under HKEY_LOCAL_MACHINE.
  static void SetString(const std::string& key, const std::string& name, const std::string& value);
  static void SetDword(const std::string& key, const std::string& name, uint32_t value);
  static std::optional<std::string> GetString(const std::string& key, const std::string& name);
  static std::optional<uint32_t> GetDword(const std::string& key, const std::string& name);

 protected:
  void SetUp() override;
  void TearDown() override;

  const FreshdataApi& Api() const { return m_api; }
  // Frees the library and loads it again, as the service manager does between sessions.
  void ReloadLibrary();

  // <root>/windows/machine.ver from its lines (CRLF), a "MachVerFile" header first.
  void WriteVerFile(const std::vector<std::string>& lines);
  // Has a running engine read the machine version file again ("scan").
  void RescanEngine();
  // Ends the engine and removes its registration, so no engine can be created.
  void UnregisterEngine();
  // A version specification that holds when the DWORD `fact` of kFactsKey is 1.
  static std::string InstalledWhen(const std::string& fact);
  void SetFact(const std::string& fact, uint32_t value);

  // The argument lists of the starts that the stand-in for the upgrades application
  // (LAUNCH_RECORDER_PROGRAM) recorded, sorted, once `count` of them are there.
  std::vector<std::string> WaitForLaunches(size_t count) const;

  // The UI script the scripted host answers from, and the log it writes.
  void WriteUiScript(const std::vector<std::string>& lines);
  std::string UiLog() const;

 private:
  void LoadTheLibrary();
  void CloseEngine();

  platform::HMODULE m_module = nullptr;
  FreshdataApi m_api{};
};

}  // namespace freshdata::testing
