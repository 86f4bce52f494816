// The SQL of the registry store's key and value queries.
#include <string_view>

#include "platform/registry/registry_store.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

// A cached statement, bound for one use and reset when it goes out of scope.
class Query {
 public:
  // The statement comes from the store's cache and is not owned: the destructor resets it instead
  // of finalizing, so it stays ready for its next use.
  Query(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement) {}
  // Resetting and clearing the bindings means the next user of this cached statement starts with
  // no half-read rows and no parameters left from this use.
  ~Query() {
    if (m_statement) {
      sqlite3_reset(m_statement);
      sqlite3_clear_bindings(m_statement);
    }
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool Valid() const { return m_statement != nullptr; }
  // With no statement the binds do nothing, and the failure surfaces at Step.
  Query& Bind(int index, int64_t value) {
    if (m_statement) sqlite3_bind_int64(m_statement, index, value);
    return *this;
  }
  // The explicit length keeps embedded NULs, and SQLITE_TRANSIENT makes SQLite copy the bytes, so
  // the view only has to live through this call.
  Query& Bind(int index, std::string_view text) {
    if (m_statement) {
      sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT);
    }
    return *this;
  }
  // A null pointer passed to sqlite3_bind_blob binds NULL, so an empty value points at a static
  // byte with length 0 to store a zero-length blob.
  Query& BindBlob(int index, const uint8_t* data, uint32_t size) {
    // An empty value is a zero-length blob, never NULL.
    static constexpr uint8_t kEmpty = 0;
    if (m_statement) {
      sqlite3_bind_blob(m_statement, index, size ? data : &kEmpty, static_cast<int>(size),
                        SQLITE_TRANSIENT);
    }
    return *this;
  }
  // A null text leaves the parameter unbound, which SQLite reads as NULL, so a key created without
  // a class stores NULL and reads back as nullopt.
  Query& BindOptional(int index, const char* text) {
    if (m_statement && text) sqlite3_bind_text(m_statement, index, text, -1, SQLITE_TRANSIENT);
    return *this;
  }

  // SQLITE_ROW, SQLITE_DONE, or an error code.
  int Step() { return m_statement ? sqlite3_step(m_statement) : sqlite3_errcode(m_db); }
  // Runs a statement that returns no rows.
  int32_t Execute() {
    const int rc = Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorFromSqlite(rc);
  }

  int64_t Int(int column) const { return sqlite3_column_int64(m_statement, column); }
  bool IsNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    // The bytes are read after the text pointer, and the length is taken from them rather than
    // from a terminator, so embedded NULs survive; a NULL column gives an empty string.
    const auto* text = sqlite3_column_text(m_statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(m_statement, column)))
                : std::string();
  }
  std::vector<uint8_t> Blob(int column) const {
    // sqlite3_column_blob answers null for a zero-length blob as well as for NULL, and both become
    // an empty vector.
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
  }

 private:
  sqlite3* m_db;
  sqlite3_stmt* m_statement;
};

// The column order must match the SELECT lists of the key queries: id, parent, name, class, sddl,
// written.
void ReadKeyRow(const Query& query, KeyRow* row) {
  row->id = query.Int(0);
  row->parent = query.Int(1);
  row->name = query.Text(2);
  // A NULL class becomes nullopt, which keeps "no class" apart from an empty class.
  row->className = query.IsNull(3) ? std::nullopt : std::optional<std::string>(query.Text(3));
  row->sddl = query.Text(4);
  row->lastWriteTime = query.Int(5);
}

// The column order must match the value queries: name, type, data.
void ReadValueRow(const Query& query, ValueRow* row) {
  row->name = query.Text(0);
  row->type = static_cast<uint32_t>(query.Int(1));
  row->data = query.Blob(2);
}

// Answers the one row of a query, or `missing` when there is none.
template <typename Row, typename Reader>
int32_t SingleRow(Query& query, Row* row, Reader reader, int32_t missing) {
  const int rc = query.Step();
  if (rc == SQLITE_ROW) {
    reader(query, row);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? missing : ErrorFromSqlite(rc);
}

}  // namespace

// Declares a Query named `name` over the store's cached statement for `sql`, so it resets when the
// enclosing method returns; it needs m_store in scope.
#define FRESHLINE_QUERY(name, sql) Query name(m_store.m_db, m_store.Statement(sql))

