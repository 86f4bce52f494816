// CClientRegistry: the service manager's reads and writes of the client registry (the keys of
// registry_layout.h under HKEY_LOCAL_MACHINE).
//
// It keeps no cache: every operation reads what it needs when it runs, so a change written by
// another program counts at the next operation. Keys are opened and closed within each
// operation, and the services key and the client keys are never created: values are only
// written into keys that exist. Missing keys and values are never errors that stop the
// caller; each operation falls back as its comment says and writes the named trace lines.
//
// Lives on the service manager's main thread; its trace lines go to the tracer it is given
// (the service manager's debug window), at kServiceTraceLevel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/date_text.h"
#include "platform/trace/trace.h"
#include "svcmgr/settings_words.h"

namespace svcmgr {

inline constexpr platform::TraceLevel kServiceTraceLevel = platform::TraceLevel::kDebug;

// Values are read into a buffer of this many bytes, the text's terminating NUL included: a
// text longer than 259 bytes counts as missing.
inline constexpr uint32_t kServiceStringBufferSize = 260;

// "Software\QUORVEL\AZU\Services\<client>".
std::string ClientKeyPath(std::string_view client);

// The class names of a "Class Strings" text, split at every "^". Empty parts are kept: ""
// gives one empty name, "a^^b" gives "a", "" and "b", and "a^" ends with an empty name.
std::vector<std::string> SplitClassStrings(std::string_view text);

// A mode or schedule word as read: missing, present but not one of the words (already
// logged as invalid), or found with its number.
template <typename Number>
struct SettingWord {
  bool present = false;
  std::optional<Number> number;

  bool found() const { return number.has_value(); }
};

// A date-time value as read: missing (or too long), present but not a date, or the time.
struct StoredDateTime {
  enum class State { kMissing, kUnparsable, kValid };
  State state = State::kMissing;
  platform::LocalDateTime time;  // kValid only
};

class CClientRegistry {
 public:
  explicit CClientRegistry(platform::Tracer& trace) : m_trace(trace) {}
  CClientRegistry(const CClientRegistry&) = delete;
  CClientRegistry& operator=(const CClientRegistry&) = delete;

  platform::Tracer& Trace() const { return m_trace; }

  // The text of a value of the key at `keyPath`, whatever the value's type, up to its first
  // NUL; nullopt when the key or the value is missing or the value does not fit the buffer.
  std::optional<std::string> ReadServiceString(const std::string& keyPath,
                                               const std::string& valueName) const;
  // Stores `text` as REG_SZ in the existing key at `keyPath`; false when the key is missing or
  // the write fails.
  bool WriteServiceString(const std::string& keyPath, const std::string& valueName,
                          const std::string& text) const;

  // The sub-key names of the services key in enumeration order, each also traced; empty when
  // there are none or the key cannot be opened (traced).
  std::vector<std::string> EnumServiceClients() const;

  // "Update Mode" and "Update Schedule" of a client; an unrecognised word is traced.
  SettingWord<UpdateMode> ReadUpdateMode(const std::string& client) const;
  SettingWord<UpdateSchedule> ReadUpdateSchedule(const std::string& client) const;
  // "Class Strings" of a client; nullopt when missing.
  std::optional<std::string> ReadClassStrings(const std::string& client) const;

  // A date-time value of the key at `keyPath`.
  StoredDateTime ReadDateTime(const std::string& keyPath, const std::string& valueName) const;
  // Writes `time` as the client's "Last Update"; false (traced) when it cannot.
  bool WriteLastUpdate(const std::string& client, platform::LocalDateTime time) const;

  // Publishes "PollForRemind" (1 when any client has reminders on) and "PollForUpdate" (1 when
  // any client is not in "Demand" mode) in the services key. With no clients nothing is
  // written and the answer is true; false when "PollForUpdate" could not be written.
  bool UpdatePollFlags() const;
  // Writes "PollForRemindDT" = one day after `now`.
  void SetRemindTime(platform::LocalDateTime now) const;

 private:
  template <typename Number>
  SettingWord<Number> ReadSettingWord(const std::string& client, const char* valueName,
                                      std::optional<Number> (*parse)(std::string_view),
                                      const char* settingName) const;

  platform::Tracer& m_trace;
};

}  // namespace svcmgr
