// Handles, hives, key paths and access checks of the registry.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/paths/paths.h"
#include "platform/registry/registry_internal.h"

namespace platform {

// The predefined keys are immutable objects; handles point at them and never close them.
namespace {
// The fields are the kind, the hive, the key id and the granted rights, in the order NewHandle
// fills them. These objects never enter the handle table and are recognised by their address.
RegistryKeyObject g_classesRoot{Predefined::kClassesRoot, {}, 0, 0};
RegistryKeyObject g_currentUser{Predefined::kCurrentUser, {}, 0, 0};
RegistryKeyObject g_localMachine{Predefined::kLocalMachine, {}, 0, 0};
RegistryKeyObject g_users{Predefined::kUsers, {}, 0, 0};
RegistryKeyObject g_currentConfig{Predefined::kCurrentConfig, {}, 0, 0};
RegistryKeyObject g_dynData{Predefined::kDynData, {}, 0, 0};
}  // namespace

// A predefined HKEY is the address of its static object, which is what PredefinedKind compares
// against.
const HKEY HKEY_CLASSES_ROOT = &g_classesRoot;
const HKEY HKEY_CURRENT_USER = &g_currentUser;
const HKEY HKEY_LOCAL_MACHINE = &g_localMachine;
const HKEY HKEY_USERS = &g_users;
const HKEY HKEY_CURRENT_CONFIG = &g_currentConfig;
const HKEY HKEY_DYN_DATA = &g_dynData;

namespace {

// The limit is checked on each part of a key path, not on the whole path.
constexpr size_t kMaxKeyNameLength = 255;
// A user hive's file name is prefix + login + suffix; UserHiveLogins takes logins back out of
// names of that shape.
constexpr const char* kUserHivePrefix = "user-";
constexpr const char* kHiveSuffix = ".db";

// Open handles of this process, owned here; an HKEY is valid while it is in this table.
std::mutex g_handleTableLock;  // guards g_handleTable
// The key is the raw pointer of the owned object, so erasing an entry destroys the handle, and a
// lookup by key is what makes an HKEY safe to dereference.
std::unordered_map<HKEY, std::unique_ptr<RegistryKeyObject>> g_handleTable;

std::string HivePath(const HiveRef& hive) {
  if (hive.machine) return RegistryDirectory() + "/machine" + kHiveSuffix;
  return UserRegistryDirectory() + "/" + kUserHivePrefix + hive.login + kHiveSuffix;
}

// A new machine hive is readable by everyone and writable by the system, administrators
// and whoever created it (the host root's owner); a key's creator owns what it creates. Its
// file is writable by its group too: the administrators group, which the machine's registry
// directory passes on (paths.h).
std::string MachineRootSddl(const std::string& creatorSid) {
  // OICI makes each entry inherit to sub-keys. The creator gets its own entry only when it is not
  // SY, which already has one, and the CO entry gives each key's creator full access on the keys
  // it creates.
  std::string sddl = "O:" + creatorSid + "G:" + creatorSid + "D:(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)";
  if (creatorSid != "SY") sddl += "(A;OICI;KA;;;" + creatorSid + ")";
  return sddl + "(A;OICI;KA;;;CO)(A;OICI;KR;;;BU)";
}

// A user hive belongs to its user in full; the system and administrators may manage it.
std::string UserRootSddl(const std::string& userSid) {
  // As with the machine hive, the user's entry is skipped when the user is SY, which would
  // otherwise be listed twice.
  std::string sddl = "O:" + userSid + "G:" + userSid + "D:";
  if (userSid != "SY") sddl += "(A;OICI;KA;;;" + userSid + ")";
  return sddl + "(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)";
}

// The path inside the machine hive where CLASSES_ROOT and CURRENT_CONFIG start; every other kind
// starts at its hive's root. The vectors are static, so the returned reference stays valid.
const std::vector<std::string>& BasePath(Predefined predefined) {
  static const std::vector<std::string> kNone;
  static const std::vector<std::string> kClasses = {"Software", "Classes"};
  static const std::vector<std::string> kConfig = {"SYSTEM", "CurrentControlSet",
                                                   "Hardware Profiles", "Current"};
  if (predefined == Predefined::kClassesRoot) return kClasses;
  if (predefined == Predefined::kCurrentConfig) return kConfig;
  return kNone;
}

}  // namespace

// sid is the caller's own SID, used as creator and owner; sids is every SID the access check
// matches against.
Caller CurrentCaller() {
  Caller caller;
  caller.identity = CurrentIdentity();
  caller.sid = UserSid(caller.identity.uid);
  caller.sids = SidsOf(caller.identity);
  return caller;
}

// Trailing backslashes are dropped before splitting, so "a\b\" gives ["a", "b"], and "a\\b" meets
// end == start at its empty part and answers ERROR_BAD_PATHNAME. A null or empty path gives no
// parts; find returns npos at the last part, min clamps it to the size, and start then passes the
// end to stop the loop.
int32_t SplitKeyPath(const char* subKey, std::vector<std::string>* parts) {
  parts->clear();
  if (!subKey || !*subKey) return ERROR_SUCCESS;
  std::string_view path(subKey);
  if (path.front() == '\\') return ERROR_BAD_PATHNAME;
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  size_t start = 0;
  while (start <= path.size() && !path.empty()) {
    const size_t end = std::min(path.find('\\', start), path.size());
    if (end == start) return ERROR_BAD_PATHNAME;
    if (end - start > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    parts->emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// A name must be longer than prefix plus suffix, so "user-.db" with an empty login is skipped. The
// logins are sorted by folded name to match sub-key enumeration order, and a missing directory
// gives none.
std::vector<std::string> UserHiveLogins() {
  std::vector<std::string> logins;
  DIR* directory = ::opendir(RegistryDirectory().c_str());
  if (!directory) return logins;
  const size_t prefix = std::strlen(kUserHivePrefix), suffix = std::strlen(kHiveSuffix);
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name.size() > prefix + suffix && name.compare(0, prefix, kUserHivePrefix) == 0 &&
        name.compare(name.size() - suffix, suffix, kHiveSuffix) == 0) {
      logins.push_back(name.substr(prefix, name.size() - prefix - suffix));
    }
  }
  ::closedir(directory);
  std::sort(logins.begin(), logins.end(),
            [](const std::string& a, const std::string& b) { return FoldName(a) < FoldName(b); });
  return logins;
}

Predefined PredefinedKind(HKEY key) {
  for (const RegistryKeyObject* predefined :
       {&g_classesRoot, &g_currentUser, &g_localMachine, &g_users, &g_currentConfig, &g_dynData}) {
    if (key == predefined) return predefined->predefined;
  }
  return Predefined::kNone;
}

// parts is taken by value and moved into the result, so a handle start keeps the caller's path as
// it is.
int32_t ResolveStart(HKEY key, std::vector<std::string> parts, KeyStart* start) {
  *start = KeyStart{};
  const Predefined predefined = PredefinedKind(key);
  if (predefined == Predefined::kNone) {
    // Only a handle in the table is dereferenced: a closed one is not valid memory.
    std::lock_guard lock(g_handleTableLock);
    if (!g_handleTable.count(key)) return ERROR_INVALID_HANDLE;
    start->hive = key->hive;
    start->keyId = key->keyId;
    start->granted = key->granted;
    start->path = std::move(parts);
    return ERROR_SUCCESS;
  }
  start->predefined = true;
  switch (predefined) {
    case Predefined::kDynData:
      return ERROR_BADKEY;
    case Predefined::kCurrentUser:
      // CURRENT_USER is looked up on each call, so it follows the effective login at the time of
      // that call.
      start->hive = {false, CurrentIdentity().login};
      break;
    case Predefined::kUsers: {
      // HKEY_USERS itself has no hive or row; usersRoot marks it for the callers to handle.
      if (parts.empty()) {
        start->usersRoot = true;
        return ERROR_SUCCESS;
      }
      // Only hives that exist are listed; the file name comes from the listing.
      const std::vector<std::string> logins = UserHiveLogins();
      auto login = std::find_if(logins.begin(), logins.end(), [&](const std::string& name) {
        return EqualsIgnoreCase(name, parts.front());
      });
      if (login == logins.end()) return ERROR_FILE_NOT_FOUND;
      start->hive = {false, *login};
      parts.erase(parts.begin());
      break;
    }
    default:
      // CLASSES_ROOT, LOCAL_MACHINE and CURRENT_CONFIG all live in the machine hive and differ
      // only by the base path added below.
      start->hive = {true, ""};
      break;
  }
  // HKEY_CLASSES_ROOT with parts ["x"] becomes the machine-hive path ["Software", "Classes", "x"].
  start->path = BasePath(predefined);
  start->path.insert(start->path.end(), parts.begin(), parts.end());
  return ERROR_SUCCESS;
}

// HiveStore::Get receives the creation settings as a callable, and the creator SID and root
// descriptor are worked out from the identity current when it runs.
int32_t OpenHive(const HiveRef& hive, bool forWrite, std::shared_ptr<HiveStore>* store) {
  const auto creation = [&hive] {
    const std::string creator = UserSid(CurrentIdentity().uid);
    HiveCreation created;
    created.fileMode = hive.machine ? 0664 : 0600;
    created.rootSddl = hive.machine ? MachineRootSddl(creator) : UserRootSddl(creator);
    return created;
  };
  return HiveStore::Get(HivePath(hive), creation, forWrite, store);
}

// row starts as the start key and ends as the deepest key reached. With a null creator this only
// looks up: the first missing part answers ERROR_FILE_NOT_FOUND, and row is left at the deepest
// key found. For "a\b" where only a exists, a is found and b is created.
int32_t WalkOrCreate(HiveTransaction& transaction, const std::vector<std::string>& path,
                     const Caller* creator, const KeyCreation& creation, KeyRow* row,
                     bool* created) {
  bool createdHere = false;
  for (size_t i = 0; i < path.size(); ++i) {
    KeyRow child;
    int32_t result = transaction.FindChild(row->id, path[i], &child);
    if (result == ERROR_SUCCESS) {
      *row = std::move(child);
      continue;
    }
    // Errors other than a missing part are passed on even when creating.
    if (result != ERROR_FILE_NOT_FOUND || !creator) return result;
    std::optional<SecurityDescriptor> parent = ParseSddl(row->sddl);
    if (!parent) return ERROR_REGISTRY_CORRUPT;
    // Creating below an existing key needs the right to; below a key just created, the
    // creator holds it.
    if (!createdHere && (GrantedAccess(*parent, creator->sids) & KEY_CREATE_SUB_KEY) == 0) {
      return ERROR_ACCESS_DENIED;
    }
    const bool last = i + 1 == path.size();
    // Each new key takes its descriptor from its parent's inheritable entries, with the creator's
    // SID standing in for CO.
    SecurityDescriptor descriptor = InheritedDescriptor(*parent, creator->sid);
    if (last && creation.explicitDescriptor) {
      descriptor = Overlay(descriptor, *creation.explicitDescriptor);
    }
    child.parent = row->id;
    child.name = path[i];
    child.sddl = SerializeSddl(descriptor);
    // Only the last part gets the class and any explicit descriptor; the parents created on the
    // way get no class.
    const char* className = last ? creation.className : nullptr;
    if (className) child.className = className;
    result = transaction.CreateChild(row->id, path[i], className, child.sddl, &child.id);
    if (result != ERROR_SUCCESS) return result;
    *row = std::move(child);
    createdHere = true;
  }
  if (created) *created = createdHere;
  return ERROR_SUCCESS;
}

// A handle whose key row has gone answers ERROR_KEY_DELETED; for a predefined start the row is the
// hive's own, so its absence answers ERROR_BADDB. The path is then walked without creating
// anything.
int32_t LocateKey(HiveTransaction& transaction, const KeyStart& start, KeyRow* row) {
  const int32_t result = transaction.GetKey(start.keyId, row);
  if (result == ERROR_FILE_NOT_FOUND) return start.predefined ? ERROR_BADDB : ERROR_KEY_DELETED;
  if (result != ERROR_SUCCESS) return result;
  return WalkOrCreate(transaction, start.path, nullptr, {}, row, nullptr);
}

// The WOW64 view bits and MAXIMUM_ALLOWED are stripped before mapping, so they never count as
// rights that must be granted.
uint32_t DesiredKeyRights(uint32_t samDesired) {
  return MapGenericKeyRights(samDesired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY | MAXIMUM_ALLOWED));
}

// Every mapped right asked for must be allowed. With MAXIMUM_ALLOWED the handle gets every right
// the descriptor allows; without it, exactly the rights asked for.
int32_t CheckKeyAccess(const std::string& sddl, const Caller& caller, uint32_t samDesired,
                       uint32_t* granted) {
  std::optional<SecurityDescriptor> descriptor = ParseSddl(sddl);
  if (!descriptor) return ERROR_REGISTRY_CORRUPT;
  const uint32_t allowed = GrantedAccess(*descriptor, caller.sids);
  const uint32_t desired = DesiredKeyRights(samDesired);
  if ((allowed & desired) != desired) return ERROR_ACCESS_DENIED;
  *granted = (samDesired & MAXIMUM_ALLOWED) ? allowed : desired;
  return ERROR_SUCCESS;
}

// Runs body on the key's row inside one read or write transaction of its hive. A handle is checked
// against the rights it was granted when it was opened, while a predefined key is checked against
// its descriptor on every call with the current caller.
int32_t OnKey(HKEY key, uint32_t needed, bool write,
              const std::function<int32_t(HiveTransaction&, const KeyRow&)>& body) {
  KeyStart start;
  int32_t result = ResolveStart(key, {}, &start);
  if (result != ERROR_SUCCESS) return result;
  // HKEY_USERS itself has no row: a write is denied and a read finds nothing.
  if (start.usersRoot) return write ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  // The handle's rights are checked before the hive is opened, so a denied call never touches the
  // store.
  if (!start.predefined && (start.granted & needed) != needed) return ERROR_ACCESS_DENIED;
  std::shared_ptr<HiveStore> store;
  result = OpenHive(start.hive, write, &store);
  if (result != ERROR_SUCCESS) return result;
  const auto run = [&](HiveTransaction& transaction) -> int32_t {
    if (!start.predefined) {
      KeyRow row;
      const int32_t located = LocateKey(transaction, start, &row);
      return located == ERROR_SUCCESS ? body(transaction, row) : located;
    }
    // A predefined key's own key may not exist yet (HKEY_CLASSES_ROOT before anything is
    // registered): it reads as an empty key, and a write creates it with its parents.
    const Caller caller = CurrentCaller();
    KeyRow row;
    // On a write, missing parts of the base path are created as the caller, with the creation
    // check done in WalkOrCreate.
    int32_t located = transaction.GetKey(kRootKeyId, &row);
    if (located == ERROR_SUCCESS) {
      located = WalkOrCreate(transaction, start.path, write ? &caller : nullptr, {}, &row, nullptr);
    }
    if (located == ERROR_FILE_NOT_FOUND && !write) {
      row.id = -1;  // matches no sub-key and no value; the deepest key's descriptor applies
      located = ERROR_SUCCESS;
    }
    if (located != ERROR_SUCCESS) return located;
    uint32_t granted = 0;
    // needed serves as the requested mask; the granted rights it reports are not used here.
    const int32_t allowed = CheckKeyAccess(row.sddl, caller, needed, &granted);
    return allowed == ERROR_SUCCESS ? body(transaction, row) : allowed;
  };
  return write ? store->Write(run) : store->Read(run);
}

// The object's address becomes the HKEY, and it stays valid until CloseHandle erases it from the
// table.
HKEY NewHandle(const HiveRef& hive, int64_t keyId, uint32_t granted) {
  auto handle = std::make_unique<RegistryKeyObject>(
      RegistryKeyObject{Predefined::kNone, hive, keyId, granted});
  HKEY key = handle.get();
  std::lock_guard lock(g_handleTableLock);
  g_handleTable.emplace(key, std::move(handle));
  return key;
}

// Answers false for a key not in the table, such as a second close or a predefined key.
bool CloseHandle(HKEY key) {
  std::lock_guard lock(g_handleTableLock);
  return g_handleTable.erase(key) == 1;
}

// The size counts the NUL on input and not on output: "abc" with *size 4 copies 4 bytes and sets
// 3, while *size 3 answers ERROR_MORE_DATA and leaves the size unchanged.
int32_t CopyName(const std::string& name, char* buffer, uint32_t* size) {
  if (!buffer || !size) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *size) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<uint32_t>(name.size());
  return ERROR_SUCCESS;
}