int32_t HiveTransaction::GetKey(int64_t id, KeyRow* row) {
  FRESHLINE_QUERY(query, "SELECT id, parent, name, class, sddl, written FROM keys WHERE id=?");
  query.Bind(1, id);
  return SingleRow(query, row, ReadKeyRow, ERROR_FILE_NOT_FOUND);
}

// Matches on the folded column against FoldName(name), so a lookup ignores case while the name
// column keeps the case it was created with.
int32_t HiveTransaction::FindChild(int64_t parent, std::string_view name, KeyRow* row) {
  FRESHLINE_QUERY(
      query, "SELECT id, parent, name, class, sddl, written FROM keys WHERE parent=? AND folded=?");
  query.Bind(1, parent).Bind(2, FoldName(name));
  return SingleRow(query, row, ReadKeyRow, ERROR_FILE_NOT_FOUND);
}

// OFFSET picks the index-th child in folded order, so with two children index 2 finds no row and
// answers ERROR_NO_MORE_ITEMS.
int32_t HiveTransaction::ChildAt(int64_t parent, uint32_t index, KeyRow* row) {
  FRESHLINE_QUERY(query,
                  "SELECT id, parent, name, class, sddl, written FROM keys WHERE parent=? ORDER BY "
                  "folded LIMIT 1 OFFSET ?");
  query.Bind(1, parent).Bind(2, static_cast<int64_t>(index));
  return SingleRow(query, row, ReadKeyRow, ERROR_NO_MORE_ITEMS);
}

// Rows are appended to whatever `rows` already holds, and on a step error the rows read so far
// stay in it.
int32_t HiveTransaction::Children(int64_t parent, std::vector<KeyRow>* rows) {
  FRESHLINE_QUERY(
      query,
      "SELECT id, parent, name, class, sddl, written FROM keys WHERE parent=? ORDER BY folded");
  query.Bind(1, parent);
  int rc;
  while ((rc = query.Step()) == SQLITE_ROW) ReadKeyRow(query, &rows->emplace_back());
  return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorFromSqlite(rc);
}

// The new id comes from sqlite3_last_insert_rowid after the insert; a failed insert leaves *id and
// the parent's write time untouched.
int32_t HiveTransaction::CreateChild(int64_t parent, std::string_view name, const char* className,
                                     const std::string& sddl, int64_t* id) {
  FRESHLINE_QUERY(query,
                  "INSERT INTO keys(parent, name, folded, class, sddl, written)"
                  " VALUES(?, ?, ?, ?, ?, ?)");
  query.Bind(1, parent).Bind(2, name).Bind(3, FoldName(name)).BindOptional(4, className);
  // The new key's write time is the moment of its creation.
  query.Bind(5, std::string_view(sddl)).Bind(6, NowFileTime());
  const int32_t result = query.Execute();
  if (result != ERROR_SUCCESS) return result;
  *id = sqlite3_last_insert_rowid(m_store.m_db);
  // Creating a child counts as a write to the parent, so the parent's write time moves; if that
  // fails, *id is already set.
  return Touch(parent);
}

// The values go first and the key row after; only this key's own values and row are removed here,
// and sub-key rows are left as they are.
int32_t HiveTransaction::DeleteKey(int64_t id) {
  FRESHLINE_QUERY(values, "DELETE FROM vals WHERE key=?");
  int32_t result = values.Bind(1, id).Execute();
  if (result != ERROR_SUCCESS) return result;
  FRESHLINE_QUERY(key, "DELETE FROM keys WHERE id=?");
  return key.Bind(1, id).Execute();
}

// Changing the descriptor leaves the write time alone, and an id with no row still succeeds.
int32_t HiveTransaction::SetSecurity(int64_t id, const std::string& sddl) {
  FRESHLINE_QUERY(query, "UPDATE keys SET sddl=? WHERE id=?");
  return query.Bind(1, std::string_view(sddl)).Bind(2, id).Execute();
}

int32_t HiveTransaction::Touch(int64_t id) {
  FRESHLINE_QUERY(query, "UPDATE keys SET written=? WHERE id=?");
  return query.Bind(1, NowFileTime()).Bind(2, id).Execute();
}

