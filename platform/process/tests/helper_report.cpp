/*
 * Helpers for the process tests: reading the reports a helper child writes, polling the file
 * system and /proc until a child reaches a state, and keeping processes started as a user so they
 * are ended. A report is a run of NUL-terminated name and value fields; ReadHelperReport turns it
 * into a HelperReport and ReadHelperReports does so for a whole directory. Every Wait function
 * wraps WaitFor, which tests its condition every 5 ms until it holds or 30 s pass.
 * StartedProcesses owns the handles it keeps, and EndAll terminates, waits for and closes each of
 * them.
 */
#include "platform/process/tests/helper_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/testing/host_root_fixture.h"

namespace platform::testing {
namespace {

// Outcomes the tests wait for, not speeds they measure: the limit only stops a broken test.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// /proc/<pid>/stat reads "pid (name) state ...", and the name may hold blanks or ')', so the last
// ')' is found and the letter two places after it is taken: "42 (a) b) T 1" gives 'T'. A missing
// or short file gives '\0'.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '\0' : text[close + 2];
}

}  // namespace

bool HelperReport::HasEnvironment(const std::string& entry) const {
  // Entries are whole "NAME=value" strings, so only an exact match counts, not a name prefix.
  return std::find(environment.begin(), environment.end(), entry) != environment.end();
}

PROCESS_INFORMATION StartedProcesses::StartAs(const UserToken& token,
                                              const std::string& commandLine) {
  PROCESS_INFORMATION started;
  Status status = CreateProcessAsUser(token, nullptr, commandLine.c_str(), false, 0, nullptr,
                                      nullptr, &started);
  EXPECT_TRUE(status) << (status ? "" : status.error().Text());
  // Only a successful start is kept, so EndAll never works on handles from a failed one.
  if (status) Keep(started);
  return started;
}

void StartedProcesses::EndAll() {
  for (PROCESS_INFORMATION& started : m_started) {
    (void)TerminateProcess(started.hProcess, 1);
    // Waiting before the handles close makes sure the process has really ended when EndAll
    // returns.
    WaitForSingleObject(started.hProcess, INFINITE);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
  }
  // Clearing makes a second EndAll, as from the destructor after a fixture's TearDown, do nothing.
  m_started.clear();
}

std::string HelperProgram() { return TestBinaryDirectory() + "/process_test_helper"; }

bool CopyHelper(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  std::filesystem::copy_file(HelperProgram(), path,
                             std::filesystem::copy_options::overwrite_existing, error);
  // Mode 0755 lets any user run the copy, which tests that start it as another user need.
  std::filesystem::permissions(path, std::filesystem::perms(0755), error);
  return !error;
}

HelperReport ReadHelperReport(const std::string& path) {
  HelperReport report;
  std::ifstream in(path, std::ios::binary);
  if (!in) return report;
  // Found is set once the file opens, so an empty report is found but holds no fields.
  report.found = true;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\0', start);
    // A field without a closing NUL is dropped rather than read as a value.
    if (end == std::string::npos) break;
    fields.emplace_back(text, start, end - start);
    start = end + 1;
  }
  // Fields are taken in name and value pairs; an odd name at the end is ignored. Unknown names are
  // skipped, arg, env and fd add to lists, and the other names keep the last value.
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    const std::string& name = fields[i];
    const std::string& value = fields[i + 1];
    if (name == "arg") report.arguments.push_back(value);
    if (name == "cmdline") report.commandLine = value;
    if (name == "pid") report.pid = std::stoul(value);
    if (name == "uid") report.uid = std::stoul(value);
    if (name == "gid") report.gid = std::stoul(value);
    if (name == "groups") report.groups = value;
    if (name == "pgid") report.processGroup = std::stoul(value);
    if (name == "cwd") report.directory = value;
    if (name == "env") report.environment.push_back(value);
    if (name == "fd") report.descriptors.push_back(std::stoi(value));
    if (name == "admin") report.admin = value == "1";
    if (name == "shutdown") report.shutdownPrivilege = value == "1";
  }
  return report;
}

std::vector<HelperReport> ReadHelperReports(const std::string& directory) {
  std::vector<HelperReport> reports;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    // The helper writes a report under a .partial name and renames it when done, so skipping these
    // counts only complete reports.
    if (entry.path().extension() == ".partial") continue;
    reports.push_back(ReadHelperReport(entry.path().string()));
  }
  // Sorting by arguments gives an order that does not depend on how the directory lists its files.
  std::sort(reports.begin(), reports.end(),
            [](const HelperReport& a, const HelperReport& b) { return a.arguments < b.arguments; });
  return reports;
}

bool WaitForReports(const std::string& directory, size_t count) {
  // Each poll rereads the whole directory, and more reports than count also satisfy it.
  return WaitFor([&] { return ReadHelperReports(directory).size() >= count; });
}

bool WaitForFile(const std::string& path) {
  return WaitFor([&] { return std::filesystem::exists(path); });
}

bool WaitForProcessState(pid_t pid, char state) {
  return WaitFor([&] { return ProcessState(pid) == state; });
}

bool WaitUntilCollected(pid_t pid) {
  // A zombie keeps its /proc entry, so the entry disappears only once the process is reaped.
  return WaitFor([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); });
}

}  // namespace platform::testing
