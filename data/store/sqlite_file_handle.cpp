/*
 * Gives one table of a SqliteConnection the record-at-a-time interface of FileHandle. Opening
 * attaches the table file through the connection and takes its share lock; every read, seek and
 * write is then a SQL statement, prepared on first use and cached in the AttachedFile or in its
 * KeyStatements. A walk holds no open SQL cursor: cursor_ keeps the key values and record id of
 * the last row fetched, and each step runs one "LIMIT 1" query bounded by them and ordered by the
 * key columns, then _RecordId. at_ tells step which query comes next, and inclusive_ tells it
 * whether the position's own record may be returned. Engine failures pass through the connection's
 * noteFailure, so its message and its lost-transaction state are current before the handle reports
 * them.
 */
#include "data/store/sqlite_file_handle.h"

#include <functional>

#include "base/text.h"

namespace ormile::store {

SqliteFileHandle::SqliteFileHandle(SqliteConnection& connection, const TableSchema& schema)
    : FileHandle(schema), connection_(connection) {}

SqliteFileHandle::~SqliteFileHandle() {
  close();
}

// The connection records the engine's words and notices a rolled-back transaction first, so
// lastMessage() already holds the reason when fail stores it.
ErrorCode SqliteFileHandle::engineFailure(ErrorCode e) {
  connection_.noteFailure(e);
  return fail(e, connection_.lastMessage());
}

bool SqliteFileHandle::ready() {
  return open_ && file_ != nullptr;
}

// Checks run in this order: the handle's mode, the file's read-only flag, then a transaction the
// engine has already rolled back, whose first failure every later write repeats. file_ is
// dereferenced, so callers check ready() first.
ErrorCode SqliteFileHandle::refuseWrite() {
  if (mode_ == OpenMode::ReadOnly) return fail(ErrorCode::AccessDenied, "opened for reading only");
  if (file_->readOnlyFile) return fail(ErrorCode::AccessDenied, "the file is read-only");
  ErrorCode lost = connection_.lostTransaction();
  if (!ok(lost)) return fail(lost, connection_.lostReason());
  return ErrorCode::None;
}

// ReadOnly and every mode but DenyWrite and DenyAll share as DenyNone. open and close use the same
// mapping, so release always matches acquire.
static Share shareOf(OpenMode mode) {
  switch (mode) {
    case OpenMode::DenyWrite:
      return Share::DenyWrite;
    case OpenMode::DenyAll:
      return Share::DenyAll;
    default:
      return Share::DenyNone;
  }
}

ErrorCode SqliteFileHandle::open(OpenMode mode) {
  // Reopening in the same mode succeeds and leaves the position alone. Another mode closes first,
  // which releases the share lock.
  if (open_) {
    if (mode_ == mode) return fail(ErrorCode::None);
    close();
  }
  failedCreating_ = false;
  bool creating = false;
  file_ = nullptr;
  ErrorCode e = connection_.attach(schema_, file_, creating);
  if (!ok(e)) {
    failedCreating_ = creating;
    // On KeyMustBeRebuilt the connection leaves the file attached with keysValid false. file_ is
    // kept so that rebuildKeys can reach it while open_ stays false. Any other failure drops it.
    if (e != ErrorCode::KeyMustBeRebuilt) file_ = nullptr;
    return fail(e, connection_.lastMessage());
  }
  bool write = mode != OpenMode::ReadOnly;
  // This returns before the share lock is taken, so a refused open holds no lock.
  if (write && file_->readOnlyFile) return fail(ErrorCode::AccessDenied, "the file is read-only");
  e = connection_.shareLock(schema_).acquire(write, shareOf(mode));
  if (!ok(e)) return fail(e);
  open_ = true;
  mode_ = mode;
  // A fresh open stands nowhere: next and previous report RecordNotAvailable until set, setFrom or
  // reset.
  at_ = At::Nothing;
  current_ = 0;
  watching_ = false;
  return fail(ErrorCode::None);
}

void SqliteFileHandle::close() {
  if (!open_) return;
  // Releases with the same write flag and share that open acquired. file_ stays attached to the
  // connection.
  connection_.shareLock(schema_).release(mode_ != OpenMode::ReadOnly, shareOf(mode_));
  open_ = false;
  at_ = At::Nothing;
  current_ = 0;
}

// Checks only file_, not open_, so it also works after an open that failed with KeyMustBeRebuilt.
ErrorCode SqliteFileHandle::rebuildKeys() {
  if (!file_) return fail(ErrorCode::FileNotOpen);
  ErrorCode e = connection_.rebuildKeys(*file_);
  return fail(e, connection_.lastMessage());
}

ErrorCode SqliteFileHandle::create() {
  // Refused while this handle has the file open; the connection also refuses while any session has
  // it open.
  if (open_) return fail(ErrorCode::AccessDenied);
  ErrorCode e = connection_.recreate(schema_);
  return fail(e, connection_.lastMessage());
}

ErrorCode SqliteFileHandle::empty() {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  if (ErrorCode refused = refuseWrite(); !ok(refused)) return refused;
  // Deleting every row needs the exclusive open. The position is cleared because no row is left to
  // stand on.
  if (mode_ != OpenMode::DenyAll) return fail(ErrorCode::AccessDenied, "needs the exclusive open");
  ErrorCode e = connection_.db()->exec("DELETE FROM " + file_->table);
  current_ = 0;
  at_ = At::Nothing;
  return ok(e) ? fail(e) : engineFailure(e);
}

// The SQL text is built only when slot is empty. After a failed prepare the slot stays null, the
// failure is recorded and nullptr returned, and the next call tries again.
sql::Statement* SqliteFileHandle::statement(std::unique_ptr<sql::Statement>& slot,
                                      const std::function<std::string()>& text) {
  if (!slot) {
    ErrorCode e;
    slot = connection_.db()->prepare(text(), e);
    if (!slot) engineFailure(e);
  }
  return slot.get();
}

// For a key over a LONG "A" and a text "B", descending, this gives "A" DESC, "_Key_B" DESC,
// "_RecordId" DESC. Key -1 gives only the record id. The trailing id makes the order total even
// across equal key values.
std::string SqliteFileHandle::orderBy(int key, bool descending) const {
  std::string s;
  const char* dir = descending ? " DESC" : "";
  if (key >= 0)
    for (int col : schema_.keys[size_t(key)].columns)
      s += sql::quote(keyColumn(schema_.columns[size_t(col)])) + dir + ", ";
  return s + "\"_RecordId\"" + dir;
}

// Numbers its placeholders from ?1 in key-column order, for example AND "A" = ?1 AND "_Key_B" =
// ?2. The leading AND lets it follow keyCondition.
std::string SqliteFileHandle::equalsText(int key) const {
  std::string eq;
  const auto& cols = schema_.keys[size_t(key)].columns;
  for (size_t i = 0; i < cols.size(); ++i)
    eq += " AND " + sql::quote(keyColumn(schema_.columns[size_t(cols[i])])) + " = ?" +
          std::to_string(i + 1);
  return eq;
}

// A row value such as ("A", "_Key_B") compared with (?1, ?2) compares column by column, the same
// way orderBy sorts.
std::string SqliteFileHandle::tuple(int key) const {
  std::string s = "(";
  const auto& cols = schema_.keys[size_t(key)].columns;
  for (size_t i = 0; i < cols.size(); ++i)
    s += (i ? ", " : "") + sql::quote(keyColumn(schema_.columns[size_t(cols[i])]));
  return s + ")";
}

std::string SqliteFileHandle::placeholders(int key, int first) const {
  std::string s = "(";
  size_t n = schema_.keys[size_t(key)].columns.size();
  for (size_t i = 0; i < n; ++i) s += (i ? ", ?" : "?") + std::to_string(first + int(i));
  return s + ")";
}

// Binds from cursor_, or with fromBuffer from the record buffer's key values. It returns the
// parameter number after the key columns, for example first 1 and two columns give 3.
int SqliteFileHandle::bindKey(sql::Statement& s, int key, bool fromBuffer, int first) {
  Position values;
  const Position* p = &cursor_;
  if (fromBuffer) {
    keyValues(key, values);
    p = &values;
  }
  const size_t n = schema_.keys[size_t(key)].columns.size();
  for (size_t i = 0; i < n && i < p->values.size(); ++i) s.bindValue(first + int(i), p->values[i]);
  return first + int(n);
}

// Parameters 1 to n follow column order, as the insert and update statements expect. Texts go to
// the engine as UTF-8 converted from cp1252; String fields are trimmed first.
void SqliteFileHandle::bindFields(sql::Statement& s) {
  int i = 1;
  for (size_t c = 0; c < schema_.columns.size(); ++c, ++i) {
    const ColumnDef& col = schema_.columns[c];
    switch (col.type) {
      case ColumnType::Long:
        s.bindInt(i, record_.getLong(int(c)));
        break;
      case ColumnType::String:
        s.bindText(i, base::cp1252ToUtf8(record_.getTrimmed(int(c))));
        break;
      case ColumnType::Memo:
        s.bindText(i, base::cp1252ToUtf8(record_.getMemo(int(c))));
        break;
    }
  }
}

// Result columns 0 and 1 are _RecordId and _Version (fetch reads them), so field c sits at c + 2.
void SqliteFileHandle::readRow(sql::Statement& s) {
  forgetLossy();
  for (size_t c = 0; c < schema_.columns.size(); ++c) {
    int at = int(c) + 2;
    const ColumnType type = schema_.columns[c].type;
    if (type == ColumnType::Long) {
      record_.setLong(int(c), int32_t(s.columnInt(at)));
      continue;
    }
    readText(int(c), s.columnText(at));
  }
}

ErrorCode SqliteFileHandle::fetch(sql::Statement& s, bool moveCursor) {
  sql::StatementUse use(s);
  sql::Step st = s.step();
  // Only InvalidDataFile leads to a look at the pages; any other engine failure is returned as
  // noted.
  if (st == sql::Step::Error) {
    ErrorCode e = engineFailure(s.error());
    if (e != ErrorCode::InvalidDataFile) return e;
    // Damaged pages. When they are a key's, the keys must be rebuilt (the next open does).
    std::string why = message_;
    e = connection_.recheckPages(*file_);
    if (e == ErrorCode::KeyMustBeRebuilt) {
      file_->keysValid = false;
      return fail(e, connection_.lastMessage());
    }
    return fail(ErrorCode::InvalidDataFile, why);
  }
  // No matching row; get and reget turn this into RecordNotFound.
  if (st == sql::Step::Done) return fail(ErrorCode::RecordNotAvailable);
  readRow(s);
  current_ = s.columnInt(0);
  version_ = s.columnInt(1);
  // get and reget pass false: they load a record without moving the walk.
  if (moveCursor) {
    // The cursor keeps the key as the row holds it (the statements of a cursor select the key
    // columns after the fields), so that the next seek starts exactly past this row, even
    // when another tool wrote a value the field's type does not allow.
    std::swap(left_, cursor_);  // kept to see that a step went on (reusing its storage)
    cursor_.key = key_;
    cursor_.recordId = current_;
    cursor_.values.clear();
    if (key_ >= 0) {
      // A cursor statement selects the two bookkeeping columns, then the fields, then the key
      // columns, so the key values start at columns.size() + 2.
      const int first = int(schema_.columns.size()) + 2;
      const size_t n = schema_.keys[size_t(key_)].columns.size();
      for (size_t i = 0; i < n; ++i) cursor_.values.push_back(s.columnValue(first + int(i)));
    }
    at_ = At::Record;
    inclusive_ = false;
  }
  return fail(ErrorCode::None);
}

// Stands before the first record of the key; key -1 is record order. The next step seeks First or
// Last.
ErrorCode SqliteFileHandle::set(int key) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  key_ = key;
  at_ = At::Start;
  return fail(ErrorCode::None);
}

