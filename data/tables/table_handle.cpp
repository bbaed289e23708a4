/*
 * Each TableHandle wraps a store file handle made from its table's schema, opens it on first use,
 * forwards every store operation to it and records the outcome with keep(), so error() and
 * errorText() report the last one. Auto-numbering reserves a number with numberOnce: a write
 * transaction on the file, a read of the highest number, an add and a commit. numberHeld skips
 * that transaction while the thread's outermost transaction already holds the file. Tables owns
 * the connection and one handle per Handle value, attaches every table file before a transaction
 * or read burst, and resets the handles' held-number state after each commit or roll-back.
 */
#include "data/tables/table_handle.h"

#include "data/tables/range_walk.h"

#include <chrono>
#include <limits>
#include <thread>

namespace ormile::data {

using base::Level;
using base::MessageArgs;
using base::Msg;

TableHandle::TableHandle(Tables& tables, Handle id)
    : tables_(tables), id_(id), file_(tables.connection().newHandle(tableOf(id).schema)) {}

// A name that resolves to another handle's field writes nothing and returns false.
bool TableHandle::setField(std::string_view fullName, std::string_view bytes) {
  auto f = fieldByName(fullName);
  if (!f || f->handle != id_) return false;
  record().setText(f->field, bytes);
  return true;
}

std::optional<std::string> TableHandle::getField(std::string_view fullName) const {
  auto f = fieldByName(fullName);
  if (!f || f->handle != id_) return std::nullopt;
  return file_->record().getText(f->field);
}

// A refused open waits 100 ms and tries again in the same mode; if it is still refused and the
// mode was not ReadOnly, the file opens read-only after a message. Only a successful open counts a
// use.
Level TableHandle::open(OpenMode mode) {
  base::MessageService& msgs = tables_.messages();
  MessageArgs args;
  args.file = label();
  ErrorCode e = file_->open(mode);
  if (e == ErrorCode::AccessDenied) {
    // The store's locks are the kernel's, dropped when their holder ends, so there are no
    // stale locks to recover; a short pause lets a brief open elsewhere finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    e = file_->open(mode);
    if (e == ErrorCode::AccessDenied && mode != OpenMode::ReadOnly) {
      msgs.show(Msg::ReadOnlyFallback, args);
      e = file_->open(OpenMode::ReadOnly);
    }
  }
  if (e == ErrorCode::KeyMustBeRebuilt) {
    msgs.show(Msg::RebuildKey, args);
    if (!ok(file_->rebuildKeys())) {
      args.errorText = file_->errorText();
      keep(file_->error());
      msgs.show(Msg::RebuildFailed, args);
      return Level::Fatal;
    }
    // After a rebuild the open starts over in the mode asked, so the retry and the read-only
    // fallback apply again.
    return open(mode);
  }
  keep(e);
  if (!ok(e)) {
    args.errorText = file_->errorText();
    // failedCreating() chooses the create-failure message over the open-failure one.
    msgs.show(file_->failedCreating() ? Msg::CreateFailed : Msg::OpenFailed, args);
    return Level::Fatal;
  }
  ++uses_;
  return Level::Benign;
}

// uses_ never drops below zero, and the file closes whenever the count is zero. A file opened
// twice with open() needs two closes; one opened by ensureOpen() closes at the first.
void TableHandle::close() {
  if (uses_ > 0) --uses_;
  if (uses_ == 0) file_->close();
}

bool TableHandle::ensureOpen() {
  if (file_->isOpen()) return true;
  if (open() != Level::Benign) return false;
  // open() has just set uses_ to 1; setting it back to 0 lets the next close() release the file. A
  // file that is already open keeps its count.
  uses_ = 0;  // opened by first use: the next close releases it
  return true;
}

// Returns from the calling method when the file cannot be opened, with FileNotOpen when the file
// handle recorded no error of its own.
#define ORMILE_NEEDS_OPEN() \
  if (!ensureOpen())        \
  return keep(file_->error() == ErrorCode::None ? ErrorCode::FileNotOpen : file_->error())

// Any uses are forgotten, so the file is closed before it is created.
ErrorCode TableHandle::create() {
  if (file_->isOpen()) {
    uses_ = 0;
    file_->close();
  }
  return keep(file_->create());
}

ErrorCode TableHandle::empty() {
  ORMILE_NEEDS_OPEN();
  return keep(file_->empty());
}
ErrorCode TableHandle::set(int key) {
  ORMILE_NEEDS_OPEN();
  return keep(file_->set(key));
}
ErrorCode TableHandle::setFrom(int key) {
  ORMILE_NEEDS_OPEN();
  return keep(file_->setFrom(key));
}
ErrorCode TableHandle::setRecordOrder() {
  ORMILE_NEEDS_OPEN();
  return keep(file_->setRecordOrder());
}
ErrorCode TableHandle::next() {
  ORMILE_NEEDS_OPEN();
  return keep(file_->next());
}
ErrorCode TableHandle::previous() {
  ORMILE_NEEDS_OPEN();
  return keep(file_->previous());
}
ErrorCode TableHandle::get(int key) {
  ORMILE_NEEDS_OPEN();
  return keep(file_->get(key));
}
ErrorCode TableHandle::add() {
  ORMILE_NEEDS_OPEN();
  return keep(file_->add());
}
ErrorCode TableHandle::put() {
  ORMILE_NEEDS_OPEN();
  return keep(file_->put());
}
ErrorCode TableHandle::erase() {
  ORMILE_NEEDS_OPEN();
  return keep(file_->erase());
}
ErrorCode TableHandle::reset(const store::Position& p) {
  ORMILE_NEEDS_OPEN();
  return keep(file_->reset(p));
}
ErrorCode TableHandle::reget(const store::Position& p) {
  ORMILE_NEEDS_OPEN();
  return keep(file_->reget(p));
}

// False also when the file cannot be opened; error() tells that case from no clash.
bool TableHandle::duplicate(int key) {
  if (!ensureOpen()) return false;
  bool clash = file_->duplicate(key);
  keep(file_->error());
  return clash;
}

// Zero also when the file cannot be opened; error() is left as it was.
int64_t TableHandle::records() {
  if (!ensureOpen()) return 0;
  return file_->records();
}

#undef ORMILE_NEEDS_OPEN

// The next value of the auto-numbered component, read inside the numbering transaction.
// The buffer is kept: the reads go through it and it is restored afterwards.
TableHandle::Numbering TableHandle::nextNumber(int32_t& value, ErrorCode& e) {
  // A one-column key: set() then previous() reads the last record in key order, the highest
  // number. Several columns: the last component is set to the top value with the others as in the
  // buffer, setFrom() then previous() reads the last record at or before it, and the leading
  // components must match. Example for key (type, seq) with type 7: previous() reads (7, 12), so
  // value is 13; if it reads (6, 40) instead, type 7 has no records and value is 1.
  const TableDef& t = table();
  const store::KeyDef& k = t.schema.keys[size_t(t.autoNumberKey)];
  int field = k.columns.back();
  // The reads overwrite the buffer, so the caller's values are copied first and restored
  // afterwards.
  store::Record saved = record();
  constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
  bool found = false;
  if (k.columns.size() == 1) {
    e = file_->set(t.autoNumberKey);
    if (ok(e)) e = file_->previous();
    found = ok(e);
  } else {
    // The last component counts within the values of the others.
    record().setLong(field, kTop);
    e = file_->setFrom(t.autoNumberKey);
    if (ok(e)) e = file_->previous();
    found = ok(e);
    for (size_t i = 0; found && i + 1 < k.columns.size(); ++i)
      found = record().getLong(k.columns[i]) == saved.getLong(k.columns[i]);
  }
  const int32_t highest = found ? record().getLong(field) : 0;
  record() = saved;
  // No record before the cursor means an empty file or group: highest stays 0 and the number is 1.
  if (e == ErrorCode::RecordNotAvailable) e = ErrorCode::None;
  if (!ok(e)) return Numbering::ReadFailed;
  if (highest == kTop) return Numbering::UsedUp;  // one more would wrap round to the lowest
  value = highest + 1;
  return Numbering::Done;
}

// Reserves a number in its own transaction: the write lock on this file, the read, the add and the
// commit. A failure before the commit rolls back, so no record is left behind.
TableHandle::Numbering TableHandle::numberOnce(ErrorCode& e) {
  store::Connection& connection = tables_.connection();
  e = tables_.logout(connection.defaultWait() / 1000, {this});
  if (!ok(e)) {
    keep(e, connection.errorTextOf(e));
    return Numbering::WriteFailed;
  }
  int32_t value = 0;
  if (Numbering n = nextNumber(value, e); n != Numbering::Done) {
    keep(e, file_->errorText());
    tables_.rollback();
    return n;
  }
  const store::KeyDef& k = table().schema.keys[size_t(table().autoNumberKey)];
  record().setLong(k.columns.back(), value);
  e = file_->add();
  if (!ok(e)) {
    keep(e);
    tables_.rollback();
    return Numbering::WriteFailed;
  }
  int64_t reserved = file_->currentRecordId();
  e = tables_.commit();
  if (!ok(e)) {
    keep(e, connection.errorTextOf(e));
    return Numbering::WriteFailed;
  }
  keep(e);
  // primed_ is set only once the commit has succeeded. primedNumber_ keeps the key values that
  // abandonPrimed() compares before erasing.
  primed_ = reserved;
  primedNumber_.clear();
  for (int col : k.columns) primedNumber_.push_back(record().getLong(col));
  return Numbering::Done;
}

Level TableHandle::primeAutoNumber() {
  if (table().autoNumberKey < 0) return Level::Benign;
  return numberAndAdd(false);
}

// Validation comes before numbering, so a failed parent check spends no number.
Level TableHandle::insertAutoNumbered() {
  if (table().autoNumberKey < 0) return insert();
  if (validateRecord() != Level::Benign) return Level::Notify;
  return numberAndAdd(true);
}

// Used only while the outermost transaction holds the file and the key has one column. The highest
// number is read once and then counted in memory: a highest of 41 adds 42, and the next call adds
// 43 without a read. At the top value heldNext_ empties, so the next call reads again and gets
// UsedUp, which means Retry.
TableHandle::HeldNumbering TableHandle::numberHeld() {
  const store::KeyDef& k = table().schema.keys[size_t(table().autoNumberKey)];
  if (!numbersHeld_ || k.columns.size() != 1) return HeldNumbering::Retry;
  if (!heldNext_) {
    int32_t value = 0;
    ErrorCode e = ErrorCode::None;
    if (nextNumber(value, e) != Numbering::Done) return HeldNumbering::Retry;
    heldNext_ = value;
  }
  record().setLong(k.columns.front(), *heldNext_);
  ErrorCode e = file_->add();
  if (ok(e)) {
    keep(e);
    heldNext_ = *heldNext_ == std::numeric_limits<int32_t>::max()
                    ? std::nullopt
                    : std::optional<int32_t>(*heldNext_ + 1);
    return HeldNumbering::Done;
  }
  // After any failure the counted number is dropped, so the next call reads the file again.
  heldNext_.reset();
  keep(e);
  const int clash = file_->duplicateKey();
  // A clash on the number's own key, or on a key the handle could not name, goes back to
  // numberAndAdd.
  if (e == ErrorCode::DuplicateKey && (clash < 0 || clash == table().autoNumberKey))
    return HeldNumbering::Retry;
  MessageArgs args;
  args.file = label();
  args.errorText = errorText();
  if (e == ErrorCode::DuplicateKey) {
    args.message = keyDescription(clash);
    tables_.messages().show(Msg::DuplicateKey, args);
  } else {
    tables_.messages().show(Msg::AddFailed, args);
  }
  return HeldNumbering::Refused;
}

// Up to three numberOnce attempts per round. Done, UsedUp and ReadFailed end at once; WriteFailed
// is tried again, except for a complete record that clashes on another key, which no retry can
// cure. The outer loop starts a new round each time the user answers Yes.
Level TableHandle::numberAndAdd(bool complete) {
  if (!ensureOpen()) return Level::Fatal;
  if (complete) {
    // A run's insert: no reservation of its own when the run holds the file already.
    HeldNumbering held = numberHeld();
    if (held == HeldNumbering::Done) return Level::Benign;
    if (held == HeldNumbering::Refused) return Level::Notify;
  }
  base::MessageService& msgs = tables_.messages();
  for (;;) {
    ErrorCode e = ErrorCode::None;
    for (int attempt = 0; attempt < 3; ++attempt) {
      Numbering n = numberOnce(e);
      if (n == Numbering::Done) {
        // A complete record is inserted: there is no reservation to write or give back.
        if (complete) primed_ = 0;
        return Level::Benign;
      }
      if (n == Numbering::UsedUp) {
        // Nothing was written. The store has no code of its own for this: it is a failure
        // to store the record, told in words.
        keep(ErrorCode::StoreFailure, "no number is left after " +
                                          std::to_string(std::numeric_limits<int32_t>::max()) +
                                          " in " + keyName(id_, table().autoNumberKey));
        MessageArgs args;
        args.file = label();
        args.errorText = errorText();
        msgs.show(Msg::AddFailed, args);
        return Level::Notify;
      }
      if (n == Numbering::ReadFailed) {
        MessageArgs args;
        args.file = label();
        args.errorText = errorText();
        msgs.show(Msg::RetrievalError, args);
        return Level::Notify;
      }
      // A complete record that clashes in another key than the number's clashes again:
      // anything else (another session numbering or writing at the same time) is worth
      // another attempt.
      const int clash = file_->duplicateKey();
      if (complete && e == ErrorCode::DuplicateKey && clash >= 0 &&
          clash != table().autoNumberKey)
        break;
    }
    // Reached after three failed attempts, or after the break for a clash on another key.
    MessageArgs args;
    args.file = label();
    args.errorText = errorText();
    if (complete && e == ErrorCode::DuplicateKey && file_->duplicateKey() >= 0 &&
        file_->duplicateKey() != table().autoNumberKey) {
      args.message = keyDescription(file_->duplicateKey());
      msgs.show(Msg::DuplicateKey, args);
      return Level::Notify;
    }
    if (e != ErrorCode::DuplicateKey) {
      msgs.show(Msg::AddFailed, args);
      return Level::Notify;
    }
    // Names the clashing key, or the number's key when the handle could not say which one clashed.
    args.key =
        keyDescription(file_->duplicateKey() < 0 ? table().autoNumberKey : file_->duplicateKey());
    if (msgs.show(Msg::AutoIncError, args) != base::Answer::Yes) return Level::Notify;
  }
}

// For each parent check, the parent's key field is set from this record and the parent is read by
// get(). Its buffer is saved and restored, so the check leaves the parent's record as it was. The
// first check that fails ends the validation.
Level TableHandle::validateRecord() {
  for (const ParentCheck& check : table().parentChecks) {
    TableHandle& parent = tables_[check.parent];
    store::Record saved = parent.record();
    parent.setLong(check.parentField, getLong(check.field));
    ErrorCode e = parent.get(check.parentKey);
    // Read right after the get, before the parent's buffer is restored.
    const std::string why = parent.errorText();
    parent.record() = saved;
    if (ok(e)) continue;
    if (isStoreFailure(e)) {
      // The parent could not be read: nothing is known about it, and the failure is the
      // store's, told as such, never taken for a missing parent.
      keep(e, why);
      MessageArgs args;
      args.file = parent.label();
      args.errorText = why;
      tables_.messages().show(Msg::RetrievalError, args);
      return Level::Notify;
    }
    keep(ErrorCode::RecordNotFound, store::errorText(ErrorCode::RecordNotFound));
    MessageArgs args;
    args.field = check.fieldText;
    args.message = check.messageText;
    tables_.messages().show(Msg::FieldNotInFile, args);
    return Level::Notify;
  }
  return Level::Benign;
}

// primed_ is cleared before the attempt, so each reservation is given back at most once. The
// reserved record is read again by its record id and erased only while every key value still
// equals primedNumber_; the caller's buffer is restored afterwards.
ErrorCode TableHandle::abandonPrimed() {
  if (primed_ == 0) return keep(ErrorCode::None);
  store::Position p;
  p.recordId = primed_;
  primed_ = 0;
  store::Record keepBuffer = record();
  // The form that primed the record may have closed the file since: the number is given
  // back all the same. Only the record as it was reserved goes: one that another window or
  // program has numbered otherwise since (or that took its place) is somebody's record now.
  ErrorCode e = ensureOpen() ? file_->reget(p) : file_->error();
  bool same = ok(e);
  const store::KeyDef& k = table().schema.keys[size_t(table().autoNumberKey)];
  for (size_t i = 0; same && i < k.columns.size(); ++i)
    same = record().getLong(k.columns[i]) == primedNumber_[i];
  if (same) e = file_->erase();
  record() = keepBuffer;
  // The record is there but renumbered, so it is reported as not found and kept.
  if (ok(e) && !same) return keep(ErrorCode::RecordNotFound, "Record Not Found");
  return keep(e);
}

// The reservation is written in place only while the primed record is the file handle's current
// record; otherwise a new record is added. primed_ is cleared only on success, so after a failed
// write abandonPrimed() can still give the number back.
Level TableHandle::insert() {
  if (validateRecord() != Level::Benign) return Level::Notify;
  bool reserved = primed_ != 0 && primed_ == file_->currentRecordId();
  ErrorCode e = reserved ? put() : add();
  if (reserved && ok(e)) primed_ = 0;
  if (ok(e)) return Level::Benign;
  MessageArgs args;
  args.file = label();
  args.errorText = errorText();
  if (e == ErrorCode::DuplicateKey) {
    // When the handle could not say which key clashed, key 0 is described.
    args.message = keyDescription(file_->duplicateKey() < 0 ? 0 : file_->duplicateKey());
    tables_.messages().show(Msg::DuplicateKey, args);
  } else {
    tables_.messages().show(Msg::AddFailed, args);
  }
  return Level::Notify;
}

Level TableHandle::change() {
  if (validateRecord() != Level::Benign) return Level::Notify;
  ErrorCode e = put();
  if (ok(e)) return Level::Benign;
  if (e == ErrorCode::DuplicateKey) {
    MessageArgs args;
    args.message = keyDescription(file_->duplicateKey() < 0 ? 0 : file_->duplicateKey());
    tables_.messages().show(Msg::DuplicateKey, args);
  }
  return Level::Notify;
}

// One handle per Handle value, indexed by that value; operator[] with a Table uses the same index.
Tables::Tables(const store::StoreLocation& where, base::MessageService& messages)
    : connection_(store::Connection::make(where)), messages_(messages) {
  for (int i = 0; i < kHandleCount; ++i)
    handles_[size_t(i)] = std::make_unique<TableHandle>(*this, Handle(i));
}

// Handles are released explicitly, each one before the connection that made its file handle.
Tables::~Tables() {
  connection_->rollback();  // a transaction left open by a failed run writes nothing
  for (auto& h : handles_) h.reset();
}

ErrorCode Tables::logout(int seconds, std::initializer_list<TableHandle*> writers) {
  return logout(seconds, std::vector<TableHandle*>(writers));
}

base::Level Tables::reachStore() {
  ErrorCode e = connection_->reach();
  if (ok(e)) return Level::Benign;
  MessageArgs args;
  args.file = connection_->location().describe();
  args.errorText = connection_->errorTextOf(e);
  messages_.show(Msg::OpenFailed, args);
  return Level::Fatal;
}

void Tables::attachAll() {
  // Files can join the connection only outside a transaction: add every table file now,
  // without opening it for any handle, so that the transaction can read them all.
  std::vector<const store::TableSchema*> schemas;
  for (int t = 0; t < kTableCount; ++t) schemas.push_back(&tableDef(Table(t)).schema);
  connection_->prepareTables(schemas);
}

ErrorCode Tables::beginRead() {
  attachAll();
  return connection_->beginRead();
}

// Each writer's file is opened first; a failure returns that handle's error before any transaction
// starts. Only a successful outermost transaction marks its writers as holding their numbers.
ErrorCode Tables::logout(int seconds, const std::vector<TableHandle*>& writers) {
  attachAll();
  std::vector<store::FileHandle*> files;
  for (TableHandle* h : writers) {
    if (!h->ensureOpen()) return h->error();
    files.push_back(&h->file());
  }
  const bool outermost = connection_->transactionDepth() == 0;
  ErrorCode e = connection_->logout(seconds, files);
  if (ok(e) && outermost)
    for (TableHandle* h : writers) h->numbersHeld_ = true;
  return e;
}

// A failed commit counts as a roll-back, so numbers counted in memory are dropped.
ErrorCode Tables::commit() {
  ErrorCode e = connection_->commit();
  afterTransaction(!ok(e));
  return e;
}

ErrorCode Tables::rollback() {
  ErrorCode e = connection_->rollback();
  afterTransaction(true);
  return e;
}

// Once the outermost transaction ends, no handle holds its file. After any roll-back, counted
// numbers are read again, because the records they followed may have been undone.
void Tables::afterTransaction(bool rolledBack) {
  const bool ended = connection_->transactionDepth() == 0;
  for (auto& h : handles_) {
    if (ended) h->numbersHeld_ = false;
    if (ended || rolledBack) h->heldNext_.reset();
  }
}

}  // namespace ormile::data
