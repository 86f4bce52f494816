// What the transfers see of the task they work for: the notification hook that reports each
// event and answers whether to go on, and the task's first error.
#pragma once

#include <cstdint>

namespace engine {

class CTaskNotifyTarget {
 public:
  // Records the code unless an earlier error was recorded.
  virtual void SetError(int32_t endError) = 0;

 protected:
  ~CTaskNotifyTarget() = default;
};

// The notification hook: the task, the event code and its value; non-zero means continue.
using PFN_NOTIFY = int32_t (*)(CTaskNotifyTarget* pTaskNotify, uint32_t code, int32_t value);

}  // namespace engine
