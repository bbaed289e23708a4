/*
 * Wraps libpq for the store: Result owns one server result and reads its fields, Conn owns one
 * connection and counts every round trip it makes, and translate() turns a failed result or a lost
 * connection into a Failure with the store's code. Prepared statements given to queue() wait in a
 * libpq pipeline. exec with parameters, execPrepared and execGuarded add their own statement to
 * that pipeline, while drain(), prepare() and exec without parameters first send the queue alone.
 * syncAndCollect reads the answers up to the sync marker, and takeQueued checks the queued ones
 * before the caller's own.
 */
#include "data/store/pg.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

namespace ormile::store::pg {

namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The server's words of a failed connection without libpq's own prefixes and line breaks.
std::string connectionWords(pg_conn* c) {
  // A null connection means libpq could not allocate one, so there is no message to read. Inner
  // newlines and tabs become blanks so the words fit on one line, e.g. "a\nb" gives "a b".
  std::string s = c ? trimmed(PQerrorMessage(c)) : std::string("out of memory");
  for (char& ch : s)
    if (ch == '\n' || ch == '\t') ch = ' ';
  return s;
}

}  // namespace

Result::~Result() {
  if (r_) PQclear(r_);
}

Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    if (r_) PQclear(r_);
    r_ = other.r_;
    other.r_ = nullptr;
  }
  return *this;
}

int Result::rows() const {
  return r_ ? PQntuples(r_) : 0;
}

// A missing result reads as 0 and "t" as 1. Everything else goes through strtoll, so "f", a null
// field's empty text and any non-numeric text give 0, and "-42" gives -42.
int64_t Result::integer(int row, int column) const {
  if (!r_) return 0;
  const char* v = PQgetvalue(r_, row, column);
  if (!v) return 0;
  // Booleans come as "t"/"f".
  if (v[0] == 't' && v[1] == 0) return 1;
  return std::strtoll(v, nullptr, 10);
}

// The view points into the result's own memory, so it is valid only while this Result holds it.
// Its length comes from PQgetlength, not from a search for a zero byte.
std::string_view Result::text(int row, int column) const {
  if (!r_) return {};
  const char* v = PQgetvalue(r_, row, column);
  return v ? std::string_view(v, size_t(PQgetlength(r_, row, column))) : std::string_view();
}

bool Result::isNull(int row, int column) const {
  return !r_ || PQgetisnull(r_, row, column);
}

int64_t Result::affected() const {
  if (!r_) return 0;
  const char* n = PQcmdTuples(r_);
  return n && *n ? std::strtoll(n, nullptr, 10) : 0;
}

// The checks go in order. A connection gone bad is reported as lost whatever the result says, and
// a missing result takes the connection's own message. Otherwise the SQLSTATE chooses the code,
// and a state not named below keeps StoreFailure with the server's words.
Failure translate(pg_conn* conn, pg_result* r) {
  Failure f;
  f.code = ErrorCode::StoreFailure;
  if (conn && PQstatus(conn) == CONNECTION_BAD) {
    f.message = "the connection to the server was lost: " + connectionWords(conn);
    return f;
  }
  if (!r) {
    f.message = connectionWords(conn);
    return f;
  }
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* constraint = PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME);
  f.sqlstate = state ? state : "";
  f.message = primary ? primary : trimmed(PQresultErrorMessage(r));
  if (constraint) f.constraint = constraint;
  if (f.sqlstate == "23505") {
    f.code = ErrorCode::DuplicateKey;
  } else if (f.sqlstate == "55P03") {
    // The wait for another session's lock ran out.
    f.code = ErrorCode::AccessDenied;
    f.message = "the table is locked by another user";
  } else if (f.sqlstate == "57014" || f.sqlstate == "40P01" || f.sqlstate == "40001") {
    // A lock not given within the wait, a wait cancelled, a deadlock, a snapshot another
    // session's commit outdated: another user holds what this one needs.
    f.code = ErrorCode::AccessDenied;
  } else if (f.sqlstate == "42501") {
    f.code = ErrorCode::AccessDenied;  // no privilege on the table
  }
  return f;
}

