// The systemd unit of a registered service, "<name>.service": a notify service that runs the
// registered program (Type=notify, NotifyAccess=main so only the program's own process
// reports), stops with SIGTERM and is killed after TimeoutStopSec (20 s, the stop time a
// service gets before any wait hint), runs as root or the registered user, and is wanted by
// multi-user.target when it starts automatically. Every text is quoted and escaped for the
// unit syntax ("%" doubled, "$" doubled in arguments, quotes and backslashes escaped), so a
// path with blanks or such characters runs as given. Free functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace platform::service_detail {

// What CreateService registers, as the registry keeps it.
struct ServiceConfig {
  std::string name;
  std::string displayName;
  std::string imagePath;  // the command line: the program's full path, then arguments
  uint32_t serviceType = 0;
  uint32_t startType = 0;
  uint32_t errorControl = 0;
  std::string objectName;  // "LocalSystem" or a login
};

// The login the service runs as, or "" for the local system (root).
std::string ServiceLogin(const ServiceConfig& config);

// The unit file's text. ERROR_INVALID_PARAMETER when the command line names no absolute
// program, a text holds a control character or the login holds anything but letters, digits
// and "_.-".
Result<std::string> FormatUnitFile(const ServiceConfig& config);

}  // namespace platform::service_detail
