/*
 * Checks CClientRegistry against registry keys prepared with the SvcMgrTest fixture's helpers,
 * which also read back stored values and trace lines. Each test sets up the keys it needs, calls
 * one registry operation, and compares the answer, the stored values and the trace lines.
 * Table-driven tests give each case a client of its own, or delete the previous case's clients, so
 * cases cannot see each other's values.
 */
#include "svcmgr/client_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "svcmgr/registry_layout.h"
#include "svcmgr/tests/svcmgr_fixture.h"

namespace svcmgr::testing {
namespace {

using ::testing::ElementsAre;

class ClientRegistryTest : public SvcMgrTest {};

struct RawValueCase {
  const char* what;
  uint32_t type;
  std::string bytes;
  std::optional<std::string> expected;
};

// Probes the 260-byte limit from both sides, with and without a terminating NUL. 259 characters
// plus a NUL fill the buffer exactly, 260 characters without a NUL fill it but leave no
// terminator, and a NUL inside the data ends the text there. A REG_DWORD case shows the value type
// is never checked.
TEST_F(ClientRegistryTest, ReadServiceStringTakesWhatFitsTwoHundredSixtyBytes) {
  const std::string longest(259, 'x');
  const RawValueCase cases[] = {
      {"empty text", platform::REG_SZ, std::string(1, '\0'), ""},
      {"259 bytes and NUL", platform::REG_SZ, longest + '\0', longest},
      {"260 bytes and NUL", platform::REG_SZ, longest + "y" + '\0', std::nullopt},
      {"259 bytes, no NUL", platform::REG_SZ, longest, longest},
      {"260 bytes, no NUL", platform::REG_SZ, longest + "y", std::nullopt},
      {"4000 bytes", platform::REG_SZ, std::string(4000, 'z') + '\0', std::nullopt},
      {"text ends at its NUL", platform::REG_SZ, std::string("Auto\0Full\0", 10), "Auto"},
      {"type not checked", platform::REG_DWORD, std::string("\x41\0\0\0", 4), "A"},
      {"expandable text", platform::REG_EXPAND_SZ, std::string("Daily\0", 6), "Daily"},
  };
  AddClient("Freshline");
  for (const RawValueCase& c : cases) {
    // The same value name is rewritten for each case, so every case replaces the previous case's
    // data.
    SetRawValue(ClientKeyPath("Freshline"), "Probe", c.type, c.bytes);
    EXPECT_EQ(m_registry.ReadServiceString(ClientKeyPath("Freshline"), "Probe"), c.expected)
        << c.what;
  }
  // A missing value and a missing client key both read as nullopt.
  EXPECT_EQ(m_registry.ReadServiceString(ClientKeyPath("Freshline"), "Absent"), std::nullopt);
  EXPECT_EQ(m_registry.ReadServiceString(ClientKeyPath("Nobody"), "Probe"), std::nullopt);
}

TEST_F(ClientRegistryTest, WriteServiceStringWritesOnlyIntoExistingKeys) {
  AddClient("Freshline");
  EXPECT_TRUE(m_registry.WriteServiceString(ClientKeyPath("Freshline"), "Probe", "value"));
  EXPECT_EQ(StringValue(ClientKeyPath("Freshline"), "Probe"), "value");
  // The missing key must stay missing, because writing only opens a key and never creates one.
  EXPECT_FALSE(m_registry.WriteServiceString(ClientKeyPath("Nobody"), "Probe", "value"));
  EXPECT_FALSE(KeyExists(ClientKeyPath("Nobody")));
}

TEST_F(ClientRegistryTest, EnumServiceClientsListsAndTracesTheSubKeys) {
  AddClient("Freshline");
  AddClient("accessories");
  AddClient("Zeta Client");
  {
    // A value of the services key is no client.
    platform::RegistryKey key;
    ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, kServicesKeyPath, platform::KEY_WRITE),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(kNextPollDateTimeValue, "03/01/2026 00:00:00"),
              platform::ERROR_SUCCESS);
  }
  // Only sub-keys are listed, in the order the test expects, and each name appears as one trace
  // line in the same order.
  EXPECT_THAT(m_registry.EnumServiceClients(),
              ElementsAre("accessories", "Freshline", "Zeta Client"));
  EXPECT_THAT(TraceLines(), ElementsAre("accessories", "Freshline", "Zeta Client"));
}