ErrorCode SqliteFileHandle::setRecordOrder() {
  return set(-1);
}

// The bound comes from the buffer's key values; the next step seeks AtOrAfter or AtOrBefore them.
ErrorCode SqliteFileHandle::setFrom(int key) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  key_ = key;
  keyValues(key, cursor_);
  cursor_.recordId = 0;
  at_ = At::From;
  return fail(ErrorCode::None);
}

// The SQL depends only on key_ and seek, so each key holds one cached statement per seek kind.
sql::Statement* SqliteFileHandle::cursorStatement(Seek seek) {
  KeyStatements& ks = statementsOf(key_);
  std::unique_ptr<sql::Statement>* slot = nullptr;
  switch (seek) {
    case Seek::First:
      slot = &ks.first;
      break;
    case Seek::Last:
      slot = &ks.last;
      break;
    case Seek::EqualAfter:
      slot = &ks.nextEq;
      break;
    case Seek::EqualBefore:
      slot = &ks.prevEq;
      break;
    case Seek::After:
      slot = &ks.nextGt;
      break;
    case Seek::Before:
      slot = &ks.prevLt;
      break;
    case Seek::AtOrAfter:
      slot = &ks.fromGe;
      break;
    case Seek::AtOrBefore:
      slot = &ks.fromLe;
      break;
  }
  return statement(*slot, [&] {
    bool physical = key_ < 0;
    bool descending = seek == Seek::Last || seek == Seek::EqualBefore || seek == Seek::Before ||
                      seek == Seek::AtOrBefore;
    // The parameter number after the key values, taken by the record id of EqualAfter and
    // EqualBefore, for example ?3 for a key of two columns.
    std::string n = physical ? "1" : std::to_string(schema_.keys[size_t(key_)].columns.size() + 1);
    std::string cond;
    std::string order = orderBy(key_, descending);
    switch (seek) {
      case Seek::First:
      case Seek::Last:
        break;
      case Seek::EqualAfter:
      case Seek::EqualBefore:
        cond = equalsText(key_) + " AND \"_RecordId\" " + (descending ? "<" : ">") + " ?" + n;
        // Inside one key value only the record id orders the rows.
        order = descending ? "\"_RecordId\" DESC" : "\"_RecordId\"";
        break;
      default: {
        const char* op = seek == Seek::After       ? ">"
                         : seek == Seek::Before    ? "<"
                         : seek == Seek::AtOrAfter ? ">="
                                                   : "<=";
        cond = physical ? std::string(" AND \"_RecordId\" ") + op + " ?1"
                        : " AND " + tuple(key_) + " " + op + " " + placeholders(key_, 1);
      }
    }
    // The key's partial-index condition: rows the key does not index are left out of its walk.
    std::string where = physical ? " WHERE 1" : " WHERE " + keyCondition(schema_, key_);
    std::string keyColumns;
    if (!physical)
      for (int col : schema_.keys[size_t(key_)].columns)
        keyColumns += ", " + sql::quote(keyColumn(schema_.columns[size_t(col)]));
    return "SELECT " + file_->columnList + keyColumns + " FROM " + file_->table + where + cond +
           " ORDER BY " + order + " LIMIT 1";
  });
}

