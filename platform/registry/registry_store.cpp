#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

// Journal mode and durability, chosen by measurement on ext4 (1,000 one-row write
// transactions): WAL with synchronous=NORMAL costs 12 us per write, rollback journals with
// synchronous=FULL or NORMAL 600-1,000 us (two fsyncs each), WAL with FULL 290 us. WAL with
// NORMAL keeps the file consistent after a crash or a power loss and loses at most the
// writes since the last checkpoint on power loss, which is how Windows treats unflushed
// keys; RegFlushKey syncs the WAL for callers that need more. Readers without write access
// to a hive need its -wal and -shm files to exist, so every connection keeps them
// (SQLITE_FCNTL_PERSIST_WAL); SQLite creates them with the hive file's mode and owner.
constexpr const char* kConnectionPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=4194304;";

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL,"
    " folded TEXT NOT NULL, class TEXT, sddl TEXT NOT NULL, written INTEGER NOT NULL,"
    " UNIQUE(parent, folded));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL, folded TEXT NOT NULL, name TEXT NOT NULL,"
    " position INTEGER NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
    " PRIMARY KEY(key, folded)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS vals_order ON vals(key, position);"
    "PRAGMA user_version=1;";

// A process keeps at most this many hive connections (tests make a new root per test).
constexpr size_t kMaxCachedStores = 8;

// Contending writers wait about 10 s in all: short sleeps first, so that writers of
// several processes take turns quickly, then 2 ms steps. Real time on purpose: this is a
// lock back-off, not one of the suite's timed waits.
constexpr int kBusyAttempts = 5000;
int WaitWhileBusy(void*, int attempt) {
  if (attempt >= kBusyAttempts) return 0;
  const int micros = attempt < 20 ? 100 * (attempt + 1) : 2000;
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
  return 1;
}

struct CachedStore {
  pid_t pid;
  uid_t euid;
  std::string path;
  std::shared_ptr<HiveStore> store;
};

// Hive connections of this process, most recently used last. Entries of another process
// id (a forked parent's) are never used or closed by the child.
std::mutex g_storeCacheLock;  // guards g_storeCache
std::vector<CachedStore> g_storeCache;

int32_t CreateRow(sqlite3* db, const HiveCreation& creation) {
  sqlite3_stmt* insert = nullptr;
  int rc = sqlite3_prepare_v2(db,
                              "INSERT OR IGNORE INTO keys(id, parent, name, folded, class, sddl,"
                              " written) VALUES(1, 0, '', '', NULL, ?, ?)",
                              -1, &insert, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(insert, 1, creation.rootSddl.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, NowFileTime());
    rc = sqlite3_step(insert) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
  }
  sqlite3_finalize(insert);
  return rc;
}

// Creates the tables and the root key when they are missing.
int InitialiseSchema(sqlite3* db, const HiveCreation& creation) {
  int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = CreateRow(db, creation);
  rc = sqlite3_exec(db, rc == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == 0
           ? rc
           : sqlite3_errcode(db);
  return rc;
}

// Switches a new connection to WAL and creates the tables when missing. The switch of a new
// hive's journal mode can answer SQLITE_BUSY at once, without the busy handler, while other
// processes open the same hive; it is retried with the busy handler's back-off.
int PrepareWritableConnection(sqlite3* db, const HiveCreation& creation) {
  int rc = SQLITE_OK;
  int attempt = 0;
  do {
    rc = sqlite3_exec(db, kConnectionPragmas, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = InitialiseSchema(db, creation);
  } while ((rc & 0xff) == SQLITE_BUSY && WaitWhileBusy(nullptr, attempt++));
  return rc;
}

// SQLITE_ROW when the hive's tables exist, SQLITE_DONE when they do not yet, or an error.
int SchemaState(sqlite3* db) {
  sqlite3_stmt* query = nullptr;
  int rc =
      sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE name='keys'", -1, &query, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(query);
  sqlite3_finalize(query);
  return rc;
}

// Creates the hive file with exactly `mode`, whatever the umask.
int32_t CreateHiveFile(const std::string& path, unsigned mode) {
  EnsureDirectory(path.substr(0, path.find_last_of('/')));
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EEXIST) return ERROR_SUCCESS;
    return errno == EACCES || errno == EPERM || errno == EROFS ? ERROR_ACCESS_DENIED
                                                               : ERROR_CANTWRITE;
  }
  const bool modeSet = ::fchmod(fd, mode) == 0;
  ::close(fd);
  return modeSet ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

int32_t SyncFile(const std::string& path, bool mustExist) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return mustExist ? ERROR_CANTWRITE : ERROR_SUCCESS;
  const int rc = ::fsync(fd);
  ::close(fd);
  return rc == 0 ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

}  // namespace

int32_t ErrorFromSqlite(int sqliteCode) {
  switch (sqliteCode & 0xFF) {
    case SQLITE_OK:
      return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    case SQLITE_FULL:
    case SQLITE_IOERR:
      return ERROR_CANTWRITE;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_REGISTRY_CORRUPT;
    default:
      return ERROR_BADDB;
  }
}

std::string FoldName(std::string_view name) { return ToUpperAscii(name); }

int64_t NowFileTime() {
  constexpr int64_t kUnixEpochInFileTimeMs = 11644473600000LL;
  return (NowUnixMilliseconds() + kUnixEpochInFileTimeMs) * 10000;
}

