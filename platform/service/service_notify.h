// The notify messages of a service (the text of systemd's sd_notify datagrams) and the state
// a manager keeps from them. One format for the service's side, which writes them, and the
// supervisor, which reads them; a message is "NAME=value" lines. Free functions, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/service/service.h"

namespace platform::service_detail {

// The name of a state as STATUS= carries it ("Running", "Paused"); "" for an unknown state.
std::string_view StateName(uint32_t state);
// The state of a STATUS= text; nullopt for any other text.
std::optional<uint32_t> StateOfName(std::string_view name);

// The message that reports `status`.
std::string FormatNotifyMessage(const SERVICE_STATUS& status);

// Applies a message to the recorded status: the fields it names change, the rest stay, except
// the wait hint, which belongs to the message that carries it (a message without one leaves
// none). False when the message is not lines of "NAME=value" (then nothing changes).
bool ApplyNotifyMessage(std::string_view message, SERVICE_STATUS* status);

}  // namespace platform::service_detail
