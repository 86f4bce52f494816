/*
 * Reads and writes the registry machine identifier and looks up entries of the machine.ids list in
 * the Windows directory; each call opens its key or file anew and keeps no state.
 */
#include "machver/machine_id.h"

#include <fstream>
#include <optional>

#include "machver/blank_fields.h"
#include "machver/registry_read.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace machver {
namespace {

constexpr const char* kQuorvelKey = "SOFTWARE\\QUORVEL";
constexpr const char* kMachineValue = "Machine";
constexpr uint32_t kMachineIdBuffer = 256;

}  // namespace

std::string GetMachineId() {
  platform::RegistryKey key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, kQuorvelKey, platform::KEY_QUERY_VALUE) !=
      platform::ERROR_SUCCESS) {
    return "unknown";
  }
  const std::optional<RegistryData> data =
      ReadRegistryValue(key.Get(), kMachineValue, kMachineIdBuffer);
  return data ? BufferText(data->bytes, kMachineIdBuffer) : std::string();
}

bool SetMachineId(const std::string& id) {
  if (id.size() > kMachineIdBuffer - 1) return false;
  platform::RegistryKey key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, kQuorvelKey, platform::KEY_SET_VALUE) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  // The byte count is id.size(), so no NUL is written; an empty id writes an empty value.
  return platform::RegSetValueEx(key.Get(), kMachineValue, 0, platform::REG_SZ,
                                 reinterpret_cast<const uint8_t*>(id.data()),
                                 static_cast<uint32_t>(id.size())) == platform::ERROR_SUCCESS;
}

bool GetMachineIdsEntry(int index, std::string* id) {
  *id = "unknown";
  // *id is already "unknown", so every false return, including a file that cannot be opened,
  // leaves it so.
  std::ifstream file(platform::ResolvePath(platform::WindowsDirectory() + "/machine.ids"));
  if (!file) return false;
  int entry = 0;
  std::string line;
  while (std::getline(file, line)) {
    // Text files may end their lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() != '1') continue;
    // The post-increment compares before counting: index 0 takes the first line starting with "1",
    // index 1 the second; a negative index never matches.
    if (entry++ == index) {
      *id = BlankField(line, 1);
      return true;
    }
  }
  return false;
}

}  // namespace machver
