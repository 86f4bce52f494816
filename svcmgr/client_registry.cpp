/*
 * Reads and writes per-client settings under the services key, opening each key afresh for every
 * call. ReadServiceString and WriteServiceString are the base for the typed word reads, the date
 * reads and the Last Update write. ClientKeyPath builds each client key from the services path.
 * EnumServiceClients feeds UpdatePollFlags, which reads every client's remind and mode words and
 * then writes two flags to the services key. Failures come back as nullopt, false, an empty list
 * or a default state, often with a trace line.
 */
#include "svcmgr/client_registry.h"

#include "platform/registry/registry.h"
#include "svcmgr/registry_layout.h"

namespace svcmgr {
namespace {

// Key names are at most 255 characters.
constexpr uint32_t kKeyNameBufferSize = 256;

}  // namespace

std::string ClientKeyPath(std::string_view client) {
  std::string path = kServicesKeyPath;
  path += '\\';
  path += client;
  return path;
}

// Each pass cuts the text before the first "^" and drops through it, and the remainder is pushed
// last even when empty. For "a^^b", "a" leaves "^b", then "" leaves "b", then "b" is pushed,
// giving three names.
std::vector<std::string> SplitClassStrings(std::string_view text) {
  std::vector<std::string> names;
  for (size_t separator = text.find('^'); separator != std::string_view::npos;
       separator = text.find('^')) {
    names.emplace_back(text.substr(0, separator));
    text.remove_prefix(separator + 1);
  }
  names.emplace_back(text);
  return names;
}

std::optional<std::string> CClientRegistry::ReadServiceString(const std::string& keyPath,
                                                              const std::string& valueName) const {
  platform::RegistryKey key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, keyPath, platform::KEY_READ) !=
      platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::string buffer(kServiceStringBufferSize, '\0');
  uint32_t size = kServiceStringBufferSize;
  // The type and reserved arguments are null, so a value of any type is read as raw bytes. A
  // failed query, such as one for a value that does not fit, makes the text missing.
  if (platform::RegQueryValueEx(key.Get(), valueName.c_str(), nullptr, nullptr,
                                reinterpret_cast<uint8_t*>(buffer.data()),
                                &size) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  // A value stored without its NUL ends with the data; it still needs room for the NUL.
  buffer.resize(size);
  const size_t end = buffer.find('\0');
  // A value with no NUL that filled all 260 bytes leaves no room for a terminator, so it counts as
  // too long. Without a NUL, 259 bytes pass and 260 fail. With a NUL, the text stops at the first
  // one.
  if (end == std::string::npos && size >= kServiceStringBufferSize) return std::nullopt;
  buffer.resize(end == std::string::npos ? size : end);
  return buffer;
}

bool CClientRegistry::WriteServiceString(const std::string& keyPath, const std::string& valueName,
                                         const std::string& text) const {
  platform::RegistryKey key;
  return key.Open(platform::HKEY_LOCAL_MACHINE, keyPath, platform::KEY_WRITE) ==
             platform::ERROR_SUCCESS &&
         key.SetString(valueName, text) == platform::ERROR_SUCCESS;
}

std::vector<std::string> CClientRegistry::EnumServiceClients() const {
  std::vector<std::string> clients;
  platform::RegistryKey key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, kServicesKeyPath, platform::KEY_READ) !=
      platform::ERROR_SUCCESS) {
    m_trace.Write(kServiceTraceLevel, "Error trying to open the registry key: %s\\",
                  kServicesKeyPath);
    return clients;
  }
  // The index climbs from zero until the first call that does not succeed. The end of the sub-keys
  // and any other error stop it alike, so a failure midway returns the names found so far.
  for (uint32_t index = 0;; ++index) {
    char name[kKeyNameBufferSize];
    uint32_t nameSize = sizeof(name);
    if (platform::RegEnumKeyEx(key.Get(), index, name, &nameSize, nullptr, nullptr, nullptr,
                               nullptr) != platform::ERROR_SUCCESS) {
      break;
    }
    m_trace.Write(kServiceTraceLevel, "%s", name);
    clients.emplace_back(name, nameSize);
  }
  return clients;
}

