// The SQLite engine of the store: a session's connection to the table files of one directory. The connection's main
// database is a neutral empty file beside the table files (kMainFileName); every table file
// is attached to it with its own mode (a read-only file read-only, the others read-write),
// so one transaction can span several files and commits atomically (rollback journal with a
// super-journal beside the main file). Each file holds one table, named by its label, with
// its keys as partial indexes over the key forms of its fields (see FORMAT.md). Attaching
// recognises the files of this program, converts those of the older layout, and refuses
// any other database untouched.
// Procedure thread only: one SqliteConnection per session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/store/connection.h"
#include "data/store/errors.h"
#include "data/store/process_files.h"
#include "data/store/schema.h"
#include "data/store/share_lock.h"
#include "data/store/sqlite.h"

namespace ormile::store {

// PRAGMA application_id of every table file ("ORML"): what marks a file as one of ours.
constexpr int64_t kApplicationId = 0x4F524D4C;
// PRAGMA user_version: the layout described in FORMAT.md. Files of ours without it (the
// layout whose text keys needed a collation of the program) are converted on first open;
// so are those of layout 2 (whose number columns took fractions), unless a row of theirs
// holds what this layout refuses: such a file is used as it is (ormile-tool check names the
// rows).
constexpr int64_t kFormatVersion = 3;
constexpr int64_t kFractionsLayout = 2;
// The connection's neutral main database, an empty file in the working directory.
constexpr const char* kMainFileName = ".ormile-main";

// Prepared statements of one key (or of record order), made on first use.
struct KeyStatements {
  std::unique_ptr<sql::Statement> first, last, nextEq, nextGt, prevEq, prevLt, fromGe, fromLe, get,
      dup;
};

// One table file as the session sees it.
struct AttachedFile {
  std::string path;
  std::string schemaName;  // "fN"
  const TableSchema* schema = nullptr;
  bool readOnlyFile = false;  // this process may not write the file
  bool keysValid = true;      // every key index and the version trigger are present as declared
  bool damagedKeys = false;   // pages outside the table's own b-tree are damaged
  bool writeLocked = false;   // write lock taken in the current transaction
  std::string table;          // "schema"."Label", quoted
  std::string columnList;     // the select list: bookkeeping columns, then fields
  std::unique_ptr<sql::Statement> insert, insertCopy, update, updateWatched, erase, byRecordId, version, count,
      lock;
  std::vector<KeyStatements> keys;  // by key index
  KeyStatements physical;           // record order
  FileUse use;                      // the process uses the file while it is attached
};

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(std::filesystem::path directory);
  ~SqliteConnection() override;

  const std::filesystem::path& directory() const { return location_.directory; }
  const StoreLocation& location() const override { return location_; }
  ErrorCode reach() override;
  std::unique_ptr<FileHandle> newHandle(const TableSchema& schema) override;
  void prepareTables(const std::vector<const TableSchema*>& schemas) override;
  ErrorCode logout(int seconds, const std::vector<FileHandle*>& writers) override;

  // Attaches the file of `schema` (creating it empty when missing, converting one of the
  // older layout in one transaction) and checks its layout and pages. On KeyMustBeRebuilt
  // the file stays attached with keysValid false; `creating` tells that a failure happened
  // while making the new file. A database that is not one of ours is refused with
  // InvalidDataFile and left as it is. lastMessage() tells why a failure happened.
  ErrorCode attach(const TableSchema& schema, AttachedFile*& file, bool& creating);
  // Rebuilds the keys and the version trigger. Keys on damaged pages are repaired in a copy
  // of the file that replaces it once it is whole (see repairInScratch). Outside a
  // transaction.
  ErrorCode rebuildKeys(AttachedFile& file);
  // Replaces the table of `schema` by an empty one (a file that is no database at all is
  // overwritten; another program's database is refused). AccessDenied while any session,
  // this one included, has it open.
  ErrorCode recreate(const TableSchema& schema);

  ShareLock& shareLock(const TableSchema& schema);

  // One transaction over the given files: waits up to `seconds` for their write locks.
  // Nested calls are savepoints inside the outer transaction.
  ErrorCode logoutFiles(int seconds, const std::vector<AttachedFile*>& files);
  // Ends the innermost transaction. After the engine rolled the transaction back by itself
  // (see lostTransaction) every commit up to the outermost one reports that failure.
  ErrorCode commit() override;
  ErrorCode rollback() override;
  int transactionDepth() const override { return depth_; }
  bool inTransaction() const override { return db_ && db_->inTransaction(); }

  // A read burst: the reads until endRead() share one read lock instead of taking one each,
  // which makes a scan several times faster. Other writers cannot commit meanwhile, so a
  // burst lasts as long as reading a page or a tree level, not as long as a window. Writes
  // inside a burst are allowed but may fail with AccessDenied when another session is
  // committing. Bursts nest; a transaction inside one is a savepoint of it.
  ErrorCode beginRead() override;
  void endRead() override;
  // Looks at the pages of an attached file again after a read found them damaged:
  // KeyMustBeRebuilt (with damagedKeys set) when the table's rows all read, else
  // InvalidDataFile.
  ErrorCode recheckPages(AttachedFile& file) { return checkPages(file); }
  // Takes the write lock of one file inside the current transaction.
  ErrorCode lockForWrite(AttachedFile& file);

