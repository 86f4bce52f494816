// Group membership, privileges and the restart of the machine.
//
// Windows groups and privileges map to the caller's Linux identity: "Administrators" are root
// and the members of an administrators' group (platform/identity decides), everyone belongs to
// "Users" and "Everyone"; a privilege is held by root and by a process with the capability
// that stands for it. There is nothing to enable on Linux: a caller that would enable a
// privilege asks whether it holds it.
//
// The restart goes through one replaceable action. The default action appends a line to the
// file named by FRESHLINE_RESTART_LOG when that is set (tests and demonstrations), else runs
// "systemctl reboot" where systemd is the init system (it goes to logind for a user that
// logind allows), else asks the kernel (reboot(2), which needs CAP_SYS_BOOT). All functions
// are thread-safe.
#pragma once

#include <functional>
#include <string_view>

#include "platform/result.h"

namespace platform {

// The privileges that the suite asks for, and the capabilities that stand for them:
// shutdown CAP_SYS_BOOT, firmware environment CAP_SYS_ADMIN, driver loading CAP_SYS_MODULE.
constexpr const char* SE_SHUTDOWN_NAME = "SeShutdownPrivilege";
constexpr const char* SE_SYSTEM_ENVIRONMENT_NAME = "SeSystemEnvironmentPrivilege";
constexpr const char* SE_LOAD_DRIVER_NAME = "SeLoadDriverPrivilege";

// True when the calling process is an administrator.
bool IsUserAnAdmin();

// True when the calling process belongs to the Windows group of that name ("Administrators",
// "Users", "Everyone", compared ignoring case); false for any other name.
bool IsMemberOfGroup(std::string_view groupName);

// True when the calling process holds the privilege of that name; false for unknown names.
bool HasPrivilege(std::string_view privilegeName);

// Restarts the machine through the current restart action.
Status RestartMachine();

// Replaces the restart action; an empty action brings the default one back.
using RestartAction = std::function<Status()>;
void SetRestartAction(RestartAction action);

}  // namespace platform
