/*
 * Reads and writes one table of a PostgreSQL schema for a FileHandle, with every statement going
 * through the PgConnection that owns the table's state. open gets the table from the connection
 * (making it when missing) and takes the share the mode asks for, and close gives the share back.
 * Walks over a key fetch rows in batches by prepared statements that run on from a cursor: the key
 * values and record id of the last row served. A batch is reused only while the connection's epoch
 * and the table's write count match what they were at the fetch. Adds may be kept back by the
 * connection and checked against in-memory key sets. Every method reports through fail(), which
 * leaves the result in error_.
 */
#include "data/store/pg_file_handle.h"

#include "base/text.h"
#include "data/store/pg.h"
#include "data/store/sqlite_connection.h"

namespace ormile::store {

namespace {

// The row count of a walk's first batch. Each later batch in the same direction is four times
// larger, up to kLargestBatch: 8, 32, 128, 512, 512, and so on.
constexpr int kFirstBatch = 8;
constexpr int kLargestBatch = 512;

// The share number that acquireShare and releaseShare take: DenyWrite is 1, DenyAll is 2, and any
// other mode is 0.
int shareOf(OpenMode mode) {
  switch (mode) {
    case OpenMode::DenyWrite:
      return 1;
    case OpenMode::DenyAll:
      return 2;
    default:
      return 0;
  }
}

// The text a key value is bound as: an integer in decimal, any other value as its bytes unchanged.
std::string textOf(const sql::Value& v) {
  return v.kind == sql::Value::Kind::Integer ? std::to_string(v.integer) : v.bytes;
}

}  // namespace

PgFileHandle::PgFileHandle(PgConnection& connection, const TableSchema& schema)
    : FileHandle(schema), connection_(connection) {}

// Closing here gives the handle's share on the table back to the connection when the handle goes
// away.
PgFileHandle::~PgFileHandle() {
  close();
}

// The connection records the failure and picks the code, for example a lost transaction, and the
// handle reports that code with the connection's message.
ErrorCode PgFileHandle::engineFailure(const pg::Failure& f) {
  ErrorCode e = connection_.noteFailure(f);
  return fail(e, connection_.lastMessage());
}

// Runs before every write. A read-only open gives AccessDenied, and a transaction the server has
// dropped gives the connection's lost code and reason, so nothing more is sent into it.
ErrorCode PgFileHandle::refuseWrite() {
  if (mode_ == OpenMode::ReadOnly) return fail(ErrorCode::AccessDenied, "opened for reading only");
  ErrorCode lost = connection_.lostTransaction();
  if (!ok(lost)) return fail(lost, connection_.lostReason());
  return ErrorCode::None;
}

// Opening again in the same mode succeeds and changes nothing. Opening in another mode first
// closes, which gives back the old share.
ErrorCode PgFileHandle::open(OpenMode mode) {
  if (open_) {
    if (mode_ == mode) return fail(ErrorCode::None);
    close();
  }
  failedCreating_ = false;
  bool creating = false;
  table_ = nullptr;
  // This may make the table. `creating` tells the caller whether the failure happened while making
  // it.
  ErrorCode e = connection_.table(schema_, table_, creating);
  if (!ok(e)) {
    failedCreating_ = creating;
    // On KeyMustBeRebuilt the table stays in table_ though the handle is not open, so
    // rebuildKeys() can still reach it.
    if (e != ErrorCode::KeyMustBeRebuilt) table_ = nullptr;
    return fail(e, connection_.lastMessage());
  }
  const bool write = mode != OpenMode::ReadOnly;
  e = connection_.acquireShare(*table_, write, shareOf(mode));
  // A refused share gives AccessDenied with an empty message. Any other failure carries the
  // connection's last message.
  if (!ok(e)) return fail(e, e == ErrorCode::AccessDenied ? std::string() : connection_.lastMessage());
  open_ = true;
  mode_ = mode;
  // A fresh open stands nowhere, so next and previous fail until set, setFrom or reset is called.
  at_ = At::Nothing;
  current_ = 0;
  watching_ = false;
  batch_.reset();
  return fail(ErrorCode::None);
}

void PgFileHandle::close() {
  if (!open_) return;
  // mode_ still holds the mode open used, so the write flag and share match what was taken.
  connection_.releaseShare(*table_, mode_ != OpenMode::ReadOnly, shareOf(mode_));
  open_ = false;
  at_ = At::Nothing;
  current_ = 0;
  batch_.reset();
}

ErrorCode PgFileHandle::rebuildKeys() {
  // This needs only a table, not an open handle, so it also works after open failed with
  // KeyMustBeRebuilt.
  if (!table_) return fail(ErrorCode::FileNotOpen);
  ErrorCode e = connection_.rebuildKeys(*table_);
  return fail(e, connection_.lastMessage());
}

ErrorCode PgFileHandle::create() {
  // Refused while this handle has the table open. The connection refuses while any session has it
  // open.
  if (open_) return fail(ErrorCode::AccessDenied);
  ErrorCode e = connection_.recreate(schema_);
  return fail(e, connection_.lastMessage());
}

ErrorCode PgFileHandle::empty() {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  if (ErrorCode refused = refuseWrite(); !ok(refused)) return refused;
  // Deleting every row needs the DenyAll open.
  if (mode_ != OpenMode::DenyAll) return fail(ErrorCode::AccessDenied, "needs the exclusive open");
  // The table is marked written before the DELETE runs, so batches and cached look-ups count as
  // stale even when the statement fails.
  connection_.wrote(*table_);
  pg::Failure f;
  connection_.conn().exec("DELETE FROM " + table_->table, f);
  connection_.dropKeySets(*table_);
  current_ = 0;
  at_ = At::Nothing;
  return ok(f.code) ? fail(ErrorCode::None) : engineFailure(f);
}

// Builds the ORDER BY list of a key: its key columns in order, then "_RecordId" to break ties. The
// record id is left out for a unique key, and record order (key < 0) sorts by "_RecordId" alone. A
// non-unique key on a and b walked downward gives a DESC, b DESC, "_RecordId" DESC.
std::string PgFileHandle::orderBy(int key, bool descending) const {
  std::string s;
  const char* dir = descending ? " DESC" : "";
  if (key >= 0) {
    for (int col : schema_.keys[size_t(key)].columns)
      s += pg::ident(keyColumn(schema_.columns[size_t(col)])) + dir + ", ";
    // Values of a unique key never repeat within the key.
    if (schema_.keys[size_t(key)].refusesDuplicates()) return s.substr(0, s.size() - 2);
  }
  // When key >= 0, s ends in ", ", so the record id follows the key columns directly.
  return s + "\"_RecordId\"" + dir;
}

// Builds one " AND column = $n" per key column, numbered from `first`. A two-column key with first
// 1 gives " AND a = $1 AND b = $2". The text starts with AND so it can follow keyCondition.
std::string PgFileHandle::equalsText(int key, int first) const {
  std::string eq;
  const auto& cols = schema_.keys[size_t(key)].columns;
  for (size_t i = 0; i < cols.size(); ++i)
    eq += " AND " + pg::ident(keyColumn(schema_.columns[size_t(cols[i])])) + " = $" +
          std::to_string(first + int(i));
  return eq;
}

// Builds one parameter text per column in schema order, matching $1..$n of the insert and update
// statements. Longs are given in decimal, and Strings (trimmed) and Memos are turned from cp1252
// into UTF-8. The two spare slots hold the record id and version that some callers append.
std::vector<std::string> PgFileHandle::fieldParams() const {
  std::vector<std::string> p;
  p.reserve(schema_.columns.size() + 2);
  for (size_t c = 0; c < schema_.columns.size(); ++c) {
    switch (schema_.columns[c].type) {
      case ColumnType::Long:
        p.push_back(std::to_string(record_.getLong(int(c))));
        break;
      case ColumnType::String:
        p.push_back(base::cp1252ToUtf8(record_.getTrimmed(int(c))));
        break;
      case ColumnType::Memo:
        p.push_back(base::cp1252ToUtf8(record_.getMemo(int(c))));
        break;
    }
  }
  return p;
}

// Rows have the layout of columnList: the record id in column 0, the version in column 1, and the
// fields from column 2. The lossy marks of the previous record are forgotten before readText reads
// the new texts.
void PgFileHandle::readRow(const pg::Result& r, int row) {
  forgetLossy();
  for (size_t c = 0; c < schema_.columns.size(); ++c) {
    const int at = int(c) + 2;
    const ColumnType type = schema_.columns[c].type;
    if (type == ColumnType::Long) {
      record_.setLong(int(c), int32_t(r.integer(row, at)));
      continue;
    }
    readText(int(c), r.text(row, at));
  }
  current_ = r.integer(row, 0);
  version_ = r.integer(row, 1);
}

// Starts a walk from an end of the key's order (-1 is record order). The first next or previous
// then fetches from the start or the end.
ErrorCode PgFileHandle::set(int key) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  key_ = key;
  at_ = At::Start;
  batch_.reset();
  return fail(ErrorCode::None);
}

