// The hook contract between the transfers and the task that runs them: every transfer takes
// a hook and an opaque task, reports each event through one gate, and hands the task the
// stage at which it failed.
#pragma once

#include <cstdint>

namespace engine {

// What a transfer sees of its task. Thread: the task's worker thread, which runs the transfer.
class CTaskNotifyTarget {
 public:
  // Records the end error of a failed transfer (3 connecting, 4 opening the session, 5 during
  // the transfer); the task keeps the first error it records.
  virtual void SetError(int32_t endError) = 0;
  // Whether the task was asked to stop. Work that runs without reporting events (a single-file
  // execution) asks this before it acts on what it fetched.
  virtual bool IsCancelled() const { return false; }

 protected:
  ~CTaskNotifyTarget() = default;
};

// The notification hook: called with the task, the event code and its value; answers
// non-zero to continue, 0 to stop.
using PFN_NOTIFY = int32_t (*)(CTaskNotifyTarget* pTaskNotify, uint32_t code, int32_t value);

// The notification gate through which every event of a transfer passes: calls the hook when
// there is one and answers its answer; without a hook every event answers "continue" (1).
// Either pointer may be null.
inline int32_t NotifyTask(PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify, uint32_t code,
                          int32_t value) {
  return pFuncNotify ? pFuncNotify(pTaskNotify, code, value) : 1;
}

}  // namespace engine
