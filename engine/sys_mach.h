// CSysMach ("Sys.Mach"): the machine identifier and the numbered identifiers of
// "machine.ids". No state; main thread.
#pragma once

#include "platform/automation/dispatch_table.h"

namespace engine {

class CSysMach : public platform::DispatchObject {
 public:
  int32_t GetID(platform::BStr* id);
  int32_t SetID(const platform::BStr& id);
  int32_t GetItemID(platform::BStr* id, int32_t index);
  platform::BStr getNameItemID(int32_t index);
  platform::BStr getNameID();
  const platform::DispatchTableBase& Table() const override;
};

}  // namespace engine