ErrorCode PgFileHandle::setRecordOrder() {
  return set(-1);
}

// Starts a walk at the key values the record holds now. The FromUp and FromDown seeks compare key
// values only (>= or <=), so the first record with equal values is included. The record id stays
// 0.
ErrorCode PgFileHandle::setFrom(int key) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  key_ = key;
  keyValues(key, cursor_);
  cursor_.recordId = 0;
  at_ = At::From;
  batch_.reset();
  return fail(ErrorCode::None);
}

// Prepares one statement per seek and key, named for example "seek3:2". Key columns are compared
// as a row, and the record id is added for a non-unique key. For example, After on a non-unique
// key on a and b gives (a, b, "_RecordId") > ($1, $2, $3) ... LIMIT $4. LIMIT is always the last
// parameter, which fetchBatch relies on.
const std::string* PgFileHandle::cursorStatement(Seek seek) {
  const bool physical = key_ < 0;
  const bool unique = !physical && schema_.keys[size_t(key_)].refusesDuplicates();
  const bool descending = seek == Seek::Last || seek == Seek::Before ||
                          seek == Seek::AtOrBefore || seek == Seek::FromDown;
  const char* op = "";
  switch (seek) {
    case Seek::After:
      op = ">";
      break;
    case Seek::Before:
      op = "<";
      break;
    case Seek::AtOrAfter:
    case Seek::FromUp:
      op = ">=";
      break;
    case Seek::AtOrBefore:
    case Seek::FromDown:
      op = "<=";
      break;
    default:
      break;
  }
  const std::string kind = "seek" + std::to_string(int(seek)) + ":" + std::to_string(key_);
  ErrorCode e = ErrorCode::None;
  const std::string* name = connection_.statement(*table_, kind, [&] {
    std::string cond;
    int next = 1;
    // First and Last have no condition, so their LIMIT is $1.
    if (seek != Seek::First && seek != Seek::Last) {
      if (physical) {
        cond = std::string(" AND \"_RecordId\" ") + op + " $1";
        next = 2;
      } else {
        const auto& cols = schema_.keys[size_t(key_)].columns;
        std::string lhs, rhs;
        for (size_t i = 0; i < cols.size(); ++i) {
          lhs += (i ? ", " : "") + pg::ident(keyColumn(schema_.columns[size_t(cols[i])]));
          rhs += (i ? ", $" : "$") + std::to_string(next++);
        }
        // Equal values of a key that repeats them: in record order, so the walk goes on
        // past the record it stands on and not past its equals.
        if (!unique && seek != Seek::FromUp && seek != Seek::FromDown) {
          lhs += ", \"_RecordId\"";
          rhs += ", $" + std::to_string(next++);
        }
        cond = " AND (" + lhs + ") " + op + " (" + rhs + ")";
      }
    }
    // Only the rows that keyCondition gives for the key are walked.
    std::string where = physical ? " WHERE true" : " WHERE " + keyCondition(schema_, key_);
    std::string keyColumns;
    // The key columns, as keyColumn names them, are selected again after the fields. serve reads
    // the cursor's values from there, starting at column count + 2.
    if (!physical)
      for (int col : schema_.keys[size_t(key_)].columns)
        keyColumns += ", " + pg::ident(keyColumn(schema_.columns[size_t(col)]));
    return "SELECT " + table_->columnList + keyColumns + " FROM " + table_->table + where + cond +
           " ORDER BY " + orderBy(key_, descending) + " LIMIT $" + std::to_string(next);
  }, e);
  // The failure goes into error_, which the caller returns.
  if (!name) fail(e, connection_.lastMessage());
  return name;
}

