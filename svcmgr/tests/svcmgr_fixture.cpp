/*
 * Implements the SvcMgrTest helpers with RegistryKey under HKEY_LOCAL_MACHINE of the fresh host
 * root. The setup helpers assert on each registry call, so a failed step fails the test. The read
 * helpers instead return nullopt on any open or query failure, which lets tests tell an absent
 * value from an empty one. Trace checks read the lines the memory sink collected through m_trace.
 */
#include "svcmgr/tests/svcmgr_fixture.h"

#include <algorithm>

#include "platform/registry/registry.h"
#include "svcmgr/registry_layout.h"

namespace svcmgr::testing {

void SvcMgrTest::SetUp() {
  HostRootTest::SetUp();
  // Tests compare exact lists of trace lines, so the verbose level decides which lines they can
  // see.
  m_trace.SetLevel(platform::TraceLevel::kVerbose);
}

void SvcMgrTest::CreateServicesKey() {
  platform::RegistryKey key;
  ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, kServicesKeyPath), platform::ERROR_SUCCESS);
}

void SvcMgrTest::AddClient(const std::string& client, const ClientValues& values) {
  platform::RegistryKey key;
  // A failed ASSERT here returns only from this helper, not from the calling test, though the test
  // is still marked failed. Values are written in the order given, and a later duplicate name
  // overwrites an earlier one.
  ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, ClientKeyPath(client)),
            platform::ERROR_SUCCESS);
  for (const auto& [name, text] : values) {
    ASSERT_EQ(key.SetString(name, text), platform::ERROR_SUCCESS) << name;
  }
}

void SvcMgrTest::SetRawValue(const std::string& keyPath, const std::string& valueName,
                             uint32_t type, const std::string& bytes) {
  platform::RegistryKey key;
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, keyPath, platform::KEY_WRITE),
            platform::ERROR_SUCCESS);
  // The raw call stores any type with the bytes exactly as given: the size is bytes.size(), and no
  // terminator is added.
  ASSERT_EQ(platform::RegSetValueEx(key.Get(), valueName.c_str(), 0, type,
                                    reinterpret_cast<const uint8_t*>(bytes.data()),
                                    static_cast<uint32_t>(bytes.size())),
            platform::ERROR_SUCCESS);
}

void SvcMgrTest::SetServicesDword(const std::string& valueName, uint32_t value) {
  platform::RegistryKey key;
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, kServicesKeyPath, platform::KEY_WRITE),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword(valueName, value), platform::ERROR_SUCCESS);
}

void SvcMgrTest::DenyWrites(const std::string& keyPath) {
  platform::RegistryKey key;
  // WRITE_DAC is the access needed to replace the key's security; the descriptor written below is
  // what makes later writes to the key fail.
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, keyPath, platform::WRITE_DAC),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::RegSetKeySecurity(key.Get(), "D:P(D;;KW;;;WD)(A;;KR;;;WD)"),
            platform::ERROR_SUCCESS);
}

bool SvcMgrTest::KeyExists(const std::string& keyPath) const {
  platform::RegistryKey key;
  // The key is opened with the default access only to see whether it exists; it is not created.
  return key.Open(platform::HKEY_LOCAL_MACHINE, keyPath) == platform::ERROR_SUCCESS;
}

std::optional<std::string> SvcMgrTest::StringValue(const std::string& keyPath,
                                                   const std::string& valueName) const {
  platform::RegistryKey key;
  std::string text;
  // nullopt covers a missing key, a missing value and a failed query alike.
  if (key.Open(platform::HKEY_LOCAL_MACHINE, keyPath) != platform::ERROR_SUCCESS ||
      key.QueryString(valueName, &text) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> SvcMgrTest::ServicesValue(const std::string& valueName) const {
  return StringValue(kServicesKeyPath, valueName);
}

std::optional<std::string> SvcMgrTest::LastUpdate(const std::string& client) const {
  return StringValue(ClientKeyPath(client), kLastUpdateValue);
}

std::optional<uint32_t> SvcMgrTest::ServicesDword(const std::string& valueName) const {
  platform::RegistryKey key;
  uint32_t value = 0;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, kServicesKeyPath) != platform::ERROR_SUCCESS ||
      key.QueryDword(valueName, &value) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

bool SvcMgrTest::Traced(const std::string& line) const {
  const std::vector<std::string> lines = TraceLines();
  // The match is on a whole line with the exact text; a line that merely contains the text does
  // not count.
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

platform::LocalDateTime SvcMgrTest::At(const std::string& text) {
  const platform::Result<platform::LocalDateTime> time = platform::ParseDateText(text);
  EXPECT_TRUE(time.ok()) << text;
  // A malformed text records a failure but keeps the test running, with a default LocalDateTime in
  // place of the date.
  return time.ok() ? *time : platform::LocalDateTime{};
}

}  // namespace svcmgr::testing
