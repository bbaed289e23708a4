// Derivation and listing benchmark on the real SQL-99 grammar, each of our runs timed beside
// what a user of plain SQLite would write for the same result, in the same run:
//
//  - the derivation (import, elements, structure rows) through the table handles, beside a
//    plain in-memory script: the same grammar parsed alike, its rows inserted into an
//    in-memory SQLite database, the elements found alike and the structure rows made by the
//    same rules (roots, links, the three recursion checks over a working table) with plain
//    statements;
//  - the listing of the whole explosion tree (Explode All, then the rows of TreeOut written),
//    beside one recursive CTE over the same files that lists the same tree (siblings by
//    header, a production already above a node is a leaf there) into a TreeOut-shaped table.
//
// Each case runs in a child process of its own, several times; the best time counts.
//
//   derivation_bench [path/to/sql-99.bnf] [repetitions]
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/messages.h"
#include "bnf/element_extraction.h"
#include "bnf/grammar_study.h"
#include "bnf/structure_rows.h"
#include "data/relations/session.h"
#include "tools/grammar_import.h"
#include "tree/bom_levels.h"
#include "tree/print_tree.h"
#include "tree/tree_list.h"

namespace {

using namespace ormile;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Quiet : public base::Answerer {
 public:
  base::Answer ask(const base::ShownMessage& m) override {
    if (m.title != "Stop" || m.text != "at 0")
      std::fprintf(stderr, "message: %s: %s\n", m.title.c_str(), m.text.c_str());
    return m.defaultAnswer;
  }
};

struct Result {
  double seconds = 0;     // wall clock
  double cpuSeconds = 0;  // user and system time of the process: what a loaded machine keeps
  long count = 0;
};

double cpuNow() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs `work` in a child process `times` times; the best times and the count it gives.
Result best(int times, const std::function<long()>& work) {
  Result out;
  out.seconds = out.cpuSeconds = 1e30;
  for (int i = 0; i < times; ++i) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      const auto start = Clock::now();
      const double cpu = cpuNow();
      Result r;
      r.count = work();
      r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      r.cpuSeconds = cpuNow() - cpu;
      if (::write(fds[1], &r, sizeof r) != sizeof r) ::_exit(2);
      ::_exit(0);
    }
    ::close(fds[1]);
    Result r;
    if (::read(fds[0], &r, sizeof r) != sizeof r) std::fprintf(stderr, "child failed\n");
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    out.seconds = std::min(out.seconds, r.seconds);
    out.cpuSeconds = std::min(out.cpuSeconds, r.cpuSeconds);
    out.count = r.count;
  }
  return out;
}

void die(const std::string& why) {
  std::fprintf(stderr, "derivation_bench: %s\n", why.c_str());
  std::exit(1);
}

// A prepared statement of the script, reset after each use.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK)
      die(std::string("prepare: ") + sqlite3_errmsg(db) + ": " + sql);
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& bind(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt& bind(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // Runs a statement that returns nothing.
  void run() {
    if (sqlite3_step(s_) != SQLITE_DONE) die("step failed");
    sqlite3_reset(s_);
  }
  // The first column of the first row (`none` when there is no row).
  int64_t one(int64_t none = 0) {
    int64_t v = sqlite3_step(s_) == SQLITE_ROW ? sqlite3_column_int64(s_, 0) : none;
    sqlite3_reset(s_);
    return v;
  }
  sqlite3_stmt* get() { return s_; }

 private:
  sqlite3_stmt* s_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) die(error ? error : sql);
}