// An existing but empty services key gives an empty list and no trace, unlike the missing key in
// the next test.
TEST_F(ClientRegistryTest, EnumServiceClientsWithoutClientsIsEmpty) {
  CreateServicesKey();
  EXPECT_TRUE(m_registry.EnumServiceClients().empty());
  EXPECT_TRUE(TraceLines().empty());
}

TEST_F(ClientRegistryTest, EnumServiceClientsWithoutServicesKeyTracesItsPath) {
  EXPECT_TRUE(m_registry.EnumServiceClients().empty());
  // The format string adds a trailing backslash to the traced path, and the failed read must not
  // create the key.
  EXPECT_THAT(TraceLines(), ElementsAre("Error trying to open the registry key: "
                                        "Software\\QUORVEL\\AZU\\Services\\"));
  EXPECT_FALSE(KeyExists(kServicesKeyPath));
}

template <typename Number>
struct WordCase {
  std::optional<std::string> word;  // nullopt: the value is missing
  bool present;
  std::optional<Number> number;
  const char* traced;  // the one trace line expected, or nullptr for none
};

class ClientWordTest : public ClientRegistryTest {
 protected:
  // Stores each case's word as `valueName` of a client of its own and reads it back.
  template <typename Number, typename Read>
  void CheckWords(const char* valueName, const std::vector<WordCase<Number>>& cases, Read read) {
    for (const WordCase<Number>& c : cases) {
      const std::string client = platform::testing::RandomName();
      AddClient(client, c.word ? ClientValues{{valueName, *c.word}} : ClientValues{});
      // Cleared after AddClient so that only the read's own trace lines are compared.
      m_sink->Clear();
      const SettingWord<Number> setting = read(client);
      const std::string label = c.word.value_or("(missing)");
      EXPECT_EQ(setting.present, c.present) << label;
      EXPECT_EQ(setting.number, c.number) << label;
      EXPECT_EQ(TraceLines(),
                c.traced ? std::vector<std::string>{c.traced} : std::vector<std::string>{})
          << label;
    }
  }
};

// Lower case, upper case, a trailing space and an empty word are all present but unrecognised,
// each with one trace line naming the word. Only a missing value gives no trace.
TEST_F(ClientWordTest, ReadUpdateModeKnowsExactlyThreeWords) {
  CheckWords<UpdateMode>(
      kUpdateModeValue,
      {
          {"Auto", true, UpdateMode::kAuto, nullptr},
          {"Full", true, UpdateMode::kFull, nullptr},
          {"Demand", true, UpdateMode::kDemand, nullptr},
          {"auto", true, std::nullopt, "Invalid Update mode specified (auto)"},
          {"DEMAND", true, std::nullopt, "Invalid Update mode specified (DEMAND)"},
          {"Auto ", true, std::nullopt, "Invalid Update mode specified (Auto )"},
          {"", true, std::nullopt, "Invalid Update mode specified ()"},
          {std::nullopt, false, std::nullopt, nullptr},
      },
      [this](const std::string& client) { return m_registry.ReadUpdateMode(client); });
}

TEST_F(ClientWordTest, ReadUpdateScheduleKnowsExactlyThreeWords) {
  CheckWords<UpdateSchedule>(
      kUpdateScheduleValue,
      {
          {"Daily", true, UpdateSchedule::kDaily, nullptr},
          {"Weekly", true, UpdateSchedule::kWeekly, nullptr},
          {"Monthly", true, UpdateSchedule::kMonthly, nullptr},
          {"daily", true, std::nullopt, "Invalid Update schedule specified (daily)"},
          {"Yearly", true, std::nullopt, "Invalid Update schedule specified (Yearly)"},
          {std::nullopt, false, std::nullopt, nullptr},
      },
      [this](const std::string& client) { return m_registry.ReadUpdateSchedule(client); });
}

// A client key that does not exist reads like a missing value: neither present nor found.
TEST_F(ClientRegistryTest, ReadUpdateModeOfAMissingClientIsMissing) {
  const SettingWord<UpdateMode> mode = m_registry.ReadUpdateMode("Nobody");
  EXPECT_FALSE(mode.present);
  EXPECT_FALSE(mode.found());
}

// Every separator yields a part, so n separators give n+1 names, empty ones included.
TEST_F(ClientRegistryTest, SplitClassStringsKeepsEveryPart) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"upgrades", {"upgrades"}},
      {"upgrades^news", {"upgrades", "news"}},
      {"upgrades^", {"upgrades", ""}},
      {"^upgrades", {"", "upgrades"}},
      {"a^^b", {"a", "", "b"}},
      {"", {""}},
      {"^", {"", ""}},
      {"a b^c", {"a b", "c"}},
  };
  for (const auto& [text, names] : cases) EXPECT_EQ(SplitClassStrings(text), names) << text;
}

