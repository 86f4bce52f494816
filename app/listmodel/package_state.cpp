/*
 * Each function opens its own handle to one package's existing state key below the package state
 * root, so reads and writes never create keys and silently skip a missing one.
 */
#include "app/listmodel/package_state.h"

namespace listmodel {

platform::RegistryKey OpenPackageStateKey(const std::string& name, uint32_t access) {
  platform::RegistryKey key;
  if (name.empty()) return key;
  const std::string path = std::string(kPackageStateKeyPath) + "\\" + name;
  // A refused open closes the handle, so callers need test only IsOpen.
  if (key.Open(platform::HKEY_LOCAL_MACHINE, path, access) != platform::ERROR_SUCCESS) key.Close();
  return key;
}

std::optional<bool> ReadPackageEnabled(const std::string& name) {
  const platform::RegistryKey key = OpenPackageStateKey(name, platform::KEY_QUERY_VALUE);
  uint32_t value = 0;
  if (!key.IsOpen() || key.QueryDword(kEnabledValue, &value) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Any non-zero value, such as 2, counts as enabled.
  return value != 0;
}

void WriteInstalledState(const std::string& name, bool installed) {
  platform::RegistryKey key = OpenPackageStateKey(name, platform::KEY_SET_VALUE);
  if (!key.IsOpen()) return;
  key.SetDword(kDownloadedValue, installed ? 1 : 0);
  if (!installed) return;
  key.SetDword(kNotifiedValue, 1);
  key.SetDword(kSeenValue, 1);
}

}  // namespace listmodel
