// The PostgreSQL engine of the store: a session's connection to one schema (default "ormile",
// else the URI's "schema=NAME") of a database on a server. The eight tables live there, each
// named by its label, made on first use in one transaction (an advisory lock of the schema
// keeps two first uses from clashing), with the same columns, key forms, partial keys, record
// ids and change counters as the SQLite files (see FORMAT.md, "On a PostgreSQL server").
// Share modes are session advisory locks that mirror the byte locks of the files; a
// transaction takes its tables' write locks with LOCK TABLE ... IN EXCLUSIVE MODE, waiting
// as long as asked. Range reads fetch their rows in batches.
// Procedure thread only: one PgConnection per session.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/store/connection.h"
#include "data/store/errors.h"
#include "data/store/schema.h"

namespace ormile::store {

namespace pg {
class Conn;
class Result;
struct Failure;
}  // namespace pg

// A row a look-up found (or that it found none: no result), kept for the next same look-up.
struct PgCachedRow {
  std::shared_ptr<const pg::Result> result;
  int row = 0;
};

// One table of the schema as the session sees it.
struct PgTable {
  const TableSchema* schema = nullptr;
  std::string table;       // "schema"."Label", quoted
  std::string columnList;  // bookkeeping columns, then fields
  int32_t lockKey = 0;     // the first half of the table's advisory lock keys
  bool keysValid = true;
  int writeLockDepth = 0;  // the transaction level that took the write lock; 0 = none
  std::map<std::string, std::string> statements;  // prepared statement names, by kind
  int opens = 0, writers = 0, denyWrite = 0, denyAll = 0;  // this session's opens
  uint64_t writes = 0;  // moves on at every write of the session to the table
  // Look-ups by key value inside a transaction or read burst, while the table is unwritten
  // (see PgConnection::cacheValid), by statement kind and values.
  std::map<std::string, PgCachedRow> lookups;
  uint64_t lookupsEpoch = 0, lookupsWrites = 0;
  // Adds kept back (see PgConnection::keepBack): each row's fields and record id as texts.
  bool refusesDuplicates = false;  // some key of the table is unique
  std::vector<std::string> pending;
  int pendingRows = 0;
  std::vector<int64_t> freeIds;  // record ids taken from the sequence under the write lock
  // The values of the unique keys the table holds, with their records, while the session
  // holds its write lock (nobody else can add or change a row meanwhile): what answers a
  // kept-back add's clash at once. Read after a few adds of one transaction; dropped at any
  // other write of the session to the table and when the lock goes.
  bool keySetsLoaded = false;
  std::vector<std::map<std::string, int64_t>> keySets;  // by key index: values -> record id
  int addsInTransaction = 0;
};

class PgConnection final : public Connection {
 public:
  explicit PgConnection(StoreLocation where);
  ~PgConnection() override;

  const StoreLocation& location() const override { return location_; }
  ErrorCode reach() override;
  std::unique_ptr<FileHandle> newHandle(const TableSchema& schema) override;
  void prepareTables(const std::vector<const TableSchema*>& schemas) override;
  ErrorCode logout(int seconds, const std::vector<FileHandle*>& writers) override;
  ErrorCode commit() override;
  ErrorCode rollback() override;
  int transactionDepth() const override { return depth_; }
  bool inTransaction() const override;
  ErrorCode beginRead() override;
  void endRead() override;
  int defaultWait() const override { return defaultWaitMs_; }
  void setDefaultWait(int milliseconds) override;
  ErrorCode lostTransaction() const override { return lost_; }
  const std::string& lostReason() const override { return lostReason_; }
  const std::string& lastMessage() const override { return lastMessage_; }

  // The schema the tables live in.
  const std::string& schemaName() const { return schema_; }