// First and Last bind nothing. Record order binds the id as ?1; a key binds cursor_'s values from
// ?1, and the Equal seeks add the id after them.
ErrorCode SqliteFileHandle::seekRecord(Seek seek, int64_t recordId) {
  sql::Statement* s = cursorStatement(seek);
  if (!s) return error_;
  bool bounded = seek != Seek::First && seek != Seek::Last;
  if (key_ < 0) {
    if (bounded) s->bindInt(1, recordId);
  } else if (bounded) {
    int next = bindKey(*s, key_, false, 1);
    if (seek == Seek::EqualAfter || seek == Seek::EqualBefore) s->bindInt(next, recordId);
  }
  return fetch(*s, true);
}

ErrorCode SqliteFileHandle::step(bool forward) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  ErrorCode e = ErrorCode::RecordNotAvailable;
  switch (at_) {
    case At::Nothing:
      return fail(ErrorCode::RecordNotAvailable);
    case At::PastEnd:
    case At::PastStart:
    case At::Start:
      // Stepping on past an end fails again. Turning back from past the end starts afresh from the
      // Last record, and from past the start from the First.
      if ((at_ == At::PastEnd && forward) || (at_ == At::PastStart && !forward))
        return fail(ErrorCode::RecordNotAvailable);
      e = seekRecord(forward ? Seek::First : Seek::Last, 0);
      break;
    case At::From:
      e = seekRecord(forward ? Seek::AtOrAfter : Seek::AtOrBefore, 0);
      break;
    case At::Record: {
      if (!inclusive_) {
        e = stepFromRecord(forward);
        // A step must land strictly beyond left_ in the walk's direction. Otherwise the key values
        // compare out of order and the walk could repeat rows forever, so the position is dropped.
        if (ok(e) && !advanced(left_, forward)) {
          at_ = At::Nothing;
          return fail(ErrorCode::StoreFailure,
                      "the walk in key order did not move on from record " +
                          std::to_string(left_.recordId) + " of " + schema_.label +
                          ": a key value of the file is out of order (ormile-tool check "
                          "names the rows)");
        }
        break;
      }
      // After reset the first step may return the reset record itself, so there is no check that
      // it moved on.
      e = stepFromRecord(forward);
      break;
    }
  }
  // Marks the end the walk ran off, so the same direction keeps failing and the opposite one
  // restarts.
  if (e == ErrorCode::RecordNotAvailable) at_ = forward ? At::PastEnd : At::PastStart;
  return e;
}

