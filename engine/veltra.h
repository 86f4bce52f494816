// CVeltra: the engine's top automation object (ProgID "VELTRA"). Each one holds the server
// lock, so the process does not end while a client holds one. It runs text commands, makes
// the "Sys." objects, and answers a few queries of its own. Main thread.
#pragma once

#include "platform/automation/automation_server.h"
#include "platform/automation/dispatch_table.h"

namespace engine {

class CVeltra : public platform::DispatchObject {
 public:
  explicit CVeltra(platform::AutomationServer& server) : m_lock(server) {}

  int32_t SetPricePoint(const platform::BStr&, const platform::BStr&, const platform::BStr&,
                        const platform::BStr&, const platform::BStr&);
  int32_t Cmd(const platform::BStr& command, const platform::BStr& parameter);
  platform::ObjectRef GetObject(const platform::BStr& name);
  int32_t ShowXfer(int32_t unused);
  platform::BStr getReg(const platform::BStr& progId);
  int32_t getWndHandle(const platform::BStr& name);
  int32_t PostMsg(int32_t window, int32_t message, int32_t wParam, int32_t lParam);
  int32_t Log(const platform::BStr& text);
  int32_t PingAddr(const platform::BStr& address, int32_t timeoutMs);
  int32_t IsIdle();
  int32_t IsSMBIOS();
  int32_t GetBiosMachineModel(platform::BStr* model);
  const platform::DispatchTableBase& Table() const override;

 private:
  platform::ServerLock m_lock;
};

}  // namespace engine
