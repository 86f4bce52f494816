// What the transfers see of the task they work for: the notification hook that reports each
// event and answers whether to go on, and the task's first error.
#pragma once

#include <cstdint>

namespace engine {

class CTaskNotifyTarget {
 public:
  virtual ~CTaskNotifyTarget() = default;
  // Records the code unless an earlier error was recorded.
  virtual void SetError(int32_t code) = 0;
};

// Called on the task's thread for each event; non-zero means continue.
using TaskNotifyHook = int32_t (*)(CTaskNotifyTarget* task, uint32_t code, int32_t value);

}  // namespace engine
