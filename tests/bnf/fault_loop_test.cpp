// The derivation and the listing on a failing disk. For every step a user runs (import,
// elements, structure, listing --all) and every kind of disk failure (a write, a write into
// a full disk, a sync, a read; once, or from then on as a disk that stays broken), the tool
// runs once per N = 1, 2, 3, ... with the Nth such operation failing (ORMILE_FAULT), each
// time on a fresh copy of the files as they were before the step, until a run meets no
// failure. Every run must keep all or nothing: either it did everything, exactly as without
// the failure, or it ended with a failure status, said in the engine's words what failed,
// left every table as it was (or as the whole step leaves it, when what failed came after
// the commit), and `check` passes.
//
// A journal that a disk which stays broken keeps from being played back is played back by
// the next reader (the dump here), as by any: the tables are compared as it finds them.
//
// Slow (a few thousand runs of the tool): a test binary of its own, labelled "faults".
#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "data/store/fault_vfs.h"
#include "data/store/sqlite.h"
#include "tests/support/test_support.h"
#include "tools/data_check.h"

namespace ormile::test {
namespace {

namespace fs = std::filesystem;
using store::FaultInjection;

// Three clauses, 31 productions, a recursion through <expression> and one through
// <statement list>, names used twice, one name that no production defines.
constexpr const char* kGrammar = R"(A grammar of the fault loop
--h2 1 Programs
--/h2
<program> ::= <statement list>
<statement list> ::= <statement> <semicolon> [ <statement list> ]
<statement> ::= <assignment> | <print statement> | <if statement> | <while statement> | <block>
<assignment> ::= <target> <equals operator> <expression>
<target> ::= <identifier> [ <left bracket> <expression> <right bracket> ]
<print statement> ::= PRINT <expression> [ { <comma> <expression> }... ]
<if statement> ::= IF <condition> THEN <statement list> [ ELSE <statement list> ] END
<while statement> ::= WHILE <condition> DO <statement list> END
<block> ::= BEGIN <statement list> END
--h2 2 Expressions
--/h2
<condition> ::= <expression> <comparison operator> <expression>
<comparison operator> ::= <equals operator> | <less than operator> | <greater than operator>
<expression> ::= <term> [ { <plus sign> | <minus sign> } <expression> ]
<term> ::= <factor> [ { <asterisk> | <solidus> } <term> ]
<factor> ::= <number> | <target> | <left paren> <expression> <right paren> | <function call>
<function call> ::= <identifier> <left paren> [ <argument list> ] <right paren>
<argument list> ::= <expression> [ { <comma> <expression> }... ]
--h2 3 Lexical elements
--/h2
<identifier> ::= <letter> [ { <letter> | <digit> | <underscore> }... ]
<number> ::= <digit>...
<letter> ::= A | B | C | D | E | F
<digit> ::= 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9
<semicolon> ::= ;
<comma> ::= ,
<equals operator> ::= =
<less than operator> ::= <
<greater than operator> ::= >
<plus sign> ::= +
<minus sign> ::= -
<asterisk> ::= *
<solidus> ::= /
<left paren> ::= (
<right paren> ::= )
<left bracket> ::= [
)";

struct Step {
  const char* args;
};
const std::vector<Step> kSteps = {
    {"import grammar.bnf"}, {"elements 1"}, {"structure 1"}, {"listing --all"}};

struct KindCase {
  FaultInjection::Kind kind;
  bool persistent;
  const char* words;  // what the engine says of it
};
const std::vector<KindCase> kKinds = {
    {FaultInjection::Kind::Write, false, "disk I/O error"},
    {FaultInjection::Kind::Full, false, "database or disk is full"},
    {FaultInjection::Kind::Full, true, "database or disk is full"},
    {FaultInjection::Kind::Sync, false, "disk I/O error"},
    {FaultInjection::Kind::Read, false, "disk I/O error"},
    {FaultInjection::Kind::Write, true, "disk I/O error"},
    {FaultInjection::Kind::Sync, true, "disk I/O error"},
    {FaultInjection::Kind::Read, true, "disk I/O error"},
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The rows of every table of every file in `dir`, by file and table, as the engine reads
// them (a journal left beside a file is played back first, as for any reader). A file that
// is missing or holds no table reads as no rows.
using Dump = std::map<std::string, std::vector<std::string>>;

std::string dumpTables(const fs::path& dir, Dump& dump) {
  dump.clear();
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".tps") continue;
    store::ErrorCode e;
    std::string message;
    auto db = store::sql::Database::open("file:" + entry.path().string(), e, message);
    if (!db) return name + ": " + message;
    auto tables =
        db->prepare("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name", e);
    if (!tables) return name + ": " + db->lastMessage();
    std::vector<std::string> names;
    for (store::sql::Step st; (st = tables->step()) == store::sql::Step::Row;)
      names.emplace_back(tables->columnText(0));
    for (const std::string& table : names) {
      std::string columns;
      auto info =
          db->prepare("SELECT name FROM pragma_table_info(" + store::sql::quote(table) + ")", e);
      if (!info) return name + ": " + db->lastMessage();
      for (store::sql::Step st; (st = info->step()) == store::sql::Step::Row;)
        columns += (columns.empty() ? "quote(" : " || '|' || quote(") +
                   store::sql::quote(std::string(info->columnText(0))) + ")";
      auto rows = db->prepare(
          "SELECT " + columns + " FROM " + store::sql::quote(table) + " ORDER BY rowid", e);
      if (!rows) return name + "." + table + ": " + db->lastMessage();
      std::vector<std::string>& out = dump[name + "." + table];
      store::sql::Step st;
      while ((st = rows->step()) == store::sql::Step::Row) out.emplace_back(rows->columnText(0));
      if (st == store::sql::Step::Error) return name + "." + table + ": " + db->lastMessage();
      if (out.empty()) dump.erase(name + "." + table);
    }
  }
  return "";
}

// What one difference between two dumps is, for a failure's description.
std::string firstDifference(const Dump& want, const Dump& got) {
  for (const auto& [table, rows] : want) {
    auto it = got.find(table);
    if (it == got.end()) return table + " has no rows (" + std::to_string(rows.size()) + " before)";
    if (it->second != rows)
      return table + " has " + std::to_string(it->second.size()) + " rows, " +
             std::to_string(rows.size()) + " expected (or other values)";
  }
  for (const auto& [table, rows] : got)
    if (!want.count(table)) return table + " gained " + std::to_string(rows.size()) + " rows";
  return "";
}

void copyFiles(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from))
    if (entry.path().filename().string().rfind(".run-", 0) != 0)
      fs::copy(entry.path(), to / entry.path().filename(), fs::copy_options::recursive);
}

