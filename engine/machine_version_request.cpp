/*
 * Builds the machine version request from HKEY_LOCAL_MACHINE values. MachineVersionAddress picks
 * the base address. ReadMachineRequestFacts gathers model, OS and company, and registry overrides
 * replace detected values. HttpMachineQuery or FileMachineQuery turns the facts into a query,
 * which AppendMachineQuery adds only to an object without one. Every registry read goes through
 * ReadValue, so a missing key yields a fallback instead of an error.
 */
#include "engine/machine_version_request.h"

#include <algorithm>

#include "machver/machine_identity.h"
#include "platform/registry/registry.h"
#include "platform/win_codes.h"

namespace engine {
namespace {

constexpr const char* kAzuKey = "SOFTWARE\\QUORVEL\\AZU";
constexpr const char* kFreshlineServiceKey = "SOFTWARE\\QUORVEL\\AZU\\Services\\Freshline";
// Registry texts are read into 256 bytes: at most 255 characters.
constexpr uint32_t kValueBuffer = 256;

// The REG_SZ value, or `fallback` when the key or value is missing, too long or empty.
std::string ReadValue(const char* keyPath, const char* name, const std::string& fallback) {
  platform::RegistryKey key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, keyPath) != platform::ERROR_SUCCESS) {
    return fallback;
  }
  std::string value;
  // An empty value counts as missing, so an override set to "" leaves the detected fact in place.
  if (key.QueryString(name, &value, kValueBuffer) != platform::ERROR_SUCCESS || value.empty()) {
    return fallback;
  }
  return value;
}

}  // namespace

std::string MachineVersionAddress(const std::string& sFileVerURL) {
  if (!sFileVerURL.empty()) return sFileVerURL;
  std::string configured = ReadValue(kAzuKey, "MachineVer.URL", "");
  if (!configured.empty()) return configured;
  return ReadValue(kAzuKey, "Protocol", "http") + "://" +
         ReadValue(kAzuKey, "Server", kDefaultSiteServer) + "/" +
         ReadValue(kAzuKey, "PathMach", "freshline") + "/" +
         ReadValue(kAzuKey, "Machine", "machinever.asp");
}

MachineRequestFacts ReadMachineRequestFacts() {
  MachineRequestFacts facts;
  // The detected model only serves as the fallback; a non-empty "OverrideMachineModel" replaces
  // it.
  machver::GetMachineValue("model", true, &facts.model);
  facts.model = ReadValue(kAzuKey, "OverrideMachineModel", facts.model);
  // Runs after the override, so an override containing spaces is also rewritten, e.g. "Model X"
  // becomes "Model_X".
  std::replace(facts.model.begin(), facts.model.end(), ' ', '_');
  machver::GetOSVersionText(&facts.platform, &facts.osVersion, true);
  facts.platform = ReadValue(kAzuKey, "OverrideMachineOSPlatform", facts.platform);
  facts.osVersion = ReadValue(kAzuKey, "OverrideMachineOSVersion", facts.osVersion);
  facts.companyId = ReadValue(kFreshlineServiceKey, "Company ID", "");
  return facts;
}

std::string HttpMachineQuery(const MachineRequestFacts& facts) {
  std::string query =
      "VREver=2.0&Model=" + facts.model + "&OS=" + facts.platform + "&OSVER=" + facts.osVersion;
  // The company id goes in front, e.g. "?CompanyID=7&VREver=2.0&Model=…".
  if (!facts.companyId.empty()) query = "CompanyID=" + facts.companyId + "&" + query;
  return "?" + query;
}

std::string FileMachineQuery(const MachineRequestFacts& facts) {
  // The major version only, unless the text starts with its ".".
  size_t dot = facts.osVersion.find('.');
  // E.g. "5.1.2600" gives "5"; ".5" and "5" stay whole.
  std::string major =
      dot != std::string::npos && dot != 0 ? facts.osVersion.substr(0, dot) : facts.osVersion;
  std::string query =
      "\\MachineVer\\" + facts.model + "\\" + facts.platform + "\\" + major + "\\machine.ver";
  // E.g. company 7 gives "\7\MachineVer\…".
  if (!facts.companyId.empty()) query = "\\" + facts.companyId + query;
  return query;
}

std::string AppendMachineQuery(const std::string& object, const std::string& query) {
  // An object that already carries a query comes back unchanged; the new query is dropped, not
  // merged.
  return object.find('?') == std::string::npos ? object + query : object;
}

}  // namespace engine
