// Reading a whole machine version file through the profile functions, against one plain
// parse of the same file in the same run.
//
// The file has 10,000 sections of 6 to 8 keys. "ReadAllKeysCold" flushes the profile cache and
// then reads every key of every section with GetPrivateProfileString, the way a reader of the
// file does; "ReadAllKeysWarm" does the same with the file already cached. The peer,
// "PlainParse", reads the file and splits it into a map of lower-cased sections and keys once.
// The ratios at the end are the profile reads' time over the peer's; the goal is at most 3.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/profile/profile.h"

namespace {

constexpr int kSections = 10000;
constexpr const char* kFileName = "machine.ver";

struct MachineVerFile {
  std::string path;
  std::vector<std::pair<std::string, std::string>> keys;  // every (section, key), file order
};

MachineVerFile& Fixture() {
  static MachineVerFile file;
  return file;
}

void WriteMachineVer() {
  MachineVerFile& file = Fixture();
  file.path = platform::WindowsDirectory() + "/" + kFileName;
  std::ofstream out(file.path, std::ios::binary);
  out << "[MachVerFile]\r\nsVersion=2.0\r\n\r\n";
  const char* const keyNames[] = {"sClass",   "sName", "sDesc",        "sURL",
                                  "sVersion", "nSize", "sDependsShow", "sOperatingSystem0"};
  for (int i = 0; i < kSections; ++i) {
    const std::string section = "pkg" + std::to_string(i) + (i % 2 ? ".html" : ".update");
    const std::string item = std::to_string(i);
    const std::string values[] = {i % 5 ? "upgrades" : "weblinks",
                                  "Package " + item,
                                  "\"Update number " + item + " for this model\"",
                                  "http://upgrades.example.invalid/files/pkg" + item + ".exe",
                                  "file<1." + item + " %windir%\\system32\\pkg" + item + ".dll",
                                  std::to_string(100000 + i * 37),
                                  "pkg" + std::to_string(i / 2) + ".update",
                                  "WinNT 5 1 2600"};
    out << "[" << section << "]\r\n";
    const int keyCount = 6 + i % 3;
    for (int k = 0; k < keyCount; ++k) {
      out << keyNames[k] << "=" << values[k] << "\r\n";
      file.keys.emplace_back(section, keyNames[k]);
    }
  }
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

void PlainParse(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(Fixture().path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::map<std::string, std::string>* current = nullptr;
    std::string line;
    while (std::getline(content, line)) {
      line = Trim(line);
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        current = &sections[Lower(line.substr(1, line.find(']') - 1))];
      } else if (const size_t equals = line.find('='); current && equals != line.npos) {
        current->emplace(Lower(Trim(line.substr(0, equals))), Trim(line.substr(equals + 1)));
      }
    }
    benchmark::DoNotOptimize(sections);
  }
}

void ReadAllKeys(benchmark::State& state, bool flushFirst) {
  char value[256];
  for (auto _ : state) {
    if (flushFirst) platform::WritePrivateProfileString(nullptr, nullptr, nullptr, kFileName);
    for (const auto& [section, key] : Fixture().keys) {
      benchmark::DoNotOptimize(platform::GetPrivateProfileString(section.c_str(), key.c_str(), "",
                                                                 value, sizeof value, kFileName));
    }
  }
  state.counters["reads"] = static_cast<double>(Fixture().keys.size());
}

void ReadAllKeysCold(benchmark::State& state) { ReadAllKeys(state, true); }
void ReadAllKeysWarm(benchmark::State& state) { ReadAllKeys(state, false); }

// Medians of several repetitions, so that a busy machine disturbs the ratios less.
BENCHMARK(PlainParse)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(ReadAllKeysCold)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(ReadAllKeysWarm)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// Prints the usual table and keeps each benchmark's median CPU time (the process's user and
// system time, so the reads' stat calls count and other programs' load does not) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        m_times[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
  }
  // Only the benchmarks that ran (a --benchmark_filter may leave some out).
  void PrintRatios() const {
    const auto peer = m_times.find("PlainParse");
    if (peer == m_times.end()) return;
    for (const char* name : {"ReadAllKeysCold", "ReadAllKeysWarm"}) {
      const auto measured = m_times.find(name);
      if (measured == m_times.end()) continue;
      std::printf("%s / PlainParse = %.2f (median CPU %.1f ms / %.1f ms)\n", name,
                  measured->second / peer->second, measured->second, peer->second);
    }
  }

 private:
  std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  std::string root = (std::filesystem::temp_directory_path() / "freshline-bench-XXXXXX").string();
  if (!::mkdtemp(root.data())) return 1;
  ::setenv("FRESHLINE_ROOT", root.c_str(), 1);
  if (!platform::EnsureHostLayout()) return 1;
  WriteMachineVer();
  std::printf("%d sections, %zu keys, %ju bytes\n", kSections + 1, Fixture().keys.size(),
              static_cast<uintmax_t>(std::filesystem::file_size(Fixture().path)));

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::filesystem::remove_all(root);
  return 0;
}
