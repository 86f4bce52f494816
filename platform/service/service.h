// The service control manager in the Windows shape, on systemd's service protocol.
//
// A service program speaks systemd's notify protocol whatever runs it. Its main calls
// StartServiceCtrlDispatcher, which runs the service main on a thread of its own and calls the
// control handler on the dispatcher's thread, as Windows does. SetServiceStatus becomes a
// notify datagram to NOTIFY_SOCKET: running is "READY=1", stop-pending and stopped
// "STOPPING=1", every state also "STATUS=<state name>" ("Running", "Paused", ...), a pending
// state's wait hint "EXTEND_TIMEOUT_USEC=" (the real length of the hint, so a manager kills a
// service that stops reporting progress within its hint), and the exact state, accepted
// controls, check point, wait hint and exit codes in "X_FRESHLINE_..." fields that systemd
// ignores.
// Controls arrive as signals: SIGTERM is the stop control (the shutdown control for a service
// that accepts shutdown but not stop: the two look the same on Linux), SIGUSR1 pause and
// SIGUSR2 continue. A stop always reaches the service, as systemd's stop does; a service that
// accepts no stop or shutdown control is killed when its stop time runs out.
//
// Registration (CreateService, DeleteService) writes HKLM
// "SYSTEM\CurrentControlSet\Services\<name>" (ImagePath, Start, Type, ErrorControl,
// DisplayName, ObjectName) and the unit file "<name>.service" (unit_file.h). Control goes to
// one of two backends that keep one contract:
// - systemd, where systemd is the init system (/run/systemd/system exists) and the host root is
//   the machine's (/var/lib/freshline): units in /etc/systemd/system, actions through
//   systemctl, the state read from the unit's ActiveState and StatusText;
// - otherwise (containers, tests, a private root) the layer's supervisor, one program
//   (freshline-supervisor, beside the layer's library) per running service. Its place is
//   <root>/run/services/<name>/: the service's NOTIFY_SOCKET "notify" (messages count only
//   from the service's own process), the socket "control" for stop, pause and continue (from
//   root, administrators and the supervisor's own user), the recorded state "status" and a
//   lock that the supervisor holds while it runs. Units are written to
//   <root>/run/services/<name>.service. A stop is SIGTERM; a service that has not ended when
//   its last wait hint (or, before any, 20 s of the suite's time) has passed since its last
//   report is killed and ends with ERROR_PROCESS_ABORTED.
// A deleted service keeps running until it stops; it can no longer be opened at once.
//
// Handles belong to their creator and are closed once with CloseServiceHandle. All functions
// are thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.h"
#include "platform/win_codes.h"

