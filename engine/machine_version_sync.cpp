// The machine version download of the engine core.
#include "engine/e7_view.h"
#include "engine/engine_trace.h"

namespace engine {

int32_t CE7View::DoUpdateSync(PFN_NOTIFY, CTaskNotifyTarget*) {
  // TODO(transfer layer): fetch through GetHTTP, GetFTP and GetLocalFile once engine/transfer
  // is built; until then every fetch fails and the local copy stays as it is.
  EngineTrace().Write(platform::TraceLevel::kError,
                      "CE7View::DoUpdateSync() no transfer layer, file=%s", m_verFilePath.c_str());
  return 0;
}

}  // namespace engine