// Binds the cursor in the order cursorStatement numbered its parameters, runs the statement, and
// records what step needs to judge whether the batch is still fresh.
ErrorCode PgFileHandle::fetchBatch(Seek seek, bool forward) {
  const std::string* name = cursorStatement(seek);
  if (!name) return error_;
  std::vector<std::string> params;
  const bool physical = key_ < 0;
  if (seek != Seek::First && seek != Seek::Last) {
    if (physical) {
      params.push_back(std::to_string(cursor_.recordId));
    } else {
      const size_t n = schema_.keys[size_t(key_)].columns.size();
      // At most one value per key column is bound.
      for (size_t i = 0; i < n && i < cursor_.values.size(); ++i)
        params.push_back(textOf(cursor_.values[i]));
      const bool unique = schema_.keys[size_t(key_)].refusesDuplicates();
      if (!unique && seek != Seek::FromUp && seek != Seek::FromDown)
        params.push_back(std::to_string(cursor_.recordId));
    }
  }
  // A walk that goes on asks for more rows each time: a look at one record costs a few
  // rows, a listing of a whole table few round trips.
  const bool goingOn = batch_ && batchForward_ == forward;
  // The batch grows only while the walk goes on in the same direction from a kept batch. A change
  // of direction, or a batch dropped as stale, starts again at 8.
  batchSize_ = goingOn ? std::min(batchSize_ * 4, kLargestBatch) : kFirstBatch;
  params.push_back(std::to_string(batchSize_));
  pg::Failure f;
  auto r = std::make_shared<const pg::Result>(connection_.conn().execPrepared(*name, params, f));
  if (!r->valid()) {
    batch_.reset();
    return engineFailure(f);
  }
  const int rows = r->rows();
  // Fewer rows than asked means nothing more lies that way, so step can answer the end of the
  // table without another round trip.
  batchComplete_ = rows < batchSize_;
  batchForward_ = forward;
  // The stamps let step tell when a transaction boundary or a write of this session has made these
  // rows stale.
  batchEpoch_ = connection_.epoch();
  batchWrites_ = table_->writes;
  // No row at all gives RecordNotAvailable, which step turns into standing past the end or the
  // start.
  if (rows == 0) {
    batch_.reset();
    return fail(ErrorCode::RecordNotAvailable);
  }
  batch_ = std::move(r);
  return serve(0);
}