// The derivation as a plain script: an in-memory database, the rules of the runs in plain
// statements. Returns the number of structure rows.
long scriptDerivation(const std::string& text) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  exec(db,
       "CREATE TABLE clause(id INTEGER PRIMARY KEY, part, number, name, function);"
       "CREATE TABLE x(id INTEGER PRIMARY KEY, clause, header, body, note);"
       "CREATE INDEX x_clause ON x(clause);"
       "CREATE UNIQUE INDEX x_header ON x(upper(header));"
       "CREATE TABLE element(id INTEGER PRIMARY KEY, x, name, seq);"
       "CREATE INDEX element_x ON element(x);"
       "CREATE INDEX element_name ON element(upper(name));"
       "CREATE TABLE xs(type, active, passive, recur, seq, tree);"
       "CREATE UNIQUE INDEX xs_active ON xs(type, active, seq);"
       "CREATE UNIQUE INDEX xs_passive ON xs(type, passive, active);"
       "CREATE TABLE nr(active, passive, tree);"
       "CREATE INDEX nr_active ON nr(active);"
       "BEGIN");
  tool::Grammar g = tool::parseGrammar(text);
  {
    Stmt addClause(db, "INSERT INTO clause VALUES(?1, 1, ?2, ?3, ?4)");
    Stmt addX(db, "INSERT OR IGNORE INTO x VALUES(?1, ?2, ?3, ?4, ?5)");
    int64_t clauseId = 0, xId = 0;
    for (const auto& c : g.clauses) {
      addClause.bind(1, ++clauseId).bind(2, c.number).bind(3, c.name).bind(4, c.functionOrName());
      addClause.run();
      for (const auto& p : c.productions) {
        addX.bind(1, ++xId).bind(2, clauseId).bind(3, p.header).bind(4, p.body).bind(5, p.note);
        addX.run();
      }
    }
  }
  {
    Stmt bodies(db, "SELECT id, body FROM x ORDER BY clause, id");
    Stmt addElement(db, "INSERT INTO element(x, name, seq) VALUES(?1, ?2, ?3)");
    while (sqlite3_step(bodies.get()) == SQLITE_ROW) {
      const int64_t id = sqlite3_column_int64(bodies.get(), 0);
      const auto* body = reinterpret_cast<const char*>(sqlite3_column_text(bodies.get(), 1));
      int64_t seq = 0;
      for (const std::string& e : bnf::findElements(body ? body : ""))
        addElement.bind(1, id).bind(2, e).bind(3, ++seq).run();
    }
    sqlite3_reset(bodies.get());
  }
  long rows = 0;
  {
    Stmt productions(db, "SELECT id, header FROM x ORDER BY clause, id");
    Stmt named(db, "SELECT 1 FROM element WHERE upper(name) = upper(?1) LIMIT 1");
    Stmt elements(db, "SELECT name, seq FROM element WHERE x = ?1 ORDER BY id");
    Stmt child(db, "SELECT id FROM x WHERE upper(header) = upper(?1)");
    Stmt addXs(db, "INSERT OR IGNORE INTO xs VALUES(1, ?1, ?2, ?3, ?4, ?5)");
    Stmt addNr(db, "INSERT INTO nr VALUES(?1, ?2, ?3)");
    Stmt backLinks(db, "SELECT passive FROM nr WHERE active = ?1");
    Stmt hasChild(db, "SELECT 1 FROM nr WHERE active = ?1 LIMIT 1");
    int64_t tree = 0;
    while (sqlite3_step(productions.get()) == SQLITE_ROW) {
      const int64_t parent = sqlite3_column_int64(productions.get(), 0);
      const auto* h = reinterpret_cast<const char*>(sqlite3_column_text(productions.get(), 1));
      if (named.bind(1, std::string(h ? h : "")).one(-1) == -1) {
        ++tree;
        addXs.bind(1, 0).bind(2, parent).bind(3, 0).bind(4, tree).bind(5, tree).run();
        addNr.bind(1, 0).bind(2, parent).bind(3, tree).run();
      }
      elements.bind(1, parent);
      while (sqlite3_step(elements.get()) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(elements.get(), 0));
        const int64_t seq = sqlite3_column_int64(elements.get(), 1);
        const int64_t kid = child.bind(1, std::string(name ? name : "")).one(0);
        if (kid == 0) continue;
        // The three recursion checks: a self link, a link back, a child with a grandchild.
        bool cut = kid == parent;
        if (!cut) {
          bool any = false, back = false;
          backLinks.bind(1, kid);
          while (sqlite3_step(backLinks.get()) == SQLITE_ROW) {
            any = true;
            back = back || sqlite3_column_int64(backLinks.get(), 0) == parent;
          }
          sqlite3_reset(backLinks.get());
          cut = any && back;
        }
        if (!cut) {
          bool any = false, deeper = false;
          backLinks.bind(1, kid);
          while (sqlite3_step(backLinks.get()) == SQLITE_ROW) {
            any = true;
            if (!deeper)
              deeper = hasChild.bind(1, sqlite3_column_int64(backLinks.get(), 0)).one(0) != 0;
          }
          sqlite3_reset(backLinks.get());
          cut = any && deeper;
        }
        if (!cut) addNr.bind(1, parent).bind(2, kid).bind(3, tree).run();
        addXs.bind(1, parent).bind(2, cut ? 1 : kid).bind(3, cut ? kid : 0).bind(4, seq);
        addXs.bind(5, tree).run();
      }
      sqlite3_reset(elements.get());
    }
    sqlite3_reset(productions.get());
  }
  exec(db, "COMMIT");
  {
    Stmt count(db, "SELECT count(*) FROM xs");
    rows = long(count.one(0));
  }
  sqlite3_close(db);
  return rows;
}