std::vector<std::string> journalsIn(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find("-journal") != std::string::npos || name.find("-mj") != std::string::npos)
      found.push_back(name);
  }
  return found;
}

class FaultLoop : public DataTest {
 protected:
  FaultLoop() {
    // The runs' files on a memory file system where there is one: the engine behaves the
    // same, and a few thousand runs do not wait for the disk's syncs.
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec)) {
      std::string tmpl = "/dev/shm/ormile-faults-XXXXXX";
      if (::mkdtemp(tmpl.data())) scratch_ = tmpl;
    }
    if (scratch_.empty()) scratch_ = dir_ / "scratch";
    fs::create_directories(scratch_, ec);
  }
  ~FaultLoop() override {
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }
  ToolRun tool(const fs::path& dir, const std::string& args, const std::string& prefix = "") {
    return runProgram(ORMILE_TOOL, dir, args, prefix);
  }
  // What `ormile-tool check` reports on the files of `dir`: empty when the relations hold.
  std::string check(const fs::path& dir) {
    data::Session session(dir, messages_);
    tool::CheckReport r = tool::checkDataSet(session);
    if (!r.error.empty()) return r.error;
    return r.orphans.empty() ? "" : "missing parent: " + r.orphans.front();
  }

  fs::path scratch_;
};