// Makes a row of the batch the current record. The cursor takes the row's record id and key
// values, so the next fetch goes on from this row.
ErrorCode PgFileHandle::serve(int row) {
  batchRow_ = row;
  readRow(*batch_, row);
  cursor_.key = key_;
  cursor_.recordId = current_;
  cursor_.values.clear();
  if (key_ >= 0) {
    const int first = int(schema_.columns.size()) + 2;
    const auto& cols = schema_.keys[size_t(key_)].columns;
    for (size_t i = 0; i < cols.size(); ++i) {
      if (schema_.columns[size_t(cols[i])].type == ColumnType::Long)
        cursor_.values.push_back(sql::Value::ofInteger(batch_->integer(row, first + int(i))));
      else
        cursor_.values.push_back(sql::Value::ofText(std::string(batch_->text(row, first + int(i)))));
    }
  }
  at_ = At::Record;
  // The record has been served, so the next step goes strictly past it.
  inclusive_ = false;
  return fail(ErrorCode::None);
}

// Moves one record according to where the handle stands. From past the end, a step forward fails
// but a step backward fetches the last record, and the same holds the other way round from past
// the start. Start and From fetch from the end or from the key values. On a record, the next row
// of a fresh batch is served without the server.
ErrorCode PgFileHandle::step(bool forward) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  ErrorCode e = ErrorCode::RecordNotAvailable;
  switch (at_) {
    case At::Nothing:
      return fail(ErrorCode::RecordNotAvailable);
    case At::PastEnd:
    case At::PastStart:
    case At::Start:
      if ((at_ == At::PastEnd && forward) || (at_ == At::PastStart && !forward))
        return fail(ErrorCode::RecordNotAvailable);
      batch_.reset();
      e = fetchBatch(forward ? Seek::First : Seek::Last, forward);
      break;
    case At::From:
      batch_.reset();
      e = fetchBatch(forward ? Seek::FromUp : Seek::FromDown, forward);
      break;
    case At::Record: {
      // A batch counts as fresh when it was not dropped by reset, runs in the same direction, has
      // seen no transaction boundary or write since it was fetched, and still has the cursor's
      // record at the row served.
      const bool fresh = batch_ && !inclusive_ && batchForward_ == forward &&
                         batchEpoch_ == connection_.epoch() && batchWrites_ == table_->writes &&
                         batch_->rows() > batchRow_ &&
                         batch_->integer(batchRow_, 0) == cursor_.recordId;
      if (fresh && batchRow_ + 1 < batch_->rows()) {
        e = serve(batchRow_ + 1);
        break;
      }
      // A fresh batch used up, and shorter than asked, means there are no more rows.
      if (fresh && batchComplete_) {
        e = fail(ErrorCode::RecordNotAvailable);
        break;
      }
      // A fresh but used-up batch is kept so that fetchBatch grows the next batch. A stale one is
      // dropped, so its size starts again at 8.
      if (!fresh) batch_.reset();
      // After reset, the seek includes the record at the saved position itself, or the next one if
      // that record is gone.
      e = fetchBatch(inclusive_ ? (forward ? Seek::AtOrAfter : Seek::AtOrBefore)
                                : (forward ? Seek::After : Seek::Before),
                     forward);
      break;
    }
  }
  // Only RecordNotAvailable moves the handle past the end or the start. Other errors leave it
  // where it stood.
  if (e == ErrorCode::RecordNotAvailable) {
    at_ = forward ? At::PastEnd : At::PastStart;
    batch_.reset();
  }
  return e;
}

ErrorCode PgFileHandle::next() {
  return step(true);
}

ErrorCode PgFileHandle::previous() {
  return step(false);
}