// Our derivation in a fresh directory; the number of structure rows kept.
long ourDerivation(const std::string& text, const fs::path& dir, base::MessageService& messages) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  data::Session s(dir, messages);
  tool::ImportReport report = tool::importGrammar(s, messages, tool::parseGrammar(text), {});
  if (!report.ok) die("import failed: " + report.error);
  bnf::ElementRunOutcome e = bnf::MakeBNFElementsForPart(s, messages, report.partId);
  if (!store::ok(e.error)) die("elements failed: " + e.errorText);
  bnf::StructureRunOutcome r = bnf::MakeStructureRows(s, messages, report.partId);
  if (!store::ok(r.error)) die("structure failed: " + r.errorText);
  return r.roots + r.links + r.cutLinks;
}

// The whole explosion tree listed into TreeOut, as `ormile-tool listing --all` does before
// it prints; the rows written.
long ourListing(const fs::path& dir, base::MessageService& messages) {
  data::Session s(dir, messages);
  int32_t type = tree::containsType(s);
  tree::TreeList explosion(s, tree::explosionLevels([&] { return type; }));
  if (explosion.explodeAll() != tree::Outcome::Done) die("Explode All failed");
  tree::PrintOutcome o = tree::CreatePrintTree(s, messages, explosion);
  if (o.failed) die("Create PrintTree failed");
  return o.rows;
}

// The same tree by the recursive CTE a SQL user would write over the files: roots, then
// children depth first, siblings in the order of their headers' key forms (then of their
// rows), a production already on the path above a node a leaf there; written into a
// TreeOut-shaped table with the part and clause texts. Returns the rows written.
long cteListing(const fs::path& dir) {
  sqlite3* db = nullptr;
  const fs::path out = dir / "cte-listing.db";
  fs::remove(out);
  sqlite3_open(out.c_str(), &db);
  for (const char* f : {"XS.tps", "X.tps", "CLAUSE.TPS", "SQLParts.TPS", "XST.TPS"}) {
    std::string attach = "ATTACH '" + (dir / f).string() + "' AS \"" + f + "\"";
    exec(db, attach.c_str());
  }
  exec(db,
       "CREATE TABLE TreeOut(ItemOutId INTEGER, XId INTEGER, Level INTEGER, PartNumber TEXT, "
       "PartName TEXT, ClauseNumber TEXT, ClauseName TEXT, BNF_Header TEXT, BNF_Body TEXT, "
       "XText TEXT);"
       "CREATE INDEX TreeOutPkey ON TreeOut(ItemOutId);"
       "BEGIN;"
       "WITH RECURSIVE node(level, xst, xid, path, leaf, sortkey) AS ("
       "  SELECT 1, XS.XSTId, XS.PassiveId, ',' || XS.PassiveId || ',', 0,"
       "         coalesce(X._Key_BNF_Header, '') || char(1) || printf('%012d', XS._RecordId)"
       "  FROM XS JOIN XST ON XST.XSTId = XS.XSTId AND XST.XSTName = 'Contains'"
       "  LEFT JOIN X ON X.XId = XS.PassiveId WHERE XS.ActiveId = 0"
       "  UNION ALL"
       "  SELECT node.level + 1, XS.XSTId, XS.PassiveId, node.path || XS.PassiveId || ',',"
       "         instr(node.path, ',' || XS.PassiveId || ',') > 0,"
       "         node.sortkey || char(2) || coalesce(X._Key_BNF_Header, '') || char(1) ||"
       "         printf('%012d', XS._RecordId)"
       "  FROM node JOIN XS ON XS.XSTId = node.xst AND XS.ActiveId = node.xid"
       "  LEFT JOIN X ON X.XId = XS.PassiveId WHERE node.leaf = 0)"
       "INSERT INTO TreeOut SELECT row_number() OVER (ORDER BY node.sortkey), node.xid,"
       "  node.level, SQLParts.ISONumber, SQLParts.PartName, Clause.ClauseNumber,"
       "  Clause.ClauseName, X.BNF_Header, X.BNF_Text, X.XText"
       "  FROM node LEFT JOIN X ON X.XId = node.xid LEFT JOIN Clause ON Clause.ClauseId = "
       "  X.ClauseId LEFT JOIN SQLParts ON SQLParts.SQLPartId = Clause.SQLPartId"
       "  ORDER BY node.sortkey;"
       "COMMIT");
  Stmt count(db, "SELECT count(*) FROM TreeOut");
  long rows = long(count.one(0));
  sqlite3_close(db);
  return rows;
}

