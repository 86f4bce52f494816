#include <fstream>
#include <iterator>

#include "platform/process/command_line.h"

namespace platform {

std::string GetCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Every argument ends with a NUL, an empty one included.
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    arguments.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  return JoinCommandLine(arguments);
}

}  // namespace platform