// Finds the record with the lowest record id whose key values equal those in the record. Inside
// the span cacheValid allows, answers are kept by key number and values joined with \x1f. For
// example, key 2 with values 7 and "AB" gives "2\x1f7\x1fAB". Misses are kept too, as an entry
// with no result.
ErrorCode PgFileHandle::get(int key) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  ErrorCode e = ErrorCode::None;
  const std::string* name = connection_.statement(*table_, "get:" + std::to_string(key), [&] {
    return "SELECT " + table_->columnList + " FROM " + table_->table + " WHERE " +
           keyCondition(schema_, key) + equalsText(key, 1) + " ORDER BY \"_RecordId\" LIMIT 1";
  }, e);
  if (!name) return fail(e, connection_.lastMessage());
  Position values;
  keyValues(key, values);
  std::vector<std::string> params;
  std::string cacheKey = std::to_string(key);
  for (const sql::Value& v : values.values) {
    params.push_back(textOf(v));
    cacheKey += '\x1f' + params.back();
  }
  // cacheValid also clears stale entries. When it says no, nothing is read from or stored in the
  // cache.
  const bool cached = connection_.cacheValid(*table_);
  if (cached) {
    auto it = table_->lookups.find(cacheKey);
    if (it != table_->lookups.end()) {
      if (!it->second.result) return fail(ErrorCode::RecordNotFound);
      readRow(*it->second.result, it->second.row);
      return fail(ErrorCode::None);
    }
  }
  pg::Failure f;
  auto r = std::make_shared<const pg::Result>(connection_.conn().execPrepared(*name, params, f));
  if (!r->valid()) return engineFailure(f);
  if (r->rows() == 0) {
    if (cached) table_->lookups[cacheKey] = {};
    return fail(ErrorCode::RecordNotFound);
  }
  if (cached) table_->lookups[cacheKey] = {r, 0};
  readRow(*r, 0);
  return fail(ErrorCode::None);
}

// Joins the key values of the record, each followed by \x1f, which is the form PgTable::keySets is
// keyed by. For example, 5 and "" give "5\x1f\x1f". When every value is 0 or empty text, the
// result is empty and the record is not checked against the key sets.
std::string PgFileHandle::keyTuple(int key) const {
  Position values;
  keyValues(key, values);
  std::string tuple;
  bool empty = true;
  for (const sql::Value& v : values.values) {
    std::string text = textOf(v);
    empty = empty && (v.kind == sql::Value::Kind::Integer ? v.integer == 0 : v.bytes.empty());
    tuple += text + '\x1f';
  }
  return empty ? std::string() : tuple;
}

// Tells whether a record other than current_ holds the same values of `key`. While key sets are
// loaded for a unique key, the answer comes from memory. Otherwise a statement asks the server,
// leaving out current_. On failure it returns false with error_ set, which callers must check.
bool PgFileHandle::duplicate(int key) {
  if (!ready()) return false;
  if (table_->keySetsLoaded && schema_.keys[size_t(key)].refusesDuplicates() &&
      connection_.mayKeepBack(*table_)) {
    fail(ErrorCode::None);
    const std::string tuple = keyTuple(key);
    if (tuple.empty()) return false;
    auto it = table_->keySets[size_t(key)].find(tuple);
    return it != table_->keySets[size_t(key)].end() && it->second != current_;
  }
  const KeyDef& k = schema_.keys[size_t(key)];
  ErrorCode e = ErrorCode::None;
  const std::string* name = connection_.statement(*table_, "dup:" + std::to_string(key), [&] {
    return "SELECT 1 FROM " + table_->table + " WHERE " + keyCondition(schema_, key) +
           equalsText(key, 1) + " AND \"_RecordId\" <> $" + std::to_string(k.columns.size() + 1) +
           " LIMIT 1";
  }, e);
  if (!name) {
    fail(e, connection_.lastMessage());
    return false;
  }
  Position values;
  keyValues(key, values);
  std::vector<std::string> params;
  for (const sql::Value& v : values.values) params.push_back(textOf(v));
  params.push_back(std::to_string(current_));
  pg::Failure f;
  pg::Result r = connection_.conn().execPrepared(*name, params, f);
  if (!r.valid()) {
    engineFailure(f);
    return false;
  }
  fail(ErrorCode::None);
  return r.rows() > 0;
}

// Checks the unique keys in schema order and puts the first that clashes in duplicateKey_. The
// result is DuplicateKey unless a check failed. duplicateKey_ stays -1 when no clash is found
// among the rows this session sees.
ErrorCode PgFileHandle::findDuplicateKey() {
  duplicateKey_ = -1;
  for (size_t k = 0; k < schema_.keys.size(); ++k) {
    if (!schema_.keys[k].refusesDuplicates()) continue;
    if (duplicate(int(k))) {
      duplicateKey_ = int(k);
      break;
    }
    if (!ok(error_)) return error_;
  }
  return fail(ErrorCode::DuplicateKey);
}

// Marks the table written, then runs the statement under a savepoint whenever guardWrites says so,
// so a refused write leaves the transaction usable.
bool PgFileHandle::write(const std::string& name, const std::vector<std::string>& params,
                         std::unique_ptr<pg::Result>& out, pg::Failure& f) {
  connection_.wrote(*table_);
  out = std::make_unique<pg::Result>(connection_.guardWrites()
                                         ? connection_.conn().execGuarded(name, params, f)
                                         : connection_.conn().execPrepared(name, params, f));
  return out->valid();
}

