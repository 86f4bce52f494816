// CRegistryKeyHolder: a predefined root key and at most one open key below it, with the
// reads and writes of the suite's settings, deletion of a whole tree and creation of a key.
//
// Every operation answers the registry's error code (ERROR_SUCCESS 0), or -1 where said. A
// read or write given a sub-key opens it first (query access for reads, set-value access
// for writes), and it replaces the open key; without a sub-key the open key is used, and
// without an open key the call answers -1. Closing or destroying the holder closes the open
// key. Thread: one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/registry.h"

namespace machver {

class CRegistryKeyHolder {
 public:
  // The longest text a read takes, in bytes with its NUL.
  static constexpr uint32_t kTextLimit = 2046;

  explicit CRegistryKeyHolder(platform::HKEY root) : m_root(root) {}
  ~CRegistryKeyHolder() { Close(); }
  CRegistryKeyHolder(const CRegistryKeyHolder&) = delete;
  CRegistryKeyHolder& operator=(const CRegistryKeyHolder&) = delete;

  // Opens `subKey` of the root with `access`, closing the open key first.
  int32_t Open(const std::string& subKey, uint32_t access);
  void Close();
  // The open key, or null.
  platform::HKEY Key() const { return m_key; }

  // Sets `text` only for a REG_SZ value, trimmed of blanks at both ends; a longer text than
  // kTextLimit answers ERROR_MORE_DATA.
  int32_t ReadText(const std::string& valueName, std::string* text, const char* subKey = nullptr);
  // Sets `number` only for a REG_DWORD value.
  int32_t ReadNumber(const std::string& valueName, uint32_t* number, const char* subKey = nullptr);
  // Writes a REG_DWORD.
  int32_t WriteNumber(const std::string& valueName, uint32_t number, const char* subKey = nullptr);
  // Writes a REG_SZ with the text and its NUL.
  int32_t WriteText(const std::string& valueName, const std::string& text,
                    const char* subKey = nullptr);

  // Deletes `subKey` of the root with every key below it, depth first, flushing the parent of
  // each deleted key. The open key is flushed and closed first. -1 without a path or root, or
  // when the key cannot be opened (write, enumerate and query access); else the code of
  // deleting the key itself.
  int32_t DeleteTree(const std::string& subKey);

  // Creates the non-volatile key `name` below `parentSubKey` of the root (the root itself
  // when null), opening the parent with read, create-sub-key and set-value access. Leaves the
  // open key as it is.
  int32_t CreateKey(const std::string& name, const char* parentSubKey = nullptr);

 private:
  // Opens a given sub-key, or checks that a key is open: 0, an error code, or -1.
  int32_t UseKey(const char* subKey, uint32_t access);
  int32_t DeleteKeyTree(const std::string& path);
  void FlushParentOf(const std::string& path);

  const platform::HKEY m_root;
  platform::HKEY m_key = nullptr;
};

}  // namespace machver