  // How long an ordinary operation waits for another writer (5 s unless set).
  int defaultWait() const override { return defaultWaitMs_; }
  void setDefaultWait(int milliseconds) override;

  // A failure of the engine inside a transaction (a full disk, an I/O error) can make SQLite
  // roll the whole transaction back by itself. From then on until the outermost commit or
  // rollback, this is that first failure and every write of the transaction fails with it,
  // so that nothing later commits on its own; None while the transaction stands.
  ErrorCode lostTransaction() const override { return lost_; }
  const std::string& lostReason() const override { return lostReason_; }

  // Records the engine's words for the failure `e` just returned by a statement of this
  // connection, and notices when the engine has rolled the transaction back.
  void noteFailure(ErrorCode e);
  // The reason of the last failure (engine's words or the store's own), for errorText.
  const std::string& lastMessage() const override { return lastMessage_; }

  // Test hook: from now on the file of `schema` (attached if it is not yet) fails like a full
  // disk as soon as it would grow by more than `pages` pages: the write fails with
  // StoreFailure ("database or disk is full") and SQLite rolls the open transaction back, as
  // on a real full disk. Only this connection is limited and the file itself is not
  // changed; a negative `pages` lifts the limit.
  ErrorCode simulateFullDiskForTesting(const TableSchema& schema, int pages);

  sql::Database* db() { return db_.get(); }

  // Test hook: how many times this process has read a file's pages whole to check them.
  static int pageChecksForTesting();

 private:
  struct Inspection;
  std::string pathOf(const TableSchema& schema) const;
  ErrorCode openMain();
  ErrorCode attachFile(const TableSchema& schema, const std::string& path, AttachedFile*& file,
                       bool& creating);
  ErrorCode openFile(const std::string& path, bool readOnly, std::string& schemaName);
  ErrorCode inspect(AttachedFile& file, Inspection& out);
  ErrorCode checkOrCreate(AttachedFile& file, bool& creating, bool& notADatabase);
  ErrorCode createFile(AttachedFile& file);
  ErrorCode convert(AttachedFile& file, const Inspection& seen);
  ErrorCode checkPages(AttachedFile& file);
  // The shape of a table as the engine describes it (columns, types, generated columns),
  // of the file's table and of the one this layout declares: what recognises a table,
  // never the text of its CREATE statement.
  ErrorCode shapeOf(const std::string& schemaName, const std::string& label, std::string& out);
  ErrorCode declaredShape(const TableSchema& schema, std::string& out);
  // Whether a number column of the file holds a row that is no whole number.
  ErrorCode holdsNonIntegers(AttachedFile& file, bool& found);
  ErrorCode dropDamagedKeys(AttachedFile& file);
  // Repairs damaged keys in a copy of the file (beside it, "<file>.repair"), checks the copy
  // and only then puts its pages in place of the file's: a repair that cannot be made
  // leaves the file as it was (InvalidDataFile when the rows are what is damaged).
  ErrorCode repairInScratch(AttachedFile& file);
  // Runs `script` in one immediate transaction (a savepoint inside an open one).
  ErrorCode inOneTransaction(const std::string& script);
  ErrorCode fail(ErrorCode e, std::string reason);
  // Reads every writable attached file once outside a transaction, so that a journal the
  // engine left after a failure is played back; says which journals stay, if any.
  std::string settleJournals();
  void detach(const std::string& path);

  StoreLocation location_;
  std::unique_ptr<sql::Database> db_;
  std::map<std::string, std::unique_ptr<AttachedFile>> files_;  // by path
  std::map<std::string, std::unique_ptr<ShareLock>> shares_;    // by path
  std::map<const TableSchema*, std::string> declaredShapes_;
  int attachedCount_ = 0;
  bool lastNotADatabase_ = false;  // the last attach failed on a file that is no database
  struct FailedAttach {
    ErrorCode error;
    std::string reason;
    bool creating;
  };
  std::map<std::string, FailedAttach> failedAttaches_;  // by path, until the file joins
  enum class Outer { None, Read, Write };               // what began the engine's transaction
  void endOuter();
  Outer outer_ = Outer::None;
  int depth_ = 0;      // nested logouts
  int readDepth_ = 0;  // nested read bursts
  int defaultWaitMs_ = 5000;
  ErrorCode lost_ = ErrorCode::None;
  std::string lostReason_;
  std::string lastMessage_;
};

// SQL text of the schema objects, shared by the connection and the handles. `schemaName`
// qualifies the object being created ("f1"); references inside stay unqualified.
std::string tableSql(const TableSchema& schema, const std::string& schemaName);
std::string indexSql(const TableSchema& schema, int key, const std::string& schemaName);
std::string triggerSql(const TableSchema& schema, const std::string& schemaName);
std::string keyCondition(const TableSchema& schema, int key);  // the partial-index condition
// The column a key compares for a field: a LONG itself, a text its key form "_Key_<name>".
std::string keyColumn(const ColumnDef& column);
// The generated columns that compute a text field's key form in SQL, each starting with ", "
// (see base::keyFormUtf8, which computes the same in C++).
std::string keyFormColumns(const ColumnDef& column);

}  // namespace ormile::store
