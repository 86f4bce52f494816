// Version specifications on arbitrary text: parsing, and both tests against a scratch host
// root holding a few real facts (registry values of each type, a file, an override value).
// "-dll" specifications are parsed but not evaluated: evaluating one calls whatever exported
// function of whatever shared object the text names, which is the kind's purpose.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "machver/ver_spec.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// A host root with facts for the readers to find, made once per fuzzing process.
void PrepareRoot() {
  std::string root = (std::filesystem::temp_directory_path() / "freshline-fuzz-XXXXXX").string();
  Require(::mkdtemp(root.data()) != nullptr);
  ::setenv("FRESHLINE_ROOT", root.c_str(), 1);
  ::setenv("TZ", "UTC", 1);
  Require(platform::EnsureHostLayout());
  platform::RegistryKey key;
  Require(key.Create(platform::HKEY_LOCAL_MACHINE, "Software\\QUORVEL\\Fuzz") == 0);
  key.SetString("Name", "Two Words");
  key.SetDword("Number", 5);
  key.SetBinary("Bytes", {0x0A, 0xBC});
  platform::RegistryKey overrides;
  Require(overrides.Create(platform::HKEY_LOCAL_MACHINE, "Software\\QUORVEL\\AZU") == 0);
  overrides.SetString("OverrideMachinePartNum", "PA3100U-1ABC");
  overrides.SetString("OverrideMachineBiosVersion", "1.70 Build A");
  std::ofstream(root + "/windows/setup.ini") << "1234";
  static const std::string kRoot = root;
  std::atexit([] {
    std::error_code error;
    std::filesystem::remove_all(kRoot, error);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool prepared = (PrepareRoot(), true);
  (void)prepared;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const machver::VerSpec spec = machver::ParseVerSpec(text);
  Require(spec.kind == platform::ToLowerAscii(spec.kind));
  if (spec.kind == "-reg") Require(spec.extra.empty());
  if (spec.kind == "-bios") Require(spec.target.empty() && spec.extra.empty());
  if (spec.kind == "-dll") return 0;

  std::string fact = "\x01unchanged";
  const bool upToDate = machver::CheckUpToDate(text, &fact);
  const bool atLeast = machver::CheckAtLeast(text);
  if (spec.kind.empty() || spec.kind == "n/a") Require(upToDate && atLeast && fact[0] == '\x01');
  // The facts do not change between calls, so neither do the answers.
  Require(machver::CheckUpToDate(text) == upToDate);
  Require(machver::CheckAtLeast(text) == atLeast);
  return 0;
}
