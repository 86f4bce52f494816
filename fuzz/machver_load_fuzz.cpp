// CMachVer::Load on arbitrary machine version files, written into a scratch host root that
// holds a few real facts (a registry value, state keys of packages, the emulated operating
// system), followed by every query of the model. Files that hold "-dll" anywhere are skipped:
// evaluating such a specification calls whatever exported function of whatever shared object
// the text names, which is the kind's purpose.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/listmodel/mach_ver.h"
#include "app/listmodel/package_state.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string g_filePath;  // set once by PrepareRoot

// A host root with facts for the model to find, made once per fuzzing process.
void PrepareRoot() {
  std::string root = (std::filesystem::temp_directory_path() / "freshline-fuzz-XXXXXX").string();
  Require(::mkdtemp(root.data()) != nullptr);
  ::setenv("FRESHLINE_ROOT", root.c_str(), 1);
  ::setenv("TZ", "UTC", 1);
  Require(platform::EnsureHostLayout());
  platform::RegistryKey version, facts;
  Require(version.Create(platform::HKEY_LOCAL_MACHINE,
                         "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion") == 0);
  version.SetString("CurrentVersion", "5.1");
  version.SetString("CurrentBuildNumber", "2600");
  Require(facts.Create(platform::HKEY_LOCAL_MACHINE, "Software\\QUORVEL\\Fuzz") == 0);
  facts.SetDword("Installed", 1);
  g_filePath = root + "\\windows\\machine.ver";
  static const std::string kRoot = root;
  std::atexit([] {
    std::error_code error;
    std::filesystem::remove_all(kRoot, error);
  });
}

// State keys for the model to write into and for the stale-key cleanup to remove.
void CreateStateKeys() {
  for (const char* name : {"Foo", "Bar", "Last Update"}) {
    platform::RegistryKey state;
    Require(state.Create(platform::HKEY_LOCAL_MACHINE,
                         std::string(listmodel::kPackageStateKeyPath) + "\\" + name) == 0);
  }
}

void CheckModel(const listmodel::CMachVer& model) {
  size_t count = 0;
  bool offered = false;
  for (const listmodel::CPkgInfo& package : model) {
    ++count;
    Require(package.sDependsShow == platform::ToLowerAscii(package.sDependsShow));
    Require(package.sName.size() <= 254 && package.sDesc.size() <= 254);
    if (!package.sName.empty()) Require(model.FindByName(package.sName) != nullptr);
    if (model.HasErrors()) Require(!platform::EqualsIgnoreCase(package.sClass, "upgrades"));
    offered = offered || (platform::EqualsIgnoreCase(package.sClass, "upgrades") &&
                          package.fOSApplies && package.fEnabled && package.fShowDepsMet &&
                          package.fDownloadDepsMet && !package.fInstalled);
  }
  Require(count == model.Count());
  Require(model.IsUpToDate() == !offered);
  Require(model.GetFormatVersion() == listmodel::kMachVerFormatVersion);
  Require(!model.IsBadFormat());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool prepared = (PrepareRoot(), true);
  (void)prepared;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (platform::ToLowerAscii(text).find("-dll") != std::string::npos) return 0;
  std::ofstream(platform::ResolvePath(g_filePath), std::ios::binary | std::ios::trunc) << text;
  // A file rewritten within one tick of the file system's clock keeps its stamp.
  platform::WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);

  CreateStateKeys();
  listmodel::CMachVer model;
  if (model.Load(g_filePath)) {
    CheckModel(model);
    model.RemoveStalePackageKeys();
  } else {
    Require(model.Count() == 0 && model.GetFileTimeText().empty());
  }
  return 0;
}
