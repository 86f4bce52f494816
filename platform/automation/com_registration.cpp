/*
 * Writes, removes and looks up local-server class registrations under HKEY_CLASSES_ROOT. A
 * registration is a ProgID key with a CLSID subkey, and a CLSID key with ProgID and LocalServer32
 * subkeys and an optional AccessPermission SDDL value. CanonicalClsid normalizes class identifiers
 * before they are written or returned. Small helpers open, read the default value of, or delete
 * one key at a time.
 */
#include "platform/automation/com_registration.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/automation/class_access.h"
#include "platform/process/command_line.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

// Values of these keys are read into buffers of this size, like the paths they hold.
constexpr uint32_t kValueBufferSize = 1024;

// A backslash would make the ProgID a path of several keys.
bool ValidProgId(std::string_view progId) {
  return !progId.empty() && progId.find('\\') == std::string_view::npos;
}

// Creates the key when it is absent, then sets its unnamed default value.
int32_t WriteDefault(const std::string& keyPath, const std::string& value) {
  RegistryKey key;
  int32_t result = key.Create(HKEY_CLASSES_ROOT, keyPath, KEY_SET_VALUE);
  if (result == ERROR_SUCCESS) result = key.SetString("", value);
  return result;
}

// The default value of a key; none when the key or the value is missing.
std::optional<std::string> ReadDefault(const std::string& keyPath) {
  RegistryKey key;
  std::string value;
  if (key.Open(HKEY_CLASSES_ROOT, keyPath, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
      key.QueryString("", &value, kValueBufferSize) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

// Deletes a key when it exists; answers ERROR_SUCCESS when it is absent afterwards or was
// never there.
int32_t DeleteIfPresent(const std::string& keyPath) {
  RegistryKey key;
  // An open failure of any kind counts as the key being absent.
  if (key.Open(HKEY_CLASSES_ROOT, keyPath, KEY_QUERY_VALUE) != ERROR_SUCCESS) return ERROR_SUCCESS;
  key.Close();
  return RegDeleteKey(HKEY_CLASSES_ROOT, keyPath.c_str());
}

}  // namespace

std::optional<std::string> CanonicalClsid(std::string_view text) {
  // Positions of the four dashes in the 38-character braced form.
  static constexpr std::array<size_t, 4> kDashes = {9, 14, 19, 24};
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  std::string canonical(text);
  // Example: "{0123abcd-4567-89ef-0123-456789abcdef}" becomes
  // "{0123ABCD-4567-89EF-0123-456789ABCDEF}". A missing brace, a misplaced dash or a non-hex digit
  // gives none.
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = std::find(kDashes.begin(), kDashes.end(), i) != kDashes.end();
    const unsigned char c = static_cast<unsigned char>(canonical[i]);
    if (dash ? c != '-' : !std::isxdigit(c)) return std::nullopt;
    canonical[i] = static_cast<char>(std::toupper(c));
  }
  return canonical;
}

int32_t RegisterLocalServer(const ServerRegistration& registration) {
  const std::optional<std::string> clsid = CanonicalClsid(registration.clsid);
  if (!clsid || !ValidProgId(registration.progId) || registration.serverPath.empty()) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::string classKey = "CLSID\\" + *clsid;
  // Keys are written in this order. The first failure is returned, and the keys written before it
  // stay.
  const std::pair<std::string, std::string> writes[] = {
      {registration.progId, registration.description},
      {registration.progId + "\\CLSID", *clsid},
      {classKey, registration.description},
      {classKey + "\\ProgID", registration.progId},
      {classKey + "\\LocalServer32", JoinCommandLine({registration.serverPath})},
  };
  for (const auto& [keyPath, value] : writes) {
    if (const int32_t result = WriteDefault(keyPath, value); result != ERROR_SUCCESS) return result;
  }
  // With no SDDL, no AccessPermission value is written, so ClassAccessDescriptor's default
  // applies.
  if (registration.accessSddl.empty()) return ERROR_SUCCESS;
  // The SDDL is checked only after the class keys are written. If it is rejected, those keys
  // remain.
  if (!ParseSddl(registration.accessSddl)) return ERROR_INVALID_SECURITY_DESCR;
  RegistryKey key;
  int32_t result = key.Open(HKEY_CLASSES_ROOT, classKey, KEY_SET_VALUE);
  if (result == ERROR_SUCCESS)
    result = key.SetString(kAccessPermissionValue, registration.accessSddl);
  return result;
}

int32_t UnregisterProgId(std::string_view progId) {
  if (!ValidProgId(progId)) return ERROR_FILE_NOT_FOUND;
  const std::string progIdKey(progId);
  const std::optional<std::string> clsid = ReadDefault(progIdKey + "\\CLSID");
  // The stored text is joined into a key path, so an empty value would name the CLSID key itself
  // and a backslash would name a deeper key.
  if (!clsid || clsid->empty() || clsid->find('\\') != std::string::npos) {
    return ERROR_FILE_NOT_FOUND;
  }
  const std::string classKey = "CLSID\\" + *clsid;
  int32_t firstError = ERROR_SUCCESS;
  // Subkeys come before their parents, so each key is deleted after its children. A failure does
  // not stop the remaining deletions, and the first error is the one returned.
  for (const std::string& keyPath :
       {classKey + "\\LocalServer32", classKey + "\\InprocHandler32", classKey + "\\ProgID",
        classKey, progIdKey + "\\CLSID", progIdKey}) {
    const int32_t result = DeleteIfPresent(keyPath);
    if (firstError == ERROR_SUCCESS) firstError = result;
  }
  return firstError;
}

Result<std::string> ClsidFromProgId(std::string_view progId) {
  if (ValidProgId(progId)) {
    const std::optional<std::string> text = ReadDefault(std::string(progId) + "\\CLSID");
    if (text) {
      // A stored value that is not a well-formed CLSID counts as not registered, as does an
      // invalid ProgID.
      if (std::optional<std::string> clsid = CanonicalClsid(*text)) return *clsid;
    }
  }
  return MakeError(REGDB_E_CLASSNOTREG, "no class registered for ProgID " + std::string(progId));
}

Result<std::string> LocalServerCommand(const std::string& clsid) {
  // The clsid is used as given; it is not normalized here.
  std::optional<std::string> command = ReadDefault("CLSID\\" + clsid + "\\LocalServer32");
  if (!command || command->empty()) {
    return MakeError(REGDB_E_CLASSNOTREG, "no local server registered for class " + clsid);
  }
  return *command;
}

}  // namespace platform
