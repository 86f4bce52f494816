// The reporting of one transfer operation: its events through the notification gate and the
// end error that it hands the task when it fails. Internal to the transfer layer. Thread: the
// operation's.
#pragma once

#include <cstdint>

#include "engine/transfer/notify_codes.h"
#include "engine/transfer/task_notify.h"

namespace engine {

class CTransferReport {
 public:
  CTransferReport(PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify)
      : m_pFuncNotify(pFuncNotify), m_pTaskNotify(pTaskNotify) {}

  // Reports an event; true for "continue".
  bool Notify(uint32_t code, int32_t value = 0) const {
    return NotifyTask(m_pFuncNotify, m_pTaskNotify, code, value) != 0;
  }

  // The stage the operation is in: the end error a failure from here on gives.
  void SetStage(int32_t endError) { m_endError = endError; }

  // Ends the operation: a failure hands the end error to the task and reports
  // VRE_notifyEndError; then VRE_notifyEnd. Answers `succeeded`.
  bool Finish(bool succeeded) const {
    if (!succeeded) {
      if (m_pTaskNotify) m_pTaskNotify->SetError(m_endError);
      Notify(VRE_notifyEndError);
    }
    Notify(VRE_notifyEnd);
    return succeeded;
  }

  PFN_NOTIFY Hook() const { return m_pFuncNotify; }
  CTaskNotifyTarget* Task() const { return m_pTaskNotify; }

 private:
  const PFN_NOTIFY m_pFuncNotify;
  CTaskNotifyTarget* const m_pTaskNotify;
  int32_t m_endError = 0;
};

// End errors, by the stage at which a transfer failed.
constexpr int32_t kEndErrorConnecting = 3;
constexpr int32_t kEndErrorSession = 4;
constexpr int32_t kEndErrorTransfer = 5;

}  // namespace engine
