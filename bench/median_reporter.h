// The console report of Google Benchmark plus each benchmark's median CPU and real time,
// for benchmarks that run with repetitions and print their ratio against a peer measured in
// the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        m_times[run.run_name.function_name] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
      }
    }
  }

  // Prints "measured / peer = r CPU (a ms / b ms), r real (...), medians for <what>"; nothing
  // when one of them did not run.
  void PrintRatio(const std::string& measured, const std::string& peer,
                  const std::string& what) const {
    const auto m = m_times.find(measured), p = m_times.find(peer);
    if (m == m_times.end() || p == m_times.end()) return;
    std::printf(
        "%s / %s = %.2f CPU (%.0f ms / %.0f ms), %.2f real (%.0f ms / %.0f ms), medians for %s\n",
        measured.c_str(), peer.c_str(), m->second.first / p->second.first, m->second.first,
        p->second.first, m->second.second / p->second.second, m->second.second, p->second.second,
        what.c_str());
  }

 private:
  std::map<std::string, std::pair<double, double>> m_times;  // CPU and real time
};