// Encloses the name in double quotes and doubles each quote inside, so Ab"c becomes "Ab""c" and
// the server keeps its case as written.
std::string ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

Conn::~Conn() {
  if (c_) PQfinish(c_);
}

// A connection still open is closed first, so after a failed call the Conn has none. Passing 1
// makes libpq read the dbname value as a whole connection text, either a URI or key/value pairs.
bool Conn::connect(const std::string& conninfo, Failure& failure) {
  if (c_) {
    PQfinish(c_);
    c_ = nullptr;
  }
  // The URI's own settings override the wait for an answering server; the texts are UTF-8
  // whatever the client's locale says.
  const char* keys[] = {"connect_timeout", "dbname", "client_encoding", "application_name",
                        nullptr};
  const char* values[] = {"10", conninfo.c_str(), "UTF8", "ormile", nullptr};
  c_ = PQconnectdbParams(keys, values, 1);
  ++roundTrips_;
  if (c_ && PQstatus(c_) == CONNECTION_OK) {
    // The server's notices ("drop cascades to ...") are no business of the program's output.
    PQsetNoticeProcessor(c_, [](void*, const char*) {}, nullptr);
    return true;
  }
  // The reason is told apart by the words alone, tested in this order: a refused password or user,
  // a missing database, a missing role, an address libpq cannot parse, and otherwise a server out
  // of reach. For example, 'database "shop" does not exist' gives FileNotFound.
  const std::string words = connectionWords(c_);
  failure = {};
  if (contains(words, "password authentication failed") || contains(words, "no password supplied") ||
      contains(words, "authentication failed")) {
    failure.code = ErrorCode::AccessDenied;
    failure.message = "the server refused the password or the user (" + words + ")";
  } else if (contains(words, "database \"") && contains(words, "does not exist")) {
    failure.code = ErrorCode::FileNotFound;
    failure.message = "the database does not exist on the server (" + words + ")";
  } else if (contains(words, "role \"") && contains(words, "does not exist")) {
    failure.code = ErrorCode::AccessDenied;
    failure.message = "the server knows no such user (" + words + ")";
  } else if (contains(words, "invalid") || contains(words, "missing \"=\"") ||
             contains(words, "unrecognized")) {
    failure.code = ErrorCode::StoreFailure;
    failure.message = "the server's address is not understood (" + words + ")";
  } else {
    failure.code = ErrorCode::StoreFailure;
    failure.message = "the server cannot be reached (" + words + ")";
  }
  // A failed attempt still holds a PGconn that must be finished. c_ stays null, so broken() is
  // true and notConnected() turns every statement away.
  if (c_) {
    PQfinish(c_);
    c_ = nullptr;
  }
  return false;
}

int Conn::backendPid() const {
  return c_ ? PQbackendPID(c_) : 0;
}

bool Conn::connected() const {
  return c_ && PQstatus(c_) == CONNECTION_OK;
}

bool Conn::broken() const {
  return !c_ || PQstatus(c_) == CONNECTION_BAD;
}

// inBefore_ keeps the callback from running again when the statements it sends itself come back
// through exec or prepare.
void Conn::before() {
  if (!before_ || inBefore_) return;
  inBefore_ = true;
  before_();
  inBefore_ = false;
}

// The Result owns r from the start, so r is freed on every path. Only a command or row result
// clears failure and is returned; a null r counts as a fatal error and is translated from the
// connection's state.
Result Conn::finish(pg_result* r, Failure& failure) {
  Result result(r);
  const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
    failure = {};
    return result;
  }
  failure = translate(c_, r);
  return Result();
}

namespace {
std::vector<const char*> pointers(const Params& params) {
  std::vector<const char*> p;
  p.reserve(params.size());
  for (const std::string& s : params) p.push_back(s.c_str());
  return p;
}

bool good(const Result& r) {
  const ExecStatusType st = r.valid() ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}
}  // namespace

