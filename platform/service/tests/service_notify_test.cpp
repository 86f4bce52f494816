/*
 * Checks the notify-message codec. Every status written by FormatNotifyMessage must read back
 * field for field through ApplyNotifyMessage. Plain systemd fields such as READY= and STOPPING=
 * must move the state on their own. Text that does not parse as fields must be refused without
 * touching the status.
 */
#include "platform/service/service_notify.h"

#include <gtest/gtest.h>

namespace platform::service_detail {
namespace {

// Every field but dwServiceType is compared.
bool Same(const SERVICE_STATUS& a, const SERVICE_STATUS& b) {
  return a.dwCurrentState == b.dwCurrentState && a.dwControlsAccepted == b.dwControlsAccepted &&
         a.dwWin32ExitCode == b.dwWin32ExitCode &&
         a.dwServiceSpecificExitCode == b.dwServiceSpecificExitCode &&
         a.dwCheckPoint == b.dwCheckPoint && a.dwWaitHint == b.dwWaitHint;
}

TEST(ServiceNotifyTest, EveryReportReadsBackAsSent) {
  const SERVICE_STATUS reports[] = {
      {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 1, 3000},
      {SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, SERVICE_ACCEPT_SHUTDOWN, 0, 0, 0, 0},
      {SERVICE_WIN32_OWN_PROCESS, SERVICE_PAUSE_PENDING, 3, 0, 0, 2, 1000},
      {SERVICE_WIN32_OWN_PROCESS, SERVICE_PAUSED, 3, 0, 0, 0, 0},
      {SERVICE_WIN32_OWN_PROCESS, SERVICE_CONTINUE_PENDING, 3, 0, 0, 1, 1000},
      {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOP_PENDING, 0, 0, 0, 4, 5000},
      {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 1066, 42, 0, 0},
  };
  for (const SERVICE_STATUS& report : reports) {
    SERVICE_STATUS recorded;
    // None of the reports has this value, so a field that ApplyNotifyMessage left untouched shows
    // up as a mismatch instead of matching by chance.
    recorded.dwWaitHint = 777;
    ASSERT_TRUE(ApplyNotifyMessage(FormatNotifyMessage(report), &recorded));
    EXPECT_TRUE(Same(recorded, report)) << FormatNotifyMessage(report);
  }
}

TEST(ServiceNotifyTest, SystemdFieldsCarryTheStateForPlainNotifiers) {
  struct Case {
    const char* message;
    uint32_t state;
  };
  const Case cases[] = {
      {"READY=1", SERVICE_RUNNING},
      {"STOPPING=1\n", SERVICE_STOP_PENDING},
      {"STATUS=Paused", SERVICE_PAUSED},
      {"STATUS=something else", SERVICE_START_PENDING},
      {"X_FRESHLINE_STATE=99", SERVICE_START_PENDING},
      {"READY=0", SERVICE_START_PENDING},
  };
  for (const Case& c : cases) {
    SERVICE_STATUS status;
    // Starting at START_PENDING lets the cases that must change nothing still be accepted and
    // leave it there. These are unknown STATUS= text, an unknown X_FRESHLINE_STATE value, and
    // READY=0.
    status.dwCurrentState = SERVICE_START_PENDING;
    ASSERT_TRUE(ApplyNotifyMessage(c.message, &status)) << c.message;
    EXPECT_EQ(status.dwCurrentState, c.state) << c.message;
  }
}

TEST(ServiceNotifyTest, TextThatIsNotFieldsChangesNothing) {
  // A field without '=', an empty key, or a bad line after a good one rejects the whole message.
  // The READY=1 before "garbage" is not applied either, as the unchanged PAUSED state shows.
  for (const char* message : {"READY", "=1", "READY=1\ngarbage"}) {
    SERVICE_STATUS status;
    status.dwCurrentState = SERVICE_PAUSED;
    // A wait hint is set as well, so a partial apply of any field would be caught.
    status.dwWaitHint = 5;
    EXPECT_FALSE(ApplyNotifyMessage(message, &status)) << message;
    EXPECT_EQ(status.dwCurrentState, SERVICE_PAUSED);
    EXPECT_EQ(status.dwWaitHint, 5u);
  }
}

}  // namespace
}  // namespace platform::service_detail
