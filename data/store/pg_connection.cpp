/*
 * Maps the store's tables onto a PostgreSQL schema named in the server address. It connects on
 * first need, makes missing tables with their key indexes and version trigger, refuses a table
 * whose columns differ, and keeps one PgTable per schema. Opening a table takes shared advisory
 * locks that stand for the file share modes. Write transactions nest as savepoints under one
 * BEGIN, read bursts share a REPEATABLE READ snapshot, and adds in a locked write transaction may
 * be kept back and sent as one queued unnest() insert. lost_ holds a failure that dooms the
 * transaction until its outermost end.
 */
#include "data/store/pg_connection.h"

#include <chrono>
#include <thread>

#include "base/text.h"
#include "data/store/pg.h"
#include "data/store/pg_file_handle.h"
#include "data/store/sqlite_connection.h"

namespace ormile::store {

namespace {

constexpr const char* kVersionTrigger = "_RaiseVersion";
constexpr const char* kVersionFunction = "_ormile_raise_version";
// The second halves of a table's advisory lock keys: the share bytes of the files.
constexpr int kWriteAccess = 0, kAnyAccess = 1, kDenyWrite = 2, kDenyAll = 3, kGuard = 4;
// The advisory lock that keeps two first uses of a schema from making its tables twice.
constexpr int kSchemaLock = 5;

// Folds each byte in by XOR and then a multiply, giving 32 bits, so a schema or table name yields
// the same advisory lock key in every session. Two names that hash alike share their locks.
int32_t hash32(std::string_view text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<int32_t>(h);
}

// Each %XY with two hex digits after it becomes that byte, and any other % stays, so "a%20b" gives
// "a b" and "50%" stays "50%".
std::string percentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      int a = hex(s[i + 1]), b = hex(s[i + 2]);
      if (a >= 0 && b >= 0) {
        out += char(a * 16 + b);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The expression of a text field's key form: the letters of the code page in upper case
// (ASCII and the 34 others, by translate(), whatever the server's locale), trailing blanks
// dropped; base::keyFormUtf8 computes the same.
std::string keyFormExpression(const ColumnDef& c) {
  // translate() maps each character of its second argument to the one at the same place in its
  // third. Both lists therefore grow side by side, the ASCII letters first and then each fold
  // pair, e.g. "a" to "A".
  std::string lower = "abcdefghijklmnopqrstuvwxyz", upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (const base::CaseFold& f : base::nonAsciiCaseFolds()) {
    lower += f.lower;
    upper += f.upper;
  }
  return "rtrim(translate(" + pg::ident(c.name) + ", " + pg::literal(lower) + ", " +
         pg::literal(upper) + "), ' ')";
}

// The server's column order for this schema: the two system columns, the declared ones, then the
// key form of each keyed non-Long column. joined() writes it with bare commas, as inspect()'s
// string_agg does, so table() can compare the two texts directly.
std::vector<std::string> declaredColumns(const TableSchema& schema) {
  std::vector<std::string> names = {"_RecordId", "_Version"};
  for (const ColumnDef& c : schema.columns) names.push_back(c.name);
  for (const ColumnDef& c : schema.columns)
    if (c.keyed && c.type != ColumnType::Long) names.push_back(keyColumn(c));
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ",") + n;
  return s;
}

std::string qualifiedFunction(const std::string& schemaName) {
  return pg::ident(schemaName) + "." + pg::ident(kVersionFunction);
}

std::string functionSql(const std::string& schemaName) {
  // Another tool's rewrite that leaves the counter as it was raises it; the program's own
  // rewrites raise it themselves (the trigger's WHEN keeps this away from them).
  return "CREATE OR REPLACE FUNCTION " + qualifiedFunction(schemaName) +
         "() RETURNS trigger LANGUAGE plpgsql AS $f$BEGIN NEW.\"_Version\" := "
         "OLD.\"_Version\" + 1; RETURN NEW; END$f$";
}

std::string triggerSqlOf(const TableSchema& schema, const std::string& schemaName) {
  return "CREATE OR REPLACE TRIGGER " + pg::ident(kVersionTrigger) + " BEFORE UPDATE ON " +
         pg::ident(schemaName) + "." + pg::ident(schema.label) +
         " FOR EACH ROW WHEN (NEW.\"_Version\" = OLD.\"_Version\") EXECUTE FUNCTION " +
         qualifiedFunction(schemaName) + "()";
}

std::string keysSql(const TableSchema& schema, const std::string& schemaName) {
  std::string script;
  for (size_t k = 0; k < schema.keys.size(); ++k)
    script += pgIndexSql(schema, int(k), schemaName) + ";";
  return script + triggerSqlOf(schema, schemaName) + ";";
}

}  // namespace

void splitServerUri(const std::string& uri, std::string& conninfo, std::string& schema) {
  schema = "ormile";
  const size_t q = uri.find('?');
  if (q == std::string::npos) {
    conninfo = uri;
    return;
  }
  std::string kept;
  std::string_view query = std::string_view(uri).substr(q + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    if (part.substr(0, 7) == "schema=")
      schema = percentDecoded(part.substr(7));
    else if (!part.empty())
      kept += (kept.empty() ? "" : "&") + std::string(part);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  conninfo = uri.substr(0, q) + (kept.empty() ? "" : "?" + kept);
}

std::string pgIndexName(const TableSchema& schema, int key) {
  return schema.label + "_" + schema.keys[size_t(key)].name;
}

// A key that refuses duplicates gets a UNIQUE index. The WHERE from keyCondition makes every key a
// partial index, holding only the rows that meet that condition.
std::string pgIndexSql(const TableSchema& schema, int key, const std::string& schemaName) {
  const KeyDef& k = schema.keys[size_t(key)];
  std::string s = std::string("CREATE") + (k.refusesDuplicates() ? " UNIQUE" : "") +
                  " INDEX IF NOT EXISTS " + pg::ident(pgIndexName(schema, key)) + " ON " +
                  pg::ident(schemaName) + "." + pg::ident(schema.label) + "(";
  for (size_t i = 0; i < k.columns.size(); ++i) {
    if (i) s += ", ";
    s += pg::ident(keyColumn(schema.columns[size_t(k.columns[i])]));
  }
  // Equal values of a key keep the order of adding.
  if (!k.refusesDuplicates()) s += ", \"_RecordId\"";
  return s + ") WHERE " + keyCondition(schema, key);
}

// Long columns are bigint, held by a CHECK to the 32-bit signed range; text columns are held to
// c.width characters, e.g. width 20 gives CHECK (char_length("Name") <= 20). Every column is NOT
// NULL with a zero or empty default. Each keyed text column gets a stored generated key form under
// collation C, which compares by bytes.
std::string pgTableSql(const TableSchema& schema, const std::string& schemaName) {
  std::string s = "CREATE TABLE IF NOT EXISTS " + pg::ident(schemaName) + "." +
                  pg::ident(schema.label) +
                  "(\"_RecordId\" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                  "\"_Version\" bigint NOT NULL DEFAULT 0";
  for (const ColumnDef& c : schema.columns) {
    std::string n = pg::ident(c.name);
    s += ", " + n;
    if (c.type == ColumnType::Long)
      s += " bigint NOT NULL DEFAULT 0 CHECK (" + n + " BETWEEN -2147483648 AND 2147483647)";
    else
      s += " text NOT NULL DEFAULT '' CHECK (char_length(" + n + ") <= " +
           std::to_string(c.width) + ")";
  }
  for (const ColumnDef& c : schema.columns)
    if (c.keyed && c.type != ColumnType::Long)
      s += ", " + pg::ident(keyColumn(c)) + " text COLLATE \"C\" GENERATED ALWAYS AS (" +
           keyFormExpression(c) + ") STORED";
  return s + ")";
}

// Every statement the connection sends first flushes the adds kept back, and a failure of the
// queued insert marks the transaction lost. A schema name of the wrong length is only recorded
// here; reach() refuses it.
PgConnection::PgConnection(StoreLocation where)
    : location_(std::move(where)), conn_(std::make_unique<pg::Conn>()) {
  conn_->setBeforeStatement([this] { flushKeptBack(); });
  conn_->setQueuedFailed([this](const pg::Failure& f) { keptBackFailed(f); });
  splitServerUri(location_.server, conninfo_, schema_);
  if (schema_.empty() || schema_.size() > 50)
    locationError_ = "the schema named in the address must have 1 to 50 characters";
}

PgConnection::~PgConnection() = default;

ErrorCode PgConnection::fail(ErrorCode e, std::string reason) {
  lastMessage_ = std::move(reason);
  return e;
}

// A failure goes through noteFailure, which records it against the running transaction.
ErrorCode PgConnection::run(const std::string& sql) {
  pg::Failure f;
  conn_->exec(sql, f);
  return ok(f.code) ? ErrorCode::None : noteFailure(f);
}

// Connects only on first need. Once reached, a broken connection is reported as lost and is not
// reconnected.
ErrorCode PgConnection::ensure() {
  if (reached_ && !conn_->broken()) return ErrorCode::None;
  if (reached_)
    return fail(ErrorCode::StoreFailure,
                "the connection to the server " + location_.describe() + " was lost");
  return reach();
}

// reached_ is set only after the database proves to keep UTF8; a LATIN1 database, for example,
// gives InvalidDataFile, and a later call tries again. The plan setting and the lock wait that
// follow may fail without failing the call.
ErrorCode PgConnection::reach() {
  if (reached_) return ErrorCode::None;
  if (!locationError_.empty()) return fail(ErrorCode::StoreFailure, locationError_);
  pg::Failure f;
  if (!conn_->connect(conninfo_, f))
    return fail(f.code, f.message + " [" + location_.describe() + "]");
  pg::Result r = conn_->exec("SHOW server_encoding", f);
  if (!r.valid()) return fail(f.code, f.message);
  if (r.text(0, 0) != "UTF8")
    return fail(ErrorCode::InvalidDataFile,
                "the database on the server keeps its texts in " + std::string(r.text(0, 0)) +
                    ", not in UTF8: make it with ENCODING 'UTF8'");
  reached_ = true;
  // The statements are prepared once and run thousands of times with other values: one
  // plan for all of them (the keys' partial conditions hold for any value), not a plan made
  // anew at every run.
  conn_->exec("SET plan_cache_mode = force_generic_plan", f);
  applyWait();
  return ErrorCode::None;
}

// Runs only outside a transaction. Zero or less becomes 1 ms, because a lock_timeout of 0 would
// mean waiting without end.
void PgConnection::applyWait() {
  if (!reached_ || conn_->inTransaction()) return;
  pg::Failure f;
  conn_->exec("SET lock_timeout = " + std::to_string(defaultWaitMs_ > 0 ? defaultWaitMs_ : 1), f);
}

void PgConnection::setDefaultWait(int milliseconds) {
  defaultWaitMs_ = milliseconds;
  applyWait();
}

bool PgConnection::inTransaction() const {
  return conn_->inTransaction();
}

int PgConnection::backendPidForTesting() const {
  return conn_->backendPid();
}

int64_t PgConnection::roundTripsForTesting() const {
  return conn_->roundTrips();
}

std::unique_ptr<FileHandle> PgConnection::newHandle(const TableSchema& schema) {
  return std::make_unique<PgFileHandle>(*this, schema);
}

// Only a failure that left the server's transaction aborted needs more. Inside a write
// transaction, the first such failure is kept in lost_ and its reason becomes every later message.
// In a read burst with no write transaction, the snapshot is rolled back and begun again, and
// epoch_ moves so that cached lookups are dropped.
ErrorCode PgConnection::noteFailure(const pg::Failure& f) {
  lastMessage_ = f.message;
  if (!conn_->transactionFailed()) return f.code;
  if (depth_ > 0) {
    if (ok(lost_)) {
      lost_ = ok(f.code) ? ErrorCode::StoreFailure : f.code;
      lostReason_ = f.message + "; the server rolled the whole transaction back";
    }
    lastMessage_ = lostReason_;
  } else if (outer_ == Outer::Read) {
    // A failed read of a burst: the burst starts again on a new state.
    pg::Failure ignored;
    conn_->exec("ROLLBACK", ignored);
    conn_->exec("BEGIN ISOLATION LEVEL REPEATABLE READ", ignored);
    ++epoch_;
  }
  return f.code;
}

// Lookups are cached only inside a read burst or a write transaction. The cache empties when
// epoch_ has moved, when the table has been written since, or when it holds over 8192 entries; for
// example, after keepBack raises writes, the next check clears it.
bool PgConnection::cacheValid(PgTable& t) {
  if (outer_ == Outer::None) return false;
  if (t.lookupsEpoch != epoch_ || t.lookupsWrites != t.writes || t.lookups.size() > 8192) {
    t.lookups.clear();
    t.lookupsEpoch = epoch_;
    t.lookupsWrites = t.writes;
  }
  return true;
}

// Adds are held back only in a write transaction that holds this table's EXCLUSIVE lock and has
// lost nothing, so no other session writes the table meanwhile.
bool PgConnection::mayKeepBack(const PgTable& t) const {
  return outer_ == Outer::Write && depth_ > 0 && t.writeLockDepth > 0 && ok(lost_) &&
         !conn_->transactionFailed();
}

// Counts the calls made while adds may be kept back and returns false until the eighth. At the
// eighth it loads the values of every duplicate-refusing key into keySets, mapping value text to
// record id. Once loaded, it returns true at once.
bool PgConnection::keySets(PgTable& t) {
  if (t.keySetsLoaded) return true;
  if (!mayKeepBack(t) || ++t.addsInTransaction < 8) return false;
  const TableSchema& schema = *t.schema;
  std::string columns = "\"_RecordId\"";
  for (const KeyDef& k : schema.keys) {
    if (!k.refusesDuplicates()) continue;
    for (int c : k.columns) columns += ", " + pg::ident(keyColumn(schema.columns[size_t(c)]));
  }
  pg::Failure f;
  pg::Result r = conn_->exec("SELECT " + columns + " FROM " + t.table, f);
  if (!r.valid()) {
    noteFailure(f);
    return false;
  }
  t.keySets.assign(schema.keys.size(), {});
  for (int row = 0; row < r.rows(); ++row) {
    // Column 0 is _RecordId. at walks the key columns in the order the SELECT listed them,
    // skipping keys that allow duplicates just as that list did.
    int at = 1;
    for (size_t k = 0; k < schema.keys.size(); ++k) {
      if (!schema.keys[k].refusesDuplicates()) continue;
      std::string values;
      bool empty = true;  // all zero or blank: outside the key
      for (size_t i = 0; i < schema.keys[k].columns.size(); ++i, ++at) {
        std::string_view v = r.text(row, at);
        const bool number = schema.columns[size_t(schema.keys[k].columns[i])].type == ColumnType::Long;
        empty = empty && (number ? v == "0" : v.empty());
        // Each value ends in a 0x1f byte, so two columns holding "A" and "7" give "A\x1f7\x1f".
        values += std::string(v) + '\x1f';
      }
      if (!empty) t.keySets[k][values] = r.integer(row, 0);
    }
  }
  t.keySetsLoaded = true;
  return true;
}

namespace {
// An array literal of texts for unnest().
std::string arrayOf(const std::vector<std::string>& flat, size_t column, size_t width, bool number) {
  // The values are row-major with width values per row, so column 1 of width 3 takes items 1, 4
  // and 7. Texts are double-quoted, with quotes and backslashes escaped for the array syntax;
  // numbers go bare.
  std::string out = "{";
  for (size_t i = column; i < flat.size(); i += width) {
    if (i != column) out += ',';
    if (number) {
      out += flat[i];
      continue;
    }
    out += '"';
    for (char c : flat[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}
}  // namespace

// Record ids are taken ahead from the table's identity sequence, 256 per query, and stacked in
// reverse so that back() hands out the first row's id first. fields must hold one text per column
// in schema order; the id is appended after them, making rows of columns+1 values in pending. A
// table joins keptBack_ with its first pending row, and 2000 rows are flushed at once.
ErrorCode PgConnection::keepBack(PgTable& t, std::vector<std::string> fields, int64_t& recordId) {
  if (t.freeIds.empty()) {
    pg::Failure f;
    pg::Result r = conn_->exec(
        "SELECT nextval(pg_get_serial_sequence($1, '_RecordId')) FROM generate_series(1, 256)",
        {t.table}, f);
    if (!r.valid()) return noteFailure(f);
    for (int i = r.rows() - 1; i >= 0; --i) t.freeIds.push_back(r.integer(i, 0));
  }
  recordId = t.freeIds.back();
  t.freeIds.pop_back();
  if (t.pendingRows++ == 0) keptBack_.push_back(&t);
  for (std::string& field : fields) t.pending.push_back(std::move(field));
  t.pending.push_back(std::to_string(recordId));
  ++t.writes;
  if (t.pendingRows >= 2000) return flushKeptBack();
  return ErrorCode::None;
}

void PgConnection::discardKeptBack() {
  for (PgTable* t : keptBack_) {
    t->pending.clear();
    t->pendingRows = 0;
  }
  keptBack_.clear();
}

// flushing_ keeps the flush from running again inside itself, since preparing the insert sends a
// statement whose before-hook flushes. Each table's rows become one insert of per-column arrays,
// prepared once per table and queued to go out with the next statement. Pending rows are dropped
// whether or not they were queued, and a failure to prepare goes to keptBackFailed.
ErrorCode PgConnection::flushKeptBack() {
  if (keptBack_.empty() || flushing_) return ErrorCode::None;
  flushing_ = true;
  ErrorCode e = ErrorCode::None;
  for (PgTable* t : keptBack_) {
    const TableSchema& schema = *t->schema;
    const size_t width = schema.columns.size() + 1;
    ErrorCode prepared = ErrorCode::None;
    // For the columns Name (text) and Qty (Long) this gives INSERT INTO t("Name", "Qty",
    // "_RecordId") SELECT * FROM unnest($1::text[], $2::bigint[], $3::bigint[]).
    const std::string* name = statement(*t, "insertMany", [&] {
      std::string names, arrays;
      for (size_t c = 0; c < schema.columns.size(); ++c) {
        names += pg::ident(schema.columns[c].name) + ", ";
        arrays += "$" + std::to_string(c + 1) +
                  (schema.columns[c].type == ColumnType::Long ? "::bigint[], " : "::text[], ");
      }
      return "INSERT INTO " + t->table + "(" + names + "\"_RecordId\") SELECT * FROM unnest(" +
             arrays + "$" + std::to_string(width) + "::bigint[])";
    }, prepared);
    if (!name) {
      e = prepared;
      break;
    }
    pg::Params params;
    for (size_t c = 0; c < width; ++c)
      params.push_back(arrayOf(t->pending, c, width,
                               c + 1 == width || schema.columns[c].type == ColumnType::Long));
    // It goes out with the session's next statement, in the same round trip.
    conn_->queue(*name, params);
  }
  discardKeptBack();
  flushing_ = false;
  if (!ok(e)) keptBackFailed({e, lastMessage_, {}, {}});
  return e;
}

// The adds were already answered as done, so inside a write transaction their failure dooms it
// through lost_. Outside one, only the message remains.
void PgConnection::keptBackFailed(const pg::Failure& f) {
  lastMessage_ = f.message;
  if (depth_ > 0 && ok(lost_)) {
    // The adds were answered already: the transaction they belong to cannot commit.
    lost_ = ok(f.code) ? ErrorCode::StoreFailure : f.code;
    lostReason_ = f.message + "; the server rolled the whole transaction back";
  }
  if (!ok(lost_)) lastMessage_ = lostReason_;
}

bool PgConnection::guardWrites() const {
  return conn_->inTransaction();
}

// Each table prepares each kind of statement once per connection, under a new name s1, s2 and so
// on, and text() is called only then. A failure to prepare is recorded by noteFailure and returned
// in e.
const std::string* PgConnection::statement(PgTable& t, const std::string& kind,
                                           const std::function<std::string()>& text,
                                           ErrorCode& e) {
  auto it = t.statements.find(kind);
  if (it != t.statements.end()) return &it->second;
  std::string name = "s" + std::to_string(++statementCount_);
  pg::Failure f;
  if (!conn_->prepare(name, text(), f)) {
    e = noteFailure(f);
    return nullptr;
  }
  return &(t.statements[kind] = name);
}

// Inside a transaction the script runs under a savepoint, so a failure undoes only the script and
// the transaction goes on. Outside one, it runs between BEGIN and COMMIT, all sent as one text.
ErrorCode PgConnection::inOneTransaction(const std::string& script) {
  pg::Failure f;
  if (conn_->inTransaction()) {
    conn_->exec("SAVEPOINT ormile_make; " + script + "; RELEASE SAVEPOINT ormile_make", f);
    if (!ok(f.code)) {
      pg::Failure ignored;
      conn_->exec("ROLLBACK TO SAVEPOINT ormile_make; RELEASE SAVEPOINT ormile_make", ignored);
      return fail(f.code, f.message);
    }
    return ErrorCode::None;
  }
  conn_->exec("BEGIN; " + script + "; COMMIT", f);
  if (!ok(f.code)) {
    pg::Failure ignored;
    if (conn_->inTransaction()) conn_->exec("ROLLBACK", ignored);
    return fail(f.code, f.message);
  }
  return ErrorCode::None;
}

// Reads, for each ordinary or partitioned table of the schema, its live column names in order, its
// index names, and whether the version trigger exists, replacing all of seen_.
ErrorCode PgConnection::inspect() {
  pg::Failure f;
  pg::Result r = conn_->exec(
      "SELECT c.relname, "
      "(SELECT string_agg(a.attname, ',' ORDER BY a.attnum) FROM pg_attribute a "
      " WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped), "
      "(SELECT string_agg(i.relname, ',') FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid "
      " WHERE x.indrelid = c.oid), "
      "EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgrelid = c.oid AND t.tgname = " +
          pg::literal(kVersionTrigger) +
          ") "
          "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
          "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p')",
      {schema_}, f);
  if (!r.valid()) return fail(f.code, f.message);
  seen_.clear();
  for (int i = 0; i < r.rows(); ++i) {
    Seen s;
    s.columns = r.text(i, 1);
    // Commas at both ends let a search for ",name," match whole index names only, e.g.
    // ",t_a,t_b,"; a table without indexes gives ",,".
    s.indexes = "," + std::string(r.text(i, 2)) + ",";
    s.trigger = r.integer(i, 3) != 0;
    seen_[std::string(r.text(i, 0))] = s;
  }
  inspected_ = true;
  return ErrorCode::None;
}

ErrorCode PgConnection::createTables(const std::vector<const TableSchema*>& schemas) {
  // One transaction; the schema's advisory lock makes a second first use wait for this one
  // and then find the tables made.
  std::string script = "SELECT pg_advisory_xact_lock(" + std::to_string(hash32(schema_)) + ", " +
                       std::to_string(kSchemaLock) + "); CREATE SCHEMA IF NOT EXISTS " +
                       pg::ident(schema_) + "; " + functionSql(schema_) + "; ";
  for (const TableSchema* s : schemas)
    script += pgTableSql(*s, schema_) + "; " + keysSql(*s, schema_);
  ErrorCode e = inOneTransaction(script);
  if (!ok(e)) {
    lastMessage_ = "the tables could not be made in the schema " + schema_ + " (" + lastMessage_ + ")";
    return e;
  }
  ErrorCode i = inspect();
  return i;
}

// A cached entry with valid keys is returned at once. Otherwise a missing table is made, leaving
// creating true only if that fails; a table whose columns differ from declaredColumns is refused;
// and the entry is built once. keysValid holds only if the trigger and every key's index exist,
// and out is set even when KeyMustBeRebuilt is returned.
ErrorCode PgConnection::table(const TableSchema& schema, PgTable*& out, bool& creating) {
  creating = false;
  auto it = tables_.find(&schema);
  if (it != tables_.end() && it->second->keysValid) {
    out = it->second.get();
    return ErrorCode::None;
  }
  ErrorCode e = ensure();
  if (!ok(e)) return e;
  if (!inspected_ && !ok(e = inspect())) return e;
  if (!seen_.count(schema.label)) {
    creating = true;
    e = createTables({&schema});
    if (!ok(e)) return e;
    if (!seen_.count(schema.label))
      return fail(ErrorCode::StoreFailure, "the table " + schema.label + " was not made");
    creating = false;
  }
  const Seen& s = seen_[schema.label];
  if (s.columns != joined(declaredColumns(schema)))
    return fail(ErrorCode::InvalidDataFile,
                "the table " + schema_ + "." + schema.label +
                    " on the server is not one of Ormile's: its columns are " + s.columns);
  auto& slot = tables_[&schema];
  if (!slot) {
    slot = std::make_unique<PgTable>();
    slot->schema = &schema;
    slot->table = pg::ident(schema_) + "." + pg::ident(schema.label);
    slot->columnList = "\"_RecordId\", \"_Version\"";
    for (const ColumnDef& c : schema.columns) slot->columnList += ", " + pg::ident(c.name);
    slot->lockKey = hash32(schema_ + "." + schema.label);
    for (const KeyDef& k : schema.keys) slot->refusesDuplicates |= k.refusesDuplicates();
  }
  bool keys = s.trigger;
  for (size_t k = 0; k < schema.keys.size(); ++k)
    keys = keys && s.indexes.find("," + pgIndexName(schema, int(k)) + ",") != std::string::npos;
  slot->keysValid = keys;
  out = slot.get();
  return keys ? ErrorCode::None : ErrorCode::KeyMustBeRebuilt;
}

void PgConnection::prepareTables(const std::vector<const TableSchema*>& schemas) {
  if (!ok(ensure()) || (!inspected_ && !ok(inspect()))) return;
  std::vector<const TableSchema*> missing;
  for (const TableSchema* s : schemas)
    if (!seen_.count(s->label)) missing.push_back(s);
  if (!missing.empty()) createTables(missing);
}

// Drops every key index by name and makes them again, with the function and trigger, in one
// transaction. It then forgets the prepared statements and lets table() report the new state.
ErrorCode PgConnection::rebuildKeys(PgTable& t) {
  const TableSchema& schema = *t.schema;
  std::string script;
  for (size_t k = 0; k < schema.keys.size(); ++k)
    script += "DROP INDEX IF EXISTS " + pg::ident(schema_) + "." +
              pg::ident(pgIndexName(schema, int(k))) + "; ";
  script += functionSql(schema_) + "; " + keysSql(schema, schema_);
  ErrorCode e = inOneTransaction(script);
  if (!ok(e)) return e;
  t.statements.clear();
  if (!ok(e = inspect())) return e;
  PgTable* again = nullptr;
  bool creating = false;
  return table(schema, again, creating);
}

// A table is dropped and made anew, empty, only if this session has no handles open on it and can
// take it with deny-all share. epoch_ moves and the prepared statements are forgotten whether or
// not the rebuild worked.
ErrorCode PgConnection::recreate(const TableSchema& schema) {
  lastMessage_.clear();
  PgTable* t = nullptr;
  bool creating = false;
  ErrorCode e = table(schema, t, creating);
  if (!ok(e) && e != ErrorCode::KeyMustBeRebuilt && e != ErrorCode::InvalidDataFile) return e;
  if (e == ErrorCode::InvalidDataFile) {
    // Another layout under the table's name is not ours to replace.
    return e;
  }
  if (t->opens > 0) return ErrorCode::AccessDenied;
  e = acquireShare(*t, true, 2);
  if (!ok(e)) return e;
  e = inOneTransaction("DROP TABLE " + t->table + "; " + functionSql(schema_) + "; " +
                       pgTableSql(schema, schema_) + "; " + keysSql(schema, schema_));
  releaseShare(*t, true, 2);
  ++epoch_;
  t->statements.clear();
  if (!ok(e)) return e;
  if (!ok(e = inspect())) return e;
  return table(schema, t, creating);
}

// Each share byte is an advisory lock on the table's key: an open holds kAnyAccess shared, a
// writer holds kWriteAccess, share 1 or 2 holds kDenyWrite, and share 2 also holds kDenyAll. A
// request fails if another session holds deny-all, if a write meets deny-write, if share 1 or 2
// meets a writer, or if share 2 meets any open. The counters let this session take each byte only
// at its first holder.
ErrorCode PgConnection::acquireShare(PgTable& t, bool write, int share) {
  ErrorCode e = ensure();
  if (!ok(e)) return e;
  const std::string k = std::to_string(t.lockKey) + ", ";
  // Another session holds the byte exactly when an exclusive try fails; a try that succeeds is
  // undone at once.
  auto othersHold = [&](int byte) {
    const std::string key = k + std::to_string(byte);
    return "CASE WHEN pg_try_advisory_lock(" + key + ") THEN NOT pg_advisory_unlock(" + key +
           ") ELSE true END";
  };
  pg::Failure f;
  // The guard makes the look and the taking one step between sessions.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The exclusive guard is tried every millisecond for up to two seconds; after that the request
  // fails as AccessDenied.
  for (;;) {
    pg::Result r = conn_->exec("SELECT pg_try_advisory_lock(" + k + std::to_string(kGuard) + ")", f);
    if (!r.valid()) return noteFailure(f);
    if (r.integer(0, 0)) break;
    if (std::chrono::steady_clock::now() > deadline) return ErrorCode::AccessDenied;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string look = "SELECT " + othersHold(kDenyAll);
  if (write) look += " OR " + othersHold(kDenyWrite);
  if (share != 0) look += " OR " + othersHold(kWriteAccess);
  if (share == 2) look += " OR " + othersHold(kAnyAccess);
  pg::Result r = conn_->exec(look, f);
  const bool conflict = !r.valid() || r.integer(0, 0) != 0;
  // The guard is released in the same statement that takes the bytes, so no other session looks
  // between this look and the taking. On a conflict the statement only releases the guard.
  std::string take = "SELECT pg_advisory_unlock(" + k + std::to_string(kGuard) + ")";
  if (!conflict) {
    auto setByte = [&](int byte) {
      take += ", pg_advisory_lock_shared(" + k + std::to_string(byte) + ")";
    };
    if (t.opens++ == 0) setByte(kAnyAccess);
    if (write && t.writers++ == 0) setByte(kWriteAccess);
    if (share != 0 && t.denyWrite++ == 0) setByte(kDenyWrite);
    if (share == 2 && t.denyAll++ == 0) setByte(kDenyAll);
  }
  pg::Failure g;
  conn_->exec(take, g);
  if (!r.valid()) return noteFailure(f);
  return conflict ? ErrorCode::AccessDenied : ErrorCode::None;
}

// Undoes an acquireShare made with the same write and share. Each count goes down, and a byte is
// freed when its count reaches zero, all in one statement. With no open or a broken connection,
// nothing changes.
void PgConnection::releaseShare(PgTable& t, bool write, int share) {
  if (t.opens == 0 || conn_->broken()) return;
  const std::string k = std::to_string(t.lockKey) + ", ";
  std::string sql;
  auto clear = [&](int byte) {
    sql += (sql.empty() ? "SELECT " : ", ") + std::string("pg_advisory_unlock_shared(") + k +
           std::to_string(byte) + ")";
  };
  if (share == 2 && --t.denyAll == 0) clear(kDenyAll);
  if (share != 0 && --t.denyWrite == 0) clear(kDenyWrite);
  if (write && --t.writers == 0) clear(kWriteAccess);
  if (--t.opens == 0) clear(kAnyAccess);
  if (sql.empty()) return;
  pg::Failure f;
  conn_->exec(sql, f);
}

// Every writer must be a PgFileHandle with its table open. Begins the write transaction, or a
// savepoint ormile_<depth> within one; a running read burst is committed first and resumed by
// endOuter. Tables not yet locked are locked EXCLUSIVE, once each, in one statement that waits at
// most seconds (0 or less means 1 ms) and sets the default wait back in the same text.
ErrorCode PgConnection::logout(int seconds, const std::vector<FileHandle*>& writers) {
  lastMessage_.clear();
  ErrorCode e = ensure();
  if (!ok(e)) return e;
  if (!ok(lost_)) return fail(lost_, lostReason_);
  std::vector<PgTable*> tables;
  for (FileHandle* h : writers) {
    PgTable* t = static_cast<PgFileHandle*>(h)->pgTable();
    if (!t) return fail(ErrorCode::FileNotOpen, "a table of the transaction is not open");
    tables.push_back(t);
  }
  bool outermost = outer_ != Outer::Write;
  if (outermost && outer_ == Outer::Read) {
    // A read burst's state is a snapshot; a writer must see what others committed (the
    // numbering reads the highest number once it holds the table), so the burst's
    // transaction ends here and begins again after this one.
    if (!ok(e = run("COMMIT"))) return e;
    outer_ = Outer::None;
    resumeRead_ = true;
  }
  e = run(outermost ? std::string("BEGIN") : "SAVEPOINT ormile_" + std::to_string(depth_));
  ++epoch_;
  if (!ok(e)) {
    if (outermost) endOuter();
    return e;
  }
  if (outermost) outer_ = Outer::Write;
  ++depth_;
  std::string names;
  std::vector<PgTable*> locking;
  for (PgTable* t : tables) {
    if (t->writeLockDepth > 0) continue;
    bool twice = false;
    for (PgTable* l : locking) twice = twice || l == t;
    if (twice) continue;
    names += (names.empty() ? "" : ", ") + t->table;
    locking.push_back(t);
  }
  if (!names.empty()) {
    const int wait = seconds > 0 ? seconds * 1000 : 1;
    pg::Failure f;
    conn_->exec("SET LOCAL lock_timeout = " + std::to_string(wait) + "; LOCK TABLE " + names +
                    " IN EXCLUSIVE MODE; SET LOCAL lock_timeout = " +
                    std::to_string(defaultWaitMs_ > 0 ? defaultWaitMs_ : 1),
                f);
    if (!ok(f.code)) {
      std::string why = f.message;
      // The failure is the start's, not a lost transaction's.
      lost_ = ErrorCode::None;
      rollback();
      lastMessage_ = why;
      return f.code;
    }
    // The depth that took the lock tells a rollback of that savepoint that the lock went with it,
    // while committing the savepoint lowers the depth to the enclosing level; for example, a lock
    // taken at depth 2 moves to 1.
    for (PgTable* t : locking) t->writeLockDepth = depth_;
  }
  return ErrorCode::None;
}

// Resets everything tied to the server transaction: nesting, kept-back adds, lock depths, ids
// taken ahead and loaded key sets. A read burst suspended by logout begins again if any reader is
// still inside it.
void PgConnection::endOuter() {
  outer_ = Outer::None;
  depth_ = 0;
  ++epoch_;
  discardKeptBack();
  for (auto& [schema, t] : tables_) {
    t->writeLockDepth = 0;
    t->freeIds.clear();
    dropKeySets(*t);
    t->addsInTransaction = 0;
  }
  if (resumeRead_) {
    resumeRead_ = false;
    if (readDepth_ > 0) {
      pg::Failure f;
      conn_->exec("BEGIN ISOLATION LEVEL REPEATABLE READ", f);
      if (ok(f.code)) outer_ = Outer::Read;
    }
  }
}

// Kept-back adds are flushed and drained first, so their failure marks lost_ before anything is
// decided. depth_ drops before the savepoint is named: logout made ormile_1 when depth_ went from
// 1 to 2, and this releases ormile_1 when it goes from 2 to 1. A lost transaction returns its code
// at each level and is rolled back at the outermost.
ErrorCode PgConnection::commit() {
  lastMessage_.clear();
  if (depth_ == 0) return ErrorCode::None;
  flushKeptBack();
  {
    pg::Failure ignored;
    conn_->drain(ignored);  // a failure of the adds kept back has lost the transaction
  }
  --depth_;
  ++epoch_;
  if (!ok(lost_)) {
    ErrorCode e = lost_;
    lastMessage_ = lostReason_;
    if (depth_ == 0) {
      lost_ = ErrorCode::None;
      pg::Failure ignored;
      if (conn_->inTransaction()) conn_->exec("ROLLBACK", ignored);
      endOuter();
    }
    return e;
  }
  if (depth_ > 0) {
    ErrorCode e = run("RELEASE SAVEPOINT ormile_" + std::to_string(depth_));
    for (auto& [schema, t] : tables_)
      if (t->writeLockDepth > depth_) t->writeLockDepth = depth_;
    return e;
  }
  pg::Failure f;
  if (conn_->transactionFailed()) {
    // The server ended it at a failure no write was told of: COMMIT would only roll back.
    conn_->exec("ROLLBACK", f);
    endOuter();
    return fail(ErrorCode::StoreFailure, "the server rolled the whole transaction back");
  }
  conn_->exec("COMMIT", f);
  ErrorCode e = ErrorCode::None;
  if (!ok(f.code)) {
    e = f.code;
    lastMessage_ = f.message;
    pg::Failure ignored;
    if (conn_->inTransaction()) conn_->exec("ROLLBACK", ignored);
  }
  endOuter();
  return e;
}

// Kept-back adds are dropped unsent. An inner level rolls back to its savepoint and releases it,
// forgets the locks taken inside, and clears every table's ids taken ahead and its key sets. The
// outermost level rolls back the server transaction and returns the ROLLBACK's code.
ErrorCode PgConnection::rollback() {
  if (depth_ == 0) return ErrorCode::None;
  discardKeptBack();
  --depth_;
  ++epoch_;
  if (!ok(lost_)) {
    // The server has undone everything already.
    if (depth_ == 0) {
      lost_ = ErrorCode::None;
      pg::Failure ignored;
      if (conn_->inTransaction()) conn_->exec("ROLLBACK", ignored);
      endOuter();
    }
    return ErrorCode::None;
  }
  if (depth_ > 0) {
    std::string sp = "ormile_" + std::to_string(depth_);
    ErrorCode e = run("ROLLBACK TO SAVEPOINT " + sp + "; RELEASE SAVEPOINT " + sp);
    // Locks taken inside the savepoint went with it, and so may the record ids taken ahead.
    for (auto& [schema, t] : tables_) {
      if (t->writeLockDepth > depth_) t->writeLockDepth = 0;
      t->freeIds.clear();
      dropKeySets(*t);
    }
    return e;
  }
  pg::Failure f;
  if (conn_->inTransaction()) conn_->exec("ROLLBACK", f);
  endOuter();
  return f.code;
}

// Read bursts nest by count, and only the first one outside any transaction begins a REPEATABLE
// READ transaction, so every read of the burst sees one snapshot. Inside a write transaction, only
// the count rises.
ErrorCode PgConnection::beginRead() {
  ErrorCode e = ensure();
  if (!ok(e)) return e;
  if (readDepth_++ > 0 || outer_ != Outer::None) return ErrorCode::None;
  e = run("BEGIN ISOLATION LEVEL REPEATABLE READ");
  if (!ok(e)) {
    --readDepth_;
    return e;
  }
  outer_ = Outer::Read;
  ++epoch_;
  return ErrorCode::None;
}

// The last end commits the snapshot unless a write transaction has taken over. In that case the
// write transaction's end begins no new burst, since readDepth_ is then 0.
void PgConnection::endRead() {
  if (readDepth_ == 0 || --readDepth_ > 0) return;
  if (outer_ == Outer::Read && depth_ == 0) {
    pg::Failure f;
    conn_->exec("COMMIT", f);
    outer_ = Outer::None;
    ++epoch_;
  }
}

// Uses a connection of its own, so no session's transaction or locks are touched. CASCADE drops
// the schema together with every table, function and trigger in it.
ErrorCode dropServerSchema(const StoreLocation& where, std::string& message) {
  std::string conninfo, schema;
  splitServerUri(where.server, conninfo, schema);
  pg::Conn c;
  pg::Failure f;
  if (!c.connect(conninfo, f)) {
    message = f.message;
    return f.code;
  }
  c.exec("DROP SCHEMA IF EXISTS " + pg::ident(schema) + " CASCADE", f);
  message = f.message;
  return f.code;
}

}  // namespace ormile::store
