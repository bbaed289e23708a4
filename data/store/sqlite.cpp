/*
 * Wraps SQLite's C API for the store: Database owns a connection and makes Statements, and each
 * Statement owns its prepared handle and keeps the connection pointer to read error codes after a
 * failed step. translate maps every SQLite result code into the store's ErrorCode, and quote and
 * compare help build and order SQL values. Each connection opens with extended result codes and
 * registers the key collation.
 */
#include "data/store/sqlite.h"

#include <sqlite3.h>

#include "base/text.h"
#include "data/store/fault_vfs.h"

namespace ormile::store::sql {
namespace {

// The collation the text keys of the older file layout name. Files of this layout are only
// read to be converted, but SQLite wants every collation their schema names.
int olderKeyCollation(void*, int n1, const void* s1, int n2, const void* s2) {
  // SQLite hands collation texts with lengths, not NUL-terminated, so both views are built from
  // the given sizes.
  return base::compareKeyTextUtf8(std::string_view(static_cast<const char*>(s1), size_t(n1)),
                                  std::string_view(static_cast<const char*>(s2), size_t(n2)));
}

}  // namespace

ErrorCode translate(int code) {
  // A unique or primary key clash is a duplicate key; other constraints (the field widths'
  // checks, NOT NULL) are failures whose text names the constraint.
  if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
    return ErrorCode::DuplicateKey;
  // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT becomes
  // AccessDenied, and a CHECK or NOT NULL failure falls to StoreFailure.
  switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return ErrorCode::None;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ErrorCode::AccessDenied;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
      return ErrorCode::InvalidDataFile;
    case SQLITE_CANTOPEN:
      return ErrorCode::FileNotFound;
    default:
      return ErrorCode::StoreFailure;
  }
}

