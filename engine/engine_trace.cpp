#include "engine/engine_trace.h"

namespace engine {

const std::shared_ptr<platform::Tracer>& EngineTracer() {
  // One tracer for the process; the tracer and its sink lock what they share.
  static const std::shared_ptr<platform::Tracer> tracer =
      std::make_shared<platform::Tracer>(std::make_shared<platform::FileTraceSink>("VELTRA"));
  return tracer;
}

void SetEngineLogLevel(int nLogLevel) {
  EngineTrace().SetLevel(nLogLevel > 0 ? platform::TraceLevel::kError : platform::TraceLevel::kOff);
}

}  // namespace engine