namespace platform {

// Error codes of the service functions.
constexpr int32_t ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr int32_t ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr int32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr int32_t ERROR_SERVICE_DISABLED = 1058;
constexpr int32_t ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr int32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr int32_t ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
constexpr int32_t ERROR_PROCESS_ABORTED = 1067;
constexpr int32_t ERROR_SERVICE_EXISTS = 1073;

// Service types, start types and error controls.
constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x00000010;
constexpr uint32_t SERVICE_INTERACTIVE_PROCESS = 0x00000100;
constexpr uint32_t SERVICE_AUTO_START = 2;
constexpr uint32_t SERVICE_DEMAND_START = 3;
constexpr uint32_t SERVICE_DISABLED = 4;
constexpr uint32_t SERVICE_ERROR_IGNORE = 0;
constexpr uint32_t SERVICE_ERROR_NORMAL = 1;

// States.
constexpr uint32_t SERVICE_STOPPED = 1;
constexpr uint32_t SERVICE_START_PENDING = 2;
constexpr uint32_t SERVICE_STOP_PENDING = 3;
constexpr uint32_t SERVICE_RUNNING = 4;
constexpr uint32_t SERVICE_CONTINUE_PENDING = 5;
constexpr uint32_t SERVICE_PAUSE_PENDING = 6;
constexpr uint32_t SERVICE_PAUSED = 7;

// Controls, and the flags that accept them.
constexpr uint32_t SERVICE_CONTROL_STOP = 1;
constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;
constexpr uint32_t SERVICE_ACCEPT_STOP = 0x01;
constexpr uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE = 0x02;
constexpr uint32_t SERVICE_ACCEPT_SHUTDOWN = 0x04;

// Access rights. Accepted for the Windows shape; the file system and the registry decide
// who may do what (registration needs write access to HKLM, control the checks above).
constexpr uint32_t SC_MANAGER_CONNECT = 0x0001;
constexpr uint32_t SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr uint32_t SC_MANAGER_ALL_ACCESS = 0x000F003F;
constexpr uint32_t SERVICE_QUERY_STATUS = 0x0004;
constexpr uint32_t SERVICE_START = 0x0010;
constexpr uint32_t SERVICE_STOP = 0x0020;
constexpr uint32_t SERVICE_PAUSE_CONTINUE = 0x0040;
constexpr uint32_t SERVICE_ALL_ACCESS = 0x000F01FF;

struct SERVICE_STATUS {
  uint32_t dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  uint32_t dwCurrentState = SERVICE_STOPPED;
  uint32_t dwControlsAccepted = 0;
  uint32_t dwWin32ExitCode = 0;
  uint32_t dwServiceSpecificExitCode = 0;
  uint32_t dwCheckPoint = 0;
  uint32_t dwWaitHint = 0;  // milliseconds of the suite's time
};

// ---- The service program's side.

// The service main: argv[0] is the service name.
using ServiceMainFunction = std::function<void(uint32_t argc, char** argv)>;
// The control handler, called on the dispatcher's thread.
using HandlerFunction = std::function<void(uint32_t control)>;

struct SERVICE_TABLE_ENTRY {
  std::string serviceName;
  ServiceMainFunction serviceMain;
};

// Runs the one service of this process: starts its main on a new thread, delivers controls to
// its handler and answers once the main has returned. ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
// when no service manager started the program (no NOTIFY_SOCKET), ERROR_INVALID_PARAMETER
// for an entry without a name or main, ERROR_SERVICE_ALREADY_RUNNING for a second call.
Status StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY& service);

using SERVICE_STATUS_HANDLE = uint32_t;
// The handler of the service started by the dispatcher; 0 when `serviceName` is not that
// service.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const char* serviceName, HandlerFunction handler);
// Reports the state to the service manager.
Status SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status);

// ---- The manager's side.

struct ServiceHandleObject;
using SC_HANDLE = ServiceHandleObject*;

// A handle to the service manager of this machine; `machineName` must be null or empty
// (ERROR_INVALID_PARAMETER), `databaseName` is ignored.
Result<SC_HANDLE> OpenSCManager(const char* machineName, const char* databaseName,
                                uint32_t desiredAccess);

// Registers a service. `binaryPathName` is a command line (command_line.h) whose program is a
// full path in host or Windows form; `serviceStartName` null or "LocalSystem" runs it as root,
// else as the user of that login. ERROR_SERVICE_EXISTS for a registered name,
// ERROR_INVALID_NAME for a name that is empty, longer than 200 characters or holds anything
// but letters, digits and "_.-" (unit names allow no more), ERROR_INVALID_PARAMETER for a
// start type or program that cannot be registered.
Result<SC_HANDLE> CreateService(SC_HANDLE manager, const char* serviceName, const char* displayName,
                                uint32_t desiredAccess, uint32_t serviceType, uint32_t startType,
                                uint32_t errorControl, const char* binaryPathName,
                                const char* serviceStartName);

// ERROR_SERVICE_DOES_NOT_EXIST (1060) for a name that is not registered.
Result<SC_HANDLE> OpenService(SC_HANDLE manager, const char* serviceName, uint32_t desiredAccess);

// Starts the service and answers once its program runs (it reports start-pending, then its
// own states). ERROR_SERVICE_ALREADY_RUNNING while it runs, ERROR_SERVICE_DISABLED for a
// disabled one.
Status StartService(SC_HANDLE service);

// Sends a control and answers the state afterwards. ERROR_SERVICE_NOT_ACTIVE when the service
// does not run, ERROR_INVALID_SERVICE_CONTROL for a pause or continue that it does not accept
// or an unknown control; SERVICE_CONTROL_INTERROGATE only answers the state.
Status ControlService(SC_HANDLE service, uint32_t control, SERVICE_STATUS* status);

// The state the service last reported; a service whose program has ended is stopped, with
// the exit code it reported (or ERROR_PROCESS_ABORTED when it ended without reporting stopped).
Status QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);

// Removes the registration: the registry key and the unit file.
Status DeleteService(SC_HANDLE service);

bool CloseServiceHandle(SC_HANDLE handle);

}  // namespace platform
