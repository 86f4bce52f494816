// What the supervisor program and the controlling processes share: the files of a service's
// directory (<root>/run/services/<name>) and the one-byte control requests, each answered with
// a 32-bit error code (0 for done).
#pragma once

#include <cstdint>

#include "platform/service/service.h"

namespace platform::service_detail {

constexpr const char* kSupervisorProgramName = "freshline-supervisor";
constexpr const char* kLockFileName = "lock";      // held by the supervisor while it runs
constexpr const char* kStatusFileName = "status";  // the recorded state, as a notify message
constexpr const char* kControlSocketName = "control";
constexpr const char* kNotifySocketName = "notify";

constexpr char kStopRequest = 'S';
constexpr char kPauseRequest = 'P';
constexpr char kContinueRequest = 'C';

constexpr char RequestOfControl(uint32_t control) {
  return control == SERVICE_CONTROL_PAUSE      ? kPauseRequest
         : control == SERVICE_CONTROL_CONTINUE ? kContinueRequest
                                               : kStopRequest;
}

}  // namespace platform::service_detail