// Compares the key values in order, then the record id. Going forward from values (5) with id 9 to
// (5) with id 12 gives c > 0, so it moved on.
bool SqliteFileHandle::advanced(const Position& from, bool forward) const {
  int c = 0;
  for (size_t i = 0; i < from.values.size() && i < cursor_.values.size() && c == 0; ++i)
    c = sql::compare(cursor_.values[i], from.values[i]);
  if (c == 0) c = cursor_.recordId < from.recordId ? -1 : cursor_.recordId > from.recordId ? 1 : 0;
  return forward ? c > 0 : c < 0;
}

ErrorCode SqliteFileHandle::stepFromRecord(bool forward) {
  // With inclusive_ the id is shifted one step against the walk, so the strict seek includes the
  // reset record: going forward from id 9 asks for an id above 8.
  int64_t id = cursor_.recordId + (inclusive_ ? (forward ? -1 : 1) : 0);
  if (key_ < 0) return seekRecord(forward ? Seek::After : Seek::Before, id);
  if (schema_.keys[size_t(key_)].refusesDuplicates()) {
    // No two records share a value of a unique key: one seek past the value, or onto it
    // again after reset().
    return seekRecord(inclusive_ ? (forward ? Seek::AtOrAfter : Seek::AtOrBefore)
                                 : (forward ? Seek::After : Seek::Before),
                      0);
  }
  // First the records with equal key values beyond this one, then the following values.
  ErrorCode e = seekRecord(forward ? Seek::EqualAfter : Seek::EqualBefore, id);
  // No more records with this key value: go on to the next greater or smaller key tuple. That seek
  // binds only the key values.
  if (e == ErrorCode::RecordNotAvailable) e = seekRecord(forward ? Seek::After : Seek::Before, 0);
  return e;
}

