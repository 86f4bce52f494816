// The upgrade list model's load against a plain reading of the same data: CMachVer::Load of
// generated machine version files holding 5,000 packages in all (each package with its
// ".html" section, operating-system slots, a registry or a file version specification and
// dependencies on later packages), and a plain loop that parses the same files once
// (platform IniDocument) and makes the same number of registry value reads (platform
// registry API) as the model. A section name list holds at most 32000 bytes, about 1,300
// packages with their ".html" sections, so the packages are spread over four files of 1,250.
// Prints the model's median CPU and real time over the plain loop's (goal: at most 3), and
// the process's peak memory before and after loading all four files into live models.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/listmodel/mach_ver.h"
#include "app/listmodel/package_state.h"
#include "bench/median_reporter.h"
#include "platform/paths/paths.h"
#include "platform/profile/ini_document.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/testing/program_images.h"

namespace {

constexpr int kFiles = 4;
constexpr int kPackagesPerFile = 1250;
constexpr char kFactsKey[] = "Software\\QUORVEL\\BenchFacts";

std::string PackageName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "p%04d", index);
  return name;
}

// One package: every other one is judged by a registry fact, the rest by a file version;
// every third one is for Windows 2000 or later, every third on from 9x too; each depends on
// the next two packages, which come later in the file. The program "fresh.exe" has version
// 1.10.0.0, which sorts before 1.2.0.0 as text.
std::string PackageSections(int index) {
  const std::string name = PackageName(index);
  std::ostringstream text;
  text << "[" << name << ".update]\r\nsClass=upgrades\r\nsName=" << name
       << "\r\nsDesc=Upgrade number " << index << " for this notebook\r\n"
       << "sURL=http://upgrades.example.com/files/" << name << ".exe\r\n"
       << "sLocalURL=%windir%\\freshline\\" << name << ".htm\r\n";
  if (index % 2 == 0) {
    text << "sVersion=-reg >= " << index % 7 << " 'HKLM\\" << kFactsKey << "\\F" << index % 50
         << "'\r\n";
  } else {
    text << "sVersion=-file.version " << (index % 3 == 1 ? "<" : ">=")
         << " 1.2.0.0 %windir%\\fresh.exe\r\n";
  }
  text << "sOperatingSystem0=WinNT 5 0 2195\r\n";
  if (index % 3 == 0) text << "sOperatingSystem1=Win9x 4 10 2222\r\n";
  text << "sDependsShow=" << PackageName(index + 1) << ".update\r\n"
       << "sDependsDownload=" << PackageName(index + 1) << " " << PackageName(index + 2) << "\r\n";
  text << "[" << name << ".html]\r\nsURL=http://upgrades.example.com/pages/" << name << ".htm\r\n";
  return text.str();
}

std::string FilePath(const std::string& root, int file) {
  return root + "/windows/machine" + std::to_string(file) + ".ver";
}

// Registry value reads the model makes per package: "Enabled" of its state key, the two
// operating-system override values, the three values of the emulated version key, and the
// fact of a registry specification for every other package.
constexpr double kReadsPerPackage = 1 + 2 + 3 + 0.5;

struct ValueRead {
  const char* keyPath;
  const char* valueName;
};

// The reads of one package, in the model's order.
std::array<ValueRead, 7> PackageReads(int index, const std::string& stateKey,
                                      const std::string& factName) {
  const char* osKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  return {{{stateKey.c_str(), listmodel::kEnabledValue},
           {"Software\\QUORVEL\\AZU", "OverrideMachineOSPlatform"},
           {"Software\\QUORVEL\\AZU", "OverrideMachineOSVersion"},
           {osKey, "CurrentVersion"},
           {osKey, "CurrentBuildNumber"},
           {osKey, "CSDVersion"},
           {index % 2 == 0 ? kFactsKey : nullptr, factName.c_str()}}};
}

void ReadValue(const ValueRead& read) {
  platform::RegistryKey key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, read.keyPath, platform::KEY_QUERY_VALUE) != 0) return;
  uint8_t data[2046];
  uint32_t type = 0, size = sizeof data;
  benchmark::DoNotOptimize(
      platform::RegQueryValueEx(key.Get(), read.valueName, nullptr, &type, data, &size));
}

std::string g_root;  // set once in main before any benchmark runs

