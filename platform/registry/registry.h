// The registry, with the semantics Windows gives it, on SQLite.
//
// Hives: HKEY_LOCAL_MACHINE in <root>/registry/machine.db, HKEY_CURRENT_USER in
// <root>/registry/user-<login>.db; HKEY_CLASSES_ROOT is HKLM "Software\Classes";
// HKEY_CURRENT_CONFIG is HKLM "SYSTEM\CurrentControlSet\Hardware Profiles\Current";
// HKEY_USERS lists the user hives by login name; HKEY_DYN_DATA does not exist (opening it
// answers ERROR_BADKEY). Key names are case-insensitive and case-preserving and use "\"
// (a "/" is an ordinary character in a key name, as on Windows). Sub-keys enumerate in
// case-insensitive name order, values in creation order. Values keep their type and exact
// bytes. Every call is one SQLite transaction: concurrent processes never lose or tear a
// write and a killed process leaves every acknowledged write in place.
//
// Key paths: "a\b\c"; trailing backslashes are ignored; a leading backslash or an empty part
// ("a\\b") answers ERROR_BAD_PATHNAME; a part longer than 255 characters
// ERROR_INVALID_PARAMETER. Names compare ignoring ASCII case. A handle whose key was deleted
// answers ERROR_KEY_DELETED. HKEY_USERS has the logins whose hive file exists as sub-keys;
// hives are not created or deleted through it. REG_OPTION_VOLATILE keys are kept like others.
//
// Security: every key carries a security descriptor in SDDL text, inherited by new sub-keys
// (the inheritable ACEs of the parent) and checked at open against the caller's identity
// (platform/identity): root is SY, LA and BA, administrators are BA, everyone is BU, WD and
// AU, a Unix user is S-1-22-1-<uid>, CO is the key's owner (its creator; an inherited CO
// entry becomes an entry for the creator). Deny entries go before allow entries (explicit
// before inherited); the owner always holds READ_CONTROL and WRITE_DAC. The access mask
// asked for must be granted in full, else ERROR_ACCESS_DENIED; the creator of a new key
// holds what it asked for. HKEY_CURRENT_USER is the hive of the effective user's login.
// A new machine hive lets everyone read and SY, BA, its creator and each key's creator
// write; a new user hive belongs to its user (and SY and BA). Hive files are created with
// mode 0644 (machine) and 0600 (user), so the file system agrees; a write the file's mode
// refuses answers ERROR_ACCESS_DENIED.
//
// All functions are thread-safe; a key handle may be used from any thread but closed once.
// Functions answer Windows error codes (ERROR_SUCCESS 0 on success).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_codes.h"

namespace platform {

struct RegistryKeyObject;
using HKEY = RegistryKeyObject*;

// Predefined keys; they are never closed.
extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;
extern const HKEY HKEY_USERS;
extern const HKEY HKEY_CURRENT_CONFIG;
extern const HKEY HKEY_DYN_DATA;

// Access rights.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_NOTIFY = 0x0010;
constexpr uint32_t KEY_CREATE_LINK = 0x0020;
constexpr uint32_t KEY_WOW64_64KEY = 0x0100;
constexpr uint32_t KEY_WOW64_32KEY = 0x0200;
constexpr uint32_t DELETE_ACCESS = 0x00010000;  // DELETE
constexpr uint32_t READ_CONTROL = 0x00020000;
constexpr uint32_t WRITE_DAC = 0x00040000;
constexpr uint32_t WRITE_OWNER = 0x00080000;
constexpr uint32_t MAXIMUM_ALLOWED = 0x02000000;
constexpr uint32_t KEY_READ = 0x00020019;
constexpr uint32_t KEY_WRITE = 0x00020006;
constexpr uint32_t KEY_EXECUTE = KEY_READ;
constexpr uint32_t KEY_ALL_ACCESS = 0x000F003F;

// Options and dispositions of RegCreateKeyEx.
constexpr uint32_t REG_OPTION_NON_VOLATILE = 0x0000;
constexpr uint32_t REG_OPTION_VOLATILE = 0x0001;
constexpr uint32_t REG_CREATED_NEW_KEY = 0x0001;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 0x0002;

// Creates the sub-key and its missing parents, or opens it when it exists; new keys take
// `className` (may be null) and the inherited descriptor, or `sddl` when it is not null.
int32_t RegCreateKeyEx(HKEY key, const char* subKey, uint32_t reserved, const char* className,
                       uint32_t options, uint32_t samDesired, const char* sddl, HKEY* result,
                       uint32_t* disposition);
// A null or empty sub-key opens a new handle to `key` itself.
int32_t RegOpenKeyEx(HKEY key, const char* subKey, uint32_t options, uint32_t samDesired,
                     HKEY* result);
int32_t RegCloseKey(HKEY key);

// Reads a value (a null or empty name is the default value). `data` may be null to ask the
// size. When the data does not fit, *dataSize becomes the size needed and the answer is
// ERROR_MORE_DATA. A REG_SZ or REG_EXPAND_SZ stored without its NUL gets one after the data
// when the buffer has room (*dataSize still counts the bytes stored). The size is filled
// before the type, so `type` and `dataSize` may point at one variable. A missing value
// answers ERROR_FILE_NOT_FOUND, and sets *dataSize to 0 when `data` is null.
int32_t RegQueryValueEx(HKEY key, const char* valueName, uint32_t* reserved, uint32_t* type,
                        uint8_t* data, uint32_t* dataSize);
// Stores exactly `dataSize` bytes with `type`; an existing value keeps its place in order.
int32_t RegSetValueEx(HKEY key, const char* valueName, uint32_t reserved, uint32_t type,
                      const uint8_t* data, uint32_t dataSize);
int32_t RegDeleteValue(HKEY key, const char* valueName);
// Fails with ERROR_ACCESS_DENIED when the key has sub-keys, like Windows, and when the
// caller lacks DELETE on it. An empty sub-key deletes `key` itself; predefined keys stay.
int32_t RegDeleteKey(HKEY key, const char* subKey);

// Enumeration. Sizes are in characters and count the terminating NUL on input, not on
// output; a name that does not fit answers ERROR_MORE_DATA; past the end ERROR_NO_MORE_ITEMS.
// RegEnumValue reads the data as RegQueryValueEx does; when the name does not fit it still
// reports the value's type and data size.
int32_t RegEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* reserved,
                     char* className, uint32_t* classSize, int64_t* lastWriteTime);
