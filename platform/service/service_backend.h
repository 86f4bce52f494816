// The two ways a service is controlled (service.h): systemd, and the layer's own supervisor.
// Both take the same requests and answer the same states; the manager's functions check the
// Windows rules (already running, not active, control not accepted) before they ask.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/result.h"
#include "platform/service/service.h"
#include "platform/service/unit_file.h"

namespace platform::service_detail {

class ServiceBackend {
 public:
  virtual ~ServiceBackend() = default;

  // Where the unit file of `name` lives.
  virtual std::string UnitPath(const std::string& name) const = 0;
  // After the unit file was written, and before it is removed.
  virtual Status AfterInstall(const ServiceConfig& config) = 0;
  virtual Status BeforeUninstall(const ServiceConfig& config) = 0;
  // Starts the program; answers once it runs.
  virtual Status Start(const ServiceConfig& config) = 0;
  // Hands SERVICE_CONTROL_STOP, _PAUSE or _CONTINUE to the running service.
  virtual Status Control(const ServiceConfig& config, uint32_t control) = 0;
  virtual Result<SERVICE_STATUS> Query(const ServiceConfig& config) = 0;
};

// The backend for this machine and host root (decided on every call: a test sets its root).
std::unique_ptr<ServiceBackend> CurrentBackend();

std::unique_ptr<ServiceBackend> MakeSupervisorBackend();
std::unique_ptr<ServiceBackend> MakeSystemdBackend();

// The supervisor's directory of one service: <root>/run/services/<name>.
std::string SupervisorDirectory(const std::string& name);

}  // namespace platform::service_detail
