#include "engine/engine_trace.h"

#include <memory>

namespace engine {

platform::Tracer& EngineTrace() {
  // One tracer for the process; the tracer and its sink lock what they share.
  static platform::Tracer tracer(std::make_shared<platform::FileTraceSink>("VELTRA"));
  return tracer;
}

void SetEngineLogLevel(int nLogLevel) {
  EngineTrace().SetLevel(nLogLevel > 0 ? platform::TraceLevel::kError : platform::TraceLevel::kOff);
}

}  // namespace engine
