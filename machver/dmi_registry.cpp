#include "machver/dmi_registry.h"

#include <optional>

#include "machver/dmi_message.h"
#include "machver/dmi_wmi.h"
#include "machver/registry_read.h"
#include "platform/registry/registry.h"

namespace machver {
namespace {

constexpr const char* kPublishedKey = "Software\\Quorvel\\KELPA";
constexpr uint32_t kPublishedValueBuffer = 260;

// The published values in the order they are written and read; "VN" and "PNum" both carry
// the part number, and "PNum" comes last so that it is the one a reader keeps.
struct PublishedValue {
  const char* name;
  DmiField DmiRecord::*field;
};

constexpr PublishedValue kPublishedValues[] = {
    {"BVndr", &DmiRecord::biosVendor}, {"BV", &DmiRecord::biosVersion},
    {"BD", &DmiRecord::biosDate},      {"MN", &DmiRecord::manufacturer},
    {"PN", &DmiRecord::model},         {"VN", &DmiRecord::partNumber},
    {"SN", &DmiRecord::serialNumber},  {"PNum", &DmiRecord::partNumber},
};

}  // namespace

bool PublishDmiRecord(const DmiRecord& record) {
  platform::RegistryKey key;
  if (key.Create(platform::HKEY_LOCAL_MACHINE, kPublishedKey, platform::KEY_ALL_ACCESS) !=
      platform::ERROR_SUCCESS) {
    ShowDmiMessage("Fail to create DMI value in the registry key");
    return false;
  }
  // A value that cannot be written leaves the facts unpublished, which the caller must hear.
  for (const PublishedValue& value : kPublishedValues) {
    if (key.SetString(value.name, DmiFieldText(record.*value.field)) != platform::ERROR_SUCCESS) {
      ShowDmiMessage("Fail to create DMI value in the registry key");
      return false;
    }
  }
  return true;
}

bool ReadAndPublishDmi(DmiRecord* record) {
  if (!ReadDmiFromWmi(record)) return false;
  SetProcessDmiRecord(*record);
  return PublishDmiRecord(*record);
}

bool LoadDmiFromRegistry() {
  DmiRecord record{};
  platform::RegistryKey key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, kPublishedKey, platform::KEY_READ) !=
      platform::ERROR_SUCCESS) {
    ShowDmiMessage("Fail to read registry key");
    return false;
  }
  for (const PublishedValue& value : kPublishedValues) {
    const std::optional<RegistryData> data =
        ReadRegistryValue(key.Get(), value.name, kPublishedValueBuffer);
    if (data) SetDmiField(record.*value.field, BufferText(data->bytes, kPublishedValueBuffer));
  }
  key.Close();
  SetProcessDmiRecord(record);
  return true;
}

}  // namespace machver
