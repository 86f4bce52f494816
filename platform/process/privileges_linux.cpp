#include <fcntl.h>
#include <linux/capability.h>
#include <sys/reboot.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/identity/identity.h"
#include "platform/paths/paths.h"
#include "platform/process/privileges.h"
#include "platform/process/process.h"
#include "platform/process/process_internal.h"

namespace platform {
namespace {

// Guards the restart action, which a program or a test may replace while another thread
// restarts.
std::mutex g_restartActionLock;
RestartAction g_restartAction;

// The effective capability set of the calling process, from /proc.
uint64_t EffectiveCapabilities() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("CapEff:")) return std::strtoull(line.c_str() + 7, nullptr, 16);
  }
  return 0;
}

int CapabilityOfPrivilege(std::string_view privilegeName) {
  if (privilegeName == SE_SHUTDOWN_NAME) return CAP_SYS_BOOT;
  if (privilegeName == SE_SYSTEM_ENVIRONMENT_NAME) return CAP_SYS_ADMIN;
  if (privilegeName == SE_LOAD_DRIVER_NAME) return CAP_SYS_MODULE;
  return -1;
}

Status AppendRestartLine(const std::string& logPath) {
  const std::string line =
      "restart requested by " + ProgramPath() + " (process " + std::to_string(::getpid()) + ")\n";
  const int descriptor = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) return MakeError(ERROR_ACCESS_DENIED, "failed to open " + logPath);
  const bool written =
      ::write(descriptor, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(descriptor);
  if (!written) return MakeError(ERROR_WRITE_FAULT, "failed to write " + logPath);
  return Ok{};
}

// Where systemd is the init system, systemctl asks it (or logind, for a user that it allows);
// elsewhere (a container, another init) the kernel restarts the machine, which needs
// CAP_SYS_BOOT.
Status DefaultRestart() {
  const char* logPath = std::getenv("FRESHLINE_RESTART_LOG");
  if (logPath && *logPath) return AppendRestartLine(logPath);
  if (::sd_booted() > 0) return process_detail::RunToCompletion("systemctl reboot");
  ::sync();
  ::reboot(RB_AUTOBOOT);
  return MakeError(process_detail::WinErrorFromErrno(errno), "the kernel refused the restart");
}

}  // namespace

bool IsUserAnAdmin() { return CurrentIdentity().isAdministrator; }

bool IsMemberOfGroup(std::string_view groupName) {
  if (EqualsIgnoreCase(groupName, "Administrators")) return IsUserAnAdmin();
  return EqualsIgnoreCase(groupName, "Users") || EqualsIgnoreCase(groupName, "Everyone");
}

bool HasPrivilege(std::string_view privilegeName) {
  const int capability = CapabilityOfPrivilege(privilegeName);
  if (capability < 0) return false;
  return ::geteuid() == 0 || (EffectiveCapabilities() >> capability & 1) != 0;
}

Status RestartMachine() {
  RestartAction action;
  {
    std::lock_guard<std::mutex> guard(g_restartActionLock);
    action = g_restartAction;
  }
  return action ? action() : DefaultRestart();
}

void SetRestartAction(RestartAction action) {
  std::lock_guard<std::mutex> guard(g_restartActionLock);
  g_restartAction = std::move(action);
}

}  // namespace platform
