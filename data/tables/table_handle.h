// Table handles: one per table or alias and per thread. A handle holds its record buffer,
// opens its file on first use (with the store's failure handling and its messages), numbers
// auto-numbered keys, checks parents before every insert and change, and carries the store
// operations, each leaving an error code.
// Procedure thread only: a handle belongs to the Tables of one thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/messages.h"
#include "data/store/connection.h"
#include "data/store/file_handle.h"
#include "data/tables/dictionary.h"

namespace ormile::data {

using store::ErrorCode;
using store::OpenMode;

class Tables;

class TableHandle {
 public:
  TableHandle(Tables& tables, Handle id);

  Handle id() const { return id_; }
  const HandleDef& def() const { return handleDef(id_); }
  const TableDef& table() const { return tableOf(id_); }
  const std::string& label() const { return def().label; }
  const std::string& keyDescription(int key) const { return def().keyDescriptions[size_t(key)]; }
  const std::vector<std::string>& memoNames() const { return table().memoNames; }

  // The record buffer.
  store::Record& record() { return file_->record(); }
  int32_t getLong(int field) const { return file_->record().getLong(field); }
  void setLong(int field, int32_t v) { file_->record().setLong(field, v); }
  std::string_view getString(int field) const { return file_->record().getTrimmed(field); }
  void setString(int field, std::string_view bytes) { file_->record().setString(field, bytes); }
  const std::string& getMemo(int field) const { return file_->record().getMemo(field); }
  void setMemo(int field, std::string_view bytes) { file_->record().setMemo(field, bytes); }
  // By full name ("X:BNF_Header", or a memo name); false when the handle has no such field.
  bool setField(std::string_view fullName, std::string_view bytes);
  std::optional<std::string> getField(std::string_view fullName) const;

  // Opens the file (a use; close() ends it): retries a refused open once, falls back to
  // read-only, rebuilds invalid keys, and ends the program after a fatal failure, each with
  // its message. Returns Benign, or Fatal when the file could not be opened.
  base::Level open(OpenMode mode = OpenMode::Normal);
  // Ends a use; the file is released when the last use ends (at once when it was opened
  // only by first use).
  void close();
  bool isOpen() const { return file_->isOpen(); }
  // Opens for the first use when not open; false when that failed.
  bool ensureOpen();

  // Store operations on the buffer (the file opened on first use).
  ErrorCode error() const { return error_; }
  // "%ErrorText" of error(), with its reason (the engine's words where it has them).
  std::string errorText() const { return errorText_ ? *errorText_ : file_->errorText(); }
  ErrorCode create();
  ErrorCode empty();
  void clear() { file_->clear(); }
  ErrorCode set(int key);
  ErrorCode setFrom(int key);
  ErrorCode setRecordOrder();
  ErrorCode next();
  ErrorCode previous();
  ErrorCode get(int key);
  ErrorCode add();
  void watch() { file_->watch(); }
  ErrorCode put();
  ErrorCode erase();
  bool duplicate(int key);
  store::Position position() const { return file_->position(); }
  ErrorCode reset(const store::Position& p);
  ErrorCode reget(const store::Position& p);
  int64_t records();

  // Fills the auto-numbered key and adds the record at once, so the number is reserved.
  // When the highest number is already the top of its range (2147483647), nothing is
  // written: the message says so and error() is StoreFailure with that text.
  // The rest of the buffer is kept as it is (a structure row keeps the type and active
  // production its sequence counts within): clear() first for a new record. A later
  // insert() writes the reserved record in place; abandonPrimed() gives the number back.
  // Benign, or Notify/Cancel after its messages.
  base::Level primeAutoNumber();
  // Inserts the record in the buffer as it is with the next number in its auto-numbered
  // key, in one step (a run's insert): the parent checks first, then the number and the
  // record are written together, so nothing is reserved and nothing given back. A clash on
  // another key shows the duplicate-key message. Benign, or Notify/Cancel after its messages
  // (error() tells why). A table without numbering inserts as insert() does.
  base::Level insertAutoNumbered();
  // Deletes the record reserved by the last primeAutoNumber() when it was not inserted, and
  // only while it still carries the number it was reserved with (RecordNotFound otherwise).
  ErrorCode abandonPrimed();
  // The record reserved by the last primeAutoNumber() was written by another route (a form's
  // update of it in place): it is kept, and abandonPrimed() no longer gives it back.
  void keepPrimed() { primed_ = 0; }
  // The parent checks; Benign, or Notify after its message: "Field contents error" for a
  // parent that is not there (error() RecordNotFound), "Record Retrieval Error" for a parent
  // that could not be read (error() the store's failure, which must end a run).
  base::Level validateRecord();
  // Validates, then adds (or writes the record reserved by primeAutoNumber in place);
  // Benign, or Notify after its message.
  base::Level insert();
  // Validates, then rewrites the record last read; Benign, or Notify (the duplicate-key
  // message is shown here, other failures are left in error() for the caller).
  base::Level change();