// Takes one of two paths. When the connection may keep the add back, and the table has no unique
// key or its key sets could be read, clashes are answered from memory and the row waits for a
// later flush. Otherwise an INSERT goes to the server at once.
ErrorCode PgFileHandle::add() {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  if (ErrorCode refused = refuseWrite(); !ok(refused)) return refused;
  if (connection_.mayKeepBack(*table_) &&
      (!table_->refusesDuplicates || connection_.keySets(*table_))) {
    // The table's unique keys' values are at hand: a clash is answered here, and the add
    // goes out later with others.
    std::vector<std::string> tuples(schema_.keys.size());
    if (table_->refusesDuplicates) {
      duplicateKey_ = -1;
      for (size_t k = 0; k < schema_.keys.size(); ++k) {
        if (!schema_.keys[k].refusesDuplicates()) continue;
        tuples[k] = keyTuple(int(k));
        if (!tuples[k].empty() && table_->keySets[k].count(tuples[k])) {
          duplicateKey_ = int(k);
          return fail(ErrorCode::DuplicateKey);
        }
      }
    }
    // keepBack hands out the record id from the table's sequence before the row is sent. The row's
    // key values then go into the key sets, so later adds of the transaction see them.
    int64_t id = 0;
    ErrorCode kept = connection_.keepBack(*table_, fieldParams(), id);
    if (!ok(kept)) return fail(kept, connection_.lastMessage());
    if (table_->keySetsLoaded)
      for (size_t k = 0; k < tuples.size(); ++k)
        if (!tuples[k].empty()) table_->keySets[k][tuples[k]] = id;
    current_ = id;
    version_ = 0;
    forgetLossy();
    return fail(ErrorCode::None);
  }
  // An add sent straight to the server would leave the key sets behind, so they are dropped.
  connection_.dropKeySets(*table_);
  ErrorCode e = ErrorCode::None;
  // A clash with a unique key adds nothing and is no failure of the statement, so the
  // transaction it runs in goes on without a savepoint.
  const std::string* name = connection_.statement(*table_, "insert", [&] {
    std::string names, marks;
    for (size_t c = 0; c < schema_.columns.size(); ++c) {
      names += (c ? ", " : "") + pg::ident(schema_.columns[c].name);
      marks += (c ? ", $" : "$") + std::to_string(c + 1);
    }
    return "INSERT INTO " + table_->table + "(" + names + ") VALUES(" + marks +
           ") ON CONFLICT DO NOTHING RETURNING \"_RecordId\"";
  }, e);
  if (!name) return fail(e, connection_.lastMessage());
  std::unique_ptr<pg::Result> r;
  pg::Failure f;
  connection_.wrote(*table_);
  // ON CONFLICT DO NOTHING makes a key clash return no row instead of failing, and that case is
  // handled below.
  r = std::make_unique<pg::Result>(connection_.conn().execPrepared(*name, fieldParams(), f));
  if (!r->valid()) {
    // A failure the connection reports as DuplicateKey is answered the same way as a returned
    // clash.
    if (f.code == ErrorCode::DuplicateKey) {
      int64_t keep = current_;
      current_ = 0;
      findDuplicateKey();
      current_ = keep;
      return error_;
    }
    return engineFailure(f);
  }
  if (r->rows() == 0) {
    int64_t keep = current_;
    current_ = 0;  // a new record clashes with any record
    findDuplicateKey();
    current_ = keep;
    return error_;
  }
  current_ = r->integer(0, 0);
  version_ = 0;
  forgetLossy();
  return fail(ErrorCode::None);
}

// Inserts a record with a given record id and version, and needs the DenyAll open. A clash on the
// record id alone leaves duplicateKey_ at -1, because current_ is set to that id, which leaves the
// record holding it out of the check.
ErrorCode PgFileHandle::addCopy(int64_t recordId, int64_t version) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  if (ErrorCode refused = refuseWrite(); !ok(refused)) return refused;
  connection_.dropKeySets(*table_);
  if (mode_ != OpenMode::DenyAll) return fail(ErrorCode::AccessDenied, "needs the exclusive open");
  ErrorCode e = ErrorCode::None;
  const std::string* name = connection_.statement(*table_, "insertCopy", [&] {
    std::string names, marks;
    size_t c = 0;
    for (; c < schema_.columns.size(); ++c) {
      names += pg::ident(schema_.columns[c].name) + ", ";
      marks += "$" + std::to_string(c + 1) + ", ";
    }
    return "INSERT INTO " + table_->table + "(" + names + "\"_RecordId\", \"_Version\") VALUES(" +
           marks + "$" + std::to_string(c + 1) + ", $" + std::to_string(c + 2) +
           ") ON CONFLICT DO NOTHING RETURNING \"_RecordId\"";
  }, e);
  if (!name) return fail(e, connection_.lastMessage());
  std::vector<std::string> params = fieldParams();
  params.push_back(std::to_string(recordId));
  params.push_back(std::to_string(version));
  pg::Failure f;
  connection_.wrote(*table_);
  pg::Result r = connection_.conn().execPrepared(*name, params, f);
  if (!r.valid()) return engineFailure(f);
  if (r.rows() == 0) {
    int64_t keep = current_;
    current_ = recordId;  // a clash of the record id itself is no clash of a key
    findDuplicateKey();
    current_ = keep;
    return error_;
  }
  // Later adds number on above the copied record.
  pg::Result s = connection_.conn().exec(
      "SELECT setval(q.s::regclass, greatest($1::bigint, "
      "coalesce(pg_sequence_last_value(q.s::regclass), 0))) "
      "FROM (SELECT pg_get_serial_sequence($2, '_RecordId') AS s) q",
      {std::to_string(recordId), table_->table}, f);
  if (!s.valid()) return engineFailure(f);
  current_ = recordId;
  version_ = version;
  return fail(ErrorCode::None);
}

