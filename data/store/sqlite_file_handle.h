// The SQLite engine's table handle: a table file attached to the session's connection.
// Cursors are keyset seeks: no statement stays open between calls, so a reader never blocks
// another writer.
// Procedure thread only: belongs to the SqliteConnection of one session.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/store/file_handle.h"
#include "data/store/sqlite_connection.h"

namespace ormile::store {

class SqliteFileHandle final : public FileHandle {
 public:
  SqliteFileHandle(SqliteConnection& connection, const TableSchema& schema);
  ~SqliteFileHandle() override;

  int duplicateKey() const override { return duplicateKey_; }
  bool failedCreating() const override { return failedCreating_; }

  ErrorCode open(OpenMode mode) override;
  void close() override;
  bool isOpen() const override { return open_; }
  OpenMode mode() const override { return mode_; }
  ErrorCode rebuildKeys() override;

  ErrorCode create() override;
  ErrorCode empty() override;

  ErrorCode set(int key) override;
  ErrorCode setFrom(int key) override;
  ErrorCode setRecordOrder() override;
  ErrorCode next() override;
  ErrorCode previous() override;
  ErrorCode get(int key) override;
  ErrorCode add() override;
  void watch() override;
  ErrorCode put() override;
  ErrorCode erase() override;
  bool duplicate(int key) override;
  Position position() const override;
  ErrorCode reset(const Position& position) override;
  ErrorCode reget(const Position& position) override;
  int64_t currentRecordId() const override { return current_; }
  int64_t records() override;
  bool rowsBreakingRules(std::vector<std::string>& out, size_t limit = 1000) override;

  // The session transaction's write lock on this file (see SqliteConnection::logout).
  AttachedFile* file() { return file_; }
  SqliteConnection& connection() { return connection_; }
  int64_t currentVersion() const override { return version_; }
  ErrorCode addCopy(int64_t recordId, int64_t version) override;

 private:
  // Start: after set(), next() reads the first record and previous() the last.
  enum class At { Nothing, Start, PastEnd, PastStart, From, Record };

  bool ready();
  // AccessDenied for a handle or file opened for reading only; the first failure of a
  // transaction the engine has rolled back; None when a write may go ahead.
  ErrorCode refuseWrite();
  // The failure `e` of a statement just run, with the engine's words.
  ErrorCode engineFailure(ErrorCode e);
  // The cached statement in `slot`, prepared from `text()` on first use.
  sql::Statement* statement(std::unique_ptr<sql::Statement>& slot,
                            const std::function<std::string()>& text);
  KeyStatements& statementsOf(int key) { return key < 0 ? file_->physical : file_->keys[key]; }
  // Binds the key values of the buffer (fromBuffer) or of the cursor, from index `first`.
  int bindKey(sql::Statement& s, int key, bool fromBuffer, int first);
  void bindFields(sql::Statement& s);
  void readRow(sql::Statement& s);
  ErrorCode fetch(sql::Statement& s, bool moveCursor);
  ErrorCode step(bool forward);
  enum class Seek { First, Last, EqualAfter, EqualBefore, After, Before, AtOrAfter, AtOrBefore };
  // Whether the cursor, moved by one step from `from`, went on in the direction asked.
  bool advanced(const Position& from, bool forward) const;
  ErrorCode stepFromRecord(bool forward);
  sql::Statement* cursorStatement(Seek seek);
  // Reads the record the seek finds from the cursor's values (and `recordId` where the seek
  // compares record identities) and moves the cursor onto it.
  ErrorCode seekRecord(Seek seek, int64_t recordId);
  std::string orderBy(int key, bool descending) const;
  std::string tuple(int key) const;
  std::string equalsText(int key) const;  // " AND f1 = ?1 AND f2 = ?2"
  std::string placeholders(int key, int first) const;
  ErrorCode findDuplicateKey();
  // add (the engine numbers the record) or addCopy (`copy`: the record id and change
  // counter given).
  ErrorCode insert(bool copy, int64_t recordId, int64_t version);

  SqliteConnection& connection_;
  AttachedFile* file_ = nullptr;
  bool open_ = false;
  OpenMode mode_ = OpenMode::Normal;
  int duplicateKey_ = -1;
  bool failedCreating_ = false;

  // Cursor: the order, where it stands and the key values and record id it stands on.
  int key_ = -1;
  At at_ = At::Nothing;
  Position cursor_;
  Position left_;  // where the cursor stood before its last move
  bool inclusive_ = false;  // after reset(): the record at the cursor is read again
  // The record last read or added, for put and erase.
  int64_t current_ = 0;
  int64_t version_ = 0;
  bool watching_ = false;
};

}  // namespace ormile::store
