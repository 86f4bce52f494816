// CTaskMach: the machine version task, named "Machine Version Info", made by "Sys.Cls"
// Update. Only one machine task works at a time; a second one fails at once.
#pragma once

#include "engine/task.h"

namespace engine {

constexpr const char* kMachineTaskName = "Machine Version Info";

class CTaskMach : public CTask {
 public:
  CTaskMach() { SetName(kMachineTaskName); }
  int32_t DoTask() override;
  void DoCancel() override {}
  std::string GetStatus() const override;
  int32_t OnNotify(uint32_t event, int32_t value) override;
};

}  // namespace engine