ErrorCode SqliteFileHandle::next() {
  return step(true);
}
ErrorCode SqliteFileHandle::previous() {
  return step(false);
}

// The record whose key values equal the buffer's, the lowest record id first; the walk does not
// move.
ErrorCode SqliteFileHandle::get(int key) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  KeyStatements& ks = statementsOf(key);
  auto* s = statement(ks.get, [&] {
    return std::string("SELECT " + file_->columnList + " FROM " + file_->table + " WHERE " +
                       keyCondition(schema_, key) + equalsText(key) +
                       " ORDER BY \"_RecordId\" LIMIT 1");
  });
  if (!s) return error_;
  bindKey(*s, key, true, 1);
  ErrorCode e = fetch(*s, false);
  return e == ErrorCode::RecordNotAvailable ? fail(ErrorCode::RecordNotFound) : e;
}

// Asks whether a record other than current_ holds the buffer's values of `key`. On failure it
// returns false with error_ set, which findDuplicateKey checks.
bool SqliteFileHandle::duplicate(int key) {
  if (!ready()) return false;
  const KeyDef& k = schema_.keys[size_t(key)];
  KeyStatements& ks = statementsOf(key);
  auto* s = statement(ks.dup, [&] {
    return std::string("SELECT 1 FROM " + file_->table + " WHERE " + keyCondition(schema_, key) +
                       equalsText(key) + " AND \"_RecordId\" <> ?" +
                       std::to_string(k.columns.size() + 1) + " LIMIT 1");
  });
  if (!s) return false;
  sql::StatementUse use(*s);
  s->bindInt(bindKey(*s, key, true, 1), current_);
  sql::Step st = s->step();
  if (st == sql::Step::Error) {
    engineFailure(s->error());
    return false;
  }
  fail(ErrorCode::None);
  return st == sql::Step::Row;
}