TEST_F(FaultLoop, EveryFailingWriteSyncOrReadKeepsAllOrNothing) {
  const auto started = std::chrono::steady_clock::now();
  // The files before each step, made by the steps without faults.
  const fs::path work = dir_ / "work";
  fs::create_directories(work);
  std::ofstream(work / "grammar.bnf") << kGrammar;
  std::vector<fs::path> before;
  std::vector<ToolRun> expected;
  std::vector<Dump> expectedDump, beforeDump;
  for (size_t i = 0; i < kSteps.size(); ++i) {
    before.push_back(dir_ / ("before-" + std::to_string(i)));
    copyFiles(work, before.back());
    beforeDump.emplace_back();
    ASSERT_EQ(dumpTables(before.back(), beforeDump.back()), "");
    expected.push_back(tool(work, kSteps[i].args));
    ASSERT_EQ(expected.back().status, 0) << kSteps[i].args << ": " << expected.back().err;
    expectedDump.emplace_back();
    ASSERT_EQ(dumpTables(work, expectedDump.back()), "");
  }
  EXPECT_FALSE(expectedDump.back().empty());

  const fs::path run = scratch_ / "run";
  const fs::path log = scratch_ / "faults.log";
  std::vector<std::string> faults;  // what went wrong, one line each
  std::vector<std::string> leftJournals;
  std::vector<std::string> absorbed;  // failures after which the run still did everything
  long runs = 0;
  for (size_t i = 0; i < kSteps.size(); ++i) {
    for (const KindCase& k : kKinds) {
      const std::string kind =
          std::string(FaultInjection::kindName(k.kind)) + (k.persistent ? "+" : "");
      int n = 1;
      for (;; ++n) {
        const std::string where =
            std::string(kSteps[i].args) + ", " + kind + " " + std::to_string(n) + ": ";
        copyFiles(before[i], run);
        fs::remove(log);
        ToolRun r = tool(run, kSteps[i].args,
                         "ORMILE_FAULT=" + std::string(FaultInjection::kindName(k.kind)) + ":" +
                             std::to_string(n) + (k.persistent ? "+" : "") + " ORMILE_FAULT_LOG='" +
                             log.string() + "'");
        ++runs;
        const bool fired = !slurp(log).empty();
        for (const std::string& j : journalsIn(run)) leftJournals.push_back(where + j);
        Dump got;
        std::string unreadable = dumpTables(run, got);
        if (!unreadable.empty()) {
          faults.push_back(where + "the files cannot be read afterwards: " + unreadable);
          break;
        }
        const bool sameAsWhole =
            r.status == 0 && r.out == expected[i].out && got == expectedDump[i];
        if (sameAsWhole) {
          if (!fired) break;          // past the last operation of this kind
          absorbed.push_back(where);  // the failure did not matter to the result
          continue;
        }
        if (!fired) {
          faults.push_back(where + "no failure, and yet status " + std::to_string(r.status) + ": " +
                           r.err);
          break;
        }
        if (r.status < 1 || r.status > 3) {
          faults.push_back(where + (r.status == 0 ? "reported success: " + r.out
                                                  : "ended by a signal or status " +
                                                        std::to_string(r.status) + ": " + r.err));
        } else if (r.err.find(k.words) == std::string::npos) {
          faults.push_back(where + "the message does not say \"" + k.words + "\": " + r.err);
        }
        // All or nothing: a step that failed after its commit (the listing printing what it
        // wrote) may keep all of it.
        if (got != beforeDump[i] && got != expectedDump[i])
          faults.push_back(where + "kept part of the run: " + firstDifference(beforeDump[i], got));
        if (std::string failed = check(run); !failed.empty())
          faults.push_back(where + "check then fails: " + failed);
      }
      std::printf("%s, %s: %d operations\n", kSteps[i].args, kind.c_str(), n - 1);
      std::fflush(stdout);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%ld runs in %.1f s\n", runs, seconds);
  // What is worth knowing without being wrong: failures that did not matter to the result
  // (a table file that could not be attached or made when the session began is tried again
  // when a handle first needs it), and journals left beside the files (the super-journal of
  // a commit that failed half way stays: nothing refers to it, so nothing plays it back).
  auto tally = [](const char* what, const std::vector<std::string>& lines) {
    std::map<std::string, int> byCase;
    for (const std::string& l : lines) {
      std::string key = l.substr(0, l.find_last_of(' ', l.find(": ")));
      if (size_t dash = l.rfind("-mj"); dash != std::string::npos)
        key += " (super-journal)";
      else if (l.find("-journal") != std::string::npos)
        key += " (journal)";
      ++byCase[key];
    }
    for (const auto& [key, count] : byCase)
      std::printf("%s: %s, %d runs\n", what, key.c_str(), count);
  };
  tally("did not change the result", absorbed);
  tally("left a journal", leftJournals);
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << all;
}

}  // namespace
}  // namespace ormile::test