// Only the next put checks the version, and put clears the flag.
void PgFileHandle::watch() {
  watching_ = true;
}

// Rewrites the current record by its record id and raises "_Version" by one. A watched put also
// requires the version read, so a record changed meanwhile gives RecordChanged. Without watching,
// no affected row means the record is gone.
ErrorCode PgFileHandle::put() {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  if (ErrorCode refused = refuseWrite(); !ok(refused)) return refused;
  connection_.dropKeySets(*table_);
  if (current_ == 0) return fail(ErrorCode::RecordNotAvailable);
  // A field read with "?" for characters it has no single-byte form of would be written
  // back mangled: the record is refused unless that field was given a new value.
  if (ErrorCode refused = refuseLossyRewrite(); !ok(refused)) {
    watching_ = false;
    return refused;
  }
  const int n = int(schema_.columns.size());
  const bool watched = watching_;
  watching_ = false;
  ErrorCode e = ErrorCode::None;
  const std::string* name = connection_.statement(*table_, watched ? "updateWatched" : "update", [&] {
    std::string sets;
    for (size_t c = 0; c < schema_.columns.size(); ++c)
      sets += pg::ident(schema_.columns[c].name) + " = $" + std::to_string(c + 1) + ", ";
    std::string s = "UPDATE " + table_->table + " SET " + sets +
                    "\"_Version\" = \"_Version\" + 1 WHERE \"_RecordId\" = $" + std::to_string(n + 1);
    if (watched) s += " AND \"_Version\" = $" + std::to_string(n + 2);
    return s;
  }, e);
  if (!name) return fail(e, connection_.lastMessage());
  std::vector<std::string> params = fieldParams();
  params.push_back(std::to_string(current_));
  if (watched) params.push_back(std::to_string(version_));
  std::unique_ptr<pg::Result> r;
  pg::Failure f;
  if (!write(*name, params, r, f)) {
    if (f.code != ErrorCode::DuplicateKey) return engineFailure(f);
    // current_ stays set here, so the record being rewritten does not count as its own clash.
    ErrorCode e = findDuplicateKey();
    // A clash with a record this session cannot see yet (another's, not committed): the
    // index the server named.
    for (size_t k = 0; duplicateKey_ < 0 && k < schema_.keys.size(); ++k)
      if (pgIndexName(schema_, int(k)) == f.constraint) duplicateKey_ = int(k);
    return e;
  }
  if (r->affected() == 0)
    return fail(watched ? ErrorCode::RecordChanged : ErrorCode::RecordNotAvailable);
  // Keeps version_ equal to the "_Version" the server now holds.
  ++version_;
  forgetLossy();
  return fail(ErrorCode::None);
}

// Deletes the current record by its record id. current_ is cleared either way. The walk cursor is
// left alone, and because the write makes the batch stale, the next step fetches on from the
// erased record's place.
ErrorCode PgFileHandle::erase() {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  if (ErrorCode refused = refuseWrite(); !ok(refused)) return refused;
  connection_.dropKeySets(*table_);
  if (current_ == 0) return fail(ErrorCode::RecordNotAvailable);
  ErrorCode e = ErrorCode::None;
  const std::string* name = connection_.statement(*table_, "erase", [&] {
    return "DELETE FROM " + table_->table + " WHERE \"_RecordId\" = $1";
  }, e);
  if (!name) return fail(e, connection_.lastMessage());
  pg::Failure f;
  connection_.wrote(*table_);
  pg::Result r = connection_.conn().execPrepared(*name, {std::to_string(current_)}, f);
  if (!r.valid()) return engineFailure(f);
  const bool gone = r.affected() > 0;
  current_ = 0;
  return fail(gone ? ErrorCode::None : ErrorCode::RecordNotAvailable);
}

// Empty when there is no current record. It holds the walk key's values when standing on a record
// of a walk, and key -1 otherwise, with the record id.
Position PgFileHandle::position() const {
  Position p;
  if (current_ == 0) return p;
  int key = at_ == At::Record ? key_ : -1;
  keyValues(key, p);
  p.recordId = current_;
  return p;
}

