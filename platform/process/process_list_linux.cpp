// The process list and the names of processes, from /proc.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/paths/paths.h"
#include "platform/process/process_internal.h"

namespace platform {
namespace process_detail {

// Reads 4096-byte blocks until read returns 0, retrying on EINTR; true only on end of file, so a
// read error gives false with the part read so far left in content.
bool ReadProcFile(const std::string& path, std::string* content) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  content->clear();
  char block[4096];
  ssize_t got = 0;
  while ((got = ::read(descriptor, block, sizeof block)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    content->append(block, static_cast<size_t>(got));
  }
  ::close(descriptor);
  return got == 0;
}

// Each NUL ends an entry and a last entry without one is kept: "a\0\0b" gives {"a", "", "b"}, an
// empty text no entries.
std::vector<std::string> SplitNulTerminated(const std::string& text) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    entries.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return entries;
}

bool ReadProcessState(pid_t pid, char* state, pid_t* parent) {
  std::string text;
  if (!ReadProcFile("/proc/" + std::to_string(pid) + "/stat", &text)) return false;
  // "pid (command) S ppid ...": the command may hold blanks and parentheses.
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 4 > text.size()) return false;
  *state = text[close + 2];
  *parent = static_cast<pid_t>(std::strtol(text.c_str() + close + 4, nullptr, 10));
  return true;
}

}  // namespace process_detail

namespace {

// Accepts only all-digit names, so entries like "self" are skipped; zero is refused.
bool ParseProcessId(const char* name, uint32_t* processId) {
  if (!*name) return false;
  uint64_t value = 0;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9' || value > 0xFFFFFFFFu / 10) return false;
    value = value * 10 + static_cast<uint64_t>(*c - '0');
  }
  *processId = static_cast<uint32_t>(value);
  return value != 0;
}

// Zombie ('Z') and dead ('X') processes, and ids whose stat cannot be read, are left out of the
// list.
bool IsRunning(uint32_t processId) {
  char state = 0;
  pid_t parent = 0;
  return process_detail::ReadProcessState(static_cast<pid_t>(processId), &state, &parent) &&
         state != 'Z' && state != 'X';
}

// The comm name, used when the exe link cannot be read, such as for another user's process.
std::string CommandName(uint32_t processId) {
  std::string name;
  process_detail::ReadProcFile("/proc/" + std::to_string(processId) + "/comm", &name);
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace

bool EnumProcesses(std::vector<uint32_t>* processIds) {
  processIds->clear();
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  while (dirent* entry = ::readdir(proc)) {
    uint32_t processId = 0;
    if (ParseProcessId(entry->d_name, &processId) && IsRunning(processId)) {
      processIds->push_back(processId);
    }
  }
  ::closedir(proc);
  // readdir gives no order, so the ids are sorted ascending.
  std::sort(processIds->begin(), processIds->end());
  return true;
}

std::string GetProcessBaseName(uint32_t processId) {
  std::error_code error;
  std::string program =
      std::filesystem::read_symlink("/proc/" + std::to_string(processId) + "/exe", error).string();
  if (error) return CommandName(processId);
  // The kernel marks a program file that was removed while it runs.
  const std::string removedMark = " (deleted)";
  if (program.size() > removedMark.size() && program.ends_with(removedMark)) {
    program.resize(program.size() - removedMark.size());
  }
  // For a name without '/', rfind gives npos and npos + 1 wraps to 0, keeping the whole name.
  return program.substr(program.rfind('/') + 1);
}

// The lowest id whose base name matches ignoring case; 0 when none matches or /proc cannot be
// opened.
uint32_t FindProcessByBaseName(std::string_view baseName) {
  std::vector<uint32_t> processIds;
  if (!EnumProcesses(&processIds)) return 0;
  for (uint32_t processId : processIds) {
    if (EqualsIgnoreCase(GetProcessBaseName(processId), baseName)) return processId;
  }
  return 0;
}

}  // namespace platform