// 260 characters cannot fit the buffer with or without a NUL, so that text counts as missing, like
// an absent value.
TEST_F(ClientRegistryTest, ReadClassStringsIsTheStoredTextOrNothing) {
  AddClient("Freshline", {{kClassStringsValue, "upgrades^"}});
  AddClient("Long", {{kClassStringsValue, std::string(260, 'c')}});
  AddClient("None");
  EXPECT_EQ(m_registry.ReadClassStrings("Freshline"), "upgrades^");
  EXPECT_EQ(m_registry.ReadClassStrings("Long"), std::nullopt);
  EXPECT_EQ(m_registry.ReadClassStrings("None"), std::nullopt);
}

struct StoredDateCase {
  std::optional<std::string> text;
  StoredDateTime::State state;
  bool tracesConversionFailure;
};

TEST_F(ClientRegistryTest, ReadDateTimeTellsMissingFromDamaged) {
  // Texts the parser rejects as not dates, including the empty one and another field order, are
  // unparsable and untraced. Date-shaped texts with an impossible day or hour are unparsable and
  // traced. A text too long for the buffer reads as missing.
  const StoredDateCase cases[] = {
      {"03/01/2026 00:00:00", StoredDateTime::State::kValid, false},
      {"3/1/2026", StoredDateTime::State::kValid, false},
      {"", StoredDateTime::State::kUnparsable, false},
      {"yesterday", StoredDateTime::State::kUnparsable, false},
      {"2026-03-01 00:00:00", StoredDateTime::State::kUnparsable, false},
      {"02/30/2026 00:00:00", StoredDateTime::State::kUnparsable, true},
      {"03/01/2026 25:00:00", StoredDateTime::State::kUnparsable, true},
      {std::string(300, '1'), StoredDateTime::State::kMissing, false},
      {std::nullopt, StoredDateTime::State::kMissing, false},
  };
  for (const StoredDateCase& c : cases) {
    const std::string client = platform::testing::RandomName();
    AddClient(client, c.text ? ClientValues{{kLastUpdateValue, *c.text}} : ClientValues{});
    m_sink->Clear();
    const StoredDateTime stored = m_registry.ReadDateTime(ClientKeyPath(client), kLastUpdateValue);
    const std::string label = c.text.value_or("(missing)");
    EXPECT_EQ(stored.state, c.state) << label;
    if (c.state == StoredDateTime::State::kValid) {
      EXPECT_EQ(stored.time, At("03/01/2026 00:00:00")) << label;
    }
    // The expected line contains the stored text, because ReadDateTime traces the text it failed
    // on.
    const std::string line = "Exception occured calling ParseDateTime(" + label + ")";
    EXPECT_EQ(TraceLines(), c.tracesConversionFailure ? std::vector<std::string>{line}
                                                      : std::vector<std::string>{})
        << label;
  }
}

TEST_F(ClientRegistryTest, WriteLastUpdateStoresTheDateText) {
  AddClient("Freshline", {{kLastUpdateValue, ""}});
  // The written time must come back as the same date text.
  EXPECT_TRUE(m_registry.WriteLastUpdate("Freshline", At("12/31/2026 23:59:58")));
  EXPECT_EQ(LastUpdate("Freshline"), "12/31/2026 23:59:58");
  EXPECT_THAT(TraceLines(), ElementsAre("Before writing LastUpdate."));
}

// The services key exists but the client key does not, so the write fails after its first trace
// line and adds the error line.
TEST_F(ClientRegistryTest, WriteLastUpdateNeverCreatesTheClientKey) {
  CreateServicesKey();
  EXPECT_FALSE(m_registry.WriteLastUpdate("Gone", At("03/01/2026 00:00:00")));
  EXPECT_THAT(TraceLines(), ElementsAre("Before writing LastUpdate.",
                                        "Error setting Last Update for client (Gone)"));
  EXPECT_FALSE(KeyExists(ClientKeyPath("Gone")));
}

struct PollClient {
  std::optional<std::string> mode;
  std::optional<std::string> remind;
};

struct PollFlagsCase {
  const char* what;
  std::vector<PollClient> clients;
  uint32_t pollForRemind;
  uint32_t pollForUpdate;
};

