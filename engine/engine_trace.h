// The engine's trace. Verbose and debug lines are discarded; error lines are formatted (at
// most 511 characters) only while the setting "nLogLevel" is above 0 and go to
// <root>/logs/VELTRA.log and to the engine window's log list while one is attached. Any
// thread.
#pragma once

#include <memory>

#include "engine/log_list.h"
#include "platform/trace/trace.h"

namespace engine {

// The process's one tracer (made at first use; the tracer is thread-safe), shared with the
// transfer layer.
const std::shared_ptr<platform::Tracer>& EngineTracer();
inline platform::Tracer& EngineTrace() { return *EngineTracer(); }
// Follows a new "nLogLevel": error lines pass only while it is above 0.
void SetEngineLogLevel(int nLogLevel);

// The log list that receives the trace's lines from now on (null: none). A list detaches
// itself before it is destroyed (DetachEngineLogList); a line being handed to it finishes
// before either call returns.
void AttachEngineLogList(CLogList* logList);
// Detaches `logList` when it is the one attached; another list stays.
void DetachEngineLogList(const CLogList* logList);

}  // namespace engine