int32_t HiveStore::OpenEmpty(const HiveCreation& creation, sqlite3** db) {
  int rc = sqlite3_open_v2(":memory:", db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) rc = InitialiseSchema(*db, creation);
  return ErrorFromSqlite(rc);
}

int32_t HiveStore::OpenFile(const std::string& path, const HiveCreation& creation, bool create,
                            sqlite3** db) {
  if (create) {
    const int32_t created = CreateHiveFile(path, creation.fileMode);
    if (created != ERROR_SUCCESS) return created;
  }
  const bool writable = ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
  int rc = sqlite3_open_v2(path.c_str(), db,
                           writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) return ErrorFromSqlite(rc);
  int persistWal = 1;
  sqlite3_file_control(*db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistWal);
  sqlite3_busy_handler(*db, WaitWhileBusy, nullptr);
  if (writable) {
    rc = PrepareWritableConnection(*db, creation);
  } else {
    rc = SchemaState(*db);
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;  // another process is creating it
    if (rc == SQLITE_ROW) rc = SQLITE_OK;
  }
  return ErrorFromSqlite(rc);
}

int32_t HiveStore::Get(const std::string& path, const std::function<HiveCreation()>& creation,
                       bool forWrite, std::shared_ptr<HiveStore>* store) {
  const pid_t pid = ::getpid();
  const uid_t euid = ::geteuid();
  std::lock_guard lock(g_storeCacheLock);
  auto cached = std::find_if(g_storeCache.begin(), g_storeCache.end(), [&](const CachedStore& c) {
    return c.pid == pid && c.euid == euid && c.path == path;
  });
  if (cached != g_storeCache.end()) {
    *store = cached->store;
    std::rotate(cached, cached + 1, g_storeCache.end());
    return ERROR_SUCCESS;
  }
  sqlite3* db = nullptr;
  const bool exists = ::access(path.c_str(), F_OK) == 0;
  int32_t opened =
      exists || forWrite ? OpenFile(path, creation(), !exists, &db) : ERROR_FILE_NOT_FOUND;
  bool empty = false;
  if (opened == ERROR_FILE_NOT_FOUND) {
    // No hive yet: it reads as empty; a writer that could not create it may not write it.
    sqlite3_close(db);
    db = nullptr;
    empty = !forWrite;
    opened = forWrite ? ERROR_ACCESS_DENIED : OpenEmpty(creation(), &db);
  }
  if (opened != ERROR_SUCCESS) {
    sqlite3_close(db);
    return opened;
  }
  std::shared_ptr<HiveStore> created(new HiveStore(db, empty ? "" : path));
  if (empty) {
    *store = std::move(created);  // a missing hive is looked at again on the next call
    return ERROR_SUCCESS;
  }
  const auto own = [pid](const CachedStore& c) { return c.pid == pid; };
  if (static_cast<size_t>(std::count_if(g_storeCache.begin(), g_storeCache.end(), own)) >=
      kMaxCachedStores) {
    g_storeCache.erase(std::find_if(g_storeCache.begin(), g_storeCache.end(), own));
  }
  g_storeCache.push_back({pid, euid, path, created});
  *store = std::move(created);
  return ERROR_SUCCESS;
}

HiveStore::HiveStore(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}

HiveStore::~HiveStore() {
  for (auto& [sql, statement] : m_statements) sqlite3_finalize(statement);
  sqlite3_close(m_db);
}

sqlite3_stmt* HiveStore::Statement(const char* sql) {
  auto found = m_statements.find(sql);
  if (found != m_statements.end()) return found->second;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK) {
    return nullptr;
  }
  m_statements.emplace(sql, statement);
  return statement;
}

int32_t HiveStore::Run(const char* begin, const std::function<int32_t(HiveTransaction&)>& body) {
  std::lock_guard lock(m_transactionLock);
  int rc = Execute(begin);
  if (rc != SQLITE_OK) return ErrorFromSqlite(rc);
  HiveTransaction transaction(*this);
  int32_t result = body(transaction);
  if (result == ERROR_SUCCESS) {
    rc = Execute("COMMIT");
    if (rc != SQLITE_OK) result = ErrorFromSqlite(rc);
  }
  if (sqlite3_get_autocommit(m_db) == 0) Execute("ROLLBACK");
  return result;
}

int HiveStore::Execute(const char* sql) {
  sqlite3_stmt* statement = Statement(sql);
  if (!statement) return sqlite3_errcode(m_db);
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int32_t HiveStore::Read(const std::function<int32_t(HiveTransaction&)>& body) {
  return Run("BEGIN", body);
}

int32_t HiveStore::Write(const std::function<int32_t(HiveTransaction&)>& body) {
  return Run("BEGIN IMMEDIATE", body);
}

int32_t HiveStore::Flush() {
  if (m_path.empty()) return ERROR_SUCCESS;
  // Committed writes live in the WAL until a checkpoint copies them into the hive file.
  int32_t result = SyncFile(m_path + "-wal", false);
  if (result == ERROR_SUCCESS) result = SyncFile(m_path, true);
  if (result == ERROR_SUCCESS) result = SyncFile(m_path.substr(0, m_path.find_last_of('/')), true);
  return result;
}

}  // namespace platform