// Returns to a saved position without reading anything. inclusive_ makes the next step serve the
// record at the position if it is still there.
ErrorCode PgFileHandle::reset(const Position& position) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  if (!position.valid()) return fail(ErrorCode::RecordNotAvailable);
  key_ = position.key;
  cursor_ = position;
  at_ = At::Record;
  inclusive_ = true;
  batch_.reset();
  return fail(ErrorCode::None);
}

// Reads a record by its record id alone. The walk position (at_, cursor_) is not changed.
ErrorCode PgFileHandle::reget(const Position& position) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  ErrorCode e = ErrorCode::None;
  const std::string* name = connection_.statement(*table_, "byRecordId", [&] {
    return "SELECT " + table_->columnList + " FROM " + table_->table + " WHERE \"_RecordId\" = $1";
  }, e);
  if (!name) return fail(e, connection_.lastMessage());
  pg::Failure f;
  pg::Result r = connection_.conn().execPrepared(*name, {std::to_string(position.recordId)}, f);
  if (!r.valid()) return engineFailure(f);
  if (r.rows() == 0) return fail(ErrorCode::RecordNotFound);
  readRow(r, 0);
  return fail(ErrorCode::None);
}

// Returns 0 both for an empty table and on failure, so error_ tells the two apart.
int64_t PgFileHandle::records() {
  if (!ready()) {
    fail(ErrorCode::FileNotOpen);
    return 0;
  }
  ErrorCode e = ErrorCode::None;
  const std::string* name = connection_.statement(
      *table_, "count", [&] { return "SELECT count(*) FROM " + table_->table; }, e);
  if (!name) {
    fail(e, connection_.lastMessage());
    return 0;
  }
  pg::Failure f;
  pg::Result r = connection_.conn().execPrepared(*name, {}, f);
  if (!r.valid()) {
    engineFailure(f);
    return 0;
  }
  fail(ErrorCode::None);
  return r.integer(0, 0);
}

// Lists up to `limit` rows, in record order, whose values break the rules below, as texts in
// `out`, and returns false on failure. One rule per column covers Longs outside 32 bits and texts
// longer than the column width. A further rule catches a value of 0 in a single-column Long
// primary key. A single statement finds every rule at once.
bool PgFileHandle::rowsBreakingRules(std::vector<std::string>& out, size_t limit) {
  if (!ready()) {
    fail(ErrorCode::FileNotOpen);
    return false;
  }
  // The column types keep out fractions, texts in number columns and nothing at all; what
  // another tool can still write is what the checks say, once it has dropped them.
  struct Rule {
    int column;
    std::string when, why;
  };
  std::vector<Rule> rules;
  for (size_t c = 0; c < schema_.columns.size(); ++c) {
    const ColumnDef& col = schema_.columns[c];
    const std::string n = pg::ident(col.name);
    if (col.type == ColumnType::Long)
      rules.push_back({int(c), n + " NOT BETWEEN -2147483648 AND 2147483647",
                       "which is beyond the range of 32 bits"});
    else
      rules.push_back({int(c), "char_length(" + n + ") > " + std::to_string(col.width),
                       "longer than its " + std::to_string(col.width) + " characters"});
  }
  for (const KeyDef& k : schema_.keys) {
    if (k.kind != KeyKind::Primary || k.columns.size() != 1) continue;
    const ColumnDef& col = schema_.columns[size_t(k.columns[0])];
    if (col.type == ColumnType::Long)
      rules.push_back({k.columns[0], pg::ident(col.name) + " = 0",
                       "as its primary key, which no key order shows"});
  }
  std::string cases, values, where;
  for (size_t r = 0; r < rules.size(); ++r) {
    cases += " WHEN " + rules[r].when + " THEN " + std::to_string(r);
    values += " WHEN " + rules[r].when + " THEN quote_nullable(" +
              pg::ident(schema_.columns[size_t(rules[r].column)].name) + ")";
    where += (r ? " OR " : "") + rules[r].when;
  }
  pg::Failure f;
  pg::Result r = connection_.conn().exec(
      "SELECT \"_RecordId\", CASE" + cases + " END, CASE" + values + " END FROM " + table_->table +
          " WHERE " + where + " ORDER BY \"_RecordId\" LIMIT " + std::to_string(limit),
      f);
  if (!r.valid()) {
    engineFailure(f);
    return false;
  }
  for (int i = 0; i < r.rows(); ++i) {
    // CASE takes the first rule that holds, so a row breaking several rules is reported once,
    // under the lowest-numbered one.
    const Rule& rule = rules[size_t(r.integer(i, 1))];
    std::string text(r.text(i, 2));
    // Values over 40 characters are cut to 37 and followed by "...", for example "record 12: Name
    // holds 'abc...', longer than its 20 characters".
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    out.push_back("record " + std::to_string(r.integer(i, 0)) + ": " +
                  schema_.columns[size_t(rule.column)].name + " holds " + text + ", " + rule.why);
  }
  fail(ErrorCode::None);
  return true;
}

}  // namespace ormile::store
