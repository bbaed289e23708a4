// The PostgreSQL engine beside the SQLite files, in the same run: the derivation (import,
// elements, structure rows) of a grammar of 1 300 productions (the SQL-99 grammar and
// productions of our own that use it, up to that count) and the listing of its whole
// explosion tree (`ormile-tool listing --all` before it prints), each on the files of a
// fresh directory and on a fresh schema of a private server on a local socket. The goal is
// at most 3x the files' time for each.
//
// The server is started for the run as scripts/pg_server.sh starts the tests' one, with the
// server's own settings (its writes flushed to the disk like the files'), and stopped at
// the end; ORMILE_BENCH_PG names another server instead (a libpq URI).
//
// Each case runs in a child process of its own, several times; the best wall-clock time
// counts (the server's work is done in its own processes, so the CPU time of ours alone says
// little), with our process's CPU time beside it.
//
//   pg_bench [path/to/sql-99.bnf] [repetitions]
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "base/messages.h"
#include "bnf/element_extraction.h"
#include "bnf/structure_rows.h"
#include "data/relations/session.h"
#include "data/store/pg_connection.h"
#include "tools/grammar_import.h"
#include "tree/bom_levels.h"
#include "tree/print_tree.h"
#include "tree/tree_list.h"

namespace {

using namespace ormile;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kProductions = 1300;

class Quiet : public base::Answerer {
 public:
  base::Answer ask(const base::ShownMessage& m) override {
    if (m.title != "Stop" || m.text != "at 0")
      std::fprintf(stderr, "message: %s: %s\n", m.title.c_str(), m.text.c_str());
    return m.defaultAnswer;
  }
};

struct Result {
  double seconds = 0;
  double cpuSeconds = 0;
  long count = 0;
  int64_t roundTrips = 0;
};

double cpuNow() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The private server of the run, stopped however the run ends (by the process that started
// it, not by a child that fails).
std::string serverDir;
pid_t serverOwner = 0;

void stopServer() {
  if (serverDir.empty() || ::getpid() != serverOwner) return;
  const std::string command = std::string(ORMILE_PG_SERVER) + " stop " + serverDir;
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "pg_bench: could not stop the server\n");
  serverDir.clear();
}

void die(const std::string& why) {
  std::fprintf(stderr, "pg_bench: %s\n", why.c_str());
  stopServer();
  std::exit(1);
}

// Runs `prepare` and then `work` (timed) in a child process, `times` times; the best times.
Result best(int times, const std::function<void()>& prepare,
            const std::function<long(int64_t&)>& work) {
  Result out;
  out.seconds = out.cpuSeconds = 1e30;
  for (int i = 0; i < times; ++i) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      prepare();
      const auto start = Clock::now();
      const double cpu = cpuNow();
      Result r;
      r.count = work(r.roundTrips);
      r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      r.cpuSeconds = cpuNow() - cpu;
      if (::write(fds[1], &r, sizeof r) != sizeof r) ::_exit(2);
      ::_exit(0);
    }
    ::close(fds[1]);
    Result r;
    if (::read(fds[0], &r, sizeof r) != sizeof r) die("a run failed");
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    out.seconds = std::min(out.seconds, r.seconds);
    out.cpuSeconds = std::min(out.cpuSeconds, r.cpuSeconds);
    out.count = r.count;
    out.roundTrips = r.roundTrips;
  }
  return out;
}

int64_t roundTripsOf(data::Session& s) {
  auto* pg = dynamic_cast<store::PgConnection*>(&s.tables().connection());
  return pg ? pg->roundTripsForTesting() : 0;
}

// The SQL-99 grammar with productions of our own after it, up to kProductions: chains of
// ten, each naming the next of its chain and a few of the grammar's.
std::string grammarOf(const std::string& sql99, int have) {
  std::string s = sql99 + "\n";
  const int extra = kProductions - have;
  for (int i = 0; i < extra; ++i) {
    auto name = [](int n) { return "<bench rule " + std::to_string(n) + ">"; };
    const bool last = i % 10 == 9 || i + 1 == extra;
    s += name(i) + " ::=\n    KEY" + std::to_string(i % 97) + " [ " +
         (last ? std::string("<character string literal>") : name(i + 1)) +
         " ] <comma> <identifier>\n\n";
  }
  return s;
}

void clearStore(const store::StoreLocation& where) {
  if (where.onServer()) {
    std::string message;
    if (!store::ok(store::dropServerSchema(where, message))) die("cannot drop the schema: " + message);
  } else {
    fs::remove_all(where.directory);
    fs::create_directories(where.directory);
  }
}

