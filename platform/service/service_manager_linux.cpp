// The manager's functions: registration in the registry and as a unit file, and the Windows
// rules of starting and controlling, before the backend acts.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/service/service_backend.h"

namespace platform {

// The object behind an SC_HANDLE. A manager handle has isManager set and an empty config. A
// service handle holds the config from when it was created or opened, and CloseServiceHandle
// deletes it.
struct ServiceHandleObject {
  bool isManager = false;
  service_detail::ServiceConfig config;  // of a service handle
};

namespace {

using service_detail::ServiceConfig;

// The service name is appended directly; for example, "mysvc" gives
// "SYSTEM\\CurrentControlSet\\Services\\mysvc".
constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr size_t kLongestServiceName = 200;

bool IsValidServiceName(const std::string& name) {
  // "." and ".." are refused because the name becomes a path component of the unit file and of the
  // supervisor directory.
  if (name.empty() || name.size() > kLongestServiceName || name == "." || name == "..") {
    return false;
  }
  for (char c : name) {
    // Only letters, digits, '_', '-' and '.' are allowed, so "my svc" or "a/b" fail. The cast to
    // unsigned char keeps isalnum defined for bytes above 127.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

Status RegistryError(int32_t code, const std::string& context) {
  // A missing key is reported as a missing service. Every other registry code passes through
  // unchanged.
  return MakeError(code == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST : code, context);
}

// Creates the key and its values; ERROR_SERVICE_EXISTS when the key was there.
Status WriteRegistration(const ServiceConfig& config) {
  HKEY created = nullptr;
  uint32_t disposition = 0;
  const int32_t code =
      RegCreateKeyEx(HKEY_LOCAL_MACHINE, (kServicesKey + config.name).c_str(), 0, nullptr,
                     REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created, &disposition);
  if (code != ERROR_SUCCESS) return MakeError(code, "failed to register service " + config.name);
  // Wrapping the key right away closes it on every return below.
  RegistryKey key(created);
  // An existing key is left untouched and reported as ERROR_SERVICE_EXISTS, so a second
  // CreateService never overwrites a registration.
  if (disposition == REG_OPENED_EXISTING_KEY) {
    return MakeError(ERROR_SERVICE_EXISTS, "service " + config.name + " is registered already");
  }
  // All six writes run before any result is checked, so a failure still leaves the others written.
  // The first failing code, in this order, is returned.
  for (int32_t written :
       {key.SetString("ImagePath", config.imagePath), key.SetDword("Type", config.serviceType),
        key.SetDword("Start", config.startType), key.SetDword("ErrorControl", config.errorControl),
        key.SetString("DisplayName", config.displayName),
        key.SetString("ObjectName", config.objectName)}) {
    if (written != ERROR_SUCCESS) return MakeError(written, "failed to register " + config.name);
  }
  return Ok{};
}

Result<ServiceConfig> ReadRegistration(const std::string& name) {
  RegistryKey key;
  const int32_t code = key.Open(HKEY_LOCAL_MACHINE, kServicesKey + name, KEY_READ);
  if (code != ERROR_SUCCESS) return RegistryError(code, "failed to open service " + name).error();
  ServiceConfig config;
  config.name = name;
  // Only ImagePath is required; other missing values keep the config's defaults. Its result is
  // checked only after every query has run.
  const int32_t read = key.QueryString("ImagePath", &config.imagePath);
  key.QueryString("DisplayName", &config.displayName);
  key.QueryString("ObjectName", &config.objectName);
  key.QueryDword("Type", &config.serviceType);
  key.QueryDword("Start", &config.startType);
  key.QueryDword("ErrorControl", &config.errorControl);
  if (read != ERROR_SUCCESS) return MakeError(read, "service " + name + " has no ImagePath");
  return config;
}

Status WriteUnitFile(const std::string& path, const std::string& text) {
  std::error_code error;
  // A failure to create the directory is ignored here. It shows up as the open below failing and
  // is reported as ERROR_WRITE_FAULT.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  // Writing a ".new" file and renaming it means readers never see a half-written unit. The rename
  // replaces any old file in one step.
  const std::string temporary = path + ".new";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // The stream state after close covers both a failed open and a failed write. On any failure the
  // temporary file is removed.
  if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::filesystem::remove(temporary, error);
    return MakeError(ERROR_WRITE_FAULT, "failed to write unit file " + path);
  }
  return Ok{};
}

// The registry key and the unit file.
int32_t RemoveRegistration(const ServiceConfig& config,
                           const service_detail::ServiceBackend& backend) {
  std::error_code error;
  // A missing unit file is not an error here. Only the registry deletion's code is returned.
  std::filesystem::remove(backend.UnitPath(config.name), error);
  return RegDeleteKey(HKEY_LOCAL_MACHINE, (kServicesKey + config.name).c_str());
}

// Rejects both null handles and manager handles.
bool IsService(SC_HANDLE handle) { return handle && !handle->isManager; }

Status NotAService() { return MakeError(ERROR_INVALID_HANDLE, "not a service handle"); }

}  // namespace

Result<SC_HANDLE> OpenSCManager(const char* machineName, const char*, uint32_t) {
  // Any non-empty machine name is refused. The database name and access arguments are ignored.
  if (machineName && *machineName) {
    return MakeError(ERROR_INVALID_PARAMETER, "only this machine's services can be managed");
  }
  auto manager = std::make_unique<ServiceHandleObject>();
  manager->isManager = true;
  // Ownership passes to the caller, who releases the handle with CloseServiceHandle.
  return manager.release();
}

Result<SC_HANDLE> CreateService(SC_HANDLE manager, const char* serviceName, const char* displayName,
                                uint32_t, uint32_t serviceType, uint32_t startType,
                                uint32_t errorControl, const char* binaryPathName,
                                const char* serviceStartName) {
  if (!manager || !manager->isManager) return MakeError(ERROR_INVALID_HANDLE, "not a manager");
  const std::string name = serviceName ? serviceName : "";
  if (!IsValidServiceName(name)) return MakeError(ERROR_INVALID_NAME, "bad service name " + name);
  // Start types outside the range from SERVICE_AUTO_START to SERVICE_DISABLED are refused, and so
  // is a missing binary path.
  if (startType < SERVICE_AUTO_START || startType > SERVICE_DISABLED || !binaryPathName) {
    return MakeError(ERROR_INVALID_PARAMETER, "service " + name + " cannot be registered so");
  }
  auto service = std::make_unique<ServiceHandleObject>();
  ServiceConfig& config = service->config;
  // A null display name falls back to the service name. A null or empty account falls back to
  // "LocalSystem".
  config = {name,
            displayName ? displayName : name,
            binaryPathName,
            serviceType,
            startType,
            errorControl,
            serviceStartName && *serviceStartName ? serviceStartName : "LocalSystem"};
  // The unit text is formatted before anything is written, so a config it cannot express leaves no
  // registry entry behind.
  Result<std::string> unit = service_detail::FormatUnitFile(config);
  if (!unit) return unit.error();
  Status registered = WriteRegistration(config);
  if (!registered) return registered.error();
  // The steps run in order: registry key, unit file, then backend hook. A failure after the key
  // exists removes both the key and the unit file, so nothing half-installed remains.
  std::unique_ptr<service_detail::ServiceBackend> backend = service_detail::CurrentBackend();
  Status installed = WriteUnitFile(backend->UnitPath(name), *unit);
  if (installed) installed = backend->AfterInstall(config);
  if (!installed) {
    RemoveRegistration(config, *backend);
    return installed.error();
  }
  return service.release();
}

Result<SC_HANDLE> OpenService(SC_HANDLE manager, const char* serviceName, uint32_t) {
  if (!manager || !manager->isManager) return MakeError(ERROR_INVALID_HANDLE, "not a manager");
  const std::string name = serviceName ? serviceName : "";
  if (!IsValidServiceName(name)) {
    // An invalid name can never have been registered, so it is reported as missing without reading
    // the registry.
    return MakeError(ERROR_SERVICE_DOES_NOT_EXIST, "no service named " + name);
  }
  Result<ServiceConfig> config = ReadRegistration(name);
  if (!config) return config.error();
  auto service = std::make_unique<ServiceHandleObject>();
  service->config = std::move(*config);
  return service.release();
}

Status StartService(SC_HANDLE service) {
  if (!IsService(service)) return NotAService();
  const ServiceConfig& config = service->config;
  // This uses the start type captured when the handle was opened; a later change in the registry
  // is not seen through this handle.
  if (config.startType == SERVICE_DISABLED) {
    return MakeError(ERROR_SERVICE_DISABLED, "service " + config.name + " is disabled");
  }
  std::unique_ptr<service_detail::ServiceBackend> backend = service_detail::CurrentBackend();
  Result<SERVICE_STATUS> status = backend->Query(config);
  if (!status) return status.error();
  // Only a stopped service may start. Any other state, including paused or start pending, gives
  // ERROR_SERVICE_ALREADY_RUNNING.
  if (status->dwCurrentState != SERVICE_STOPPED) {
    return MakeError(ERROR_SERVICE_ALREADY_RUNNING, "service " + config.name + " runs already");
  }
  return backend->Start(config);
}

Status ControlService(SC_HANDLE service, uint32_t control, SERVICE_STATUS* status) {
  // A null status pointer is also reported as an invalid handle.
  if (!IsService(service) || !status) return NotAService();
  const ServiceConfig& config = service->config;
  std::unique_ptr<service_detail::ServiceBackend> backend = service_detail::CurrentBackend();
  Result<SERVICE_STATUS> current = backend->Query(config);
  if (!current) return current.error();
  // The checks run in this order: stopped gives not active; interrogate answers without reaching
  // the service; unknown controls, or pause/continue the service does not accept, give invalid
  // control; a stopping service cannot accept. Example: a stop sent to a paused service passes
  // every check.
  if (current->dwCurrentState == SERVICE_STOPPED) {
    return MakeError(ERROR_SERVICE_NOT_ACTIVE, "service " + config.name + " does not run");
  }
  const bool pauseOrContinue =
      control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE;
  if (control == SERVICE_CONTROL_INTERROGATE) {
    *status = *current;
    return Ok{};
  }
  if ((control != SERVICE_CONTROL_STOP && !pauseOrContinue) ||
      (pauseOrContinue && !(current->dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE))) {
    return MakeError(ERROR_INVALID_SERVICE_CONTROL, "service " + config.name + " refuses it");
  }
  if (current->dwCurrentState == SERVICE_STOP_PENDING) {
    return MakeError(ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "service " + config.name + " stops");
  }
  Status sent = backend->Control(config, control);
  if (!sent) return sent;
  // The status is queried again after delivery, so the caller sees the state right after the
  // control, such as stop pending.
  Result<SERVICE_STATUS> after = backend->Query(config);
  if (!after) return after.error();
  *status = *after;
  return Ok{};
}

Status QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
  if (!IsService(service) || !status) return NotAService();
  Result<SERVICE_STATUS> current = service_detail::CurrentBackend()->Query(service->config);
  if (!current) return current.error();
  *status = *current;
  return Ok{};
}

Status DeleteService(SC_HANDLE service) {
  if (!IsService(service)) return NotAService();
  const ServiceConfig& config = service->config;
  std::unique_ptr<service_detail::ServiceBackend> backend = service_detail::CurrentBackend();
  // The backend hook runs first. If it fails, both the registration and the unit file stay.
  Status done = backend->BeforeUninstall(config);
  if (!done) return done;
  const int32_t code = RemoveRegistration(config, *backend);
  if (code != ERROR_SUCCESS) return RegistryError(code, "failed to delete service " + config.name);
  return Ok{};
}

bool CloseServiceHandle(SC_HANDLE handle) {
  // Takes ownership and deletes the object, returning false only for null. Closing a handle does
  // not affect the service.
  std::unique_ptr<ServiceHandleObject> closed(handle);
  return handle != nullptr;
}

}  // namespace platform
