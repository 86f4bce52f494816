// The item tests and readers of the engine core: Check, CheckOS, CheckDepends and the
// expanded values of a section.
#include <cstdlib>
#include <sstream>
#include <vector>

#include "engine/e7_view.h"
#include "engine/engine_trace.h"
#include "machver/machine_identity.h"
#include "machver/path_macros.h"
#include "machver/ver_spec.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"

namespace engine {
namespace {

// CheckOS reads "sOperatingSystem0" to "sOperatingSystem9" and stops earlier at the first empty
// one.
constexpr int kOperatingSystemEntries = 10;
// CheckDepends reads at most this many prerequisite names from one value; any words after them are
// ignored.
constexpr size_t kMaxDependsWords = 99;
// Size of the buffer that receives the section's NUL-separated key names; a section whose names
// exceed it is listed only in part.
constexpr uint32_t kKeyNamesBuffer = 8192;

// Stream extraction splits on whitespace, so runs of spaces or tabs count as one separator; e.g.
// "a  b c" with maxWords 2 gives "a" and "b".
std::vector<std::string> SpaceSeparatedWords(const std::string& text, size_t maxWords) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  std::string word;
  while (words.size() < maxWords && stream >> word) words.push_back(word);
  return words;
}

struct OsVersion {
  std::string platform;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
};

// "platform major minor build", missing words read as 0.
OsVersion ParseOsEntry(const std::string& entry) {
  std::vector<std::string> words = SpaceSeparatedWords(entry, 4);
  // Pads to four words, so "winnt 5" reads as minor 0 and build 0; strtoul also gives 0 for a
  // non-numeric word.
  words.resize(4);
  auto number = [](const std::string& word) {
    return static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 10));
  };
  // The platform is lowercased here, and the machine's in CheckOS, so "WinNT" and "winnt" match.
  return {platform::ToLowerAscii(words[0]), number(words[1]), number(words[2]), number(words[3])};
}

// True when `entry` is at most `machine`: this platform, at this version or later.
bool EntryCovers(const OsVersion& entry, const OsVersion& machine) {
  // Compares major, then minor, then build; e.g. entry "winnt 5 0 2195" covers machine winnt
  // 5.1.2600 because minor 0 < 1 decides.
  if (entry.platform != machine.platform) return false;
  if (entry.major != machine.major) return entry.major < machine.major;
  if (entry.minor != machine.minor) return entry.minor < machine.minor;
  return entry.build <= machine.build;
}

}  // namespace

std::string CE7View::ReadItemValue(const std::string& section, const std::string& key) const {
  return machver::ReadVerFileValue(section, key, m_verFilePath);
}

bool CE7View::DoCheckUpToDate(const std::string& section) const {
  return machver::CheckUpToDate(ReadItemValue(section, "sVersion"));
}

int32_t CE7View::CheckOS(const std::string& className, int index) {
  std::optional<std::string> section = m_data.FindSection(className, index);
  // An item without an OS list passes everywhere; a missing section also passes here, and Check
  // then reports CHECK_FAIL for it.
  if (!section || ReadItemValue(*section, "sOperatingSystem0").empty()) return CHECK_OK;
  OsVersion machine;
  machver::GetOSVersionInfo(&machine.platform, &machine.major, &machine.minor, &machine.build,
                            true);
  machine.platform = platform::ToLowerAscii(machine.platform);
  // Excluded unless an entry covers the machine; one matching entry among those read is enough.
  int32_t result = CHECK_OS_EXCLUDED;
  for (int n = 0; n < kOperatingSystemEntries; ++n) {
    std::string entry = ReadItemValue(*section, "sOperatingSystem" + std::to_string(n));
    if (entry.empty()) break;
    if (EntryCovers(ParseOsEntry(entry), machine)) result = CHECK_OK;
  }
  return result;
}

int32_t CE7View::Check(const std::string& className, int index) {
  // An item excluded for this OS is reported as excluded before its version is looked at.
  int32_t result = CheckOS(className, index);
  if (result == CHECK_OS_EXCLUDED) return result;
  // Looked up again because CheckOS does not return the section it found.
  std::optional<std::string> section = m_data.FindSection(className, index);
  if (!section) return CHECK_FAIL;
  std::string specification = ReadItemValue(*section, "sVersion");
  if (specification.empty()) {
    EngineTrace().Write(platform::TraceLevel::kError, "CE7View::Check() no sVersion, item=%s",
                        ItemAddress(className, index).c_str());
    return CHECK_NO_VERSION;
  }
  // CHECK_OK when CheckUpToDate accepts the specification, otherwise CHECK_APPLIES.
  return machver::CheckUpToDate(specification) ? CHECK_OK : CHECK_APPLIES;
}

int32_t CE7View::CheckDepends(const std::string& className, int index, const std::string& keyName) {
  std::optional<std::string> section = m_data.FindSection(className, index);
  if (!section) return CHECK_FAIL;
  // The key name is lowercased before the lookup; an absent or empty value is a failure, not an
  // empty prerequisite list.
  std::string depends = ReadItemValue(*section, platform::ToLowerAscii(keyName));
  if (depends.empty()) return CHECK_FAIL;
  for (const std::string& word : SpaceSeparatedWords(depends, kMaxDependsWords)) {
    std::optional<std::string> address = m_data.FindAddress(word);
    // A word that names no known item is skipped, not failed.
    if (!address) continue;
    // The address is split at its last dot into class name and index; e.g. "apps.3" gives
    // Check("apps", 3).
    size_t dot = address->rfind('.');
    int32_t result = Check(address->substr(0, dot), std::atoi(address->c_str() + dot + 1));
    // The first failing prerequisite ends the scan with its own result; later ones are not
    // checked.
    if (result != CHECK_OK) {
      EngineTrace().Write(platform::TraceLevel::kError,
                          "CE7View::CheckDepends() %s fails prerequisite %s: 0x%X",
                          section->c_str(), word.c_str(), static_cast<unsigned>(result));
      return result;
    }
  }
  return CHECK_OK;
}

std::string CE7View::ItemExText(const std::string& section) const {
  // A null key name makes GetPrivateProfileString return all key names of the section, each ended
  // by NUL, with an extra NUL after the last.
  std::vector<char> keys(kKeyNamesBuffer, '\0');
  uint32_t length = platform::GetPrivateProfileString(section.c_str(), nullptr, "", keys.data(),
                                                      kKeyNamesBuffer, m_verFilePath.c_str());
  std::string text = section;
  size_t at = 0;
  // Walks up to the returned length or an empty name; e.g. "a\0b\0\0" yields keys a and b.
  while (at < length && keys[at] != '\0') {
    std::string key(keys.data() + at);
    at += key.size() + 1;
    // Builds "section^key=value^key=value…", reading each value through ReadItemValue.
    text += "^" + key + "=" + ReadItemValue(section, key);
  }
  return text;
}

}  // namespace engine