// Only called after the engine reported a unique clash, so the result is always DuplicateKey
// unless a look-up fails. duplicateKey_ names the first unique key that clashes, or stays -1 if
// none shows it.
ErrorCode SqliteFileHandle::findDuplicateKey() {
  duplicateKey_ = -1;
  for (size_t k = 0; k < schema_.keys.size(); ++k) {
    if (!schema_.keys[k].refusesDuplicates()) continue;
    if (duplicate(int(k))) {
      duplicateKey_ = int(k);
      break;
    }
    // A look-up that failed has not found "no clash": the failure is the answer.
    if (!ok(error_)) return error_;
  }
  return fail(ErrorCode::DuplicateKey);
}

ErrorCode SqliteFileHandle::add() {
  return insert(false, 0, 0);
}

ErrorCode SqliteFileHandle::addCopy(int64_t recordId, int64_t version) {
  return insert(true, recordId, version);
}

ErrorCode SqliteFileHandle::insert(bool copy, int64_t recordId, int64_t version) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  if (ErrorCode refused = refuseWrite(); !ok(refused)) return refused;
  // A copy keeps the given record id and version, for example 3 columns bind them as ?4 and ?5.
  // This is allowed only with the exclusive open.
  if (copy && mode_ != OpenMode::DenyAll)
    return fail(ErrorCode::AccessDenied, "needs the exclusive open");
  auto* s = statement(copy ? file_->insertCopy : file_->insert, [&] {
    std::string names, marks;
    for (size_t c = 0; c < schema_.columns.size(); ++c) {
      names += (c ? ", " : "") + sql::quote(schema_.columns[c].name);
      marks += c ? ", ?" : "?";
    }
    if (copy) {
      names += ", \"_RecordId\", \"_Version\"";
      marks += ", ?, ?";
    }
    return "INSERT INTO " + file_->table + "(" + names + ") VALUES(" + marks + ")";
  });
  if (!s) return error_;
  bindFields(*s);
  if (copy) {
    const int n = int(schema_.columns.size());
    s->bindInt(n + 1, recordId);
    s->bindInt(n + 2, version);
  }
  sql::Step st;
  {
    sql::StatementUse use(*s);
    st = s->step();
  }
  if (st == sql::Step::Error) {
    if (connection_.db()->lastWasUniqueClash()) {
      int64_t keep = current_;
      // With current_ at 0, duplicate's "_RecordId <> ?" excludes no record, so every existing
      // record counts as a clash.
      current_ = 0;  // a new record clashes with any record
      findDuplicateKey();
      current_ = keep;
      return error_;
    }
    return engineFailure(s->error());
  }
  // A new record takes the engine's last inserted rowid and version 0; a copy keeps what it was
  // given.
  current_ = copy ? recordId : connection_.db()->lastInsertRowid();
  version_ = copy ? version : 0;
  forgetLossy();
  return fail(ErrorCode::None);
}

// Lasts for one put only: the next put clears it, whether it succeeds or is refused.
void SqliteFileHandle::watch() {
  watching_ = true;
}

