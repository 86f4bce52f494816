// The registry against a plain SQLite table: 10,000 value writes, then 10,000 reads of
// them, each through the registry (one transaction per call, the key's handle open) and
// through one table with the same journal settings (one statement per write). Prints the
// registry's cost as a ratio of the plain table's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "platform/registry/registry.h"

namespace {

// Every benchmark runs exactly this many iterations. The library then names them with the suffix
// "/iterations:10000", which main's PrintRatio calls spell out.
constexpr int kOperations = 10000;

// Writes and reads use the same index sequence, so read i finds the value that write i stored.
std::string ValueName(int64_t i) { return "Value" + std::to_string(i); }

// A plain table with the registry's journal mode and synchronous level.
class PlainTable {
 public:
  // The return codes of these calls are not checked.
  explicit PlainTable(const std::string& path) {
    sqlite3_open(path.c_str(), &m_db);
    // WAL journal with synchronous NORMAL; the name is the primary key, so INSERT OR REPLACE keeps
    // one row per name.
    sqlite3_exec(m_db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE vals(name TEXT PRIMARY KEY, type INTEGER, data BLOB)",
                 nullptr, nullptr, nullptr);
    // The type column is always 1 for these rows.
    sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO vals VALUES(?, 1, ?)", -1, &m_write, nullptr);
    sqlite3_prepare_v2(m_db, "SELECT data FROM vals WHERE name=?", -1, &m_read, nullptr);
  }
  ~PlainTable() {
    sqlite3_finalize(m_write);
    sqlite3_finalize(m_read);
    sqlite3_close(m_db);
  }
  bool Write(const std::string& name, const std::string& data) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the temporary strings the callers pass may
    // die right after the call.
    sqlite3_bind_text(m_write, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    // The stored size includes the terminating NUL, so Read returns the text with a trailing NUL
    // byte.
    sqlite3_bind_blob(m_write, 2, data.c_str(), int(data.size() + 1), SQLITE_TRANSIENT);
    const bool done = sqlite3_step(m_write) == SQLITE_DONE;
    // Resetting after every step lets the same prepared statement run again on the next call.
    sqlite3_reset(m_write);
    return done;
  }
  bool Read(const std::string& name, std::string* data) {
    sqlite3_bind_text(m_read, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(m_read) == SQLITE_ROW;
    if (found) {
      data->assign(static_cast<const char*>(sqlite3_column_blob(m_read, 0)),
                   size_t(sqlite3_column_bytes(m_read, 0)));
    }
    sqlite3_reset(m_read);
    return found;
  }

 private:
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_write = nullptr;
  sqlite3_stmt* m_read = nullptr;
};

// Keeps each benchmark's time per operation for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Keyed by the full benchmark name with its iterations suffix; the value is real time per
    // iteration.
    for (const Run& run : runs)
      m_timePerOperation[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const std::string& what, const std::string& registry, const std::string& plain) {
    const auto r = m_timePerOperation.find(registry), p = m_timePerOperation.find(plain);
    // Prints nothing when either benchmark is missing, for example when a filter left it out, or
    // when the plain time is not positive.
    if (r == m_timePerOperation.end() || p == m_timePerOperation.end() || p->second <= 0) return;
    std::cout << what << ": registry / plain SQLite table = " << r->second / p->second << "\n";
  }

 private:
  std::map<std::string, double> m_timePerOperation;
};

}  // namespace

int main(int argc, char** argv) {
  // Runs first, so the library's own flags are removed from argc and argv.
  benchmark::Initialize(&argc, argv);
  std::string root = (std::filesystem::temp_directory_path() / "freshline-bench-XXXXXX").string();
  if (!::mkdtemp(root.data())) return 1;
  ::setenv("FRESHLINE_ROOT", root.c_str(), 1);
  // The registry directory under root must exist before key.Create.
  std::filesystem::create_directories(root + "/registry");
  {
    platform::RegistryKey key;
    // The key's handle stays open through every registry benchmark, so no single call pays for
    // opening it.
    if (key.Create(platform::HKEY_LOCAL_MACHINE, "Software\\Quorvel\\Bench") != 0) return 1;
    PlainTable table(root + "/plain.db");

    // The lambdas capture key and table by reference; both live in this block until the run ends.
    benchmark::RegisterBenchmark(
        "RegistryWrite",
        [&](benchmark::State& state) {
          int64_t i = 0;
          for (auto _ : state) {
            // Each iteration writes a new name, so every write adds a value rather than replacing
            // one.
            if (key.SetString(ValueName(i), "the value of " + ValueName(i)) != 0) {
              state.SkipWithError("write failed");
            }
            ++i;
          }
        })
        ->Iterations(kOperations)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        "PlainWrite",
        [&](benchmark::State& state) {
          int64_t i = 0;
          for (auto _ : state) {
            if (!table.Write(ValueName(i), "the value of " + ValueName(i))) {
              state.SkipWithError("write failed");
            }
            ++i;
          }
        })
        ->Iterations(kOperations)
        ->Unit(benchmark::kMicrosecond);
    // These reads find values only because RegistryWrite ran first with the same names. Without
    // those writes each read fails and calls SkipWithError.
    benchmark::RegisterBenchmark("RegistryRead",
                                 [&](benchmark::State& state) {
                                   int64_t i = 0;
                                   std::string text;
                                   for (auto _ : state) {
                                     if (key.QueryString(ValueName(i++), &text) != 0)
                                       state.SkipWithError("read failed");
                                   }
                                 })
        ->Iterations(kOperations)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PlainRead",
                                 [&](benchmark::State& state) {
                                   int64_t i = 0;
                                   std::string text;
                                   for (auto _ : state) {
                                     if (!table.Read(ValueName(i++), &text))
                                       state.SkipWithError("read failed");
                                   }
                                 })
        ->Iterations(kOperations)
        ->Unit(benchmark::kMicrosecond);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names carry the "/iterations:10000" suffix that RatioReporter keys its times by.
    reporter.PrintRatio("write", "RegistryWrite/iterations:10000", "PlainWrite/iterations:10000");
    reporter.PrintRatio("read", "RegistryRead/iterations:10000", "PlainRead/iterations:10000");
  }
  // The inner block has closed by now, so the key and table are already released before Shutdown
  // and before root is removed.
  benchmark::Shutdown();
  std::filesystem::remove_all(root);
  return 0;
}