long derivation(const std::string& text, const store::StoreLocation& where,
                base::MessageService& messages, int64_t& roundTrips, int* productions = nullptr) {
  data::Session s(where, messages);
  tool::ImportReport report = tool::importGrammar(s, messages, tool::parseGrammar(text), {});
  if (!report.ok) die("import failed: " + report.error);
  if (productions) *productions = report.productions;
  bnf::ElementRunOutcome e = bnf::MakeBNFElementsForPart(s, messages, report.partId);
  if (!store::ok(e.error)) die("elements failed: " + e.errorText);
  bnf::StructureRunOutcome r = bnf::MakeStructureRows(s, messages, report.partId);
  if (!store::ok(r.error)) die("structure failed: " + r.errorText);
  roundTrips = roundTripsOf(s);
  return r.roots + r.links + r.cutLinks;
}

long listing(const store::StoreLocation& where, base::MessageService& messages, int64_t& roundTrips) {
  data::Session s(where, messages);
  int32_t type = tree::containsType(s);
  tree::TreeList explosion(s, tree::explosionLevels([&] { return type; }));
  if (explosion.explodeAll() != tree::Outcome::Done) die("Explode All failed");
  tree::PrintOutcome o = tree::CreatePrintTree(s, messages, explosion);
  if (o.failed) die("Create PrintTree failed");
  roundTrips = roundTripsOf(s);
  return o.rows;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void line(const char* what, const Result& server, const Result& files, double goal) {
  const double ratio = files.seconds > 0 ? server.seconds / files.seconds : 0;
  std::printf("%-22s %8.3f s %8.3f s %8ld %9ld   %8.3f s %8.3f s %8ld   %6.2fx   %s\n", what,
              server.seconds, server.cpuSeconds, server.count, long(server.roundTrips),
              files.seconds, files.cpuSeconds, files.count, ratio,
              ratio <= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string grammarPath = argc > 1 ? argv[1] : ORMILE_SQL99_BNF;
  const int times = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::ifstream in(grammarPath);
  if (!in) die("cannot read " + grammarPath);
  std::stringstream sql99;
  sql99 << in.rdbuf();

  std::string tmpl = (fs::temp_directory_path() / "ormile-pg-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) die("cannot make a temporary directory");
  const fs::path root = tmpl;
  std::string uri;
  if (const char* given = std::getenv("ORMILE_BENCH_PG"); given && *given) {
    uri = given;
  } else {
    char dirTmpl[] = "/tmp/ormile-pg-bench-server-XXXXXX";
    if (!::mkdtemp(dirTmpl)) die("cannot make the server's directory");
    serverDir = dirTmpl;
    serverOwner = ::getpid();
    uri = run("ORMILE_PG_FSYNC=on " ORMILE_PG_SERVER " start " + serverDir);
    if (uri.rfind("postgresql://", 0) != 0) die("the server did not start: " + uri);
  }
  Quiet quiet;
  base::MessageService messages(quiet);
  const store::StoreLocation files(root / "files");
  auto onServer = [&](const std::string& schema) {
    return store::StoreLocation::parse(uri + (uri.find('?') == std::string::npos ? "?" : "&") +
                                           "schema=" + schema,
                                       root);
  };
  const store::StoreLocation server = onServer("bench_derivation");
  const store::StoreLocation serverListing = onServer("bench_listing");

  // How many productions the grammar itself has: ours make up the rest.
  int have = 0;
  {
    clearStore(files);
    int64_t ignored = 0;
    derivation(sql99.str(), files, messages, ignored, &have);
  }
  const std::string text = grammarOf(sql99.str(), have);

  Result derivedFiles = best(times, [&] { clearStore(files); },
                             [&](int64_t& rt) { return derivation(text, files, messages, rt); });
  Result derivedServer = best(times, [&] { clearStore(server); },
                              [&](int64_t& rt) { return derivation(text, server, messages, rt); });
  // The listings read what one derivation made, in each store.
  int64_t ignored = 0;
  clearStore(files);
  derivation(text, files, messages, ignored);
  clearStore(serverListing);
  derivation(text, serverListing, messages, ignored);
  Result listedFiles = best(times, [] {}, [&](int64_t& rt) { return listing(files, messages, rt); });
  Result listedServer =
      best(times, [] {}, [&](int64_t& rt) { return listing(serverListing, messages, rt); });

  std::printf("grammar: %d productions (%d of SQL-99, %d of ours); best of %d runs\n\n",
              kProductions, have, kProductions - have, times);
  std::printf("%-22s %10s %10s %8s %9s   %10s %10s %8s   %7s\n", "", "server", "cpu", "rows",
              "trips", "files", "cpu", "rows", "ratio");
  line("derivation", derivedServer, derivedFiles, 3.0);
  line("listing --all", listedServer, listedFiles, 3.0);
  std::printf("\nratios of wall-clock time, server : files (goal: at most 3x each)\n");

  clearStore(server);
  clearStore(serverListing);
  stopServer();
  fs::remove_all(root);
  return 0;
}