bool Conn::notConnected(Failure& failure) {
  if (c_) return false;
  failure = {ErrorCode::StoreFailure, "not connected to the server", {}, {}};
  return true;
}

// Marks the end of the pipeline and reads answers until the sync marker. The null after each
// statement's results is skipped unless the connection went bad, which ends the loop with complete
// false. complete stays true only if the sync went out and the marker came back. Pipeline mode is
// left on every path.
std::vector<Result> Conn::syncAndCollect(bool& complete) {
  std::vector<Result> out;
  complete = PQpipelineSync(c_) == 1;
  while (complete) {
    pg_result* r = PQgetResult(c_);
    if (!r) {
      if (PQstatus(c_) == CONNECTION_BAD) complete = false;
      continue;
    }
    if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      break;
    }
    out.emplace_back(r);
  }
  PQexitPipelineMode(c_);
  return out;
}

// The first queued_ answers belong to the queued statements, in the order sent. They are checked
// and erased, so whatever is left answers the statements sent after them. For example, with two
// queued and one more sent, answers 0 and 1 are checked and removed, and the third becomes
// results[0]. A missing answer or the first failed one fails the call and is reported to
// queuedFailed_.
bool Conn::takeQueued(std::vector<Result>& results, bool complete, Failure& failure) {
  const size_t n = size_t(queued_);
  queued_ = 0;
  bool ok = complete && results.size() >= n;
  if (!ok) failure = translate(c_, nullptr);
  for (size_t i = 0; ok && i < n; ++i) {
    if (good(results[i])) continue;
    failure = translate(c_, results[i].get());
    ok = false;
  }
  results.erase(results.begin(), results.begin() + long(std::min(n, results.size())));
  if (!ok && queuedFailed_) queuedFailed_(failure);
  return ok;
}

// Pipeline mode is entered only for the first statement queued; if that first send fails, the mode
// is left again and nothing counts as queued. No before-callback runs here, so the callback itself
// may queue.
void Conn::queue(const std::string& name, const Params& params) {
  if (!c_) return;
  if (queued_ == 0 && PQpipelineStatus(c_) == PQ_PIPELINE_OFF && PQenterPipelineMode(c_) != 1)
    return;
  auto p = pointers(params);
  if (PQsendQueryPrepared(c_, name.c_str(), int(p.size()), p.data(), nullptr, nullptr, 0) == 1)
    ++queued_;
  else if (queued_ == 0)
    PQexitPipelineMode(c_);
}

// before() runs first and may queue more. Everything queued then goes out with one sync as one
// round trip; with nothing queued, no round trip is made.
bool Conn::drain(Failure& failure) {
  before();
  failure = {};
  if (queued_ == 0) return true;
  ++roundTrips_;
  bool complete = false;
  std::vector<Result> results = syncAndCollect(complete);
  return takeQueued(results, complete, failure);
}

// The text may hold several statements and goes out through PQexec outside any pipeline, so the
// queued statements are drained in a round trip of their own first.
Result Conn::exec(const std::string& sql, Failure& failure) {
  if (notConnected(failure)) return Result();
  if (!drain(failure)) return Result();
  ++roundTrips_;
  return finish(PQexec(c_, sql.c_str()), failure);
}

// send adds one statement to the open pipeline behind the queued ones. Once takeQueued has removed
// their answers, results[0] is its own, and together they cost a single round trip.
Result Conn::piggyback(const std::function<bool()>& send, Failure& failure) {
  // The statements queued go out in the same round trip, ahead of this one.
  ++roundTrips_;
  bool complete = send();
  std::vector<Result> results = syncAndCollect(complete);
  if (!takeQueued(results, complete, failure)) return Result();
  if (!complete || results.empty()) {
    failure = translate(c_, nullptr);
    return Result();
  }
  return finish(results[0].release(), failure);
}