// CAST AS BLOB makes length count bytes rather than characters, so a two-byte UTF-8 character
// counts 2. coalesce turns an empty key's NULL maxima into 0, and count(*) always yields one row,
// so anything but SQLITE_ROW is an error. When the second query fails, the sub-key counts are
// already filled in.
int32_t HiveTransaction::Counts(int64_t id, KeyCounts* counts) {
  // Lengths in bytes: names and classes are handed out as char strings.
  FRESHLINE_QUERY(keys,
                  "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
                  " coalesce(max(length(CAST(class AS BLOB))), 0) FROM keys WHERE parent=?");
  int rc = keys.Bind(1, id).Step();
  if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
  counts->subKeys = static_cast<uint32_t>(keys.Int(0));
  counts->maxSubKeyLength = static_cast<uint32_t>(keys.Int(1));
  counts->maxClassLength = static_cast<uint32_t>(keys.Int(2));
  FRESHLINE_QUERY(values,
                  "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
                  " coalesce(max(length(data)), 0) FROM vals WHERE key=?");
  rc = values.Bind(1, id).Step();
  if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
  counts->values = static_cast<uint32_t>(values.Int(0));
  counts->maxValueNameLength = static_cast<uint32_t>(values.Int(1));
  counts->maxValueLength = static_cast<uint32_t>(values.Int(2));
  return ERROR_SUCCESS;
}

// Found by folded name, so "Path" and "PATH" name the same value.
int32_t HiveTransaction::GetValue(int64_t key, std::string_view name, ValueRow* row) {
  FRESHLINE_QUERY(query, "SELECT name, type, data FROM vals WHERE key=? AND folded=?");
  query.Bind(1, key).Bind(2, FoldName(name));
  return SingleRow(query, row, ReadValueRow, ERROR_FILE_NOT_FOUND);
}

// position records creation order, so values enumerate in the order they were first set.
int32_t HiveTransaction::ValueAt(int64_t key, uint32_t index, ValueRow* row) {
  FRESHLINE_QUERY(query,
                  "SELECT name, type, data FROM vals WHERE key=? ORDER BY position"
                  " LIMIT 1 OFFSET ?");
  query.Bind(1, key).Bind(2, static_cast<int64_t>(index));
  return SingleRow(query, row, ReadValueRow, ERROR_NO_MORE_ITEMS);
}

// A new value's position is the key's highest position plus 1, so after positions 1 and 2 it gets
// 3, and a key's first value gets 1. On a conflict only type and data change, and the key's write
// time moves after either path.
int32_t HiveTransaction::SetValue(int64_t key, std::string_view name, uint32_t type,
                                  const uint8_t* data, uint32_t size) {
  // An overwritten value keeps its name's case and its place in the order.
  FRESHLINE_QUERY(query,
                  "INSERT INTO vals(key, folded, name, position, type, data)"
                  " VALUES(?1, ?2, ?3,"
                  " (SELECT coalesce(max(position), 0) + 1 FROM vals WHERE key=?1), ?4, ?5)"
                  " ON CONFLICT(key, folded) DO UPDATE SET type=excluded.type,"
                  " data=excluded.data");
  // Parameter 2 is the folded form used for matching; parameter 3 is the name as given and is
  // stored.
  query.Bind(1, key).Bind(2, FoldName(name)).Bind(3, name).Bind(4, static_cast<int64_t>(type));
  query.BindBlob(5, data, size);
  const int32_t result = query.Execute();
  return result == ERROR_SUCCESS ? Touch(key) : result;
}

// sqlite3_changes of 0 means no value matched, which answers ERROR_FILE_NOT_FOUND and leaves the
// write time unchanged.
int32_t HiveTransaction::DeleteValue(int64_t key, std::string_view name) {
  FRESHLINE_QUERY(query, "DELETE FROM vals WHERE key=? AND folded=?");
  const int32_t result = query.Bind(1, key).Bind(2, FoldName(name)).Execute();
  if (result != ERROR_SUCCESS) return result;
  if (sqlite3_changes(m_store.m_db) == 0) return ERROR_FILE_NOT_FOUND;
  return Touch(key);
}

#undef FRESHLINE_QUERY

}  // namespace platform
