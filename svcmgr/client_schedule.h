// The schedule arithmetic of the clients: when a client's next poll is due, the earliest next
// poll of all scheduled clients published as "NextPollDateTime", and the registry work that
// follows a change of a client's schedule.
//
// A schedule adds whole days to the client's "Last Update": 1 ("Daily"), 7 ("Weekly") or 30
// ("Monthly"; always 30 days, not a calendar month). Times are local wall-clock times; "now"
// is a parameter, read from the clock by the caller.
//
// CClientSchedule lives on the service manager's main thread, like the CClientRegistry it
// uses for every read, write and trace line.
#pragma once

#include <optional>
#include <string>

#include "platform/clock/date_text.h"
#include "svcmgr/client_registry.h"
#include "svcmgr/settings_words.h"

namespace svcmgr {

// The next poll time after `start`; nullopt for a number that is no schedule.
std::optional<platform::LocalDateTime> CalcNextUpdate(UpdateSchedule schedule,
                                                      platform::LocalDateTime start);

// A client's mode and schedule as the service manager assumes them.
struct ClientSchedule {
  UpdateMode mode = UpdateMode::kAuto;
  UpdateSchedule schedule = UpdateSchedule::kDaily;
};

class CClientSchedule {
 public:
  explicit CClientSchedule(CClientRegistry& registry) : m_registry(registry) {}

  // True when the next poll of a loaded client (its name and its schedule) has come by
  // `now`: a missing "Last Update" makes it eligible at once, and so does an empty or damaged
  // one (taken as 40 days ago, longer than every schedule).
  bool IsClientEligible(const std::string& client, UpdateSchedule schedule,
                        platform::LocalDateTime now) const;

  // Publishes the next poll after an update at `start` with `schedule`: written at once when
  // it is not later than the stored "NextPollDateTime", else the earliest poll of all clients
  // is computed afresh and written (the stored time may have been this client's own earlier
  // poll). True when "NextPollDateTime" was written.
  bool SetNextSchedule(UpdateSchedule schedule, platform::LocalDateTime start) const;

  // The earliest next poll of the clients that have a recognised mode other than "Demand"
  // and a recognised schedule; nullopt when there is none. A client without a valid "Last
  // Update" gets 1 January 1997 written as its "Last Update".
  std::optional<platform::LocalDateTime> CalcEarliestPoll() const;

  // The registry work after a client's schedule settings changed: reads its mode and schedule
  // (missing or unrecognised words count as "Auto" and "Daily"), publishes the poll flags and
  // the next poll from its "Last Update", and tells the outside settings window. Answers the
  // mode and schedule for the caller's record of the client.
  ClientSchedule ScheduleChange(const std::string& client) const;

 private:
  // The client's "Last Update", or 1 January 1997 written back when it is missing or damaged.
  platform::LocalDateTime LastUpdateOrWriteDefault(const std::string& client) const;

  CClientRegistry& m_registry;
};

}  // namespace svcmgr