void PlainParseAndReads(benchmark::State& state) {
  for (auto _ : state) {
    for (int file = 0; file < kFiles; ++file) {
      std::ifstream in(FilePath(g_root, file), std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      const auto document = platform::IniDocument::Parse(content.str());
      benchmark::DoNotOptimize(document->Sections().size());
      for (int i = 0; i < kPackagesPerFile; ++i) {
        const int index = file * kPackagesPerFile + i;
        const std::string stateKey =
            std::string(listmodel::kPackageStateKeyPath) + "\\" + PackageName(index);
        const std::string factName = "F" + std::to_string(index % 50);
        for (const ValueRead& read : PackageReads(index, stateKey, factName)) {
          if (read.keyPath) ReadValue(read);
        }
      }
    }
  }
}

void ModelLoad(benchmark::State& state) {
  for (auto _ : state) {
    // A new download of the file: the profile functions parse it again.
    platform::WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
    for (int file = 0; file < kFiles; ++file) {
      listmodel::CMachVer model;
      if (!model.Load(FilePath(g_root, file)) || model.Count() != kPackagesPerFile + 1) {
        state.SkipWithError("the model did not load");
      }
    }
  }
}

BENCHMARK(PlainParseAndReads)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(ModelLoad)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The machine: Windows XP, facts for the registry specifications, a program with a version
// for the file specifications, and a state key for every package (as the data library leaves
// them after its first refresh), so the model writes each package's state as it would.
bool PrepareRoot(const std::string& root) {
  ::setenv("FRESHLINE_ROOT", root.c_str(), 1);
  if (!platform::EnsureHostLayout()) return false;
  platform::RegistryKey version, facts;
  if (version.Create(platform::HKEY_LOCAL_MACHINE,
                     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion") != 0 ||
      facts.Create(platform::HKEY_LOCAL_MACHINE, kFactsKey) != 0) {
    return false;
  }
  version.SetString("CurrentVersion", "5.1");
  version.SetString("CurrentBuildNumber", "2600");
  for (int fact = 0; fact < 50; ++fact) facts.SetDword("F" + std::to_string(fact), fact % 7);
  using namespace platform::testing;
  const Bytes program =
      BuildPeImage(false, ProgramResources(VersionBlock({1, 10, 0, 0}, {1, 10, 0, 0})));
  std::ofstream(root + "/windows/fresh.exe", std::ios::binary)
      .write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));
  for (int file = 0; file < kFiles; ++file) {
    std::ofstream out(FilePath(root, file), std::ios::binary);
    out << "[MachVerFile]\r\nsVersion=2.0\r\n";
    for (int i = 0; i < kPackagesPerFile; ++i) {
      const int index = file * kPackagesPerFile + i;
      out << PackageSections(index);
      platform::RegistryKey state;
      const std::string path =
          std::string(listmodel::kPackageStateKeyPath) + "\\" + PackageName(index);
      if (state.Create(platform::HKEY_LOCAL_MACHINE, path) != 0) return false;
      state.SetString(listmodel::kVersionValue, "-reg >= 1 'HKLM\\x'");
      state.SetDword(listmodel::kEnabledValue, 1);
    }
    if (!out.good()) return false;
  }
  return true;
}

long PeakKilobytes() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Loads every file into a live model once and reports the peak memory around it, before the
// benchmarks run (the plain loop's buffers would otherwise set the high-water mark first).
bool ReportMemory() {
  const long before = PeakKilobytes();
  std::array<listmodel::CMachVer, kFiles> models;
  size_t packages = 0, installed = 0, offered = 0;
  for (int file = 0; file < kFiles; ++file) {
    if (!models[file].Load(FilePath(g_root, file))) return false;
    for (const listmodel::CPkgInfo& package : models[file]) {
      ++packages;
      installed += package.fInstalled;
      offered += package.fShowDepsMet && package.fDownloadDepsMet && !package.fInstalled;
    }
  }
  const long after = PeakKilobytes();
  std::printf(
      "peak memory: %ld KB before loading, %ld KB with %zu packages loaded "
      "(%zu installed, %zu offered); files of %ju bytes each\n",
      before, after, packages, installed, offered,
      static_cast<uintmax_t>(std::filesystem::file_size(FilePath(g_root, 0))));
  return installed > 0 && offered > 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_root = (std::filesystem::temp_directory_path() /
            ("freshline-bench-listmodel-" + std::to_string(::getpid())))
               .string();
  if (!PrepareRoot(g_root) || !ReportMemory()) {
    std::fprintf(stderr, "could not prepare the machine or load the files\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("ModelLoad", "PlainParseAndReads",
                      std::to_string(kFiles * kPackagesPerFile) + " packages, " +
                          std::to_string(kReadsPerPackage).substr(0, 3) + " registry reads each");
  benchmark::Shutdown();
  std::filesystem::remove_all(g_root);
  return 0;
}
