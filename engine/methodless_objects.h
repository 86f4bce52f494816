// Automation objects that offer no methods: "Sys.Reg" (CSysReg, the registration upload,
// which this engine does not carry out) and the engine's document (CE7Doc, "E7.Document").
// Main thread.
#pragma once

#include "platform/automation/dispatch_table.h"

namespace engine {

class CSysReg : public platform::DispatchObject {
 public:
  const platform::DispatchTableBase& Table() const override;
};

class CE7Doc : public platform::DispatchObject {
 public:
  const platform::DispatchTableBase& Table() const override;
};

}  // namespace engine