ErrorCode SqliteFileHandle::put() {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  if (ErrorCode refused = refuseWrite(); !ok(refused)) return refused;
  if (current_ == 0) return fail(ErrorCode::RecordNotAvailable);
  // A field read with "?" for characters it has no single-byte form of would be written
  // back mangled: the record is refused unless that field was given a new value.
  if (ErrorCode refused = refuseLossyRewrite(); !ok(refused)) {
    watching_ = false;
    return refused;
  }
  int n = int(schema_.columns.size());
  // Fields bind as ?1 to ?n, the record id as ?n+1, and a watched put compares _Version with ?n+2.
  // _Version rises by one in the same statement.
  auto base = [&] {
    std::string sets;
    for (size_t c = 0; c < schema_.columns.size(); ++c)
      sets += sql::quote(schema_.columns[c].name) + " = ?" + std::to_string(c + 1) + ", ";
    return "UPDATE " + file_->table + " SET " + sets +
           "\"_Version\" = \"_Version\" + 1 WHERE \"_RecordId\" = ?" + std::to_string(n + 1);
  };
  bool watched = watching_;
  watching_ = false;
  auto* s = watched ? statement(file_->updateWatched,
                                [&] {
                                  return std::string(base() + " AND \"_Version\" = ?" +
                                                     std::to_string(n + 2));
                                })
                    : statement(file_->update, base);
  if (!s) return error_;
  bindFields(*s);
  s->bindInt(n + 1, current_);
  if (watched) s->bindInt(n + 2, version_);
  sql::Step st;
  {
    sql::StatementUse use(*s);
    st = s->step();
  }
  if (st == sql::Step::Error) {
    if (connection_.db()->lastWasUniqueClash()) return findDuplicateKey();
    return engineFailure(s->error());
  }
  // No row changed. For a watched put either the version moved on or the record is gone, and both
  // report RecordChanged; without watching only a vanished record leads here.
  if (connection_.db()->changes() == 0)
    return fail(watched ? ErrorCode::RecordChanged : ErrorCode::RecordNotAvailable);
  // Follows the increment made in SQL, so a following watched put compares against the right
  // version.
  ++version_;
  forgetLossy();
  return fail(ErrorCode::None);
}

ErrorCode SqliteFileHandle::erase() {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  if (ErrorCode refused = refuseWrite(); !ok(refused)) return refused;
  if (current_ == 0) return fail(ErrorCode::RecordNotAvailable);
  auto* s = statement(file_->erase, [&] {
    return std::string("DELETE FROM " + file_->table + " WHERE \"_RecordId\" = ?1");
  });
  if (!s) return error_;
  s->bindInt(1, current_);
  sql::Step st;
  {
    sql::StatementUse use(*s);
    st = s->step();
  }
  if (st == sql::Step::Error) return engineFailure(s->error());
  // current_ is cleared either way. No change means another session had already removed the
  // record.
  bool gone = connection_.db()->changes() > 0;
  current_ = 0;
  return fail(gone ? ErrorCode::None : ErrorCode::RecordNotAvailable);
}

Position SqliteFileHandle::position() const {
  Position p;
  if (current_ == 0) return p;
  // The walk's key is used only while the handle stands on a record it reached; otherwise the
  // position is in record order (-1).
  int key = at_ == At::Record ? key_ : -1;
  keyValues(key, p);
  p.recordId = current_;
  return p;
}

ErrorCode SqliteFileHandle::reset(const Position& position) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  if (!position.valid()) return fail(ErrorCode::RecordNotAvailable);
  key_ = position.key;
  cursor_ = position;
  at_ = At::Record;
  // The next step may return this very record (inclusive_), or the nearest one in its place if it
  // is gone.
  inclusive_ = true;
  return fail(ErrorCode::None);
}

// Looks up by record id alone and leaves the walk where it is.
ErrorCode SqliteFileHandle::reget(const Position& position) {
  if (!ready()) return fail(ErrorCode::FileNotOpen);
  auto* s = statement(file_->byRecordId, [&] {
    return std::string("SELECT " + file_->columnList + " FROM " + file_->table +
                       " WHERE \"_RecordId\" = ?1");
  });
  if (!s) return error_;
  s->bindInt(1, position.recordId);
  ErrorCode e = fetch(*s, false);
  return e == ErrorCode::RecordNotAvailable ? fail(ErrorCode::RecordNotFound) : e;
}

