/*
 * Rebuilds the calling process's command line from the NUL-terminated arguments in
 * /proc/self/cmdline, joined in Windows form.
 */
#include "platform/process/command_line.h"
#include "platform/process/process_internal.h"

namespace platform {

std::string GetCommandLine() {
  std::string arguments;
  process_detail::ReadProcFile("/proc/self/cmdline", &arguments);
  return JoinCommandLine(process_detail::SplitNulTerminated(arguments));
}

}  // namespace platform