Result Conn::exec(const std::string& sql, const Params& params, Failure& failure) {
  if (notConnected(failure)) return Result();
  before();
  auto p = pointers(params);
  if (queued_ > 0)
    return piggyback([&] {
      return PQsendQueryParams(c_, sql.c_str(), int(p.size()), nullptr, p.data(), nullptr,
                               nullptr, 0) == 1;
    }, failure);
  ++roundTrips_;
  return finish(PQexecParams(c_, sql.c_str(), int(p.size()), nullptr, p.data(), nullptr, nullptr, 0),
                failure);
}

bool Conn::prepare(const std::string& name, const std::string& sql, Failure& failure) {
  if (notConnected(failure)) return false;
  if (!drain(failure)) return false;
  ++roundTrips_;
  return finish(PQprepare(c_, name.c_str(), sql.c_str(), 0, nullptr), failure).valid();
}

Result Conn::execPrepared(const std::string& name, const Params& params, Failure& failure) {
  if (notConnected(failure)) return Result();
  before();
  auto p = pointers(params);
  if (queued_ > 0)
    return piggyback([&] {
      return PQsendQueryPrepared(c_, name.c_str(), int(p.size()), p.data(), nullptr, nullptr, 0) ==
             1;
    }, failure);
  ++roundTrips_;
  return finish(
      PQexecPrepared(c_, name.c_str(), int(p.size()), p.data(), nullptr, nullptr, 0), failure);
}

// If no pipeline is open and none can be entered, this falls back to execPrepared without a
// savepoint. Otherwise SAVEPOINT, the statement and RELEASE go out behind any queued statements
// with one sync, and after takeQueued results 0 to 2 hold their answers.
Result Conn::execGuarded(const std::string& name, const Params& params, Failure& failure) {
  if (notConnected(failure)) return Result();
  before();
  if (queued_ == 0 && PQenterPipelineMode(c_) != 1) return execPrepared(name, params, failure);
  ++roundTrips_;
  auto p = pointers(params);
  bool complete = PQsendQueryParams(c_, "SAVEPOINT ormile_write", 0, nullptr, nullptr, nullptr,
                                    nullptr, 0) == 1 &&
                  PQsendQueryPrepared(c_, name.c_str(), int(p.size()), p.data(), nullptr, nullptr,
                                      0) == 1 &&
                  PQsendQueryParams(c_, "RELEASE SAVEPOINT ormile_write", 0, nullptr, nullptr,
                                    nullptr, nullptr, 0) == 1;
  std::vector<Result> results = syncAndCollect(complete);
  if (!takeQueued(results, complete, failure)) return Result();
  if (!complete || results.size() < 3) {
    failure = translate(c_, nullptr);
    return Result();
  }
  if (good(results[0]) && good(results[1]) && good(results[2])) {
    failure = {};
    return std::move(results[1]);
  }
  // The first of the three that failed names the failure. After a failure, later statements in the
  // pipeline come back aborted, which good() also counts as failed.
  const Result& bad = !good(results[0]) ? results[0] : !good(results[1]) ? results[1] : results[2];
  failure = translate(c_, bad.get());
  // If SAVEPOINT itself failed there is nothing to roll back to. Otherwise rolling back to it
  // undoes the write and ends the transaction's failed state.
  if (good(results[0])) {
    // The savepoint stands: back to it, and the transaction goes on.
    Failure ignored;
    exec("ROLLBACK TO SAVEPOINT ormile_write; RELEASE SAVEPOINT ormile_write", ignored);
  }
  return Result();
}

bool Conn::inTransaction() const {
  if (!c_) return false;
  const PGTransactionStatusType st = PQtransactionStatus(c_);
  return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || st == PQTRANS_ACTIVE;
}

bool Conn::transactionFailed() const {
  return c_ && PQtransactionStatus(c_) == PQTRANS_INERROR;
}

}  // namespace ormile::store::pg
