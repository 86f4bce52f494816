#include "engine/engine_trace.h"

#include <mutex>

namespace engine {
namespace {

// The engine's lines go to its log file and to the log list of its window.
class CEngineTraceSink : public platform::TraceSink {
 public:
  void Write(platform::TraceLevel level, std::string_view line) override {
    m_file.Write(level, line);
    std::lock_guard<std::mutex> lock(m_logListLock);
    if (m_logList != nullptr) m_logList->AddLine(std::string(line));
  }

  void Attach(CLogList* logList) {
    std::lock_guard<std::mutex> lock(m_logListLock);
    m_logList = logList;
  }

  void Detach(const CLogList* logList) {
    std::lock_guard<std::mutex> lock(m_logListLock);
    if (m_logList == logList) m_logList = nullptr;
  }

 private:
  platform::FileTraceSink m_file{"VELTRA"};
  std::mutex m_logListLock;
  CLogList* m_logList = nullptr;  // guarded by m_logListLock
};

// The process's one sink (made at first use); it locks what it shares.
const std::shared_ptr<CEngineTraceSink>& EngineTraceSink() {
  static const std::shared_ptr<CEngineTraceSink> sink = std::make_shared<CEngineTraceSink>();
  return sink;
}

}  // namespace

const std::shared_ptr<platform::Tracer>& EngineTracer() {
  // One tracer for the process over the one sink; both lock what they share.
  static const std::shared_ptr<platform::Tracer> tracer =
      std::make_shared<platform::Tracer>(EngineTraceSink());
  return tracer;
}

void SetEngineLogLevel(int nLogLevel) {
  EngineTrace().SetLevel(nLogLevel > 0 ? platform::TraceLevel::kError : platform::TraceLevel::kOff);
}

void AttachEngineLogList(CLogList* logList) { EngineTraceSink()->Attach(logList); }

void DetachEngineLogList(const CLogList* logList) { EngineTraceSink()->Detach(logList); }

}  // namespace engine
