// One table handle's view of a table: its record buffer, its open mode, its position in a key
// order and the record last read. Every operation leaves an error code (0 = none) read back
// with error(). Each engine of the store (SQLite files, a PostgreSQL server) implements it;
// nothing above the store knows which one it talks to.
// Procedure thread only: belongs to the Connection of one session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/store/errors.h"
#include "data/store/record.h"
#include "data/store/schema.h"
#include "data/store/value.h"

namespace ormile::store {

enum class OpenMode {
  Normal,     // read/write, deny none
  DenyWrite,  // read/write, others may read only
  DenyAll,    // read/write, exclusive to this session
  ReadOnly,   // read only, deny none (the fallback when write access is refused)
};

// A saved place in a key order (or in record order, key -1).
struct Position {
  int key = -1;
  std::vector<sql::Value> values;  // the key's values as the row holds them (key forms of texts)
  int64_t recordId = 0;
  bool valid() const { return recordId != 0; }
};

class FileHandle {
 public:
  virtual ~FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  Record& record() { return record_; }
  const Record& record() const { return record_; }
  const TableSchema& schema() const { return schema_; }

  ErrorCode error() const { return error_; }
  // "%ErrorText": the store's text for the last error, with the engine's words for a
  // failure that has no code of its own.
  std::string errorText() const;
  // After DuplicateKey: the index of the first key, in key order, that reports the clash.
  virtual int duplicateKey() const = 0;
  // After a failed open: the failure happened while making the new table.
  virtual bool failedCreating() const = 0;

  virtual ErrorCode open(OpenMode mode) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual OpenMode mode() const = 0;
  virtual ErrorCode rebuildKeys() = 0;

  virtual ErrorCode create() = 0;  // the table replaced by an empty one; the handle must be closed
  virtual ErrorCode empty() = 0;   // needs the DenyAll open
  void clear() { record_.clear(); }

  virtual ErrorCode set(int key) = 0;      // before the first record of the key order
  virtual ErrorCode setFrom(int key) = 0;  // at the first record at or after the buffer's key values
  virtual ErrorCode setRecordOrder() = 0;  // before the first record in the order of adding
  virtual ErrorCode next() = 0;
  virtual ErrorCode previous() = 0;
  virtual ErrorCode get(int key) = 0;  // the first record whose key equals the buffer's values
  virtual ErrorCode add() = 0;
  virtual void watch() = 0;
  // Rewrites the record last read: RecordChanged (89) after watch() when another session
  // changed it meanwhile. Refused with LossyText, naming the field, while a field that was
  // read with "?" for characters without a single-byte form still holds what was read (see
  // lossy()): it would be written back mangled.
  virtual ErrorCode put() = 0;
  virtual ErrorCode erase() = 0;  // deletes the record last read
  // Would the buffer clash in `key` (the current record apart)? false with error() set when
  // the look-up itself failed; error() None when answered.
  virtual bool duplicate(int key) = 0;
  virtual Position position() const = 0;  // the current record's place in the current order
  virtual ErrorCode reset(const Position& position) = 0;  // so that next() reads that record again
  virtual ErrorCode reget(const Position& position) = 0;  // reads exactly that record
  virtual int64_t currentRecordId() const = 0;
  virtual int64_t records() = 0;  // number of records in the table
  // The rows that break the rules the program keeps (written by another tool with the
  // checks turned off): a number column holding a fraction, a text or nothing, a value
  // beyond 32 bits, a text longer than its field, a primary key of zero (which no key
  // order shows). One line each ("record 12: XId holds 3.5, which is no whole number"), in
  // record order, at most `limit`; false (with error()) when the table could not be read.
  virtual bool rowsBreakingRules(std::vector<std::string>& out, size_t limit = 1000) = 0;
  // The record last read holds text that has no single-byte form (another tool wrote it):
  // the buffer shows "?" in its place. The fields, by name, in record order.
  bool lossy() const { return !lossyColumns_.empty(); }
  std::vector<std::string> lossyFields() const;

  // Moving a grammar between stores: the change counter of the record last read, and an add
  // that keeps a record's identity and counter as another store held them (the numbering of
  // later adds goes on above it). Needs the DenyAll open.
  virtual int64_t currentVersion() const = 0;
  virtual ErrorCode addCopy(int64_t recordId, int64_t version) = 0;

 protected:
  explicit FileHandle(const TableSchema& schema) : schema_(schema), record_(schema) {}

  // What both engines keep alike: the outcome of the last operation, the key values a cursor
  // seeks by, and the fields read with "?" for characters without a single-byte form.
  ErrorCode fail(ErrorCode e, std::string reason = {});
  // The buffer's values of `key` as the rows hold them (a text as its key form, UTF-8).
  void keyValues(int key, Position& out) const;
  // Puts a text field's stored UTF-8 into the buffer, noting a field that had characters
  // without a single-byte form (and what the buffer then held) for the rewrite check.
  void readText(int column, std::string_view utf8);
  void forgetLossy();
  // LossyText, naming the field, while a field read with "?" still holds what was read: a
  // rewrite would store the "?" in place of the characters. None otherwise.
  ErrorCode refuseLossyRewrite();

  const TableSchema& schema_;
  Record record_;
  ErrorCode error_ = ErrorCode::None;
  std::string message_;

 private:
  std::string fieldBytes(int column) const;  // a text field or memo as the buffer holds it

  std::vector<int> lossyColumns_;
  std::vector<std::string> lossyValues_;
};

}  // namespace ormile::store
