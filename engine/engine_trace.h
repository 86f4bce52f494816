// The engine's trace. Verbose and debug lines are discarded; error lines are formatted (at
// most 511 characters) only while the setting "nLogLevel" is above 0 and go to
// <root>/logs/VELTRA.log. Any thread.
#pragma once

#include "platform/trace/trace.h"

namespace engine {

// The process's one tracer (made at first use; the tracer is thread-safe).
platform::Tracer& EngineTrace();
// Follows a new "nLogLevel": error lines pass only while it is above 0.
void SetEngineLogLevel(int nLogLevel);

}  // namespace engine
