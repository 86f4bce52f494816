#include "machver/machine_identity.h"

#include <mutex>
#include <optional>

#include "machver/blank_fields.h"
#include "machver/fake_smbios.h"
#include "machver/registry_read.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/wmi/os_version.h"

namespace machver {
namespace {

constexpr const char* kOverrideKey = "Software\\QUORVEL\\AZU";
constexpr uint32_t kOverrideBuffer = 256;

// The four facts the firmware gives.
struct MachineFacts {
  std::string biosVersion;
  std::string model;
  std::string partNumber;
  std::string softwareNumber;
};

// The identity cache. Filled by the first query that finds its BIOS version empty and never
// cleared; queries come from the main thread and engine task threads at once, so the fill
// and every read hold the lock.
struct IdentityCache {
  std::mutex m_identityCacheLock;
  MachineFacts m_facts;
};

// A copy of the cached facts, filling the cache first while its BIOS version is empty.
MachineFacts CachedFacts() {
  static IdentityCache cache;
  std::lock_guard<std::mutex> lock(cache.m_identityCacheLock);
  if (cache.m_facts.biosVersion.empty()) {
    CFakeSMBIOS smbios;
    smbios.Open();
    smbios.Load();
    cache.m_facts = {smbios.GetBiosVersion(), smbios.GetModel(), smbios.GetPartNumber(),
                     smbios.GetSoftwareNumber()};
  }
  return cache.m_facts;
}

struct FactName {
  std::string_view name;
  std::string MachineFacts::*fact;
  const char* overrideValue;
};

constexpr FactName kFactNames[] = {
    {"model", &MachineFacts::model, "OverrideMachineModel"},
    {"ver", &MachineFacts::biosVersion, "OverrideMachineBiosVersion"},
    {"partnum", &MachineFacts::partNumber, "OverrideMachinePartNum"},
    {"swnum", &MachineFacts::softwareNumber, "OverrideMachineSoftwareNum"},
};

// The override value `valueName`, trimmed; "" when absent, not REG_SZ or too long.
std::string ReadOverride(const char* valueName) {
  const std::optional<RegistryData> data =
      ReadRegistryValue(platform::HKEY_LOCAL_MACHINE, kOverrideKey, valueName, kOverrideBuffer);
  if (!data || data->type != platform::REG_SZ) return std::string();
  return TrimBlanks(BufferText(data->bytes, kOverrideBuffer));
}

// The number a version part's leading decimal digits give (0 without digits; wraps at 32 bits).
uint32_t LeadingNumber(std::string_view part) {
  uint32_t number = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return number;
}

}  // namespace

bool GetMachineValue(std::string_view name, bool applyOverrides, std::string* text) {
  const MachineFacts cached = CachedFacts();
  text->clear();
  const std::string lowerName = platform::ToLowerAscii(name);
  for (const FactName& entry : kFactNames) {
    if (lowerName != entry.name) continue;
    *text = cached.*entry.fact;
    if (applyOverrides) {
      std::string overridden = ReadOverride(entry.overrideValue);
      if (!overridden.empty()) *text = std::move(overridden);
    }
  }
  return !text->empty();
}

bool GetOSVersionInfo(std::string* platformWord, uint32_t* major, uint32_t* minor, uint32_t* build,
                      bool applyOverrides) {
  platform::OSVERSIONINFO system;
  const bool systemKnown = platform::GetVersionEx(&system);
  std::string platformOverride, versionOverride;
  if (applyOverrides) {
    platformOverride = ReadOverride("OverrideMachineOSPlatform");
    versionOverride = ReadOverride("OverrideMachineOSVersion");
  }

  bool platformKnown = true;
  if (!platformOverride.empty()) {
    *platformWord = platformOverride;
  } else if (system.dwPlatformId == platform::VER_PLATFORM_WIN32_WINDOWS) {
    *platformWord = "Win9x";
  } else if (system.dwPlatformId == platform::VER_PLATFORM_WIN32_NT) {
    *platformWord = "WinNT";
  } else {
    platformWord->clear();
    platformKnown = false;
  }

  if (!versionOverride.empty()) {
    const size_t firstDot = versionOverride.find('.');
    const size_t secondDot =
        firstDot == std::string::npos ? std::string::npos : versionOverride.find('.', firstDot + 1);
    const std::string_view text = versionOverride;
    *major = LeadingNumber(text.substr(0, firstDot));
    *minor = firstDot == std::string::npos
                 ? 0
                 : LeadingNumber(text.substr(firstDot + 1, secondDot - firstDot - 1));
    *build = secondDot == std::string::npos ? 0 : LeadingNumber(text.substr(secondDot + 1));
  } else {
    *major = system.dwMajorVersion;
    *minor = system.dwMinorVersion;
    *build = system.dwBuildNumber & 0xFFFF;
  }
  return systemKnown && platformKnown;
}

bool GetOSVersionText(std::string* platformWord, std::string* versionText, bool applyOverrides) {
  uint32_t major = 0, minor = 0, build = 0;
  const bool known = GetOSVersionInfo(platformWord, &major, &minor, &build, applyOverrides);
  // "%d" of each number, as the version text has always been written.
  *versionText = std::to_string(static_cast<int32_t>(major)) + "." +
                 std::to_string(static_cast<int32_t>(minor)) + "." +
                 std::to_string(static_cast<int32_t>(build));
  return known;
}

}  // namespace machver
