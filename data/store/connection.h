// A session's connection to the record store: where its tables live, its transactions and
// read bursts, and the table handles made on it. Two engines implement it: the directory of
// SQLite table files (the default, sqlite_connection.h) and a PostgreSQL server
// (pg_connection.h). Nothing above the store knows which one it talks to.
// Procedure thread only: one Connection per session.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/store/errors.h"
#include "data/store/file_handle.h"
#include "data/store/schema.h"

namespace ormile::store {

// Where the tables live: a PostgreSQL server, named by a libpq connection URI
// ("postgresql://..." or "postgres://..."), or else the directory of the table files.
struct StoreLocation {
  StoreLocation() = default;
  StoreLocation(std::filesystem::path dir) : directory(std::move(dir)) {}  // NOLINT: a directory is a location

  std::string server;               // the URI as given; empty for the files
  std::filesystem::path directory;  // the table files' directory, when server is empty
  bool onServer() const { return !server.empty(); }

  // The text of "--store" or ORMILE_STORE: a URI that starts "postgresql://" or
  // "postgres://" names a server; any other text a directory (relative to `base`); an
  // empty text `base` itself.
  static StoreLocation parse(std::string_view text, const std::filesystem::path& base);
  // For messages: the directory, or the URI without its password.
  std::string describe() const;
};

class Connection {
 public:
  // The connection of one session to `where`. Nothing is reached until first needed (or
  // reach() is called): making a connection never fails.
  static std::unique_ptr<Connection> make(const StoreLocation& where);

  virtual ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  virtual const StoreLocation& location() const = 0;
  // Reaches the store now: None, or a failure whose lastMessage() says what stands in the way
  // (a server that cannot be reached, a password refused, a database that does not exist, a
  // directory that cannot be read). Nothing is created when it fails.
  virtual ErrorCode reach() = 0;

  // A handle on the table of `schema` (opened by its own open()).
  virtual std::unique_ptr<FileHandle> newHandle(const TableSchema& schema) = 0;
  // Makes the tables known to the connection outside a transaction (a transaction cannot add
  // a table later): each is made empty when missing. Failures are left for the open of the
  // handles that need the table.
  virtual void prepareTables(const std::vector<const TableSchema*>& schemas) = 0;

  // One transaction over the tables of the given handles: waits up to `seconds` for their
  // write locks. Nested calls are savepoints inside the outer transaction.
  virtual ErrorCode logout(int seconds, const std::vector<FileHandle*>& writers) = 0;
  // Ends the innermost transaction. After the engine rolled the transaction back by itself
  // (see lostTransaction) every commit up to the outermost one reports that failure.
  virtual ErrorCode commit() = 0;
  virtual ErrorCode rollback() = 0;
  virtual int transactionDepth() const = 0;
  virtual bool inTransaction() const = 0;

  // A read burst: the reads until endRead() see one state of the store and share its locks,
  // which makes a scan several times faster. A burst lasts as long as reading a page or a
  // tree level, not as long as a window. Bursts nest; a transaction inside one is a savepoint
  // of it.
  virtual ErrorCode beginRead() = 0;
  virtual void endRead() = 0;

  // How long an ordinary operation waits for another writer (5 s unless set).
  virtual int defaultWait() const = 0;
  virtual void setDefaultWait(int milliseconds) = 0;

  // A failure inside a transaction that made the engine drop the whole transaction: from
  // then on until the outermost commit or rollback, this is that first failure and every
  // write of the transaction fails with it, so that nothing later commits on its own; None
  // while the transaction stands.
  virtual ErrorCode lostTransaction() const = 0;
  virtual const std::string& lostReason() const = 0;

  // The reason of the last failure (engine's words or the store's own), for errorText.
  virtual const std::string& lastMessage() const = 0;
  // "%ErrorText" of a failure of a connection operation (logout, commit, open).
  std::string errorTextOf(ErrorCode e) const { return errorText(e, lastMessage()); }

 protected:
  Connection() = default;
};

}  // namespace ormile::store
