/*
 * Derives poll times by adding a schedule's days to a client's Last Update, and keeps
 * NextPollDateTime in the services key at the earliest such time. ScheduleChange handles a
 * settings change: it reads the mode and schedule, republishes the poll flags, calls
 * SetNextSchedule and posts the settings notice, in that order. SetNextSchedule writes either the
 * client's own next poll or the result of CalcEarliestPoll, which scans every client. Reading a
 * Last Update through LastUpdateOrWriteDefault can write a default one, so computing a schedule
 * may change client keys.
 */
#include "svcmgr/client_schedule.h"

#include "svcmgr/registry_layout.h"
#include "svcmgr/settings_notice.h"

namespace svcmgr {
namespace {

// Stands in for a missing "NextPollDateTime": earlier than every next poll.
platform::LocalDateTime NoNextPollTime() { return *platform::MakeLocalDateTime(1980, 1, 1); }

// Stands in for a missing or damaged "Last Update" when the earliest poll is computed.
platform::LocalDateTime DefaultLastUpdate() { return *platform::MakeLocalDateTime(1997, 1, 1); }

// An empty or damaged "Last Update" counts as this many days ago, more than every schedule.
constexpr int64_t kDamagedLastUpdateAge = 40;

}  // namespace

// For example, Weekly from day D at 10:00 gives day D+7 at 10:00. The switch covers all three
// enumerators, so only a number cast from outside them reaches the nullopt.
std::optional<platform::LocalDateTime> CalcNextUpdate(UpdateSchedule schedule,
                                                      platform::LocalDateTime start) {
  switch (schedule) {
    case UpdateSchedule::kDaily:
      return start.PlusDays(1);
    case UpdateSchedule::kWeekly:
      return start.PlusDays(7);
    case UpdateSchedule::kMonthly:
      return start.PlusDays(30);
  }
  return std::nullopt;
}

bool CClientSchedule::IsClientEligible(const std::string& client, UpdateSchedule schedule,
                                       platform::LocalDateTime now) const {
  const StoredDateTime lastUpdate =
      m_registry.ReadDateTime(ClientKeyPath(client), kLastUpdateValue);
  if (lastUpdate.state == StoredDateTime::State::kMissing) {
    m_registry.Trace().Write(kServiceTraceLevel, "Error getting the LastUpdate reg key");
    return true;
  }
  // A damaged time starts 40 days back, so even Monthly is due: now minus 40 plus 30 is ten days
  // ago.
  const platform::LocalDateTime start = lastUpdate.state == StoredDateTime::State::kValid
                                            ? lastUpdate.time
                                            : now.PlusDays(-kDamagedLastUpdateAge);
  const std::optional<platform::LocalDateTime> next = CalcNextUpdate(schedule, start);
  if (!next) {
    m_registry.Trace().Write(kServiceTraceLevel, "Error occured calling CalcNextUpdate()");
    return false;
  }
  // Equal counts as due: a Daily client updated at 09:00 yesterday is eligible from 09:00 today.
  return *next <= now;
}

bool CClientSchedule::SetNextSchedule(UpdateSchedule schedule,
                                      platform::LocalDateTime start) const {
  platform::Tracer& trace = m_registry.Trace();
  trace.Write(kServiceTraceLevel, "SetNextSchedule()");
  const std::optional<platform::LocalDateTime> next = CalcNextUpdate(schedule, start);
  if (!next) {
    trace.Write(kServiceTraceLevel, "Cannot calculate next update-possible On-demand update.");
    return false;
  }
  const StoredDateTime stored = m_registry.ReadDateTime(kServicesKeyPath, kNextPollDateTimeValue);
  bool nextIsEarliest = false;  // a damaged stored time counts as earlier than any next time
  if (stored.state == StoredDateTime::State::kMissing) {
    trace.Write(kServiceTraceLevel, "No Next Poll DateTime.");
    nextIsEarliest = *next <= NoNextPollTime();
  } else if (stored.state == StoredDateTime::State::kValid) {
    nextIsEarliest = *next <= stored.time;
  }
  // For example, a stored day 10 and a new next poll on day 8 writes day 8, while a new next poll
  // on day 12 rescans. An empty scan returns false and leaves the stored value as it is.
  const std::optional<platform::LocalDateTime> poll = nextIsEarliest ? next : CalcEarliestPoll();
  if (!poll) return false;
  const std::string text = platform::FormatDateText(*poll);
  if (!m_registry.WriteServiceString(kServicesKeyPath, kNextPollDateTimeValue, text)) {
    trace.Write(kServiceTraceLevel, "Error setting NextPoll Update registry (%s)", text.c_str());
    return false;
  }
  return true;
}

std::optional<platform::LocalDateTime> CClientSchedule::CalcEarliestPoll() const {
  std::optional<platform::LocalDateTime> earliest;
  for (const std::string& client : m_registry.EnumServiceClients()) {
    const SettingWord<UpdateMode> mode = m_registry.ReadUpdateMode(client);
    if (!mode.found() || *mode.number == UpdateMode::kDemand) continue;
    // Unlike a loaded client, a client without a schedule takes no default here.
    const SettingWord<UpdateSchedule> schedule = m_registry.ReadUpdateSchedule(client);
    if (!schedule.found()) continue;
    const std::optional<platform::LocalDateTime> next =
        CalcNextUpdate(*schedule.number, LastUpdateOrWriteDefault(client));
    // The strict < keeps the first client found when two share the same time.
    if (next && (!earliest || *next < *earliest)) earliest = next;
  }
  return earliest;
}

ClientSchedule CClientSchedule::ScheduleChange(const std::string& client) const {
  platform::Tracer& trace = m_registry.Trace();
  const SettingWord<UpdateMode> mode = m_registry.ReadUpdateMode(client);
  if (!mode.present) {
    trace.Write(kServiceTraceLevel, "No Update Mode specified for client (%s).  Assume Auto.",
                client.c_str());
  }
  const SettingWord<UpdateSchedule> schedule = m_registry.ReadUpdateSchedule(client);
  if (!schedule.present) {
    trace.Write(kServiceTraceLevel, "No Update Schedule specified for client (%s).  Assume Daily.",
                client.c_str());
  }
  // Present but unrecognised words also fall back here. The reads have already traced them, while
  // only missing words are traced above.
  const ClientSchedule settings{mode.number.value_or(UpdateMode::kAuto),
                                schedule.number.value_or(UpdateSchedule::kDaily)};
  m_registry.UpdatePollFlags();
  SetNextSchedule(settings.schedule, LastUpdateOrWriteDefault(client));
  PostSettingsChanged();
  return settings;
}

platform::LocalDateTime CClientSchedule::LastUpdateOrWriteDefault(const std::string& client) const {
  const StoredDateTime lastUpdate =
      m_registry.ReadDateTime(ClientKeyPath(client), kLastUpdateValue);
  if (lastUpdate.state == StoredDateTime::State::kValid) return lastUpdate.time;
  if (lastUpdate.state == StoredDateTime::State::kMissing) {
    m_registry.Trace().Write(kServiceTraceLevel, "No Last Update specified for client (%s)",
                             client.c_str());
  }
  // The write's result is ignored, so the default is returned even when it could not be stored. A
  // damaged value is replaced without a trace line.
  m_registry.WriteLastUpdate(client, DefaultLastUpdate());
  return DefaultLastUpdate();
}

}  // namespace svcmgr
