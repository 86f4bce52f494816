// The SQLite store of one registry hive: a file of keys (a tree by parent id) and values.
//
// Every registry call is one transaction on a HiveStore: Read() runs a deferred transaction
// (one consistent snapshot), Write() an immediate one, both with a busy timeout, so
// concurrent processes never lose or tear a write. A process keeps one connection per hive
// file (and per process id and effective user, so a forked child or a process that changes
// its user opens its own); a hive's transactions are serialised by its lock, so a store may
// be used from any thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// The root key of every hive has this id; its parent is 0.
constexpr int64_t kRootKeyId = 1;

struct KeyRow {
  int64_t id = 0;
  int64_t parent = 0;
  std::string name;
  std::optional<std::string> className;
  std::string sddl;
  int64_t lastWriteTime = 0;  // FILETIME: 100 ns units since 1601-01-01 UTC
};

struct ValueRow {
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct KeyCounts {
  uint32_t subKeys = 0, maxSubKeyLength = 0, maxClassLength = 0;
  uint32_t values = 0, maxValueNameLength = 0, maxValueLength = 0;
};

// What a hive file is created with when a write finds it missing.
struct HiveCreation {
  unsigned fileMode = 0644;  // applied regardless of the umask
  std::string rootSddl;      // the root key's descriptor
};

class HiveTransaction;

class HiveStore {
 public:
  // The store of the hive at `path`. A missing file is created (as `creation` describes;
  // asked only when a store is opened) when `forWrite`; for reading, a missing file is an
  // empty hive (only its root key). Answers a Windows error code on failure.
  static int32_t Get(const std::string& path, const std::function<HiveCreation()>& creation,
                     bool forWrite, std::shared_ptr<HiveStore>* store);

  ~HiveStore();
  HiveStore(const HiveStore&) = delete;
  HiveStore& operator=(const HiveStore&) = delete;

  // Runs `body` in one transaction; commits when it answers ERROR_SUCCESS, else rolls back.
  int32_t Read(const std::function<int32_t(HiveTransaction&)>& body);
  int32_t Write(const std::function<int32_t(HiveTransaction&)>& body);

  // Makes every committed write durable against power loss.
  int32_t Flush();

  const std::string& Path() const { return m_path; }

 private:
  friend class HiveTransaction;
  HiveStore(sqlite3* db, std::string path);
  // Opens (and with `create`, first creates) a hive file; ERROR_FILE_NOT_FOUND when this
  // process may only read it and its tables do not exist yet.
  // Opens (and with `create`, first creates) a hive file; ERROR_FILE_NOT_FOUND when this
  // process may only read it and its tables do not exist yet.
  static int32_t OpenFile(const std::string& path, const HiveCreation& creation, bool create,
                          sqlite3** db);
  static int32_t OpenEmpty(const HiveCreation& creation, sqlite3** db);
  int32_t Run(const char* begin, const std::function<int32_t(HiveTransaction&)>& body);
  sqlite3_stmt* Statement(const char* sql);
  // Runs a cached statement that returns no rows; an SQLite result code.
  int Execute(const char* sql);

  sqlite3* m_db;
  std::string m_path;            // empty for the in-memory store of a missing hive
  std::mutex m_transactionLock;  // guards m_db and m_statements: one transaction at a time
  std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

// The queries of one transaction. Methods answer ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a
// missing key or value, ERROR_NO_MORE_ITEMS past the end of an enumeration, or the code of
// a store failure.
class HiveTransaction {
 public:
  explicit HiveTransaction(HiveStore& store) : m_store(store) {}

  int32_t GetKey(int64_t id, KeyRow* row);
  int32_t FindChild(int64_t parent, std::string_view name, KeyRow* row);
  int32_t ChildAt(int64_t parent, uint32_t index, KeyRow* row);
  int32_t Children(int64_t parent, std::vector<KeyRow>* rows);
  int32_t CreateChild(int64_t parent, std::string_view name, const char* className,
                      const std::string& sddl, int64_t* id);
  int32_t DeleteKey(int64_t id);
  int32_t SetSecurity(int64_t id, const std::string& sddl);
  int32_t Touch(int64_t id);
  int32_t Counts(int64_t id, KeyCounts* counts);

  int32_t GetValue(int64_t key, std::string_view name, ValueRow* row);
  int32_t ValueAt(int64_t key, uint32_t index, ValueRow* row);
  int32_t SetValue(int64_t key, std::string_view name, uint32_t type, const uint8_t* data,
                   uint32_t size);
  int32_t DeleteValue(int64_t key, std::string_view name);

 private:
  HiveStore& m_store;
};

// The Windows error code for an SQLite result code.
int32_t ErrorFromSqlite(int sqliteCode);

// Upper-cases ASCII letters: names compare and sort in this form, as Windows sorts them.
std::string FoldName(std::string_view name);

// Now as a FILETIME.
int64_t NowFileTime();

}  // namespace platform
