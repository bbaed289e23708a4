// Shared test fixtures: a temporary working directory per test, a message answerer that
// records every message and answers as told, and small helpers that fill the tables.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/messages.h"
#include "data/relations/session.h"

namespace ormile::test {

// Thread-safe: the sharing tests ask from several threads.
class RecordingAnswerer : public base::Answerer {
 public:
  base::Answer ask(const base::ShownMessage& m) override;
  // The next message with this title gets this answer (else its default answer).
  void answerNext(const std::string& title, base::Answer answer);
  std::vector<base::ShownMessage> shown() const;
  std::vector<std::string> titles() const;
  bool sawTitle(const std::string& title) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<base::ShownMessage> shown_;                   // guarded by mutex_
  std::map<std::string, std::deque<base::Answer>> script_;  // guarded by mutex_
};

// The engine the data tests run on: the SQLite files of a temporary directory, or with
// ORMILE_TEST_ENGINE=postgresql a fresh schema of the server ORMILE_TEST_PG names (a libpq
// URI; scripts/test.sh starts a private server and exports it), dropped at the end.
bool testsOnServer();

class DataTest : public ::testing::Test {
 protected:
  DataTest();
  ~DataTest() override;

  // A new session (as a new thread would have) on the test's store.
  std::unique_ptr<data::Session> newSession();
  std::filesystem::path file(const std::string& name) const { return dir_ / name; }
  bool onServer() const { return where_.onServer(); }
  // Runs SQL on the table kept in `fileName` ("X.tps") as a user of another tool would: the
  // sqlite3 shell on the file, or psql in the test's schema on the server. What it printed
  // (rows as "a|b", errors), with one line per row.
  std::string otherTool(const std::string& fileName, const std::string& sql) const;
  // The store as "--store" or ORMILE_STORE would name it: the directory or the URI.
  std::string storeText() const { return onServer() ? where_.server : dir_.string(); }

  std::filesystem::path dir_;
  store::StoreLocation where_;  // the test's store: dir_, or a schema of its own on the server
  RecordingAnswerer answers_;
  base::MessageService messages_{answers_};
  int programEnds_ = 0;  // fatal messages and aborts that would have ended the program
};

// Row helpers: each adds one row through the table handle's add (no numbering, no checks)
// and fails the test when the add fails.
void addPart(data::Session& s, int id, const std::string& name = "Part");
void addClause(data::Session& s, int id, int part, const std::string& number = "1");
void addX(data::Session& s, int id, int clause, const std::string& header);
void addXS(data::Session& s, int active, int passive, int seq, int tree = 0, int type = 1,
           int recurPassive = 0);
void addElement(data::Session& s, int id, int x, const std::string& text, int seq);
int64_t countRows(data::Session& s, data::Handle h);
// Runs a shell command; returns its exit status.
int shell(const std::string& command);

// What a run of a program printed, and its exit status (-1 when a signal ended it).
struct ToolRun {
  int status = -1;
  std::string out, err;
  int count(const std::string& what) const;  // occurrences in standard error
};
// Runs `program` with `args` (shell words) in `dir`, the way a user starts it from a shell.
// `prefix` goes before the program on the command line: a command that runs the rest under
// a limit or as another user ("prlimit --fsize=N").
ToolRun runProgram(const std::string& program, const std::filesystem::path& dir,
                   const std::string& args, const std::string& prefix = "");
// The prefix that runs a program so that its files cannot grow past `bytes`: a write past
// it fails as on a full disk.
std::string fileSizeLimit(long bytes);
// The prefix that runs a program as a user without write access to files of the test's
// own user (nobody, when the tests run as root); empty when there is no such way here.
std::optional<std::string> asOtherUser();

// Damages the leaf page in the middle of `table`'s rows in its file (found with the sqlite3
// shell), as a failing disk or another tool would: the file still opens, and reading the
// rows on that page fails.
void damageMiddlePage(const std::filesystem::path& path, const std::string& table);
// The same while a session has the file open, as by another program half way through a run:
// the file's change counter is moved too, so that no page the session read before stands in
// for the damaged one.
void damageMiddlePageWhileOpen(const std::filesystem::path& path, const std::string& table);

// Skips a test that is about the SQLite files themselves (their bytes, journals, modes,
// another tool on them) when the data tests run on the server.
#define ORMILE_FILES_ONLY(reason) \
  if (onServer()) GTEST_SKIP() << "about the SQLite files: " << (reason)

}  // namespace ormile::test