TEST_F(ClientRegistryTest, UpdatePollFlagsPublishesWhetherAnyClientPollsOrReminds) {
  // Each row lists clients as mode and remind words, with nullopt for a missing value, plus the
  // flags expected. Any remind word other than exactly None turns reminding on, and any mode other
  // than exactly Demand turns polling on.
  const PollFlagsCase cases[] = {
      {"one scheduled client", {{"Auto", "SystemTray"}}, 1, 1},
      {"every client on demand", {{"Demand", "SystemTray"}, {"Demand", std::nullopt}}, 1, 0},
      {"every reminder off", {{"Auto", "None"}, {"Full", "None"}}, 0, 1},
      {"nothing at all", {{"Demand", "None"}, {"Demand", "None"}}, 0, 0},
      {"one of two polls", {{"Demand", "None"}, {"Full", "None"}}, 0, 1},
      {"one of two reminds", {{"Demand", "None"}, {"Demand", "Sometimes"}}, 1, 0},
      {"lower-case words count as others", {{"demand", "none"}}, 1, 1},
      {"missing words count as on", {{std::nullopt, std::nullopt}}, 1, 1},
  };
  for (const PollFlagsCase& c : cases) {
    // Each case starts with its own clients and flags that say the opposite.
    for (const std::string& client : m_registry.EnumServiceClients()) {
      // Deleting the previous case's clients keeps their words from affecting this case.
      ASSERT_EQ(platform::RegDeleteKey(platform::HKEY_LOCAL_MACHINE, ClientKeyPath(client).c_str()),
                platform::ERROR_SUCCESS);
    }
    CreateServicesKey();
    // 1 minus the expected value stores the opposite flag, so a flag left unwritten fails the
    // check.
    SetServicesDword(kPollForRemindValue, 1 - c.pollForRemind);
    SetServicesDword(kPollForUpdateValue, 1 - c.pollForUpdate);
    for (const PollClient& client : c.clients) {
      ClientValues values;
      if (client.mode) values.emplace_back(kUpdateModeValue, *client.mode);
      if (client.remind) values.emplace_back(kRemindMethodValue, *client.remind);
      AddClient(platform::testing::RandomName(), values);
    }
    EXPECT_TRUE(m_registry.UpdatePollFlags()) << c.what;
    EXPECT_EQ(ServicesDword(kPollForRemindValue), c.pollForRemind) << c.what;
    EXPECT_EQ(ServicesDword(kPollForUpdateValue), c.pollForUpdate) << c.what;
  }
}

TEST_F(ClientRegistryTest, UpdatePollFlagsTracesAMissingMode) {
  AddClient("Freshline", {{kRemindMethodValue, "None"}});
  EXPECT_TRUE(m_registry.UpdatePollFlags());
  // A missing mode still counts as polling and is traced with the client's name.
  EXPECT_TRUE(Traced("No Update Schedule found for client (Freshline).  Assume Auto"));
}

// With no clients the call returns early: the existing PollForUpdate stays 1 and PollForRemind is
// never created.
TEST_F(ClientRegistryTest, UpdatePollFlagsWithoutClientsWritesNothing) {
  CreateServicesKey();
  SetServicesDword(kPollForUpdateValue, 1);
  EXPECT_TRUE(m_registry.UpdatePollFlags());
  EXPECT_EQ(ServicesDword(kPollForUpdateValue), 1u);
  EXPECT_EQ(ServicesDword(kPollForRemindValue), std::nullopt);
}

// With the services key unwritable the answer is false and PollForUpdate stays absent.
TEST_F(ClientRegistryTest, UpdatePollFlagsReportsAServicesKeyItCannotWrite) {
  AddClient("Freshline", {{kUpdateModeValue, "Auto"}});
  DenyWrites(kServicesKeyPath);
  EXPECT_FALSE(m_registry.UpdatePollFlags());
  EXPECT_EQ(ServicesDword(kPollForUpdateValue), std::nullopt);
}

TEST_F(ClientRegistryTest, SetRemindTimeIsOneDayLater) {
  CreateServicesKey();
  // One day later crosses the month end and keeps the clock time.
  m_registry.SetRemindTime(At("02/28/2026 17:45:00"));
  EXPECT_EQ(ServicesValue(kPollForRemindDtValue), "03/01/2026 17:45:00");
}

// Without a services key the write fails silently and creates nothing.
TEST_F(ClientRegistryTest, SetRemindTimeNeverCreatesTheServicesKey) {
  m_registry.SetRemindTime(At("02/28/2026 17:45:00"));
  EXPECT_FALSE(KeyExists(kServicesKeyPath));
}

}  // namespace
}  // namespace svcmgr::testing
