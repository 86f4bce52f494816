// A sample installer of the reference catalog. Built once per catalog item (SAMPLE_ITEM names
// it), signed by the test publisher and served by the site. When run it records that it ran,
// with the arguments it was given, in "c:\quorvel\installed\<item>.txt" under the host root,
// and sets the registry value that the item's version specification reads, where there is one,
// so a refreshed list shows the item as installed. Exit code 0 when both were done, 1 otherwise.
#include <fstream>
#include <string>
#include <string_view>

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

#ifndef SAMPLE_ITEM
#error "SAMPLE_ITEM names the catalog item this installer belongs to"
#endif

namespace {

// What installing one item changes in HKEY_LOCAL_MACHINE; an empty key changes nothing there
// (a BIOS version, say, comes from the firmware).
struct InstalledValue {
  std::string_view item;
  std::string_view key;
  std::string_view valueName;
  std::string_view data;
};

constexpr InstalledValue kInstalledValues[] = {
    {"bios130", "", "", ""},
    {"audiodrv", "Software\\Quorvel\\Aero\\AudioDriver", "Version", "2.1.0"},
    {"touchpad", "Software\\Quorvel\\Aero\\Touchpad", "Version", "3.0.2"},
    {"hotkeys", "", "", ""},
    {"vistagfx", "Software\\Quorvel\\Aero\\Graphics", "Version", "7.15"},
    {"dockmgr", "Software\\Quorvel\\Aero\\DockManager", "Version", "1.5"},
    {"userguide", "", "", ""},
    {"hotfix", "Software\\Quorvel\\Aero\\Hotfix", "Applied", "1"},
    {"kestrelvpn", "Software\\Kestrel\\VPN", "Version", "2.0"},
};

const InstalledValue* FindItem(std::string_view item) {
  for (const InstalledValue& value : kInstalledValues) {
    if (value.item == item) return &value;
  }
  return nullptr;
}

bool WriteMarker(std::string_view item, int argc, char** argv) {
  const std::string directory = platform::ResolvePath("c:\\quorvel\\installed");
  if (!platform::EnsureDirectory(directory)) return false;
  std::ofstream marker(directory + "/" + std::string(item) + ".txt", std::ios::trunc);
  marker << "installed " << item << "\n";
  for (int i = 1; i < argc; ++i) marker << "argument " << argv[i] << "\n";
  return static_cast<bool>(marker.flush());
}

bool SetInstalledValue(const InstalledValue& value) {
  if (value.key.empty()) return true;
  platform::RegistryKey key;
  return key.Create(platform::HKEY_LOCAL_MACHINE, std::string(value.key)) == 0 &&
         key.SetString(std::string(value.valueName), std::string(value.data)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const InstalledValue* item = FindItem(SAMPLE_ITEM);
  if (!item) return 1;
  const bool marked = WriteMarker(item->item, argc, argv);
  return marked && SetInstalledValue(*item) ? 0 : 1;
}