  store::FileHandle& file() { return *file_; }

 private:
  // The outcome of an operation; `text` tells a failure that did not come from the file
  // handle's own last operation (a transaction, a commit, a number used up).
  ErrorCode keep(ErrorCode e, std::optional<std::string> text = std::nullopt) {
    errorText_ = std::move(text);
    return error_ = e;
  }
  enum class Numbering { Done, ReadFailed, WriteFailed, UsedUp };
  Numbering numberOnce(ErrorCode& e);
  Numbering nextNumber(int32_t& value, ErrorCode& e);
  // Numbers the buffer and adds it (primeAutoNumber, or insertAutoNumbered when complete).
  base::Level numberAndAdd(bool complete);
  // insertAutoNumbered inside a transaction that holds this file for writing: the highest
  // number is read once, the next ones counted here. Done when inserted; Refused when the
  // add was refused for the record itself (shown, error() set); Retry when the slower way
  // must decide (a clash on the number, a read that failed, numbers used up).
  enum class HeldNumbering { Done, Refused, Retry };
  HeldNumbering numberHeld();

  friend class Tables;

  Tables& tables_;
  Handle id_;
  std::unique_ptr<store::FileHandle> file_;
  int uses_ = 0;
  int64_t primed_ = 0;  // record id reserved by primeAutoNumber, until inserted or abandoned
  std::vector<int32_t> primedNumber_;  // the reserved record's auto-numbered key values
  ErrorCode error_ = ErrorCode::None;
  std::optional<std::string> errorText_;  // the reason of a failure the file handle did not see
  // The outermost transaction of this thread holds this file for writing (set and cleared by
  // Tables): no other session can add a record until it ends.
  bool numbersHeld_ = false;
  std::optional<int32_t> heldNext_;  // the next number, while numbersHeld_, once read
};

// Every table and alias handle of one thread over one connection.
// Procedure thread only: created when the thread starts, destroyed when it ends.
class Tables {
 public:
  Tables(const store::StoreLocation& where, base::MessageService& messages);
  ~Tables();
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  TableHandle& operator[](Handle h) { return *handles_[size_t(h)]; }
  TableHandle& operator[](Table t) { return *handles_[size_t(t)]; }
  store::Connection& connection() { return *connection_; }
  // Reaches the store before anything else uses it: Benign, or Fatal after the open-failure
  // message naming the store and what stands in the way (the program ends with it).
  base::Level reachStore();
  base::MessageService& messages() { return messages_; }

  // One transaction that waits up to `seconds` for the write locks of the given handles'
  // files. Every table file is added to the connection first (a transaction cannot add one
  // later). Nested calls nest.
  ErrorCode logout(int seconds, std::initializer_list<TableHandle*> writers);
  ErrorCode logout(int seconds, const std::vector<TableHandle*>& writers);
  ErrorCode commit();
  ErrorCode rollback();

  // A read burst over every table file (see Connection::beginRead).
  ErrorCode beginRead();
  void endRead() { connection_->endRead(); }

 private:
  void attachAll();
  // After a commit or roll-back: numbers counted in memory are read again, and none are held
  // once the outermost transaction has ended.
  void afterTransaction(bool rolledBack);

  std::unique_ptr<store::Connection> connection_;
  base::MessageService& messages_;
  std::array<std::unique_ptr<TableHandle>, kHandleCount> handles_;
};

// Reads in one burst for as long as it lives. Procedure thread only.
class ReadBurst {
 public:
  explicit ReadBurst(Tables& tables) : tables_(tables) { tables_.beginRead(); }
  ~ReadBurst() { tables_.endRead(); }
  ReadBurst(const ReadBurst&) = delete;
  ReadBurst& operator=(const ReadBurst&) = delete;

 private:
  Tables& tables_;
};

}  // namespace ormile::data