int32_t RegEnumValue(HKEY key, uint32_t index, char* valueName, uint32_t* valueNameSize,
                     uint32_t* reserved, uint32_t* type, uint8_t* data, uint32_t* dataSize);
// Any out parameter may be null. Lengths exclude the NUL. A class buffer too small takes as
// much of the class as fits before a NUL, its length becomes what it took and the answer is
// ERROR_MORE_DATA; a class length of 0 succeeds and takes nothing. The descriptor's size is
// that of its SDDL text with the NUL.
int32_t RegQueryInfoKey(HKEY key, char* className, uint32_t* classSize, uint32_t* reserved,
                        uint32_t* subKeys, uint32_t* maxSubKeyLength, uint32_t* maxClassLength,
                        uint32_t* values, uint32_t* maxValueNameLength, uint32_t* maxValueLength,
                        uint32_t* securityDescriptorSize, int64_t* lastWriteTime);
// Makes every write acknowledged so far durable against power loss (writes are kept by a
// crash of the process without it, but a power loss may take the latest ones). A handle
// whose key was deleted answers ERROR_KEY_DELETED.
int32_t RegFlushKey(HKEY key);

// Security descriptors as SDDL text ("O:..G:..D:P(A;OICI;KA;;;SY)...").
// RegGetKeySecurity needs READ_CONTROL on the handle, RegSetKeySecurity WRITE_DAC. Setting
// a descriptor whose DACL is not protected ("D:P") also inherits the parent's inheritable
// ACEs; sub-keys whose DACL is not protected get the new inheritable ACEs.
int32_t RegGetKeySecurity(HKEY key, std::string* sddl);
int32_t RegSetKeySecurity(HKEY key, const std::string& sddl);
// Validates an SDDL text: ERROR_SUCCESS or ERROR_INVALID_SECURITY_DESCR.
int32_t ValidateSddl(const std::string& sddl);
// Names a registry object the way the system does ("MACHINE\software\quorvel",
// "CURRENT_USER\...", "CLASSES_ROOT\...", "USERS\<login>\...") and replaces its DACL.
int32_t SetNamedKeySecurity(const std::string& objectName, const std::string& sddl);

// A key handle that closes itself.
class RegistryKey {
 public:
  RegistryKey() = default;
  explicit RegistryKey(HKEY key) : m_key(key) {}
  ~RegistryKey() { Close(); }
  RegistryKey(RegistryKey&& other) noexcept : m_key(other.Release()) {}
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  int32_t Open(HKEY parent, const std::string& subKey, uint32_t samDesired = KEY_READ);
  int32_t Create(HKEY parent, const std::string& subKey, uint32_t samDesired = KEY_ALL_ACCESS,
                 const char* className = nullptr);
  void Close();
  HKEY Get() const { return m_key; }
  HKEY Release();
  bool IsOpen() const { return m_key != nullptr; }

  // Convenience reads and writes; strings are REG_SZ written with their NUL.
  int32_t QueryString(const std::string& name, std::string* value, uint32_t maxBytes = 4096) const;
  int32_t QueryDword(const std::string& name, uint32_t* value) const;
  int32_t SetString(const std::string& name, const std::string& value);
  int32_t SetDword(const std::string& name, uint32_t value);
  int32_t SetBinary(const std::string& name, const std::vector<uint8_t>& value);

 private:
  HKEY m_key = nullptr;
};

}  // namespace platform
