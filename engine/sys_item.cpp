#include "engine/sys_item.h"

#include "engine/engine_profile.h"

namespace engine {
namespace {

constexpr const char* kItemString = "ItemString";

}  // namespace

int32_t CSysItem::GetString(platform::BStr* value, const platform::BStr& key) {
  *value = platform::BStr(key.IsNull() ? "" : GetProfileString(kItemString, key.Text(), ""));
  return 0;
}

int32_t CSysItem::SetString(const platform::BStr& key, const platform::BStr& value) {
  // A null key names no entry: it neither writes nor removes anything (a profile write with
  // no key would empty the whole section). A null value removes the entry.
  if (key.IsNull()) return 0;
  if (value.IsNull()) {
    DeleteProfileValue(kItemString, key.Text());
  } else {
    WriteProfileString(kItemString, key.Text(), value.Text());
  }
  return 0;
}

const platform::DispatchTableBase& CSysItem::Table() const {
  static const platform::DispatchTable<CSysItem> kTable{
      {"GetString", &CSysItem::GetString},
      {"SetString", &CSysItem::SetString},
  };
  return kTable;
}

}  // namespace engine
