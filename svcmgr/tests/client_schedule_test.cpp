/*
 * Checks CClientSchedule against the real registry store. CalcNextUpdate adds 1, 7 or 30 days.
 * IsClientEligible compares a client's LastUpdate plus that interval with a given time.
 * CalcEarliestPoll scans the client keys for valid mode and schedule words. SetNextSchedule and
 * ScheduleChange publish the next poll time and the poll flags under the services key. Each test
 * lays out client values through the fixture, calls one method with a fixed time from At, then
 * reads the registry and the in-memory trace back to see what was written and reported.
 */
#include "svcmgr/client_schedule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "svcmgr/registry_layout.h"
#include "svcmgr/tests/svcmgr_fixture.h"

namespace svcmgr::testing {
namespace {

using ::testing::ElementsAre;

class ClientScheduleTest : public SvcMgrTest {
 protected:
  // Writes the three values a scheduled client needs; an empty lastUpdate stores an empty string,
  // which is not the same as an absent value.
  void AddScheduledClient(const std::string& client, const std::string& mode,
                          const std::string& schedule, const std::string& lastUpdate) {
    AddClient(client, {{kUpdateModeValue, mode},
                       {kUpdateScheduleValue, schedule},
                       {kLastUpdateValue, lastUpdate}});
  }
  // The services key is created first so the write has a key to go into; it may be created again
  // on an existing key, as the loops below do.
  void SetNextPoll(const std::string& text) {
    CreateServicesKey();
    ASSERT_TRUE(m_registry.WriteServiceString(kServicesKeyPath, kNextPollDateTimeValue, text));
  }
};

struct NextUpdateCase {
  UpdateSchedule schedule;
  const char* start;
  const char* next;
};

TEST_F(ClientScheduleTest, CalcNextUpdateAddsOneSevenOrThirtyDays) {
  // 2024 is a leap year: 1 Feb plus 30 days passes 29 Feb and lands on 2 March. 15 Dec 2026 plus
  // 30 days crosses the year to 14 Jan 2027.
  const NextUpdateCase cases[] = {
      {UpdateSchedule::kDaily, "03/01/2026 00:00:00", "03/02/2026 00:00:00"},
      {UpdateSchedule::kWeekly, "03/01/2026 00:00:00", "03/08/2026 00:00:00"},
      // A month is 30 days: 1 March gives 31 March, not 1 April.
      {UpdateSchedule::kMonthly, "03/01/2026 00:00:00", "03/31/2026 00:00:00"},
      {UpdateSchedule::kMonthly, "02/01/2024 12:34:56", "03/02/2024 12:34:56"},
      {UpdateSchedule::kMonthly, "12/15/2026 23:59:59", "01/14/2027 23:59:59"},
      {UpdateSchedule::kDaily, "12/31/2026 08:00:00", "01/01/2027 08:00:00"},
  };
  for (const NextUpdateCase& c : cases) {
    const std::optional<platform::LocalDateTime> next = CalcNextUpdate(c.schedule, At(c.start));
    ASSERT_TRUE(next.has_value()) << c.start;
    EXPECT_EQ(platform::FormatDateText(*next), c.next) << c.start;
  }
  // Values 3 and -1 lie outside the named schedules and yield nullopt rather than a date.
  EXPECT_EQ(CalcNextUpdate(static_cast<UpdateSchedule>(3), At(cases[0].start)), std::nullopt);
  EXPECT_EQ(CalcNextUpdate(static_cast<UpdateSchedule>(-1), At(cases[0].start)), std::nullopt);
}

struct EligibilityCase {
  const char* what;
  std::optional<std::string> lastUpdate;  // nullopt: missing
  UpdateSchedule schedule;
  const char* now;
  bool eligible;
};

TEST_F(ClientScheduleTest, IsClientEligibleWhenTheNextPollHasCome) {
  // A client becomes eligible exactly when now equals LastUpdate plus the interval (03/01 + 30
  // days = 03/31 00:00:00), not one second earlier. An empty, unparsable or impossible date (30
  // Feb) makes it eligible at once.
  const EligibilityCase cases[] = {
      {"monthly, at the moment", "03/01/2026 00:00:00", UpdateSchedule::kMonthly,
       "03/31/2026 00:00:00", true},
      {"monthly, a second early", "03/01/2026 00:00:00", UpdateSchedule::kMonthly,
       "03/30/2026 23:59:59", false},
      {"daily, at the moment", "03/01/2026 12:00:00", UpdateSchedule::kDaily, "03/02/2026 12:00:00",
       true},
      {"daily, a second early", "03/01/2026 12:00:00", UpdateSchedule::kDaily,
       "03/02/2026 11:59:59", false},
      {"weekly, long after", "01/01/2026 00:00:00", UpdateSchedule::kWeekly, "03/02/2026 00:00:00",
       true},
      {"last update in the future", "03/10/2026 00:00:00", UpdateSchedule::kDaily,
       "03/02/2026 00:00:00", false},
      {"empty, daily", "", UpdateSchedule::kDaily, "03/02/2026 00:00:00", true},
      {"empty, weekly", "", UpdateSchedule::kWeekly, "03/02/2026 00:00:00", true},
      {"empty, monthly", "", UpdateSchedule::kMonthly, "03/02/2026 00:00:00", true},
      {"damaged, monthly", "31.03.2026", UpdateSchedule::kMonthly, "03/02/2026 00:00:00", true},
      {"out of range, monthly", "02/30/2026 00:00:00", UpdateSchedule::kMonthly,
       "03/02/2026 00:00:00", true},
      {"missing, monthly", std::nullopt, UpdateSchedule::kMonthly, "03/02/2026 00:00:00", true},
  };
  for (const EligibilityCase& c : cases) {
    // A new random name per row keeps each case in its own key, so values from earlier rows cannot
    // carry over.
    const std::string client = platform::testing::RandomName();
    AddClient(client,
              c.lastUpdate ? ClientValues{{kLastUpdateValue, *c.lastUpdate}} : ClientValues{});
    // The sink is cleared so the Traced check below sees only the lines of this one call.
    m_sink->Clear();
    EXPECT_EQ(m_schedule.IsClientEligible(client, c.schedule, At(c.now)), c.eligible) << c.what;
    // Only an absent value is traced; empty or damaged text is taken as eligible without a trace
    // line.
    EXPECT_EQ(Traced("Error getting the LastUpdate reg key"), !c.lastUpdate) << c.what;
    // Unlike CalcEarliestPoll, the eligibility check never writes a default back, so an absent
    // value stays absent.
    EXPECT_EQ(LastUpdate(client), c.lastUpdate) << c.what << ": the value is only read";
  }
}

TEST_F(ClientScheduleTest, IsClientEligibleWithoutScheduleIsNot) {
  AddClient("Freshline", {{kLastUpdateValue, "01/01/2020 00:00:00"}});
  // An unknown schedule makes the client ineligible even though its LastUpdate is years old, and
  // the one trace line below is the whole trace.
  EXPECT_FALSE(m_schedule.IsClientEligible("Freshline", static_cast<UpdateSchedule>(7),
                                           At("03/02/2026 00:00:00")));
  EXPECT_THAT(TraceLines(), ElementsAre("Error occured calling CalcNextUpdate()"));
}

TEST_F(ClientScheduleTest, SetNextScheduleRecomputesWhenTheNextPollIsLater) {
  // Next polls: "First" on 5 May, "Second" on 2 May, which is the published time. Then
  // "Second" is updated on 8 May: its next poll, 9 May, is later than the published one, so
  // the earliest poll of all clients is published instead.
  AddScheduledClient("First", "Auto", "Weekly", "04/28/2026 00:00:00");
  AddScheduledClient("Second", "Auto", "Daily", "05/01/2026 00:00:00");
  SetNextPoll("05/02/2026 00:00:00");
  // This write must come before the call: the recomputation reads each client's stored LastUpdate,
  // so without it "Second" would still yield 05/02.
  ASSERT_TRUE(m_registry.WriteLastUpdate("Second", At("05/08/2026 00:00:00")));
  // The new poll is 05/08 + 1 day = 05/09, which is later than the stored 05/02.
  EXPECT_TRUE(m_schedule.SetNextSchedule(UpdateSchedule::kDaily, At("05/08/2026 00:00:00")));
  EXPECT_EQ(ServicesValue(kNextPollDateTimeValue), "05/05/2026 00:00:00");
  EXPECT_TRUE(Traced("SetNextSchedule()"));
}

TEST_F(ClientScheduleTest, SetNextScheduleWritesAnEarlierOrEqualPollDirectly) {
  // No client is scheduled: a written time can only come from the new poll itself.
  const std::pair<const char*, const char*> cases[] = {
      {"06/01/2026 00:00:00", "05/11/2026 00:00:00"},
      {"05/11/2026 00:00:00", "05/11/2026 00:00:00"},
  };
  // The new poll is 05/10 + 1 day = 05/11. The stored 06/01 is later and the stored 05/11 is
  // equal, so in both rows that time is written without a scan of the clients.
  for (const auto& [stored, expected] : cases) {
    SetNextPoll(stored);
    EXPECT_TRUE(m_schedule.SetNextSchedule(UpdateSchedule::kDaily, At("05/10/2026 00:00:00")))
        << stored;
    EXPECT_EQ(ServicesValue(kNextPollDateTimeValue), expected) << stored;
  }
}

TEST_F(ClientScheduleTest, SetNextScheduleWithoutStoredTimeTakesTheEarliestPoll) {
  AddScheduledClient("Freshline", "Auto", "Monthly", "03/01/2026 00:00:00");
  // Without a stored time the scan gives 03/01 + 30 days = 03/31. It is written even though it
  // lies before both now and the call's own 05/11, so the earliest poll is not moved forward to
  // now.
  EXPECT_TRUE(m_schedule.SetNextSchedule(UpdateSchedule::kDaily, At("05/10/2026 00:00:00")));
  EXPECT_EQ(ServicesValue(kNextPollDateTimeValue), "03/31/2026 00:00:00");
  EXPECT_TRUE(Traced("No Next Poll DateTime."));
}

TEST_F(ClientScheduleTest, SetNextScheduleTakesADamagedStoredTimeAsEarlier) {
  AddScheduledClient("Freshline", "Full", "Weekly", "05/01/2026 00:00:00");
  // None of these texts parses (month 13 included), so each counts as earlier than the new poll
  // 05/02. That triggers the scan, which finds Freshline's 05/01 + 7 days = 05/08; "Full" counts
  // as scheduled like "Auto".
  for (const char* stored : {"", "soon", "13/13/2026 00:00:00"}) {
    SetNextPoll(stored);
    EXPECT_TRUE(m_schedule.SetNextSchedule(UpdateSchedule::kDaily, At("05/01/2026 00:00:00")))
        << stored;
    EXPECT_EQ(ServicesValue(kNextPollDateTimeValue), "05/08/2026 00:00:00") << stored;
  }
}

TEST_F(ClientScheduleTest, SetNextScheduleWithNothingScheduledWritesNothing) {
  AddScheduledClient("Freshline", "Demand", "Daily", "05/01/2026 00:00:00");
  SetNextPoll("05/02/2026 00:00:00");
  // The new poll 05/01 + 30 days = 05/31 is later than the stored 05/02, so the scan runs. The
  // only client is on demand, the scan finds nothing, and the call returns false and keeps the
  // stored value.
  EXPECT_FALSE(m_schedule.SetNextSchedule(UpdateSchedule::kMonthly, At("05/01/2026 00:00:00")));
  EXPECT_EQ(ServicesValue(kNextPollDateTimeValue), "05/02/2026 00:00:00");
}

TEST_F(ClientScheduleTest, SetNextScheduleWithoutScheduleWritesNothing) {
  SetNextPoll("05/02/2026 00:00:00");
  EXPECT_FALSE(
      m_schedule.SetNextSchedule(static_cast<UpdateSchedule>(3), At("05/01/2026 00:00:00")));
  // An unknown schedule stops the call before any registry access: these two lines are the entire
  // trace.
  EXPECT_THAT(TraceLines(), ElementsAre("SetNextSchedule()",
                                        "Cannot calculate next update-possible On-demand update."));
  EXPECT_EQ(ServicesValue(kNextPollDateTimeValue), "05/02/2026 00:00:00");
}

TEST_F(ClientScheduleTest, SetNextScheduleReportsAFailedWrite) {
  SetNextPoll("06/01/2026 00:00:00");
  // The stored 06/01 is later than the new 05/11, so a direct write is tried into the key
  // DenyWrites has locked. The failure makes the call return false, and the trace line names the
  // time it tried to write.
  DenyWrites(kServicesKeyPath);
  EXPECT_FALSE(m_schedule.SetNextSchedule(UpdateSchedule::kDaily, At("05/10/2026 00:00:00")));
  EXPECT_TRUE(Traced("Error setting NextPoll Update registry (05/11/2026 00:00:00)"));
  EXPECT_EQ(ServicesValue(kNextPollDateTimeValue), "06/01/2026 00:00:00");
}

TEST_F(ClientScheduleTest, SetNextScheduleWithoutServicesKeyWritesNothing) {
  EXPECT_FALSE(m_schedule.SetNextSchedule(UpdateSchedule::kDaily, At("05/10/2026 00:00:00")));
  // With no services key there is no stored time, and the scan cannot open the key, so the call
  // fails after exactly these three lines.
  EXPECT_THAT(TraceLines(), ElementsAre("SetNextSchedule()", "No Next Poll DateTime.",
                                        "Error trying to open the registry key: "
                                        "Software\\QUORVEL\\AZU\\Services\\"));
  // A failed call does not create the missing key.
  EXPECT_FALSE(KeyExists(kServicesKeyPath));
}

TEST_F(ClientScheduleTest, CalcEarliestPollSkipsClientsWithoutValidModeOrSchedule) {
  AddScheduledClient("OnDemand", "Demand", "Daily", "01/01/2026 00:00:00");
  AddScheduledClient("LowerCase", "auto", "Daily", "01/02/2026 00:00:00");
  AddClient("NoSchedule", {{kUpdateModeValue, "Auto"}, {kLastUpdateValue, "01/03/2026 00:00:00"}});
  AddClient("NoMode", {{kUpdateScheduleValue, "Daily"}, {kLastUpdateValue, "01/03/2026 00:00:00"}});
  AddScheduledClient("BadSchedule", "Auto", "daily", "01/04/2026 00:00:00");
  AddScheduledClient("Weekly", "Full", "Weekly", "04/01/2026 00:00:00");
  AddScheduledClient("Monthly", "Auto", "Monthly", "03/01/2026 00:00:00");
  // Only "Weekly" (04/01 + 7 = 04/08) and "Monthly" (03/01 + 30 = 03/31) count. The skipped
  // clients hold January dates that would otherwise win, so 03/31 shows they were left out; mode
  // and schedule words must match in case.
  const std::optional<platform::LocalDateTime> earliest = m_schedule.CalcEarliestPoll();
  ASSERT_TRUE(earliest.has_value());
  EXPECT_EQ(platform::FormatDateText(*earliest), "03/31/2026 00:00:00");
  EXPECT_TRUE(Traced("Invalid Update mode specified (auto)"));
  EXPECT_TRUE(Traced("Invalid Update schedule specified (daily)"));
}

TEST_F(ClientScheduleTest, CalcEarliestPollWritesBackAMissingOrDamagedLastUpdate) {
  AddClient("Missing", {{kUpdateModeValue, "Auto"}, {kUpdateScheduleValue, "Monthly"}});
  AddScheduledClient("Empty", "Auto", "Weekly", "");
  AddScheduledClient("Kept", "Auto", "Daily", "05/01/2026 00:00:00");
  // "Missing" and "Empty" get 01/01/1997 written back, giving 01/31/1997 (monthly) and 01/08/1997
  // (weekly). "Kept" gives 05/02/2026, so the weekly one wins. Only the absent value is traced;
  // the empty one is rewritten without a trace line.
  const std::optional<platform::LocalDateTime> earliest = m_schedule.CalcEarliestPoll();
  ASSERT_TRUE(earliest.has_value());
  EXPECT_EQ(platform::FormatDateText(*earliest), "01/08/1997 00:00:00");
  EXPECT_EQ(LastUpdate("Missing"), "01/01/1997 00:00:00");
  EXPECT_EQ(LastUpdate("Empty"), "01/01/1997 00:00:00");
  EXPECT_EQ(LastUpdate("Kept"), "05/01/2026 00:00:00");
  EXPECT_TRUE(Traced("No Last Update specified for client (Missing)"));
  EXPECT_FALSE(Traced("No Last Update specified for client (Empty)"));
}

TEST_F(ClientScheduleTest, CalcEarliestPollWithoutClientsFindsNothing) {
  CreateServicesKey();
  // An existing services key with no client keys yields nullopt, not an error.
  EXPECT_EQ(m_schedule.CalcEarliestPoll(), std::nullopt);
}

TEST_F(ClientScheduleTest, ScheduleChangeAssumesAutoAndDailyForMissingWords) {
  // RemindMethod "None" gives a remind flag of 0, and the assumed Auto mode gives an update flag
  // of 1. The absent LastUpdate is filled with the 1997 default.
  AddClient("Freshline", {{kRemindMethodValue, "None"}});
  const ClientSchedule settings = m_schedule.ScheduleChange("Freshline");
  EXPECT_EQ(settings.mode, UpdateMode::kAuto);
  EXPECT_EQ(settings.schedule, UpdateSchedule::kDaily);
  EXPECT_TRUE(Traced("No Update Mode specified for client (Freshline).  Assume Auto."));
  EXPECT_TRUE(Traced("No Update Schedule specified for client (Freshline).  Assume Daily."));
  EXPECT_TRUE(Traced("No Last Update specified for client (Freshline)"));
  EXPECT_EQ(LastUpdate("Freshline"), "01/01/1997 00:00:00");
  EXPECT_EQ(ServicesDword(kPollForRemindValue), 0u);
  EXPECT_EQ(ServicesDword(kPollForUpdateValue), 1u);
  // With no stored next poll the earliest poll of all clients is computed, and a client
  // without mode and schedule words takes no part in it: nothing is published.
  EXPECT_EQ(ServicesValue(kNextPollDateTimeValue), std::nullopt);
}

TEST_F(ClientScheduleTest, ScheduleChangeTakesUnrecognisedWordsAsAutoAndDaily) {
  // Lowercase words take the invalid-word path, which traces the word and falls back to Auto and
  // Daily, not the missing-value path.
  AddScheduledClient("Freshline", "full", "monthly", "05/01/2026 00:00:00");
  const ClientSchedule settings = m_schedule.ScheduleChange("Freshline");
  EXPECT_EQ(settings.mode, UpdateMode::kAuto);
  EXPECT_EQ(settings.schedule, UpdateSchedule::kDaily);
  EXPECT_TRUE(Traced("Invalid Update mode specified (full)"));
  EXPECT_TRUE(Traced("Invalid Update schedule specified (monthly)"));
  EXPECT_FALSE(Traced("No Update Mode specified for client (Freshline).  Assume Auto."));
  EXPECT_FALSE(Traced("No Update Schedule specified for client (Freshline).  Assume Daily."));
}

TEST_F(ClientScheduleTest, ScheduleChangePublishesFlagsAndTheNextPoll) {
  AddScheduledClient("Freshline", "Full", "Monthly", "03/01/2026 00:00:00");
  AddScheduledClient("Accessories", "Demand", "Daily", "01/01/2026 00:00:00");
  SetNextPoll("04/15/2026 00:00:00");
  // Monthly from 03/01 gives 03/31, earlier than the stored 04/15, and the on-demand "Accessories"
  // takes no part. With no RemindMethod value the remind flag is 1, and a valid LastUpdate is left
  // unchanged.
  const ClientSchedule settings = m_schedule.ScheduleChange("Freshline");
  EXPECT_EQ(settings.mode, UpdateMode::kFull);
  EXPECT_EQ(settings.schedule, UpdateSchedule::kMonthly);
  EXPECT_EQ(ServicesDword(kPollForRemindValue), 1u);
  EXPECT_EQ(ServicesDword(kPollForUpdateValue), 1u);
  EXPECT_EQ(ServicesValue(kNextPollDateTimeValue), "03/31/2026 00:00:00");
  EXPECT_EQ(LastUpdate("Freshline"), "03/01/2026 00:00:00");
}

TEST_F(ClientScheduleTest, ScheduleChangeToDemandLeavesAStoredEarlierPoll) {
  // The client no longer polls and nothing else does: the stored time stays as it was.
  AddScheduledClient("Freshline", "Demand", "Weekly", "03/01/2026 00:00:00");
  SetNextPoll("03/05/2026 00:00:00");
  const ClientSchedule settings = m_schedule.ScheduleChange("Freshline");
  EXPECT_EQ(settings.mode, UpdateMode::kDemand);
  EXPECT_EQ(ServicesDword(kPollForUpdateValue), 0u);
  EXPECT_EQ(ServicesValue(kNextPollDateTimeValue), "03/05/2026 00:00:00");
}

}  // namespace
}  // namespace svcmgr::testing