// Embedded double quotes are doubled: a"b becomes "a""b".
std::string quote(std::string_view identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Orders values by class first: NULL, then numbers, then text, then blob. Two integers compare
// exactly. A mixed pair compares as long double, so Integer 3 against Real 2.5 gives 1. The result
// is always -1, 0 or 1.
int compare(const Value& a, const Value& b) {
  auto rank = [](Value::Kind k) {
    switch (k) {
      case Value::Kind::Null:
        return 0;
      case Value::Kind::Integer:
      case Value::Kind::Real:
        return 1;
      case Value::Kind::Text:
        return 2;
      case Value::Kind::Blob:
        return 3;
    }
    // Only for a kind outside the enum.
    return 0;
  };
  int ra = rank(a.kind), rb = rank(b.kind);
  if (ra != rb) return ra < rb ? -1 : 1;
  // All NULLs compare equal.
  if (ra == 0) return 0;
  if (ra == 1) {
    if (a.kind == Value::Kind::Integer && b.kind == Value::Kind::Integer)
      return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    long double x = a.kind == Value::Kind::Integer ? (long double)a.integer : a.real;
    long double y = b.kind == Value::Kind::Integer ? (long double)b.integer : b.real;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  int c = a.bytes.compare(b.bytes);  // std::string compares as unsigned bytes
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

void Statement::bindInt(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
}

void Statement::bindText(int index, std::string_view utf8) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's view need not outlive the
  // binding.
  sqlite3_bind_text(stmt_, index, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::bindValue(int index, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      sqlite3_bind_null(stmt_, index);
      break;
    case Value::Kind::Integer:
      sqlite3_bind_int64(stmt_, index, v.integer);
      break;
    case Value::Kind::Real:
      sqlite3_bind_double(stmt_, index, v.real);
      break;
    case Value::Kind::Text:
      sqlite3_bind_text(stmt_, index, v.bytes.data(), int(v.bytes.size()), SQLITE_TRANSIENT);
      break;
    case Value::Kind::Blob:
      sqlite3_bind_blob(stmt_, index, v.bytes.data(), int(v.bytes.size()), SQLITE_TRANSIENT);
      break;
  }
}

Value Statement::columnValue(int column) const {
  Value v;
  // A text's view is copied into bytes, so the Value outlives the next step or reset. A
  // zero-length blob may come back as a null pointer and then leaves bytes empty.
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      v.kind = Value::Kind::Integer;
      v.integer = sqlite3_column_int64(stmt_, column);
      break;
    case SQLITE_FLOAT:
      v.kind = Value::Kind::Real;
      v.real = sqlite3_column_double(stmt_, column);
      break;
    case SQLITE_TEXT:
      v.kind = Value::Kind::Text;
      v.bytes = columnText(column);
      break;
    case SQLITE_BLOB: {
      v.kind = Value::Kind::Blob;
      const void* p = sqlite3_column_blob(stmt_, column);
      int n = sqlite3_column_bytes(stmt_, column);
      if (p) v.bytes.assign(static_cast<const char*>(p), size_t(n));
      break;
    }
    default:
      v.kind = Value::Kind::Null;
  }
  return v;
}

Step Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::Row;
  if (rc == SQLITE_DONE) return Step::Done;
  // The connection's extended code tells why. A code that translates to None is forced to
  // StoreFailure, so an Error step never carries None.
  error_ = translate(sqlite3_extended_errcode(db_));
  if (error_ == ErrorCode::None) error_ = ErrorCode::StoreFailure;
  return Step::Error;
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int64_t Statement::columnInt(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string_view Statement::columnText(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string_view(reinterpret_cast<const char*>(p), size_t(n)) : std::string_view();
}

std::unique_ptr<Database> Database::open(const std::string& uri, ErrorCode& error,
                                         std::string& message) {
  sqlite3* db = nullptr;
  // Attached files inherit these flags; a read-only one says so in its own URI.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // The engine's own file layer, unless a test armed a failing one (attached files follow).
  int rc = sqlite3_open_v2(uri.c_str(), &db, flags, FaultInjection::vfsName());
  if (rc != SQLITE_OK) {
    error = translate(rc);
    // On failure SQLite may still hand back a handle that carries the message and must be closed;
    // with no handle, only the code's own text is available.
    message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return nullptr;
  }
  // Later API calls then return extended codes themselves, not only through
  // sqlite3_extended_errcode.
  sqlite3_extended_result_codes(db, 1);
  // The collation's registration result is not checked.
  sqlite3_create_collation(db, "ORMILE_KEY", SQLITE_UTF8, nullptr, olderKeyCollation);
  error = ErrorCode::None;
  return std::unique_ptr<Database>(new Database(db));
}

Database::~Database() {
  sqlite3_close(db_);
}

ErrorCode Database::exec(const std::string& sql) {
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? ErrorCode::None : translate(sqlite3_extended_errcode(db_));
}

std::unique_ptr<Statement> Database::prepare(const std::string& sql, ErrorCode& error) {
  sqlite3_stmt* stmt = nullptr;
  // Passing the byte count spares SQLite a scan for the terminator; the persistent flag hints that
  // the statement is kept for many uses.
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                              nullptr);
  if (rc != SQLITE_OK) {
    error = translate(sqlite3_extended_errcode(db_));
    if (error == ErrorCode::None) error = ErrorCode::StoreFailure;
    return nullptr;
  }
  error = ErrorCode::None;
  return std::make_unique<Statement>(db_, stmt);
}

// The statement is finalized when s leaves scope, so the text is copied into out before returning.
ErrorCode Database::queryText(const std::string& sql, std::string& out) {
  ErrorCode e;
  auto s = prepare(sql, e);
  if (!s) return e;
  out.clear();
  Step st = s->step();
  if (st == Step::Error) return s->error();
  // No row leaves out empty and still returns None; only the first column of the first row is
  // read.
  if (st == Step::Row) out = s->columnText(0);
  return ErrorCode::None;
}

ErrorCode Database::queryInt(const std::string& sql, int64_t& out) {
  ErrorCode e;
  auto s = prepare(sql, e);
  if (!s) return e;
  out = 0;
  Step st = s->step();
  if (st == Step::Error) return s->error();
  // A NULL column reads as 0.
  if (st == Step::Row) out = s->columnInt(0);
  return ErrorCode::None;
}

int64_t Database::lastInsertRowid() const {
  return sqlite3_last_insert_rowid(db_);
}
int Database::changes() const {
  return sqlite3_changes(db_);
}
bool Database::inTransaction() const {
  // Autocommit is off exactly while a transaction or savepoint is open.
  return sqlite3_get_autocommit(db_) == 0;
}
bool Database::isReadOnly(const std::string& schema) const {
  // sqlite3_db_readonly gives -1 for a schema name the connection lacks, so an unknown name reads
  // as writable.
  return sqlite3_db_readonly(db_, schema.c_str()) == 1;
}
void Database::setBusyTimeout(int milliseconds) {
  sqlite3_busy_timeout(db_, milliseconds);
}
std::string Database::lastMessage() const {
  // Some texts do not name a failing disk ("unable to open database: ..." when a read of the
  // file failed): the result code's own words then follow.
  std::string message = sqlite3_errmsg(db_);
  int code = sqlite3_extended_errcode(db_);
  // Only I/O and full-disk failures get the cause added, and only when the message does not
  // already contain it.
  if ((code & 0xFF) == SQLITE_IOERR || (code & 0xFF) == SQLITE_FULL) {
    const char* cause = sqlite3_errstr(code);
    if (cause && message.find(cause) == std::string::npos)
      message += std::string(" (") + cause + ")";
  }
  return message;
}
ErrorCode Database::replaceWith(const std::string& schema, Database& source) {
  // A failed init reports its error on the destination connection.
  sqlite3_backup* backup = sqlite3_backup_init(db_, schema.c_str(), source.db_, "main");
  if (!backup) return translate(sqlite3_extended_errcode(db_));
  // A step of -1 copies every page in one call. finish always follows to free the backup; a step
  // that returned OK instead of DONE counts as an error.
  int rc = sqlite3_backup_step(backup, -1);
  int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return translate(rc == SQLITE_OK ? SQLITE_ERROR : rc);
  return translate(finished);
}

bool Database::lastWasUniqueClash() const {
  // The same pair of codes that translate reports as DuplicateKey.
  int e = sqlite3_extended_errcode(db_);
  return e == SQLITE_CONSTRAINT_UNIQUE || e == SQLITE_CONSTRAINT_PRIMARYKEY;
}

}  // namespace ormile::store::sql