// Returns 0 on any failure as well as for an empty table, so callers tell the two apart by the
// error.
int64_t SqliteFileHandle::records() {
  if (!ready()) {
    fail(ErrorCode::FileNotOpen);
    return 0;
  }
  auto* s =
      statement(file_->count, [&] { return std::string("SELECT count(*) FROM " + file_->table); });
  if (!s) return 0;
  sql::StatementUse use(*s);
  if (s->step() != sql::Step::Row) return 0;
  fail(ErrorCode::None);
  return s->columnInt(0);
}

// Builds every rule of every column, then runs a single query. Its CASE names the first rule a row
// breaks, so each row gives one line, and at most `limit` rows are read. For example a LONG "Qty"
// and a text "Name" give rules 0 to 2 on Qty and rules 3 and 4 on Name.
bool SqliteFileHandle::rowsBreakingRules(std::vector<std::string>& out, size_t limit) {
  if (!ready()) {
    fail(ErrorCode::FileNotOpen);
    return false;
  }
  // Each rule as a condition and the words that explain it, over one column.
  struct Rule {
    int column;
    std::string when, why;
  };
  std::vector<Rule> rules;
  for (size_t c = 0; c < schema_.columns.size(); ++c) {
    const ColumnDef& col = schema_.columns[c];
    const std::string n = sql::quote(col.name);
    if (col.type == ColumnType::Long) {
      rules.push_back({int(c), "typeof(" + n + ") = 'real'", "which is no whole number"});
      rules.push_back({int(c), "typeof(" + n + ") IN ('text', 'blob', 'null')",
                       "where a number belongs"});
      rules.push_back({int(c),
                       "typeof(" + n + ") = 'integer' AND " + n +
                           " NOT BETWEEN -2147483648 AND 2147483647",
                       "which is beyond the range of 32 bits"});
    } else {
      rules.push_back({int(c), "typeof(" + n + ") <> 'text'", "where a text belongs"});
      rules.push_back({int(c),
                       "typeof(" + n + ") = 'text' AND length(" + n + ") > " +
                           std::to_string(col.width),
                       "longer than its " + std::to_string(col.width) + " characters"});
    }
  }
  for (const KeyDef& k : schema_.keys) {
    // Only a primary key of one LONG column adds this rule.
    if (k.kind != KeyKind::Primary || k.columns.size() != 1) continue;
    const ColumnDef& col = schema_.columns[size_t(k.columns[0])];
    if (col.type == ColumnType::Long)
      rules.push_back({k.columns[0], sql::quote(col.name) + " = 0",
                       "as its primary key, which no key order shows"});
  }
  std::string cases, where;
  for (size_t r = 0; r < rules.size(); ++r) {
    cases += " WHEN " + rules[r].when + " THEN " + std::to_string(r);
    where += (r ? " OR " : "") + rules[r].when;
  }
  ErrorCode e;
  auto s = connection_.db()->prepare("SELECT \"_RecordId\", CASE" + cases +
                                         " END FROM " + file_->table + " WHERE " + where +
                                         " ORDER BY \"_RecordId\" LIMIT " + std::to_string(limit),
                                     e);
  if (!s) {
    engineFailure(e);
    return false;
  }
  sql::StatementUse use(*s);
  // The offending value as the engine quotes it, read by a second statement per row.
  auto quoted = [&](int64_t recordId, int column) {
    std::string text;
    connection_.db()->queryText("SELECT quote(" + sql::quote(schema_.columns[size_t(column)].name) +
                                    ") FROM " + file_->table + " WHERE \"_RecordId\" = " +
                                    std::to_string(recordId),
                                text);
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
  };
  sql::Step st;
  while ((st = s->step()) == sql::Step::Row) {
    int64_t id = s->columnInt(0);
    const Rule& r = rules[size_t(s->columnInt(1))];
    out.push_back("record " + std::to_string(id) + ": " + schema_.columns[size_t(r.column)].name +
                  " holds " + quoted(id, r.column) + ", " + r.why);
  }
  if (st == sql::Step::Error) {
    engineFailure(s->error());
    return false;
  }
  fail(ErrorCode::None);
  return true;
}

}  // namespace ormile::store
