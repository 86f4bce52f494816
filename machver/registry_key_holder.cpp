/*
 * Wraps one predefined root key and at most one open key below it. Every read and write goes
 * through UseKey: with a sub-key it replaces the open key, and without one it needs the key that
 * is already open. DeleteTree trims the path, flushes and closes the open key, then lets
 * DeleteKeyTree remove the tree depth first. DeleteKeyTree lists each key's children before
 * recursing into them, and flushes the parent of each key it deletes. CreateKey opens its parent
 * with a separate handle, so m_key is never touched by it.
 */
#include "machver/registry_key_holder.h"

#include <vector>

#include "machver/blank_fields.h"
#include "machver/registry_read.h"

namespace machver {
namespace {

// Key names have at most 255 characters, and a buffer counts the NUL.
constexpr uint32_t kKeyNameBufferSize = 256;
// Registry paths separate keys with "\" only ("/" is part of a name).
constexpr char kKeySeparator = '\\';

// Enumerates by rising index until the first status other than ERROR_SUCCESS. Any failure, not
// only the end of the list, ends the list there, so every later name is left out.
std::vector<std::string> SubKeyNames(platform::HKEY key) {
  std::vector<std::string> names;
  for (uint32_t index = 0;; ++index) {
    char name[kKeyNameBufferSize];
    // Reset on each pass, because the call writes the name's length back into it.
    uint32_t nameSize = kKeyNameBufferSize;
    if (platform::RegEnumKeyEx(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
        platform::ERROR_SUCCESS) {
      return names;
    }
    // Builds the name from the size the call reports rather than from a search for the NUL.
    names.emplace_back(name, nameSize);
  }
}

}  // namespace

int32_t CRegistryKeyHolder::Open(const std::string& subKey, uint32_t access) {
  // The previous key is closed even when the new open then fails, so a failed open leaves the
  // holder without its old key.
  Close();
  return platform::RegOpenKeyEx(m_root, subKey.c_str(), 0, access, &m_key);
}

void CRegistryKeyHolder::Close() {
  if (m_key) platform::RegCloseKey(m_key);
  m_key = nullptr;
}

// A null sub-key means "use the open key"; a given one always reopens, even if it names the key
// already open.
int32_t CRegistryKeyHolder::UseKey(const char* subKey, uint32_t access) {
  if (subKey) return Open(subKey, access);
  return m_key ? platform::ERROR_SUCCESS : -1;
}

int32_t CRegistryKeyHolder::ReadText(const std::string& valueName, std::string* text,
                                     const char* subKey) {
  const int32_t opened = UseKey(subKey, platform::KEY_QUERY_VALUE);
  if (opened != platform::ERROR_SUCCESS) return opened;
  // The buffer and the in/out size both start at kTextLimit; on success the call writes the stored
  // size back into size.
  std::vector<uint8_t> data(kTextLimit);
  uint32_t type = platform::REG_NONE;
  uint32_t size = kTextLimit;
  const int32_t status =
      platform::RegQueryValueEx(m_key, valueName.c_str(), nullptr, &type, data.data(), &size);
  // A REG_EXPAND_SZ value, or any other type, still answers ERROR_SUCCESS but leaves *text as it
  // was; a null text only checks that the value is there.
  if (status == platform::ERROR_SUCCESS && type == platform::REG_SZ && text) {
    // The vector is cut to the stored size, and then BufferText stops at the first NUL. For
    // example, the stored bytes "  abc\0" (size 6) give "  abc", and trimming that gives "abc".
    data.resize(size);
    *text = TrimBlanks(BufferText(data, kTextLimit));
  }
  return status;
}

int32_t CRegistryKeyHolder::ReadNumber(const std::string& valueName, uint32_t* number,
                                       const char* subKey) {
  const int32_t opened = UseKey(subKey, platform::KEY_QUERY_VALUE);
  if (opened != platform::ERROR_SUCCESS) return opened;
  // Zeroed, so no stale bytes can take part when the type or size check fails.
  uint8_t data[4] = {};
  uint32_t type = platform::REG_NONE;
  uint32_t size = sizeof(data);
  const int32_t status =
      platform::RegQueryValueEx(m_key, valueName.c_str(), nullptr, &type, data, &size);
  // Only exactly four bytes of type REG_DWORD are taken; a shorter value leaves *number unchanged
  // but still answers ERROR_SUCCESS.
  if (status == platform::ERROR_SUCCESS && type == platform::REG_DWORD && size == sizeof(data) &&
      number) {
    *number = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
  }
  return status;
}

int32_t CRegistryKeyHolder::WriteNumber(const std::string& valueName, uint32_t number,
                                        const char* subKey) {
  const int32_t opened = UseKey(subKey, platform::KEY_SET_VALUE);
  if (opened != platform::ERROR_SUCCESS) return opened;
  // REG_DWORD is little-endian.
  const uint8_t data[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                           static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
  return platform::RegSetValueEx(m_key, valueName.c_str(), 0, platform::REG_DWORD, data,
                                 sizeof(data));
}

int32_t CRegistryKeyHolder::WriteText(const std::string& valueName, const std::string& text,
                                      const char* subKey) {
  const int32_t opened = UseKey(subKey, platform::KEY_SET_VALUE);
  if (opened != platform::ERROR_SUCCESS) return opened;
  // The size counts the terminator that c_str supplies, so "abc" is written as 4 bytes.
  return platform::RegSetValueEx(m_key, valueName.c_str(), 0, platform::REG_SZ,
                                 reinterpret_cast<const uint8_t*>(text.c_str()),
                                 static_cast<uint32_t>(text.size() + 1));
}

// Trailing separators are stripped first, so "a\\b\\\\" deletes "a\\b". A path made only of
// separators becomes empty and answers -1 without touching the open key.
int32_t CRegistryKeyHolder::DeleteTree(const std::string& subKey) {
  std::string path = subKey;
  while (!path.empty() && path.back() == kKeySeparator) path.pop_back();
  if (path.empty() || !m_root) return -1;
  if (m_key) platform::RegFlushKey(m_key);
  // Once the checks pass, the holder has no open key afterwards, whatever the deletion answers.
  Close();
  return DeleteKeyTree(path);
}

int32_t CRegistryKeyHolder::DeleteKeyTree(const std::string& path) {
  platform::HKEY key = nullptr;
  const uint32_t access =
      platform::KEY_WRITE | platform::KEY_ENUMERATE_SUB_KEYS | platform::KEY_QUERY_VALUE;
  // A key that cannot be opened, including one that does not exist, answers -1 and deletes
  // nothing.
  if (platform::RegOpenKeyEx(m_root, path.c_str(), 0, access, &key) != platform::ERROR_SUCCESS) {
    return -1;
  }
  // The names are taken first: deleting while enumerating would shift the indexes.
  const std::vector<std::string> children = SubKeyNames(key);
  // The children's answers are ignored; only deleting `path` itself decides the result.
  for (const std::string& child : children) DeleteKeyTree(path + kKeySeparator + child);
  // The enumeration handle is closed before the key itself is deleted through the root.
  platform::RegCloseKey(key);
  const int32_t status = platform::RegDeleteKey(m_root, path.c_str());
  // The parent is flushed whether or not the deletion succeeded.
  FlushParentOf(path);
  return status;
}

// For "a\\b\\c" this opens "a\\b" with query access and flushes it. A top-level name has the root
// as its parent and flushes the root directly. A parent that cannot be opened is passed over
// without an error.
void CRegistryKeyHolder::FlushParentOf(const std::string& path) {
  const size_t separator = path.rfind(kKeySeparator);
  if (separator == std::string::npos) {
    platform::RegFlushKey(m_root);
    return;
  }
  platform::HKEY parent = nullptr;
  if (platform::RegOpenKeyEx(m_root, path.substr(0, separator).c_str(), 0,
                             platform::KEY_QUERY_VALUE, &parent) == platform::ERROR_SUCCESS) {
    platform::RegFlushKey(parent);
    platform::RegCloseKey(parent);
  }
}

int32_t CRegistryKeyHolder::CreateKey(const std::string& name, const char* parentSubKey) {
  platform::HKEY parent = nullptr;
  const uint32_t parentAccess =
      platform::KEY_READ | platform::KEY_CREATE_SUB_KEY | platform::KEY_SET_VALUE;
  // A null parentSubKey is handed on as it is, so the root itself is opened as the parent.
  const int32_t opened = platform::RegOpenKeyEx(m_root, parentSubKey, 0, parentAccess, &parent);
  if (opened != platform::ERROR_SUCCESS) return opened;
  platform::HKEY created = nullptr;
  uint32_t disposition = 0;
  const int32_t status =
      platform::RegCreateKeyEx(parent, name.c_str(), 0, nullptr, platform::REG_OPTION_NON_VOLATILE,
                               platform::KEY_ALL_ACCESS, nullptr, &created, &disposition);
  // The created key is only checked to exist and is closed at once. The disposition is never read,
  // so the answer is RegCreateKeyEx's status alone.
  if (created) platform::RegCloseKey(created);
  platform::RegCloseKey(parent);
  return status;
}

}  // namespace machver
