// CSysItem ("Sys.Item"): free text pairs kept in the engine's profile section "ItemString".
// No state; main thread.
#pragma once

#include "platform/automation/dispatch_table.h"

namespace engine {

class CSysItem : public platform::DispatchObject {
 public:
  int32_t GetString(platform::BStr* value, const platform::BStr& key);
  int32_t SetString(const platform::BStr& key, const platform::BStr& value);
  const platform::DispatchTableBase& Table() const override;
};

}  // namespace engine
