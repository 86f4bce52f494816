// The process list and the names of processes, from /proc.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/paths/paths.h"
#include "platform/process/process_internal.h"

namespace platform {
namespace process_detail {

bool ReadProcessState(pid_t pid, char* state, pid_t* parent) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "pid (command) S ppid ...": the command may hold blanks and parentheses.
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 4 > text.size()) return false;
  *state = text[close + 2];
  *parent = static_cast<pid_t>(std::strtol(text.c_str() + close + 4, nullptr, 10));
  return true;
}

}  // namespace process_detail

namespace {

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

bool IsRunning(uint32_t processId) {
  char state = 0;
  pid_t parent = 0;
  return process_detail::ReadProcessState(static_cast<pid_t>(processId), &state, &parent) &&
         state != 'Z' && state != 'X';
}

std::string CommandName(uint32_t processId) {
  std::ifstream in("/proc/" + std::to_string(processId) + "/comm");
  std::string name;
  std::getline(in, name);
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
  return program.substr(program.rfind('/') + 1);
}

uint32_t FindProcessByBaseName(std::string_view baseName) {
  std::vector<uint32_t> processIds;
  if (!EnumProcesses(&processIds)) return 0;
  for (uint32_t processId : processIds) {
    if (EqualsIgnoreCase(GetProcessBaseName(processId), baseName)) return processId;
  }
  return 0;
}

}  // namespace platform
