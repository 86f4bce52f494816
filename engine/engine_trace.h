// The engine's trace. Verbose and debug lines are discarded; error lines are formatted (at
// most 511 characters) only while the setting "nLogLevel" is above 0 and go to
// <root>/logs/VELTRA.log. Any thread.
#pragma once

#include <memory>

#include "platform/trace/trace.h"

namespace engine {

// The process's one tracer (made at first use; the tracer is thread-safe), shared with the
// transfer layer.
const std::shared_ptr<platform::Tracer>& EngineTracer();
inline platform::Tracer& EngineTrace() { return *EngineTracer(); }
// Follows a new "nLogLevel": error lines pass only while it is above 0.
void SetEngineLogLevel(int nLogLevel);

}  // namespace engine
