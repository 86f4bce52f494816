// Version specifications against the same reads done by hand: 100,000 evaluations of a mix
// of registry, file size, date and version, BIOS and part-number specifications through
// CheckUpToDate, and a plain loop that makes the same registry reads (platform registry API),
// stat calls and version reads directly and compares the texts itself. Prints the
// evaluator's median CPU time over the plain loop's; the goal is at most 2.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/median_reporter.h"
#include "machver/dmi_record.h"
#include "machver/ver_spec.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/program_images.h"
#include "platform/version/file_version.h"

namespace {

// Each benchmark iteration runs this many checks, cycling through the eight specifications, so
// each one is evaluated 12,500 times per pass.
constexpr int kEvaluations = 100000;
// PrepareRoot fills this key with Number and Name; the first two specifications and
// PlainChecks::RegistryText read it.
constexpr const char* kBenchKey = "Software\\QUORVEL\\Bench";
// PrepareRoot creates this key with only "Update Mode", so the override reads in the BIOS and
// part-number cases find no value and come back empty.
constexpr const char* kOverrideKey = "Software\\QUORVEL\\AZU";

// Entry i pairs with case i of PlainChecks::Check; main compares them one by one and requires
// every pair to agree and be true.
const std::array<std::string, 8> kSpecifications = {
    "-reg == 1 'HKLM\\Software\\QUORVEL\\Bench\\Number'",
    "-reg == Two Words 'HKLM\\Software\\QUORVEL\\Bench\\Name'",
    "-file.size == 1234 c:\\bench\\setup.ini",
    "-file.date > 2020/01/01_00:00:00 c:\\bench\\app.exe",
    "-file.version < 1.9.0.0 c:\\bench\\app.exe",
    "-file.version == 1.10.0.0 %windir%\\fresh.exe",
    "-bios == 1.70",
    "-partnum == pa3??0u^pa4",
};

// A PE file whose version resource says 1.10.0.0.
std::string PeWithVersion() {
  using namespace platform::testing;
  // The same bytes go to app.exe and fresh.exe, so both version specifications read 1.10.0.0.
  const Bytes image =
      BuildPeImage(false, ProgramResources(VersionBlock({1, 10, 0, 0}, {1, 10, 0, 0})));
  return std::string(image.begin(), image.end());
}

// The same reads and comparisons as each specification, written out by hand.
class PlainChecks {
 public:
  // These are the host paths PrepareRoot writes the files to.
  explicit PlainChecks(const std::string& root)
      : m_setupIni(root + "/drives/c/bench/setup.ini"),
        m_appExe(root + "/drives/c/bench/app.exe"),
        m_freshExe(root + "/windows/fresh.exe") {}

  // The argument is 0 to 7; the default branch takes 7 and anything larger.
  bool Check(size_t which) const {
    switch (which) {
      case 0:
        // ReadValue renders a REG_DWORD as ten zero-padded digits, so the stored 1 becomes
        // "0000000001".
        return RegistryText("Number") == "0000000001";
      case 1:
        // ReadValue lower-cases string values, so the stored "Two Words" compares as "two words".
        return RegistryText("Name") == "two words";
      case 2: {
        struct stat status {};
        return ::stat(m_setupIni.c_str(), &status) == 0 && status.st_size == 1234;
      }
      case 3: {
        // Reads the version resource and discards it, so this case does that work as well as the
        // stat.
        benchmark::DoNotOptimize(platform::ReadFileVersion(m_appExe));
        struct stat status {};
        if (::stat(m_appExe.c_str(), &status) != 0) return false;
        struct tm local {};
        ::localtime_r(&status.st_mtime, &local);
        char text[32];
        // Seconds are always written as 00. Each field has a fixed width and the most significant
        // comes first, so comparing the texts orders them like the times.
        std::strftime(text, sizeof text, "%Y/%m/%d_%H:%M:00", &local);
        return std::string(text) > "2020/01/01_00:00:00";
      }
      case 4:
        return VersionText(m_appExe) < "1.9.0.0";
      case 5:
        return VersionText(m_freshExe) == "1.10.0.0";
      case 6:
        // Holds only when no BIOS override value exists; the comparison of the two literals is
        // always true.
        return Override("OverrideMachineBiosVersion").empty() && std::string("1.70") == "1.70";
      default: {
        const std::string partNumber = "pa3100u-1abc";
        return Override("OverrideMachinePartNum").empty() && partNumber.compare(0, 3, "pa3") == 0 &&
               partNumber[5] == '0' && partNumber[6] == 'u';
      }
    }
  }

