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

class DataTest : public ::testing::Test {
 protected:
  DataTest();
  ~DataTest() override;

  // A new session (as a new thread would have) on the test's directory.
  std::unique_ptr<data::Session> newSession();
  std::filesystem::path file(const std::string& name) const { return dir_ / name; }

  std::filesystem::path dir_;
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

}  // namespace ormile::test
