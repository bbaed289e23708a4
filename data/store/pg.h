// The one place that includes libpq-fe.h: RAII holders for a server connection and its
// results, the round trips the server engine makes (one statement, a prepared statement, a
// write guarded by a savepoint in one pipeline) and the translation of the server's failures
// (SQLSTATE) into the store's error codes.
// Procedure thread only: a Conn and its Results belong to one session's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/store/errors.h"

struct pg_conn;
struct pg_result;

namespace ormile::store::pg {

// One result of the server, freed with it.
class Result {
 public:
  Result() = default;
  explicit Result(pg_result* r) : r_(r) {}
  ~Result();
  Result(Result&& other) noexcept : r_(other.r_) { other.r_ = nullptr; }
  Result& operator=(Result&& other) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  bool valid() const { return r_ != nullptr; }
  int rows() const;
  int64_t integer(int row, int column) const;
  std::string_view text(int row, int column) const;
  bool isNull(int row, int column) const;
  // Rows an INSERT, UPDATE or DELETE touched.
  int64_t affected() const;
  pg_result* get() const { return r_; }
  pg_result* release() {
    pg_result* r = r_;
    r_ = nullptr;
    return r;
  }

 private:
  pg_result* r_ = nullptr;
};

// What went wrong with a statement: the store's code, the server's words and, for a unique
// clash, the index that refused it.
struct Failure {
  ErrorCode code = ErrorCode::None;
  std::string message;
  std::string sqlstate;
  std::string constraint;  // the index of a unique clash (SQLSTATE 23505)
};

// Parameters as texts (the server converts them to the column's type); nullopt-free: every
// value the store sends has a text form.
using Params = std::vector<std::string>;

class Conn {
 public:
  Conn() = default;
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Connects to the server named by libpq's own URI or key/value text. On failure `failure`
  // says which of the usual obstacles stands in the way (an unreachable server, a refused
  // password, a missing database) with the server's words.
  bool connect(const std::string& conninfo, Failure& failure);
  bool connected() const;
  // The connection broke (the server went away): every later statement fails.
  bool broken() const;

  // One statement (or several separated by ";") without parameters.
  Result exec(const std::string& sql, Failure& failure);
  Result exec(const std::string& sql, const Params& params, Failure& failure);
  // Prepares `sql` under `name` once per connection.
  bool prepare(const std::string& name, const std::string& sql, Failure& failure);
  Result execPrepared(const std::string& name, const Params& params, Failure& failure);
  // Runs the prepared statement under a savepoint in one round trip (a pipeline: SAVEPOINT,
  // the statement, RELEASE): a refused write rolls back to the savepoint (a second round
  // trip, only then), so the transaction goes on.
  Result execGuarded(const std::string& name, const Params& params, Failure& failure);

  // Inside a transaction (or one that failed and waits for its ROLLBACK).
  bool inTransaction() const;
  bool transactionFailed() const;

  // The round trips this connection has made to the server: how the tests see that a range
  // read fetches its rows in batches.
  int64_t roundTrips() const { return roundTrips_; }
  int backendPid() const;

  // Runs before every statement sent (not before those it sends itself): the writes the
  // session has kept back go out first, so the server sees everything in order.
  void setBeforeStatement(std::function<void()> before) { before_ = std::move(before); }
  // Sends a prepared statement without waiting for its answer: it goes out with the next
  // statement, in the same round trip (a pipeline), or with drain(). A failure of it is
  // told to `queuedFailed` and fails the statement it went out with.
  void queue(const std::string& name, const Params& params);
  void setQueuedFailed(std::function<void(const Failure&)> f) { queuedFailed_ = std::move(f); }
  // Sends what is queued and waits for the answers: false with the first failure.
  bool drain(Failure& failure);

 private:
  void before();
  bool notConnected(Failure& failure);
  std::vector<Result> syncAndCollect(bool& complete);
  bool takeQueued(std::vector<Result>& results, bool complete, Failure& failure);
  Result piggyback(const std::function<bool()>& send, Failure& failure);
  std::function<void(const Failure&)> queuedFailed_;
  int queued_ = 0;
  std::function<void()> before_;
  bool inBefore_ = false;
  Result finish(pg_result* r, Failure& failure);
  pg_conn* c_ = nullptr;
  int64_t roundTrips_ = 0;
};

// The store's code and words for a failed result of `conn`.
Failure translate(pg_conn* conn, pg_result* r);
// A name quoted for SQL ("X" -> "\"X\"").
std::string ident(std::string_view name);
// A text quoted as a literal for SQL.
std::string literal(std::string_view text);

}  // namespace ormile::store::pg
