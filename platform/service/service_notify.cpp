/*
 * Converts a SERVICE_STATUS to and from the newline-separated "NAME=value" text of sd_notify
 * datagrams. FormatNotifyMessage writes systemd's own fields (READY, STOPPING, STATUS,
 * EXTEND_TIMEOUT_USEC) and then custom fields that carry every status member exactly.
 * ApplyNotifyMessage applies lines in order, so a custom field written after a standard one
 * overrides it. Wait hints convert between the suite's milliseconds and real microseconds through
 * the clock's time scale. No state changes after construction, so the functions can run
 * concurrently.
 */
#include "platform/service/service_notify.h"

#include <array>
#include <charconv>
#include <cmath>

#include "platform/clock/clock.h"

namespace platform::service_detail {
namespace {

struct NamedState {
  uint32_t state;
  std::string_view name;
};

// StateName and StateOfName know only these seven states, and names match by exact, case-sensitive
// text.
constexpr std::array<NamedState, 7> kStateNames{{
    {SERVICE_STOPPED, "Stopped"},
    {SERVICE_START_PENDING, "Starting"},
    {SERVICE_STOP_PENDING, "Stopping"},
    {SERVICE_RUNNING, "Running"},
    {SERVICE_CONTINUE_PENDING, "Continuing"},
    {SERVICE_PAUSE_PENDING, "Pausing"},
    {SERVICE_PAUSED, "Paused"},
}};

bool IsPending(uint32_t state) {
  return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
         state == SERVICE_CONTINUE_PENDING || state == SERVICE_PAUSE_PENDING;
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Rejects empty text, trailing characters such as "12x", and values out of Number's range.
  // from_chars also refuses a leading '+' or spaces.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return number;
}

// The wait hint travels as real time for systemd, which measures that, and in the suite's
// milliseconds for the layer, so that a reader with another time scale reads it unchanged.
uint64_t RealMicrosecondsOf(uint32_t waitHint) {
  return static_cast<uint64_t>(RealDuration(waitHint).count() / 1000);
}
uint32_t WaitHintOf(uint64_t realMicroseconds) {
  // The inverse of RealMicrosecondsOf, rounded to the nearest millisecond and capped at the
  // largest uint32. Example: at a time scale of 1, 1500000 µs gives 1500.
  const double milliseconds = static_cast<double>(realMicroseconds) / 1000.0 / TimeScale();
  return static_cast<uint32_t>(std::min(std::llround(milliseconds), 0xFFFFFFFFll));
}

void ApplyField(std::string_view name, std::string_view value, SERVICE_STATUS* status) {
  // READY and STOPPING act only on the value "1"; any other value is ignored.
  if (name == "READY" && value == "1") {
    status->dwCurrentState = SERVICE_RUNNING;
  } else if (name == "STOPPING" && value == "1") {
    status->dwCurrentState = SERVICE_STOP_PENDING;
  } else if (name == "STATUS") {
    if (std::optional<uint32_t> state = StateOfName(value)) status->dwCurrentState = *state;
  } else if (name == "EXTEND_TIMEOUT_USEC") {
    if (auto usec = ParseNumber<uint64_t>(value)) status->dwWaitHint = WaitHintOf(*usec);
  } else if (auto number = ParseNumber<uint32_t>(value)) {
    // A state number counts only if it is one of the seven known states.
    if (name == "X_FRESHLINE_STATE" && StateName(*number) != "") status->dwCurrentState = *number;
    if (name == "X_FRESHLINE_CONTROLS") status->dwControlsAccepted = *number;
    if (name == "X_FRESHLINE_CHECKPOINT") status->dwCheckPoint = *number;
    if (name == "X_FRESHLINE_WAIT_HINT") status->dwWaitHint = *number;
    if (name == "X_FRESHLINE_EXIT") status->dwWin32ExitCode = *number;
    if (name == "X_FRESHLINE_SPECIFIC_EXIT") status->dwServiceSpecificExitCode = *number;
  }
}

}  // namespace

std::string_view StateName(uint32_t state) {
  for (const NamedState& named : kStateNames) {
    if (named.state == state) return named.name;
  }
  return "";
}

std::optional<uint32_t> StateOfName(std::string_view name) {
  for (const NamedState& named : kStateNames) {
    if (named.name == name) return named.state;
  }
  return {};
}

std::string FormatNotifyMessage(const SERVICE_STATUS& status) {
  std::string message;
  if (status.dwCurrentState == SERVICE_RUNNING) message += "READY=1\n";
  // STOPPING=1 goes out for both stop pending and stopped; READY=1 goes out only for running.
  if (status.dwCurrentState == SERVICE_STOP_PENDING || status.dwCurrentState == SERVICE_STOPPED) {
    message += "STOPPING=1\n";
  }
  message += "STATUS=" + std::string(StateName(status.dwCurrentState)) + "\n";
  // The standard timeout extension is sent only for pending states with a nonzero hint. The exact
  // hint always travels in the custom field too.
  if (IsPending(status.dwCurrentState) && status.dwWaitHint > 0) {
    message +=
        "EXTEND_TIMEOUT_USEC=" + std::to_string(RealMicrosecondsOf(status.dwWaitHint)) + "\n";
  }
  // The custom fields come last, so when read back their exact values override the ones derived
  // above, such as a wait hint rounded through the time scale.
  message += "X_FRESHLINE_STATE=" + std::to_string(status.dwCurrentState) + "\n";
  message += "X_FRESHLINE_CONTROLS=" + std::to_string(status.dwControlsAccepted) + "\n";
  message += "X_FRESHLINE_CHECKPOINT=" + std::to_string(status.dwCheckPoint) + "\n";
  message += "X_FRESHLINE_WAIT_HINT=" + std::to_string(status.dwWaitHint) + "\n";
  message += "X_FRESHLINE_EXIT=" + std::to_string(status.dwWin32ExitCode) + "\n";
  // The last field has no trailing newline.
  message += "X_FRESHLINE_SPECIFIC_EXIT=" + std::to_string(status.dwServiceSpecificExitCode);
  return message;
}

bool ApplyNotifyMessage(std::string_view message, SERVICE_STATUS* status) {
  // Works on a copy, so a malformed line leaves the caller's status untouched.
  SERVICE_STATUS changed = *status;
  // A wait hint belongs to the report that carries it: a report without one has none.
  changed.dwWaitHint = 0;
  size_t start = 0;
  while (start < message.size()) {
    size_t end = message.find('\n', start);
    if (end == std::string_view::npos) end = message.size();
    const std::string_view line = message.substr(start, end - start);
    start = end + 1;
    // Empty lines are skipped, so "READY=1\n\nSTATUS=Running" applies two fields.
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    // A line with no '=', or one starting with '=', rejects the whole message. A value may be
    // empty or contain further '=' characters.
    if (equals == std::string_view::npos || equals == 0) return false;
    ApplyField(line.substr(0, equals), line.substr(equals + 1), &changed);
  }
  *status = changed;
  return true;
}

}  // namespace platform::service_detail
