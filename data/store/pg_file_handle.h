// The PostgreSQL engine's table handle: a table of the session's schema on the server.
// Cursors are keyset seeks as on the files; a step forward or back fetches a batch of rows
// in the direction of the walk and serves the next steps from it, until the session writes,
// a transaction begins or ends, or the cursor is moved otherwise.
// Procedure thread only: belongs to the PgConnection of one session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/store/file_handle.h"
#include "data/store/pg_connection.h"

namespace ormile::store {

namespace pg {
class Result;
}

class PgFileHandle final : public FileHandle {
 public:
  PgFileHandle(PgConnection& connection, const TableSchema& schema);
  ~PgFileHandle() override;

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
  int64_t currentVersion() const override { return version_; }
  ErrorCode addCopy(int64_t recordId, int64_t version) override;

  PgTable* pgTable() { return open_ ? table_ : nullptr; }

 private:
  enum class At { Nothing, Start, PastEnd, PastStart, From, Record };
  enum class Seek { First, Last, After, Before, AtOrAfter, AtOrBefore, FromUp, FromDown };

  bool ready() const { return open_ && table_ != nullptr; }
  ErrorCode refuseWrite();
  ErrorCode engineFailure(const pg::Failure& f);
  // The key's values in the buffer as the key sets hold them; empty when all are zero or
  // blank (the key leaves such a record out).
  std::string keyTuple(int key) const;
  std::vector<std::string> fieldParams() const;
  void readRow(const pg::Result& r, int row);
  ErrorCode step(bool forward);
  ErrorCode fetchBatch(Seek seek, bool forward);
  ErrorCode serve(int row);
  const std::string* cursorStatement(Seek seek);
  std::string orderBy(int key, bool descending) const;
  std::string equalsText(int key, int first) const;
  // A write of a prepared statement: under a savepoint inside a transaction.
  bool write(const std::string& name, const std::vector<std::string>& params,
             std::unique_ptr<pg::Result>& out, pg::Failure& f);
  ErrorCode findDuplicateKey();

  PgConnection& connection_;
  PgTable* table_ = nullptr;
  bool open_ = false;
  OpenMode mode_ = OpenMode::Normal;
  int duplicateKey_ = -1;
  bool failedCreating_ = false;

  int key_ = -1;
  At at_ = At::Nothing;
  Position cursor_;
  bool inclusive_ = false;
  int64_t current_ = 0;
  int64_t version_ = 0;
  bool watching_ = false;

  // The batch the cursor walks through: rows of one seek, in the walk's direction.
  std::shared_ptr<const pg::Result> batch_;
  int batchRow_ = 0;        // the row the cursor stands on
  bool batchForward_ = true;
  bool batchComplete_ = false;  // the seek found fewer rows than asked: no more beyond
  uint64_t batchEpoch_ = 0, batchWrites_ = 0;
  int batchSize_ = 0;  // grows while a walk goes on
};

}  // namespace ormile::store