// A missing value leaves present false and number empty. A present word sets present, then parse
// decides number. A word that parse rejects is traced with settingName, for example "Invalid
// Update mode specified (auto)".
template <typename Number>
SettingWord<Number> CClientRegistry::ReadSettingWord(
    const std::string& client, const char* valueName,
    std::optional<Number> (*parse)(std::string_view), const char* settingName) const {
  SettingWord<Number> setting;
  const std::optional<std::string> word = ReadServiceString(ClientKeyPath(client), valueName);
  if (!word) return setting;
  setting.present = true;
  setting.number = parse(*word);
  if (!setting.number) {
    m_trace.Write(kServiceTraceLevel, "Invalid Update %s specified (%s)", settingName,
                  word->c_str());
  }
  return setting;
}

SettingWord<UpdateMode> CClientRegistry::ReadUpdateMode(const std::string& client) const {
  return ReadSettingWord(client, kUpdateModeValue, &ParseUpdateMode, "mode");
}

SettingWord<UpdateSchedule> CClientRegistry::ReadUpdateSchedule(const std::string& client) const {
  return ReadSettingWord(client, kUpdateScheduleValue, &ParseUpdateSchedule, "schedule");
}

std::optional<std::string> CClientRegistry::ReadClassStrings(const std::string& client) const {
  return ReadServiceString(ClientKeyPath(client), kClassStringsValue);
}

StoredDateTime CClientRegistry::ReadDateTime(const std::string& keyPath,
                                             const std::string& valueName) const {
  StoredDateTime stored;
  const std::optional<std::string> text = ReadServiceString(keyPath, valueName);
  if (!text) return stored;
  const platform::Result<platform::LocalDateTime> time = platform::ParseDateText(*text);
  if (time.ok()) {
    stored.state = StoredDateTime::State::kValid;
    stored.time = *time;
    return stored;
  }
  // A text that is not a date at all is expected (an empty "Last Update" means "never");
  // any other failure, such as a date out of range, is worth a line of its own.
  if (time.code() != platform::DISP_E_TYPEMISMATCH) {
    m_trace.Write(kServiceTraceLevel, "Exception occured calling ParseDateTime(%s)", text->c_str());
  }
  // Both kinds of failure end here, so callers see no difference between an empty text and an
  // impossible date.
  stored.state = StoredDateTime::State::kUnparsable;
  return stored;
}

bool CClientRegistry::WriteLastUpdate(const std::string& client,
                                      platform::LocalDateTime time) const {
  m_trace.Write(kServiceTraceLevel, "Before writing LastUpdate.");
  if (!WriteServiceString(ClientKeyPath(client), kLastUpdateValue,
                          platform::FormatDateText(time))) {
    m_trace.Write(kServiceTraceLevel, "Error setting Last Update for client (%s)", client.c_str());
    return false;
  }
  return true;
}

// A client counts as reminding unless its remind word is exactly kNoneWord, so a missing or
// lower-case word turns reminders on. It counts as polling unless its mode parses to kDemand, so a
// missing or unrecognised mode turns polling on.
bool CClientRegistry::UpdatePollFlags() const {
  const std::vector<std::string> clients = EnumServiceClients();
  if (clients.empty()) return true;
  bool anyReminders = false;
  bool anyPolling = false;
  for (const std::string& client : clients) {
    const std::string clientKey = ClientKeyPath(client);
    const std::optional<std::string> remind = ReadServiceString(clientKey, kRemindMethodValue);
    anyReminders = anyReminders || !remind || *remind != kNoneWord;
    const std::optional<std::string> mode = ReadServiceString(clientKey, kUpdateModeValue);
    if (!mode) {
      m_trace.Write(kServiceTraceLevel, "No Update Schedule found for client (%s).  Assume Auto",
                    client.c_str());
    }
    anyPolling = anyPolling || !mode || ParseUpdateMode(*mode) != UpdateMode::kDemand;
  }
  platform::RegistryKey key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, kServicesKeyPath, platform::KEY_WRITE) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  // This result is not checked. Only a failed PollForUpdate write makes the answer false, and
  // PollForRemind may already be stored by then.
  key.SetDword(kPollForRemindValue, anyReminders ? 1 : 0);
  if (key.SetDword(kPollForUpdateValue, anyPolling ? 1 : 0) != platform::ERROR_SUCCESS) {
    m_trace.Write(kServiceTraceLevel, "Error setting registry (%s) value.", kPollForUpdateValue);
    return false;
  }
  return true;
}

void CClientRegistry::SetRemindTime(platform::LocalDateTime now) const {
  WriteServiceString(kServicesKeyPath, kPollForRemindDtValue,
                     platform::FormatDateText(now.PlusDays(1)));
}

}  // namespace svcmgr
