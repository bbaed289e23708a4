// Several threads and several programs on the same files: auto-numbering without clashes,
// and a cascade killed in the middle of its transaction.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <thread>

#include "data/store/pg_connection.h"
#include "tests/support/test_support.h"

namespace ormile::test {
namespace {

using data::Handle;
using store::ErrorCode;
namespace fX = data::fld::X;

// Helpers shared by the tests below and by Atomicity: ids() reads back every X in identity order,
// spawn() runs ORMILE_SHARE_WRITER as a separate process with the given arguments, and
// exitStatus() and waitFor() follow that process's end and its printed output.
class Sharing : public DataTest {
 protected:
  // The X identifiers in the file, checking that each header is there once.
  std::vector<int> ids() {
    auto s = newSession();
    auto& x = (*s)[Handle::X];
    std::vector<int> out;
    std::set<std::string> headers;
    x.set(data::key::X::XIdPkey);
    while (ok(x.next())) {
      out.push_back(x.getLong(fX::XId));
      // insert().second is false for a header already seen, so a header stored twice fails the
      // test while the identities are still collected.
      EXPECT_TRUE(headers.insert(std::string(x.getString(fX::BNF_Header))).second);
    }
    return out;
  }
  // oneTo(3) gives {1, 2, 3}, the list ids() must equal when n records were numbered with neither
  // a gap nor a clash.
  static std::vector<int> oneTo(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = i + 1;
    return v;
  }
  pid_t spawn(const std::vector<std::string>& args, int* stdoutFd = nullptr) {
    // The pipe is made before fork so that parent and child share both of its ends.
    int fds[2] = {-1, -1};
    if (stdoutFd) {
      EXPECT_EQ(::pipe(fds), 0);
    }
    pid_t pid = ::fork();
    if (pid == 0) {
      // In the child, stdout (descriptor 1) becomes the pipe's write end, so the parent reads what
      // the child prints; the child's copy of the read end is closed.
      if (stdoutFd) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
      }
      std::vector<char*> argv;
      std::string prog = ORMILE_SHARE_WRITER;
      argv.push_back(prog.data());
      // execv takes non-const char*, so the const arguments are copied into strings whose buffers
      // live until execv replaces the process.
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(prog.c_str(), argv.data());
      ::_exit(127);
    }
    // The parent closes its write end; otherwise read() in waitFor would never see end of file
    // after the child exits, and a word never printed would block forever.
    if (stdoutFd) {
      ::close(fds[1]);
      *stdoutFd = fds[0];
    }
    return pid;
  }
  // The child's exit code, or -1 when it did not exit by itself, as after SIGKILL; 127 comes from
  // the child's _exit when execv fails.
  static int exitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Reads the child's output up to and including `word`.
  static bool waitFor(int fd, const std::string& word) {
    // Reading one byte at a time stops right at the word; false means end of file or a read error
    // came first, so the child ended without printing it.
    std::string seen;
    char c;
    while (::read(fd, &c, 1) == 1) {
      seen += c;
      if (seen.find(word) != std::string::npos) return true;
    }
    return false;
  }
};

// Each thread primes 500 numbers on the same key; ids() equal to 1..1000 shows that no number was
// handed out twice or skipped.
TEST_F(Sharing, TwoThreadsNumberTheSameKeyWithoutClashes) {
  auto work = [this](int thread) {
    auto s = newSession();  // each thread has its own handles
    auto& x = (*s)[Handle::X];
    for (int i = 0; i < 500; ++i) {
      x.clear();
      x.setString(fX::BNF_Header, "<t" + std::to_string(thread) + "-" + std::to_string(i) + ">");
      ASSERT_EQ(x.primeAutoNumber(), base::Level::Benign);
    }
  };
  std::thread a(work, 1), b(work, 2);
  a.join();
  b.join();
  EXPECT_EQ(ids(), oneTo(1000));
  EXPECT_TRUE(answers_.shown().empty());
}

TEST_F(Sharing, TwoProgramsNumberTheSameKeyWithoutClashes) {
  { newSession()->operator[](Handle::X).open(); }  // the file exists before both start
  pid_t a = spawn({storeText(), "number", "500"});
  pid_t b = spawn({storeText(), "number", "500"});
  EXPECT_EQ(exitStatus(a), 0) << "messages shown by the first program";
  EXPECT_EQ(exitStatus(b), 0) << "messages shown by the second program";
  EXPECT_EQ(ids(), oneTo(1000));
}

// Opening and closing the table in a second session must not release the locks the first session's
// transaction holds: the writer exits with 105 until the commit and with 0 after it.
TEST_F(Sharing, WindowClosedBesideATransactionKeepsTheEngineLocks) {
  auto running = newSession();  // a run inside its transaction
  auto& x = (*running)[Handle::X];
  ASSERT_EQ(running->tables().logout(2, {&x}), ErrorCode::None);
  x.clear();
  x.setLong(fX::XId, 1);
  x.setString(fX::BNF_Header, "<in the run>");
  ASSERT_EQ(x.add(), ErrorCode::None);
  {
    auto window = newSession();  // another window of the program opens the table and closes
    ASSERT_EQ((*window)[Handle::X].file().open(store::OpenMode::Normal), ErrorCode::None);
  }
  EXPECT_EQ(exitStatus(spawn({storeText(), "write", "2"})), 105)
      << "another program wrote while the run held the file";
  ASSERT_EQ(running->tables().commit(), ErrorCode::None);
  EXPECT_EQ(ids(), std::vector<int>{1});
  EXPECT_EQ(exitStatus(spawn({storeText(), "write", "2"})), 0) << "once the run has ended";
}

// After the read, the child process changes record 5, so this session's put is refused and the
// reread shows the child's value.
TEST_F(Sharing, PutAfterAnotherProgramsChangeIsRefused) {
  auto s = newSession();
  addX(*s, 5, 1, "<five>");
  auto& x = (*s)[Handle::X];
  x.clear();
  x.setLong(fX::XId, 5);
  x.watch();
  ASSERT_EQ(x.get(data::key::X::XIdPkey), ErrorCode::None);
  ASSERT_EQ(exitStatus(spawn({storeText(), "change", "5"})), 0);
  x.setString(fX::BNF_Header, "<mine>");
  EXPECT_EQ(x.put(), ErrorCode::RecordChanged);
  x.clear();
  x.setLong(fX::XId, 5);
  ASSERT_EQ(x.get(data::key::X::XIdPkey), ErrorCode::None);
  EXPECT_EQ(x.getString(fX::BNF_Header), "<changed>") << "the other program's change stands";
}

// The child exits with 106 while the DenyWrite open lasts and with 0 once it is closed, so ids()
// holds only the second child's record, 2.
TEST_F(Sharing, DenyWriteOpenBlocksAnotherProgramsWrites) {
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  ASSERT_EQ(x.file().open(store::OpenMode::DenyWrite), ErrorCode::None);
  EXPECT_EQ(exitStatus(spawn({storeText(), "write", "2"})), 106)
      << "the other program's open falls back to reading, and its add is refused";
  x.file().close();
  EXPECT_EQ(exitStatus(spawn({storeText(), "write", "2"})), 0) << "once the open has ended";
  EXPECT_EQ(ids(), std::vector<int>{2});
}

// Each test starts from X 5 and kRows structure rows found under PassiveId 5, added in one
// committed transaction.
class Atomicity : public Sharing {
 protected:
  static constexpr int kRows = 400;
  void SetUp() override {
    auto s = newSession();
    addPart(*s, 1);
    addClause(*s, 1, 1);
    addX(*s, 5, 1, "<five>");
    auto& xs = (*s)[Handle::XS];
    ASSERT_EQ(s->tables().logout(2, {&xs}), ErrorCode::None);
    for (int active = 100; active < 100 + kRows; ++active) addXS(*s, active, 5, 1);
    ASSERT_EQ(s->tables().commit(), ErrorCode::None);
  }
  // Drops the server schema or deletes every file in the directory, then runs SetUp again, so the
  // next round has the full cascade to run again.
  void restore() {
    if (onServer()) {
      std::string message;
      ASSERT_EQ(store::dropServerSchema(where_, message), ErrorCode::None) << message;
    } else {
      for (const auto& entry : std::filesystem::directory_iterator(dir_))
        std::filesystem::remove(entry.path());
    }
    SetUp();
  }
  // Whether X 5 is there, and how many structure rows contain it.
  std::pair<bool, int64_t> state() {
    auto s = newSession();
    auto& x = (*s)[Handle::X];
    x.clear();
    x.setLong(fX::XId, 5);
    bool present = ok(x.get(data::key::X::XIdPkey));
    auto& xs = (*s)[Handle::XS];
    int64_t n = 0;
    xs.clear();
    xs.setLong(data::fld::XS::PassiveId, 5);
    // The walk starts at PassiveId 5 and stops at the first row with another value, so n counts
    // only the rows that contain X 5.
    xs.setFrom(data::key::XS::PassiveIdFkey);
    while (ok(xs.next()) && xs.getLong(data::fld::XS::PassiveId) == 5) ++n;
    return {present, n};
  }
};

// The child prints "deleted" before its commit; killing it there must leave X 5 and all kRows
// rows, as state() reads them.
TEST_F(Atomicity, CascadeKilledBeforeItsCommitLeavesNothingDone) {
  int out = -1;
  pid_t pid = spawn({storeText(), "hold", "5"}, &out);
  ASSERT_TRUE(waitFor(out, "deleted"));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(out);
  EXPECT_EQ(state(), std::make_pair(true, int64_t(kRows)));
}

// The seed 12345 makes the kill delays repeat from run to run; the loop ends after 12 rounds, or
// from round 6 on once both outcomes were seen.
TEST_F(Atomicity, CascadeKilledAtAnyMomentLeavesAllOrNothing) {
  std::mt19937 random(12345);
  bool sawDone = false, sawUndone = false;
  for (int round = 0; round < 12 && !(sawDone && sawUndone && round >= 6); ++round) {
    int out = -1;
    pid_t pid = spawn({storeText(), "cascade", "5"}, &out);
    ASSERT_TRUE(waitFor(out, "started"));
    // The kill comes 0 to 59,999 microseconds after the child printed "started".
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out);
    auto [present, rows] = state();
    if (present) {
      EXPECT_EQ(rows, kRows) << "round " << round;
      sawUndone = true;
    } else {
      EXPECT_EQ(rows, 0) << "round " << round;
      sawDone = true;
      restore();
    }
  }
  // Only the undone outcome must have been seen; every round, whichever its outcome, is checked
  // for all or nothing.
  EXPECT_TRUE(sawUndone);
}

}  // namespace
}  // namespace ormile::test