// A class that fits is copied whole. Otherwise, "abcdef" with *size 4 takes "abc" plus a NUL, sets
// the length to 3 and answers ERROR_MORE_DATA, and *size 0 takes nothing and succeeds.
int32_t CopyClassCut(const std::string& className, char* buffer, uint32_t* size) {
  if (*size == 0) return ERROR_SUCCESS;
  if (className.size() < *size) return CopyName(className, buffer, size);
  const uint32_t kept = *size - 1;
  std::memcpy(buffer, className.data(), kept);
  buffer[kept] = '\0';
  *size = kept;
  return ERROR_MORE_DATA;
}

// A null size can report only the type, and a buffer without a size is invalid. Otherwise *size
// becomes the stored size before the type is written. A REG_SZ "hi" stored as 2 bytes in a 3-byte
// buffer gets a NUL at index 2 while *size stays 2, and in a 2-byte buffer it gets no NUL.
int32_t ReportValue(const ValueRow& value, uint32_t* type, uint8_t* buffer, uint32_t* size) {
  if (!size) {
    if (buffer) return ERROR_INVALID_PARAMETER;
    if (type) *type = value.type;
    return ERROR_SUCCESS;
  }
  const uint32_t capacity = *size;
  const uint32_t needed = static_cast<uint32_t>(value.data.size());
  *size = needed;
  if (type) *type = value.type;
  if (!buffer) return ERROR_SUCCESS;
  if (needed > capacity) return ERROR_MORE_DATA;
  if (needed) std::memcpy(buffer, value.data.data(), needed);
  const bool isString = value.type == REG_SZ || value.type == REG_EXPAND_SZ;
  const bool endsWithNul = needed > 0 && value.data.back() == 0;
  if (isString && !endsWithNul && needed < capacity) buffer[needed] = 0;
  return ERROR_SUCCESS;
}

}  // namespace platform
