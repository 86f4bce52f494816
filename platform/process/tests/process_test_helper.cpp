// A child for the process and shell tests. It writes what it was started with to the report
// named by FRESHLINE_HELPER_REPORT (a file, or a directory that gets "report-<pid>"): its
// arguments, command line, user, groups, process group, directory, environment, open
// descriptors and privileges, as NUL-separated name and value pairs. With "--wait" as its first
// argument it then waits until it is killed; else it ends with FRESHLINE_HELPER_EXIT (or 0).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process/command_line.h"
#include "platform/process/privileges.h"

namespace {

void Add(std::string* report, const std::string& name, const std::string& value) {
  report->append(name).push_back('\0');
  report->append(value).push_back('\0');
}

// Listed first, before the helper opens anything of its own.
std::vector<int> OpenDescriptors() {
  std::vector<int> descriptors;
  DIR* directory = ::opendir("/proc/self/fd");
  if (!directory) return descriptors;
  while (dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    const int descriptor = std::atoi(entry->d_name);
    if (descriptor != ::dirfd(directory)) descriptors.push_back(descriptor);
  }
  ::closedir(directory);
  return descriptors;
}

std::string Groups() {
  std::vector<gid_t> groups(static_cast<size_t>(::getgroups(0, nullptr)));
  groups.resize(static_cast<size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
  std::string text;
  for (gid_t group : groups) text += (text.empty() ? "" : " ") + std::to_string(group);
  return text;
}

void WriteReport(std::string path, const std::string& report) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    path += "/report-" + std::to_string(::getpid());
  }
  // Written under another name and renamed, so a reader never sees half a report.
  const std::string partial = path + ".partial";
  FILE* out = std::fopen(partial.c_str(), "wb");
  if (!out) return;
  std::fwrite(report.data(), 1, report.size(), out);
  std::fclose(out);
  std::rename(partial.c_str(), path.c_str());
}

}  // namespace

extern char** environ;

int main(int argc, char** argv) {
  const std::vector<int> descriptors = OpenDescriptors();
  if (const char* reportPath = std::getenv("FRESHLINE_HELPER_REPORT")) {
    std::string report;
    for (int i = 0; i < argc; ++i) Add(&report, "arg", argv[i]);
    Add(&report, "cmdline", platform::GetCommandLine());
    Add(&report, "pid", std::to_string(::getpid()));
    Add(&report, "uid", std::to_string(::geteuid()));
    Add(&report, "gid", std::to_string(::getegid()));
    Add(&report, "groups", Groups());
    Add(&report, "pgid", std::to_string(::getpgrp()));
    std::vector<char> cwd(4096);
    Add(&report, "cwd", ::getcwd(cwd.data(), cwd.size()) ? cwd.data() : "");
    for (char** entry = environ; *entry; ++entry) Add(&report, "env", *entry);
    for (int descriptor : descriptors) Add(&report, "fd", std::to_string(descriptor));
    Add(&report, "admin", platform::IsUserAnAdmin() ? "1" : "0");
    Add(&report, "shutdown", platform::HasPrivilege(platform::SE_SHUTDOWN_NAME) ? "1" : "0");
    WriteReport(reportPath, report);
  }
  if (argc > 1 && std::string(argv[1]) == "--wait") {
    while (true) ::pause();
  }
  const char* exitCode = std::getenv("FRESHLINE_HELPER_EXIT");
  return exitCode ? std::atoi(exitCode) : 0;
}
