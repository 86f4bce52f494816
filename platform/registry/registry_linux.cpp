// The registry functions, on the SQLite hive store.
#include <algorithm>

#include "platform/paths/paths.h"
#include "platform/registry/registry_internal.h"

namespace platform {
namespace {

bool IsPredefined(HKEY key) { return PredefinedKind(key) != Predefined::kNone; }

// Opening a predefined key with an empty path answers the predefined key itself.
int32_t OpenPredefinedItself(HKEY key, HKEY* result) {
  // HKEY_DYN_DATA is the only predefined key refused. The others are handed back as they are, and
  // RegCloseKey later ignores them.
  if (PredefinedKind(key) == Predefined::kDynData) return ERROR_BADKEY;
  *result = key;
  return ERROR_SUCCESS;
}

// Opens an existing key for RegOpenKeyEx and RegCreateKeyEx.
int32_t OpenExisting(const KeyStart& start, const Caller& caller, uint32_t samDesired,
                     HKEY* result) {
  std::shared_ptr<HiveStore> store;
  int32_t outcome = OpenHive(start.hive, false, &store);
  if (outcome != ERROR_SUCCESS) return outcome;
  int64_t keyId = 0;
  uint32_t granted = 0;
  // Locating and the access check run in one read transaction. The handle is made only after both
  // succeed, so a failure leaves *result as the caller set it (nullptr).
  outcome = store->Read([&](HiveTransaction& transaction) -> int32_t {
    KeyRow row;
    const int32_t located = LocateKey(transaction, start, &row);
    if (located != ERROR_SUCCESS) return located;
    keyId = row.id;
    return CheckKeyAccess(row.sddl, caller, samDesired, &granted);
  });
  // The handle keeps the rights granted here. Later calls through OnKey check a handle against
  // these rights, not against the key's descriptor.
  if (outcome == ERROR_SUCCESS) *result = NewHandle(start.hive, keyId, granted);
  return outcome;
}

// Gives every sub-key of `parentId` whose DACL is not protected the inheritable entries of
// `parent`, down the tree.
int32_t Propagate(HiveTransaction& transaction, int64_t parentId,
                  const SecurityDescriptor& parent) {
  std::vector<KeyRow> children;
  // If Children fails, the loop breaks at its first pass and that error is returned. Errors from
  // SetSecurity or from a deeper Propagate stop the loop the same way.
  int32_t result = transaction.Children(parentId, &children);
  for (const KeyRow& child : children) {
    if (result != ERROR_SUCCESS) break;
    const std::optional<SecurityDescriptor> current = ParseSddl(child.sddl);
    if (!current) return ERROR_REGISTRY_CORRUPT;
    // Recursion is depth first. Each changed child passes its own updated descriptor down, and the
    // child keeps its owner.
    const SecurityDescriptor updated = Reinherit(*current, parent, current->owner);
    if (updated == *current) continue;  // its sub-keys inherit what they had
    result = transaction.SetSecurity(child.id, SerializeSddl(updated));
    if (result == ERROR_SUCCESS) result = Propagate(transaction, child.id, updated);
  }
  return result;
}

}  // namespace

int32_t RegCreateKeyEx(HKEY key, const char* subKey, uint32_t /*reserved*/, const char* className,
                       uint32_t /*options*/, uint32_t samDesired, const char* sddl, HKEY* result,
                       uint32_t* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::optional<SecurityDescriptor> given;
  // The descriptor is parsed before the path, so a bad descriptor answers
  // ERROR_INVALID_SECURITY_DESCR even when the path is bad too.
  if (sddl && !(given = ParseSddl(sddl))) return ERROR_INVALID_SECURITY_DESCR;
  std::vector<std::string> parts;
  int32_t outcome = SplitKeyPath(subKey, &parts);
  if (outcome != ERROR_SUCCESS) return outcome;
  // Preset so that the early returns, such as opening a predefined key itself or finding an
  // existing key, report an opened key. Only the write path below can change it.
  if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
  // A null or empty subKey on a predefined key returns the key itself without opening a hive.
  if (IsPredefined(key) && parts.empty()) return OpenPredefinedItself(key, result);
  KeyStart start;
  outcome = ResolveStart(key, std::move(parts), &start);
  if (outcome != ERROR_SUCCESS) return outcome;
  const Caller caller = CurrentCaller();
  // Most calls find the key: a read first, so readers of a hive they cannot write succeed.
  outcome = OpenExisting(start, caller, samDesired, result);
  // Success, and failures such as ERROR_ACCESS_DENIED, end the call here. Only a missing key goes
  // on to the write path.
  if (outcome != ERROR_FILE_NOT_FOUND) return outcome;
  std::shared_ptr<HiveStore> store;
  outcome = OpenHive(start.hive, true, &store);
  if (outcome != ERROR_SUCCESS) return outcome;
  int64_t keyId = 0;
  uint32_t granted = 0;
  bool created = false;
  outcome = store->Write([&](HiveTransaction& transaction) -> int32_t {
    KeyRow row;
    // The start key is fetched again inside the write, since it may have been deleted after the
    // read above. It is missing: a predefined start answers ERROR_BADDB, and a handle's key
    // answers ERROR_KEY_DELETED.
    int32_t step = transaction.GetKey(start.keyId, &row);
    if (step == ERROR_FILE_NOT_FOUND) return start.predefined ? ERROR_BADDB : ERROR_KEY_DELETED;
    const KeyCreation creation{className, given ? &*given : nullptr};
    if (step == ERROR_SUCCESS) {
      // The walk starts again from the start key. If another writer created the path in the
      // meantime, created stays false and the access check below applies, as in OpenExisting.
      step = WalkOrCreate(transaction, start.path, &caller, creation, &row, &created);
    }
    if (step != ERROR_SUCCESS) return step;
    keyId = row.id;
    // The creator of a key holds the rights it asked for, whatever the new descriptor says.
    if (created)
      granted = (samDesired & MAXIMUM_ALLOWED) ? KEY_ALL_ACCESS : DesiredKeyRights(samDesired);
    return created ? ERROR_SUCCESS : CheckKeyAccess(row.sddl, caller, samDesired, &granted);
  });
  if (outcome != ERROR_SUCCESS) return outcome;
  *result = NewHandle(start.hive, keyId, granted);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

int32_t RegOpenKeyEx(HKEY key, const char* subKey, uint32_t /*options*/, uint32_t samDesired,
                     HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::string> parts;
  int32_t outcome = SplitKeyPath(subKey, &parts);
  if (outcome != ERROR_SUCCESS) return outcome;
  if (IsPredefined(key) && parts.empty()) return OpenPredefinedItself(key, result);
  KeyStart start;
  outcome = ResolveStart(key, std::move(parts), &start);
  if (outcome != ERROR_SUCCESS) return outcome;
  // This path never writes, so a missing key answers ERROR_FILE_NOT_FOUND.
  return OpenExisting(start, CurrentCaller(), samDesired, result);
}

int32_t RegCloseKey(HKEY key) {
  // Closing a predefined key always succeeds. A second close of the same handle answers
  // ERROR_INVALID_HANDLE.
  if (IsPredefined(key)) return ERROR_SUCCESS;
  return CloseHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

int32_t RegQueryValueEx(HKEY key, const char* valueName, uint32_t* /*reserved*/, uint32_t* type,
                        uint8_t* data, uint32_t* dataSize) {
  // A null data pointer with a size pointer asks only for the size. Data without a size is
  // refused.
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  return OnKey(
      key, KEY_QUERY_VALUE, false, [&](HiveTransaction& transaction, const KeyRow& row) -> int32_t {
        ValueRow value;
        // A null name is the value stored under the empty name.
        const int32_t found = transaction.GetValue(row.id, valueName ? valueName : "", &value);
        // A size query for a missing value sets the size to 0 and still returns
        // ERROR_FILE_NOT_FOUND.
        if (found == ERROR_FILE_NOT_FOUND && !data && dataSize) *dataSize = 0;
        return found == ERROR_SUCCESS ? ReportValue(value, type, data, dataSize) : found;
      });
}

int32_t RegSetValueEx(HKEY key, const char* valueName, uint32_t /*reserved*/, uint32_t type,
                      const uint8_t* data, uint32_t dataSize) {
  // A size of 0 with null data stores an empty value.
  if (dataSize && !data) return ERROR_INVALID_PARAMETER;
  return OnKey(
      key, KEY_SET_VALUE, true, [&](HiveTransaction& transaction, const KeyRow& row) -> int32_t {
        return transaction.SetValue(row.id, valueName ? valueName : "", type, data, dataSize);
      });
}

int32_t RegDeleteValue(HKEY key, const char* valueName) {
  return OnKey(key, KEY_SET_VALUE, true,
               [&](HiveTransaction& transaction, const KeyRow& row) -> int32_t {
                 return transaction.DeleteValue(row.id, valueName ? valueName : "");
               });
}

int32_t RegDeleteKey(HKEY key, const char* subKey) {
  // A null subKey is refused, but "" splits into no parts and names the handle's own key.
  if (!subKey) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> parts;
  int32_t outcome = SplitKeyPath(subKey, &parts);
  if (outcome != ERROR_SUCCESS) return outcome;
  KeyStart start;
  outcome = ResolveStart(key, std::move(parts), &start);
  if (outcome != ERROR_SUCCESS) return outcome;
  // The predefined keys and the hives' roots stay.
  if (start.usersRoot || (start.predefined && start.path.empty())) return ERROR_ACCESS_DENIED;
  const Caller caller = CurrentCaller();
  std::shared_ptr<HiveStore> store;
  outcome = OpenHive(start.hive, true, &store);
  if (outcome != ERROR_SUCCESS) return outcome;
  return store->Write([&](HiveTransaction& transaction) -> int32_t {
    KeyRow row;
    int32_t step = LocateKey(transaction, start, &row);
    if (step != ERROR_SUCCESS) return step;
    // This also refuses a handle whose own key is a hive's root.
    if (row.id == kRootKeyId) return ERROR_ACCESS_DENIED;
    uint32_t granted = 0;
    // DELETE_ACCESS is checked against the key's own descriptor, not against the rights the handle
    // holds.
    step = CheckKeyAccess(row.sddl, caller, DELETE_ACCESS, &granted);
    if (step != ERROR_SUCCESS) return step;
    KeyRow child;
    // Index 0 probes for any child. ERROR_NO_MORE_ITEMS means there is none, and only then is the
    // key deleted.
    step = transaction.ChildAt(row.id, 0, &child);
    if (step == ERROR_SUCCESS) return ERROR_ACCESS_DENIED;  // has sub-keys
    if (step != ERROR_NO_MORE_ITEMS) return step;
    step = transaction.DeleteKey(row.id);
    // Touch on the parent runs in the same write transaction as the delete.
    return step == ERROR_SUCCESS ? transaction.Touch(row.parent) : step;
  });
}

int32_t RegEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize,
                     uint32_t* /*reserved*/, char* className, uint32_t* classSize,
                     int64_t* lastWriteTime) {
  if (!name || !nameSize || (className && !classSize)) return ERROR_INVALID_PARAMETER;
  KeyRow child;
  int32_t outcome;
  // HKEY_USERS lists the logins from UserHiveLogins with no access check, an empty class and the
  // default KeyRow time. The list is read afresh on each call, so indexes shift if a hive appears
  // between calls.
  if (key == HKEY_USERS) {
    const std::vector<std::string> logins = UserHiveLogins();
    if (index >= logins.size()) return ERROR_NO_MORE_ITEMS;
    child.name = logins[index];
    outcome = ERROR_SUCCESS;
  } else {
    outcome = OnKey(key, KEY_ENUMERATE_SUB_KEYS, false,
                    [&](HiveTransaction& transaction, const KeyRow& row) -> int32_t {
                      return transaction.ChildAt(row.id, index, &child);
                    });
  }
  if (outcome != ERROR_SUCCESS) return outcome;
  // The name is copied first. If it does not fit, the class and time are left unwritten.
  outcome = CopyName(child.name, name, nameSize);
  if (outcome == ERROR_SUCCESS && className) {
    outcome = CopyName(child.className.value_or(""), className, classSize);
  }
  if (outcome == ERROR_SUCCESS && lastWriteTime) *lastWriteTime = child.lastWriteTime;
  return outcome;
}

int32_t RegEnumValue(HKEY key, uint32_t index, char* valueName, uint32_t* valueNameSize,
                     uint32_t* /*reserved*/, uint32_t* type, uint8_t* data, uint32_t* dataSize) {
  if (!valueName || !valueNameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  // HKEY_USERS has no values.
  if (key == HKEY_USERS) return ERROR_NO_MORE_ITEMS;
  ValueRow value;
  int32_t outcome = OnKey(key, KEY_QUERY_VALUE, false,
                          [&](HiveTransaction& transaction, const KeyRow& row) -> int32_t {
                            return transaction.ValueAt(row.id, index, &value);
                          });
  if (outcome != ERROR_SUCCESS) return outcome;
  outcome = CopyName(value.name, valueName, valueNameSize);
  if (outcome == ERROR_MORE_DATA) {
    // A name that does not fit still reports the value's type and size.
    if (type) *type = value.type;
    if (dataSize) *dataSize = static_cast<uint32_t>(value.data.size());
  }
  // A name that fits but data that does not answers ERROR_MORE_DATA from ReportValue.
  return outcome == ERROR_SUCCESS ? ReportValue(value, type, data, dataSize) : outcome;
}

int32_t RegQueryInfoKey(HKEY key, char* className, uint32_t* classSize, uint32_t* /*reserved*/,
                        uint32_t* subKeys, uint32_t* maxSubKeyLength, uint32_t* maxClassLength,
                        uint32_t* values, uint32_t* maxValueNameLength, uint32_t* maxValueLength,
                        uint32_t* securityDescriptorSize, int64_t* lastWriteTime) {
  if (className && !classSize) return ERROR_INVALID_PARAMETER;
  KeyCounts counts;
  KeyRow self;
  int32_t outcome = ERROR_SUCCESS;
  // For HKEY_USERS only the sub-key count and the longest login are filled. self stays a default
  // KeyRow: no class, an empty SDDL (so size 1) and the default time.
  if (key == HKEY_USERS) {
    for (const std::string& login : UserHiveLogins()) {
      ++counts.subKeys;
      counts.maxSubKeyLength = std::max(counts.maxSubKeyLength, uint32_t(login.size()));
    }
  } else {
    // The query needs KEY_QUERY_VALUE on the handle.
    outcome = OnKey(key, KEY_QUERY_VALUE, false,
                    [&](HiveTransaction& transaction, const KeyRow& row) -> int32_t {
                      self = row;
                      return transaction.Counts(row.id, &counts);
                    });
  }
  if (outcome != ERROR_SUCCESS) return outcome;
  const std::string ownClass = self.className.value_or("");
  if (className) {
    // An ERROR_MORE_DATA here is kept as the result, but every other output below is still filled.
    outcome = CopyClassCut(ownClass, className, classSize);
  } else if (classSize) {
    *classSize = static_cast<uint32_t>(ownClass.size());
  }
  if (subKeys) *subKeys = counts.subKeys;
  if (maxSubKeyLength) *maxSubKeyLength = counts.maxSubKeyLength;
  if (maxClassLength) *maxClassLength = counts.maxClassLength;
  if (values) *values = counts.values;
  if (maxValueNameLength) *maxValueNameLength = counts.maxValueNameLength;
  if (maxValueLength) *maxValueLength = counts.maxValueLength;
  // The descriptor's size is that of its SDDL text with its NUL.
  if (securityDescriptorSize) *securityDescriptorSize = uint32_t(self.sddl.size() + 1);
  if (lastWriteTime) *lastWriteTime = self.lastWriteTime;
  return outcome;
}

int32_t RegFlushKey(HKEY key) {
  KeyStart start;
  // With no parts, the start is the handle's own key. For HKEY_USERS, which has no hive, the call
  // returns success without flushing.
  int32_t outcome = ResolveStart(key, {}, &start);
  if (outcome != ERROR_SUCCESS || start.usersRoot) return outcome;
  std::shared_ptr<HiveStore> store;
  outcome = OpenHive(start.hive, false, &store);
  // A handle whose key was deleted answers so here too, like every other call on it.
  if (outcome == ERROR_SUCCESS && !start.predefined) {
    outcome = store->Read([&](HiveTransaction& transaction) -> int32_t {
      KeyRow row;
      return LocateKey(transaction, start, &row);
    });
  }
  return outcome == ERROR_SUCCESS ? store->Flush() : outcome;
}

int32_t RegGetKeySecurity(HKEY key, std::string* sddl) {
  if (!sddl) return ERROR_INVALID_PARAMETER;
  return OnKey(key, READ_CONTROL, false, [&](HiveTransaction&, const KeyRow& row) -> int32_t {
    *sddl = row.sddl;
    return ERROR_SUCCESS;
  });
}

int32_t RegSetKeySecurity(HKEY key, const std::string& sddl) {
  const std::optional<SecurityDescriptor> given = ParseSddl(sddl);
  if (!given) return ERROR_INVALID_SECURITY_DESCR;
  // RightsToApply derives the rights needed from the descriptor being applied. A handle must
  // already hold them.
  return OnKey(key, RightsToApply(*given), true,
               [&](HiveTransaction& transaction, const KeyRow& row) -> int32_t {
                 std::optional<SecurityDescriptor> updated = ParseSddl(row.sddl);
                 if (!updated) return ERROR_REGISTRY_CORRUPT;
                 // The given descriptor's parts are laid over the stored descriptor.
                 updated = Overlay(*updated, *given);
                 KeyRow parent;
                 // Entries are inherited from the parent unless the DACL is protected or the key
                 // has no parent (parent 0). A parent that cannot be read is skipped without
                 // error.
                 if (!updated->daclProtected && row.parent != 0 &&
                     transaction.GetKey(row.parent, &parent) == ERROR_SUCCESS) {
                   const std::optional<SecurityDescriptor> parentDescriptor =
                       ParseSddl(parent.sddl);
                   if (!parentDescriptor) return ERROR_REGISTRY_CORRUPT;
                   updated = Reinherit(*updated, *parentDescriptor, updated->owner);
                 }
                 const int32_t stored = transaction.SetSecurity(row.id, SerializeSddl(*updated));
                 // Sub-keys are then updated in the same transaction.
                 return stored == ERROR_SUCCESS ? Propagate(transaction, row.id, *updated) : stored;
               });
}

int32_t ValidateSddl(const std::string& sddl) {
  return ParseSddl(sddl) ? ERROR_SUCCESS : ERROR_INVALID_SECURITY_DESCR;
}

int32_t SetNamedKeySecurity(const std::string& objectName, const std::string& sddl) {
  struct NamedRoot {
    const char* name;
    HKEY key;
  };
  const NamedRoot roots[] = {{"MACHINE", HKEY_LOCAL_MACHINE},
                             {"USERS", HKEY_USERS},
                             {"CURRENT_USER", HKEY_CURRENT_USER},
                             {"CLASSES_ROOT", HKEY_CLASSES_ROOT},
                             {"CURRENT_CONFIG", HKEY_CURRENT_CONFIG}};
  const std::optional<SecurityDescriptor> given = ParseSddl(sddl);
  if (!given) return ERROR_INVALID_SECURITY_DESCR;
  // The name splits at its first backslash. "MACHINE\Software\X" gives root "MACHINE" and path
  // "Software\X". A bare "USERS" gives an empty path, so the predefined key itself is used.
  const size_t separator = objectName.find('\\');
  const std::string rootName = objectName.substr(0, separator);
  const std::string path = separator == std::string::npos ? "" : objectName.substr(separator + 1);
  auto root = std::find_if(std::begin(roots), std::end(roots),
                           [&](const NamedRoot& r) { return EqualsIgnoreCase(r.name, rootName); });
  if (root == std::end(roots)) return ERROR_INVALID_PARAMETER;
  HKEY key = nullptr;
  // The key is opened with exactly the rights RegSetKeySecurity will need from the handle.
  int32_t outcome = RegOpenKeyEx(root->key, path.c_str(), 0, RightsToApply(*given), &key);
  if (outcome != ERROR_SUCCESS) return outcome;
  outcome = RegSetKeySecurity(key, sddl);
  // The handle is closed whatever the outcome, and the close result is ignored.
  RegCloseKey(key);
  return outcome;
}

}  // namespace platform