  // For the handles. The table of `schema`, made when missing (`creating` tells that a
  // failure happened while making it); KeyMustBeRebuilt leaves it usable for rebuildKeys.
  ErrorCode table(const TableSchema& schema, PgTable*& out, bool& creating);
  ErrorCode rebuildKeys(PgTable& t);
  // Replaces the table by an empty one; AccessDenied while any session has it open.
  ErrorCode recreate(const TableSchema& schema);
  ErrorCode acquireShare(PgTable& t, bool write, int share);  // share: 0 none, 1 write, 2 all
  void releaseShare(PgTable& t, bool write, int share);
  // The name of the statement of `kind` on `t`, prepared from `text()` on first use; null
  // with lastMessage() on failure.
  const std::string* statement(PgTable& t, const std::string& kind,
                               const std::function<std::string()>& text, ErrorCode& e);
  pg::Conn& conn() { return *conn_; }
  // Records a failed statement's words and notices when the server dropped the transaction.
  ErrorCode noteFailure(const pg::Failure& f);
  // Writes inside a transaction run under a savepoint, so that a refused one leaves it usable.
  bool guardWrites() const;
  // Moves on at every transaction boundary (and with PgTable::writes at every write of the
  // session to a table): a batch of rows read before is stale from then on.
  uint64_t epoch() const { return epoch_; }
  void wrote(PgTable& t) { ++t.writes; }
  // Whether look-ups of `t` may be answered by what the same look-up found before: inside
  // one transaction or read burst of the server, while this session has not written the
  // table. (A read burst is one state of the store; inside a write transaction the rows read
  // stay as read, as they do on the files, whose readers keep other writers out until the
  // transaction ends.) Clears what has gone stale.
  bool cacheValid(PgTable& t);

  // Adds to a table that no key can refuse, inside a transaction that holds the table's
  // write lock, need no answer of the server: they are kept back, with record ids taken
  // from the table's sequence ahead (the lock keeps every other adder out meanwhile), and
  // go out together (one statement per table) before the next statement of the session, at
  // the latest at the commit. One that fails then fails the transaction (lostTransaction),
  // so the commit reports it and nothing is kept.
  bool mayKeepBack(const PgTable& t) const;
  ErrorCode keepBack(PgTable& t, std::vector<std::string> fields, int64_t& recordId);
  // Reads the unique keys' values of `t` (see PgTable::keySets) when a transaction has
  // added to it often enough to make that worth one read; whether they are there.
  bool keySets(PgTable& t);
  void dropKeySets(PgTable& t) {
    t.keySetsLoaded = false;
    t.keySets.clear();
  }
  // Sends the adds kept back; the first failure, which has lost the transaction.
  ErrorCode flushKeptBack();

  // Test hook: the round trips this session has made to the server.
  int64_t roundTripsForTesting() const;
  // Test hook: the server process serving this session.
  int backendPidForTesting() const;

 private:
  ErrorCode ensure();
  ErrorCode fail(ErrorCode e, std::string reason);
  ErrorCode inspect();
  ErrorCode createTables(const std::vector<const TableSchema*>& schemas);
  ErrorCode inOneTransaction(const std::string& script);
  ErrorCode run(const std::string& sql);
  void endOuter();
  void applyWait();
  void discardKeptBack();
  void keptBackFailed(const pg::Failure& f);
  std::vector<PgTable*> keptBack_;
  bool flushing_ = false;

  StoreLocation location_;
  std::string conninfo_;  // the URI without our own parameters
  std::string schema_ = "ormile";
  std::string locationError_;  // a parameter of the URI that cannot be used
  std::unique_ptr<pg::Conn> conn_;
  bool reached_ = false;
  std::map<const TableSchema*, std::unique_ptr<PgTable>> tables_;
  // What the schema holds, by table name: its columns, its indexes, whether it has the
  // version trigger. Read once per session (again after making tables).
  struct Seen {
    std::string columns, indexes;
    bool trigger = false;
  };
  std::map<std::string, Seen> seen_;
  bool inspected_ = false;
  int statementCount_ = 0;
  enum class Outer { None, Read, Write };
  Outer outer_ = Outer::None;
  bool resumeRead_ = false;  // a read burst goes on after the write transaction
  int depth_ = 0;
  int readDepth_ = 0;
  int defaultWaitMs_ = 5000;
  uint64_t epoch_ = 0;
  ErrorCode lost_ = ErrorCode::None;
  std::string lostReason_;
  std::string lastMessage_;
};

// SQL of the schema objects on the server.
std::string pgTableSql(const TableSchema& schema, const std::string& schemaName);
std::string pgIndexSql(const TableSchema& schema, int key, const std::string& schemaName);
std::string pgIndexName(const TableSchema& schema, int key);
// The text of a store URI without the store's own parameters (schema=NAME), which libpq
// does not know, and the schema it names ("ormile" unless given).
void splitServerUri(const std::string& uri, std::string& conninfo, std::string& schema);

// For tests and tools: drops the schema of `where` with everything in it.
ErrorCode dropServerSchema(const StoreLocation& where, std::string& message);

}  // namespace ormile::store
