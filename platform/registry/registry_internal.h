// The registry's handles, hives and key paths, shared by the registry's implementation files
// (not by its callers). Thread-safe: the handle table has its own lock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/identity/identity.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "platform/registry/sddl.h"

namespace platform {

enum class Predefined : uint8_t {
  kNone = 0,
  kClassesRoot = 1,
  kCurrentUser = 2,
  kLocalMachine = 3,
  kUsers = 4,
  kCurrentConfig = 5,
  kDynData = 6,
};

// A hive: the machine's, or the user hive of a login.
struct HiveRef {
  bool machine = true;
  std::string login;
};

}  // namespace platform

// What an HKEY points at: a predefined key (a static object) or an open handle.
struct platform::RegistryKeyObject {
  Predefined predefined = Predefined::kNone;
  HiveRef hive;
  int64_t keyId = 0;
  uint32_t granted = 0;
};

namespace platform {

// Where a call starts: the hive, the key it walks from and the path below that key.
struct KeyStart {
  HiveRef hive;
  bool predefined = false;  // rights come from the descriptor at each call
  bool usersRoot = false;   // HKEY_USERS itself: no hive
  int64_t keyId = kRootKeyId;
  uint32_t granted = 0;
  std::vector<std::string> path;
};

// The caller's identity with the SIDs it holds.
struct Caller {
  Identity identity;
  std::string sid;
  std::vector<std::string> sids;
};
Caller CurrentCaller();

// Splits "a\b\c": trailing backslashes are ignored; a leading backslash or an empty part
// in the middle answers ERROR_BAD_PATHNAME; a part over 255 characters
// ERROR_INVALID_PARAMETER. A null or empty path has no parts.
int32_t SplitKeyPath(const char* subKey, std::vector<std::string>* parts);

// The kind of a predefined key, or kNone for any other value (never dereferenced).
Predefined PredefinedKind(HKEY key);

// Resolves `key` and the parts below it to a start. HKEY_USERS takes the login as first
// part; HKEY_DYN_DATA answers ERROR_BADKEY; a closed or unknown handle ERROR_INVALID_HANDLE.
int32_t ResolveStart(HKEY key, std::vector<std::string> parts, KeyStart* start);

// The store of a hive (created on the first write).
int32_t OpenHive(const HiveRef& hive, bool forWrite, std::shared_ptr<HiveStore>* store);

// The logins that have a user hive, in case-insensitive order.
std::vector<std::string> UserHiveLogins();

// What RegCreateKeyEx gives the last key of a path it creates.
struct KeyCreation {
  const char* className = nullptr;
  const SecurityDescriptor* explicitDescriptor = nullptr;  // else the inherited one
};

// Walks `path` below `*row`, which becomes the key found. A missing key answers
// ERROR_FILE_NOT_FOUND (`*row` is then the deepest key that exists), unless `creator` is
// given: missing keys are then created, which needs KEY_CREATE_SUB_KEY on the last existing
// key; new keys inherit their parent's descriptor and the last one takes `creation`.
// `*created` (may be null) tells whether the last key is new.
int32_t WalkOrCreate(HiveTransaction& transaction, const std::vector<std::string>& path,
                     const Caller* creator, const KeyCreation& creation, KeyRow* row,
                     bool* created);

// Walks from the start key down its path; ERROR_KEY_DELETED when the handle's key is gone.
int32_t LocateKey(HiveTransaction& transaction, const KeyStart& start, KeyRow* row);

// The key rights `samDesired` asks for: generic rights mapped, KEY_WOW64_* and
// MAXIMUM_ALLOWED left out.
uint32_t DesiredKeyRights(uint32_t samDesired);

// Checks `samDesired` against a key's descriptor; `granted` receives the rights a handle
// opened with it holds.
int32_t CheckKeyAccess(const std::string& sddl, const Caller& caller, uint32_t samDesired,
                       uint32_t* granted);

// Runs `body` on the key a handle names, in one transaction, after checking that the handle
// (or for a predefined key, the caller) holds `needed`. A predefined key whose key does
// not exist yet reads as an empty key and is created by a write.
int32_t OnKey(HKEY key, uint32_t needed, bool write,
              const std::function<int32_t(HiveTransaction&, const KeyRow&)>& body);

// Opens a new handle.
HKEY NewHandle(const HiveRef& hive, int64_t keyId, uint32_t granted);
// Forgets a handle; false when it is not an open handle.
bool CloseHandle(HKEY key);

// Copies a name into a caller's buffer of `*size` characters (NUL included); the size
// becomes the name's length. ERROR_MORE_DATA when it does not fit.
int32_t CopyName(const std::string& name, char* buffer, uint32_t* size);
// RegQueryInfoKey's class: a buffer too small takes as much of the class as fits before a
// NUL, the length becomes what it took and the answer is ERROR_MORE_DATA; a length of 0
// succeeds and takes nothing.
int32_t CopyClassCut(const std::string& className, char* buffer, uint32_t* size);
// Hands a value to a caller: a null buffer asks the size; data that does not fit answers
// ERROR_MORE_DATA with the size needed; a string stored without its NUL gets one after the
// data when the buffer has room (the size still counts the bytes stored). The size is
// filled before the type, so a caller whose type and size are one variable ends with the type.
int32_t ReportValue(const ValueRow& value, uint32_t* type, uint8_t* buffer, uint32_t* size);

}  // namespace platform
