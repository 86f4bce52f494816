#include "freshdata/package_list_builder.h"

#include <charconv>
#include <optional>
#include <vector>

namespace freshdata {
namespace {

// Results of the engine's item test.
constexpr int32_t kCheckOk = 0;
constexpr int32_t kCheckFail = 1;
constexpr int32_t kCheckApplies = 0x00040101;
constexpr int32_t kCheckNoVersion = 0x00040102;
constexpr int32_t kCheckOsExcluded = 0x00040104;

enum class Verdict { kTake, kSkip, kStop, kAutomationError };

// One item of "upgrades" as the engine answers for it; every call's automation error is
// remembered so the build can end with it.
class CItemReader {
 public:
  CItemReader(platform::RemoteObject& sysCls, int32_t index) : m_sysCls(sysCls), m_index(index) {}

  bool failed() const { return m_failed; }

  std::optional<int32_t> Call(int32_t id, std::vector<platform::Variant>& arguments) {
    platform::InvokeResult result = m_sysCls.Invoke(id, arguments);
    if (!result) {
      m_failed = true;
      return std::nullopt;
    }
    return result.value.I4();
  }

  std::optional<int32_t> Test(int32_t id, std::vector<platform::Variant> extra = {}) {
    std::vector<platform::Variant> arguments{kUpgradesClass, m_index};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Call(id, arguments);
  }

  // The value of an item key; nullopt when the engine has none (or on an automation error).
  std::optional<std::string> Key(const char* key) {
    std::vector<platform::Variant> arguments{platform::Variant::Out(""), key, kUpgradesClass,
                                             m_index};
    std::optional<int32_t> result = Call(kSysClsGetItemKey, arguments);
    if (!result || *result != 0) return std::nullopt;
    return arguments[0].String().Text();
  }

  // GetItem's three texts into the package; false when the item has none.
  bool Item(CPackage* package) {
    std::vector<platform::Variant> arguments{platform::Variant::Out(""), platform::Variant::Out(""),
                                             platform::Variant::Out(""), kUpgradesClass, m_index};
    std::optional<int32_t> result = Call(kSysClsGetItem, arguments);
    if (!result || *result != 0) return false;
    package->m_sName = arguments[0].String().Text();
    package->m_sDesc = arguments[1].String().Text();
    package->m_sURL = arguments[2].String().Text();
    return true;
  }

 private:
  platform::RemoteObject& m_sysCls;
  const int32_t m_index;
  bool m_failed = false;
};

int32_t DecimalOr(const std::optional<std::string>& text, int32_t missing) {
  if (!text) return missing;
  int32_t value = 0;
  const char* end = text->data() + text->size();
  if (std::from_chars(text->data(), end, value).ec != std::errc()) return missing;
  return value;
}

Verdict StatusOf(std::optional<int32_t> check, PackageStatus* status) {
  if (!check) return Verdict::kAutomationError;
  switch (*check) {
    case kCheckOk:
      *status = PackageStatus::kUpToDate;
      return Verdict::kTake;
    case kCheckApplies:
      *status = PackageStatus::kNeeded;
      return Verdict::kTake;
    case kCheckNoVersion:
      *status = PackageStatus::kNoVersion;
      return Verdict::kTake;
    case kCheckOsExcluded:
      return Verdict::kSkip;
    default:
      return Verdict::kStop;
  }
}

Verdict ReadPackage(CItemReader& item, CPackage* package) {
  Verdict verdict = StatusOf(item.Test(kSysClsCheck), &package->m_status);
  if (verdict != Verdict::kTake) return verdict;
  // Without the key the engine answers a failure, which means no prerequisites.
  std::optional<int32_t> depends = item.Test(kSysClsCheckDepends, {"sDependsShow"});
  if (!depends) return Verdict::kAutomationError;
  if (*depends != kCheckOk && *depends != kCheckFail) return Verdict::kSkip;
  if (!item.Item(package)) return Verdict::kStop;
  std::optional<std::string> localUrl = item.Key("sLocalURL");
  if (!localUrl) return Verdict::kStop;
  package->m_sLocalURL = *localUrl;
  package->m_downloadSize = DecimalOr(item.Key("nDownloadSize"), -1);
  std::optional<std::string> version = item.Key("sVersion");
  // An item without a version was already told apart by the test above: it is listed with
  // an empty version instead of ending the list.
  if (!version && package->m_status != PackageStatus::kNoVersion) return Verdict::kStop;
  package->m_sVersion = version.value_or("");
  std::optional<std::string> type = item.Key("sSoftwareType");
  if (!type || !ParseSoftwareType(*type, &package->m_softwareType)) return Verdict::kStop;
  package->m_reboot = item.Key("sReboot").value_or("No");
  return Verdict::kTake;
}

}  // namespace

BuildResult BuildPackageList(platform::RemoteObject& sysCls, CPackageArray* packages) {
  packages->clear();
  for (int32_t index = 0;; ++index) {
    CItemReader item(sysCls, index);
    CPackage package;
    package.m_itemIndex = index;
    const Verdict verdict = ReadPackage(item, &package);
    if (verdict == Verdict::kAutomationError || item.failed()) return BuildResult::kAutomationError;
    if (verdict == Verdict::kStop) return BuildResult::kBuilt;
    if (verdict == Verdict::kSkip) continue;
    package.LoadState();
    packages->push_back(std::move(package));
  }
}

}  // namespace freshdata