 private:
  // Opens, queries and closes the key on every call, so each check pays for a full open. Any
  // failure gives an empty string.
  static std::string ReadValue(const char* keyPath, const char* name) {
    platform::HKEY key = nullptr;
    if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, keyPath, 0, platform::KEY_QUERY_VALUE,
                               &key) != 0) {
      return "";
    }
    uint8_t data[2046];
    // On input, size is the buffer capacity; the query replaces it with the length of the data.
    uint32_t type = 0, size = sizeof data;
    const int32_t status = platform::RegQueryValueEx(key, name, nullptr, &type, data, &size);
    platform::RegCloseKey(key);
    if (status != 0) return "";
    if (type == platform::REG_DWORD) {
      char text[16];
      // %010d pads to ten digits; for example 1 gives "0000000001".
      std::snprintf(text, sizeof text, "%010d", *reinterpret_cast<int32_t*>(data));
      return text;
    }
    // The final byte is dropped as the string's terminator before the text is lower-cased.
    return platform::ToLowerAscii(std::string(reinterpret_cast<char*>(data), size - 1));
  }
  static std::string RegistryText(const char* name) { return ReadValue(kBenchKey, name); }
  static std::string Override(const char* name) { return ReadValue(kOverrideKey, name); }
  static std::string VersionText(const std::string& path) {
    platform::Result<platform::FileVersion> version = platform::ReadFileVersion(path);
    return version ? version->Text() : "0.0";
  }

  std::string m_setupIni, m_appExe, m_freshExe;
};

// Points at main's stack object, which outlives RunSpecifiedBenchmarks.
const PlainChecks* g_plain = nullptr;  // set once in main before any benchmark runs

// One benchmark iteration is a full pass of kEvaluations calls; summing the results keeps the
// calls from being optimized away.
void Evaluator(benchmark::State& state) {
  for (auto _ : state) {
    int holding = 0;
    for (int i = 0; i < kEvaluations; ++i) {
      holding += machver::CheckUpToDate(kSpecifications[i % kSpecifications.size()]);
    }
    benchmark::DoNotOptimize(holding);
  }
}

void PlainLoop(benchmark::State& state) {
  for (auto _ : state) {
    int holding = 0;
    // Uses the same index cycle as Evaluator, so both loops do the same mix of checks.
    for (int i = 0; i < kEvaluations; ++i) holding += g_plain->Check(i % kSpecifications.size());
    benchmark::DoNotOptimize(holding);
  }
}

// Medians of several repetitions, so that a busy machine disturbs the ratio less.
BENCHMARK(PlainLoop)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// This uses the same settings as PlainLoop, so MedianReporter gets one median from five
// single-iteration repetitions for each benchmark.
BENCHMARK(Evaluator)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

bool PrepareRoot(const std::string& root) {
  ::setenv("FRESHLINE_ROOT", root.c_str(), 1);
  if (!platform::EnsureHostLayout() || !platform::EnsureDirectory(root + "/drives/c/bench")) {
    return false;
  }
  platform::RegistryKey bench, overrides;
  if (bench.Create(platform::HKEY_LOCAL_MACHINE, kBenchKey) != 0 ||
      overrides.Create(platform::HKEY_LOCAL_MACHINE, kOverrideKey) != 0) {
    return false;
  }
  bench.SetDword("Number", 1);
  bench.SetString("Name", "Two Words");
  // The only value under the override key; the override names read by PlainChecks stay absent.
  overrides.SetString("Update Mode", "Auto");
  // 1234 bytes, the size the file.size specification expects.
  std::ofstream(root + "/drives/c/bench/setup.ini") << std::string(1234, 'x');
  std::ofstream(root + "/drives/c/bench/app.exe", std::ios::binary) << PeWithVersion();
  std::ofstream(root + "/windows/fresh.exe", std::ios::binary) << PeWithVersion();

  machver::DmiRecord record{};
  machver::SetDmiField(record.biosVersion, "Version 1.70");
  machver::SetDmiField(record.partNumber, "PA3100U-1ABC");
  // Sets the BIOS version and part number that the -bios and -partnum specifications read in this
  // process.
  machver::SetProcessDmiRecord(record);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A lower-case root: the "%windir%" expansion lower-cases the directory it puts in.
  const std::string root = (std::filesystem::temp_directory_path() /
                            ("freshline-bench-machver-" + std::to_string(::getpid())))
                               .string();
  // On failure the program exits with 1 and leaves the root directory behind.
  if (!PrepareRoot(root)) return 1;
  const PlainChecks plain(root);
  g_plain = &plain;
  // Both loops must reach the same answers, or the comparison means nothing.
  for (size_t i = 0; i < kSpecifications.size(); ++i) {
    // The second test rejects a case where both sides agree but are false, so every specification
    // must hold against the prepared root.
    if (machver::CheckUpToDate(kSpecifications[i]) != plain.Check(i) || !plain.Check(i)) {
      std::fprintf(stderr, "answers differ or fail for %s\n", kSpecifications[i].c_str());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Evaluator's medians over PlainLoop's medians.
  reporter.PrintRatio("Evaluator", "PlainLoop", std::to_string(kEvaluations) + " specifications");
  benchmark::Shutdown();
  // The root is removed only on this path; early returns leave it.
  std::filesystem::remove_all(root);
  return 0;
}
