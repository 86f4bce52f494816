// The systemd backend: units in /etc/systemd/system, actions through systemctl, the state from
// the unit's properties on the system bus.
#include <systemd/sd-bus.h>
#include <systemd/sd-daemon.h>

#include <string>

#include "platform/paths/paths.h"
#include "platform/process/process_internal.h"
#include "platform/service/service_backend.h"
#include "platform/service/service_notify.h"

namespace platform::service_detail {
namespace {

// The machine's own root: only its services belong to systemd.
constexpr const char* kMachineRoot = "/var/lib/freshline";

// The name systemctl and the bus know the unit by is the service's name with ".service" appended,
// so "web" becomes "web.service".
std::string UnitName(const ServiceConfig& config) { return config.name + ".service"; }

// The arguments follow "systemctl " on one command line, and whatever RunToCompletion reports is
// answered unchanged.
Status Systemctl(const std::string& arguments) {
  return process_detail::RunToCompletion("systemctl " + arguments);
}

// A string property of the unit; "" when it cannot be read.
std::string UnitProperty(sd_bus* bus, const std::string& unitPath, const char* interface,
                         const char* property) {
  // value stays null when the read fails, so the fallback below yields "" instead of dereferencing
  // it; the error is freed whether or not it was set.
  char* value = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_get_property_string(bus, "org.freedesktop.systemd1", unitPath.c_str(), interface, property,
                             &error, &value);
  sd_bus_error_free(&error);
  std::string text = value ? value : "";
  free(value);
  return text;
}

// The Windows state of a unit's ActiveState; paused states travel in the service's STATUS=.
uint32_t StateOfUnit(const std::string& activeState, const std::string& statusText) {
  // "activating" and "deactivating" map to the pending states. Any other ActiveState but active or
  // reloading counts as stopped, including "" from a failed read. An active unit takes the state
  // named by its status text, or SERVICE_RUNNING when that text names none.
  if (activeState == "activating") return SERVICE_START_PENDING;
  if (activeState == "deactivating") return SERVICE_STOP_PENDING;
  if (activeState != "active" && activeState != "reloading") return SERVICE_STOPPED;
  return StateOfName(statusText).value_or(SERVICE_RUNNING);
}

class SystemdBackend : public ServiceBackend {
 public:
  std::string UnitPath(const std::string& name) const override {
    return "/etc/systemd/system/" + name + ".service";
  }

  Status AfterInstall(const ServiceConfig& config) override {
    Status reloaded = Systemctl("daemon-reload");
    // Enabling runs only after a successful daemon-reload and only for auto-start services; a
    // failed reload is answered as it is.
    if (!reloaded || config.startType != SERVICE_AUTO_START) return reloaded;
    return Systemctl("enable " + UnitName(config));
  }

  Status BeforeUninstall(const ServiceConfig& config) override {
    // Only auto-start services were enabled at install, so only they are disabled here; the others
    // answer Ok without running systemctl.
    if (config.startType != SERVICE_AUTO_START) return Ok{};
    return Systemctl("disable " + UnitName(config));
  }

  Status Start(const ServiceConfig& config) override {
    // With --no-block systemctl returns once the job is queued, so callers watch the start
    // progress through Query.
    return Systemctl("start --no-block " + UnitName(config));
  }

  Status Control(const ServiceConfig& config, uint32_t control) override {
    if (control == SERVICE_CONTROL_STOP) return Systemctl("stop --no-block " + UnitName(config));
    // Every control other than stop and pause, continue among them, goes as SIGUSR2, and only to
    // the unit's main process.
    const char* signal = control == SERVICE_CONTROL_PAUSE ? "SIGUSR1" : "SIGUSR2";
    return Systemctl("kill --kill-whom=main --signal=" + std::string(signal) + " " +
                     UnitName(config));
  }

  Result<SERVICE_STATUS> Query(const ServiceConfig& config) override {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
      return MakeError(ERROR_SERVICE_REQUEST_TIMEOUT, "the system bus cannot be reached");
    }
    char* path = nullptr;
    // The unit's name is escaped under the systemd1 unit prefix. If encoding fails, path stays
    // null and unitPath becomes "", so each property read below gives "" and StateOfUnit answers
    // stopped.
    sd_bus_path_encode("/org/freedesktop/systemd1/unit", UnitName(config).c_str(), &path);
    const std::string unitPath = path ? path : "";
    free(path);
    SERVICE_STATUS status;
    status.dwCurrentState =
        StateOfUnit(UnitProperty(bus, unitPath, "org.freedesktop.systemd1.Unit", "ActiveState"),
                    UnitProperty(bus, unitPath, "org.freedesktop.systemd1.Service", "StatusText"));
    // Any Result other than "success" marks the exit code ERROR_PROCESS_ABORTED, and "" from a
    // failed read counts as one.
    if (UnitProperty(bus, unitPath, "org.freedesktop.systemd1.Service", "Result") != "success") {
      status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
    }
    // The bus is released only after all three property reads are done.
    sd_bus_flush_close_unref(bus);
    // systemd keeps no accepted controls; the service's dispatcher drops one it does not take.
    status.dwControlsAccepted =
        SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
    return status;
  }
};

}  // namespace

std::unique_ptr<ServiceBackend> MakeSystemdBackend() { return std::make_unique<SystemdBackend>(); }

std::unique_ptr<ServiceBackend> CurrentBackend() {
  // systemd is chosen only when the machine booted with it and the host root is the machine's own.
  // Any other root, such as a test's, goes to the supervisor backend.
  if (::sd_booted() > 0 && HostRoot() == kMachineRoot) return MakeSystemdBackend();
  return MakeSupervisorBackend();
}

}  // namespace platform::service_detail