// The ratio is of CPU time (the goal's measure; wall time follows it on an idle machine).
// A grammar that is one chain: <p1> names <p2>, ... <p(n-1)> names <pn>.
std::string chainGrammar(int n) {
  std::string text = "Chain\n--h2 1 Chain\n";
  for (int i = 1; i < n; ++i)
    text += "<p" + std::to_string(i) + "> ::= <p" + std::to_string(i + 1) + ">\n\n";
  return text + "<p" + std::to_string(n) + "> ::= x\n";
}

// The chain from the top to the bottom of the chain's grammar, as `ormile-tool paths` finds
// it; the productions on it.
long ourPaths(const fs::path& dir, base::MessageService& messages, int n) {
  data::Session s(dir, messages);
  bnf::GrammarGraph g = bnf::readGrammarGraph(s);
  auto from = g.find("<p1>"), to = g.find("<p" + std::to_string(n) + ">");
  if (!from || !to) die("the chain's ends are not there");
  bnf::ChainResult r = bnf::findChains(g, *from, *to);
  if (r.stepLimitHit || r.chains.size() != 1) die("paths did not find the one chain");
  return long(r.chains[0].size());
}

void line(const char* what, const Result& ours, const Result& base, double goal) {
  const double ratio = base.cpuSeconds > 0 ? ours.cpuSeconds / base.cpuSeconds : 0;
  std::printf("%-32s %7.3f s %7.3f s %8ld   %7.3f s %7.3f s %8ld   %6.2fx   %s\n", what,
              ours.cpuSeconds, ours.seconds, ours.count, base.cpuSeconds, base.seconds, base.count,
              ratio, ratio <= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string grammarPath = argc > 1 ? argv[1] : ORMILE_SQL99_BNF;
  const int times = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::ifstream in(grammarPath);
  if (!in) die("cannot read " + grammarPath);
  std::stringstream text;
  text << in.rdbuf();
  std::string tmpl = (fs::temp_directory_path() / "ormile-derivation-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) die("cannot make a temporary directory");
  const fs::path root = tmpl;
  Quiet quiet;
  base::MessageService messages(quiet);

  Result ours =
      best(times, [&] { return ourDerivation(text.str(), root / "derivation", messages); });
  Result script = best(times, [&] { return scriptDerivation(text.str()); });
  // The listing reads the files one derivation made.
  ourDerivation(text.str(), root / "data", messages);
  Result listing = best(times, [&] { return ourListing(root / "data", messages); });
  Result cte = best(times, [&] { return cteListing(root / "data"); });

  std::printf("\n%-32s %9s %9s %8s   %9s %9s %8s   %7s   %s\n", "case", "ours cpu", "wall", "rows",
              "base cpu", "wall", "rows", "ratio", "goal");
  line("derivation vs in-memory script", ours, script, 1.0);
  line("listing --all vs recursive CTE", listing, cte, 1.0);
  std::printf(
      "goals: the derivation below 1.0x the script, the listing within 1.0x the CTE "
      "(best of %d runs each)\n",
      times);

  // Chains of productions: the listing of the whole tree and paths from top to bottom cost
  // the same per production at any length (linear), the longer chain beside the shorter.
  const int shortChain = 10'000, longChain = 40'000;
  Result chainListing[2], chainPaths[2];
  for (int i = 0; i < 2; ++i) {
    const int n = i == 0 ? shortChain : longChain;
    const fs::path dir = root / ("chain" + std::to_string(n));
    ourDerivation(chainGrammar(n), dir, messages);
    chainListing[i] = best(times, [&] { return ourListing(dir, messages); });
    chainPaths[i] = best(times, [&, n] { return ourPaths(dir, messages, n); });
  }
  std::printf("\n%-32s %9s %9s %9s   %s\n", "a chain of productions", "us/node", "us/node", "ratio",
              "goal: linear, within 1.5x");
  auto perNode = [](const Result& r) { return r.cpuSeconds * 1e6 / double(std::max(1L, r.count)); };
  for (auto [what, r] : {std::pair{"listing --all (10 000 : 40 000)", chainListing},
                         std::pair{"paths top to bottom", chainPaths}}) {
    const double ratio = perNode(r[1]) / perNode(r[0]);
    std::printf("%-32s %9.2f %9.2f %8.2fx   %s\n", what, perNode(r[0]), perNode(r[1]), ratio,
                ratio <= 1.5 ? "met" : "MISSED");
  }
  fs::remove_all(root);
  return 0;
}
