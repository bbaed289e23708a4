// Import benchmark: a grammar of 100 000 rules in each notation that has rules of its own
// (W3C EBNF, ANTLR 4, the standard's clause layout), read and imported into the tables,
// beside the same grammar of 25 000 rules measured in the same run. Growth is linear when
// the time and the memory per rule of the large grammar are those of the small one: the
// ratios printed are per rule, large over small (goal: at most 1.5x, which leaves room for
// the B-trees of the keys, whose depth grows by a level).
//
// Each case runs in a child process, so that its peak resident memory (ru_maxrss) is its
// own; the memory compared is the peak less what the child held before reading the text.
//   import_bench [RULES]   (default 100000; the baseline is a quarter of it)
#include <stdlib.h>  // mkdtemp
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "base/messages.h"
#include "bnf/notations/grammar.h"
#include "data/relations/session.h"
#include "tools/grammar_import.h"

namespace {

using namespace ormile;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Quiet : public base::Answerer {
 public:
  base::Answer ask(const base::ShownMessage& m) override { return m.defaultAnswer; }
};

// Rule i uses the next two: a chain with a branch, as grammars are.
std::string grammarText(bnf::Notation n, int rules) {
  std::string s;
  auto name = [](int i) { return "rule_" + std::to_string(i); };
  switch (n) {
    case bnf::Notation::W3cEbnf:
      for (int i = 0; i < rules; ++i)
        s += name(i) + " ::= 'KEY" + std::to_string(i % 97) + "' ( " +
             (i + 1 < rules ? name(i + 1) : "'end'") + " | " +
             (i + 2 < rules ? name(i + 2) : "'end'") + " )* ';'\n";
      break;
    case bnf::Notation::Antlr4:
      s = "grammar Big;\n";
      for (int i = 0; i < rules; ++i)
        s += name(i) + "\n    : KEY" + std::to_string(i % 97) + " ( " +
             (i + 1 < rules ? name(i + 1) : "END") + " | x=" +
             (i + 2 < rules ? name(i + 2) : "END") + " )* SEMI {act();}\n    ;\n";
      break;
    case bnf::Notation::ClauseLayout:
      for (int i = 0; i < rules; ++i) {
        if (i % 20 == 0)
          s += std::to_string(i / 20 + 1) + " Clause " + std::to_string(i / 20) +
               "\nFunction\nSay what it is for.\nFormat\n";
        s += "<" + name(i) + "> ::=\n      KEY" + std::to_string(i % 97) + " [ { " +
             (i + 1 < rules ? "<" + name(i + 1) + ">" : "END") + " | " +
             (i + 2 < rules ? "<" + name(i + 2) + ">" : "END") + " }... ] ;\n\n";
      }
      break;
    case bnf::Notation::BnfText:
      break;
  }
  return s;
}

struct Result {
  double readSeconds = 0, importSeconds = 0;
  long grownKiB = 0;  // peak resident memory less the memory before the read
  int productions = 0;
};

long peakKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

Result importInChild(bnf::Notation n, int rules, const fs::path& dir) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Result r;
    std::string text = grammarText(n, rules);
    const long before = peakKiB();
    auto start = Clock::now();
    bnf::ReadOutcome read = bnf::readGrammar(text, n, "big");
    auto readDone = Clock::now();
    Quiet quiet;
    base::MessageService messages(quiet);
    data::Session s(dir, messages);
    tool::ImportReport report = tool::importGrammar(s, messages, read.grammar, {});
    auto done = Clock::now();
    if (!read.ok || !report.ok) {
      std::fprintf(stderr, "import failed: %s%s\n", read.error.c_str(), report.error.c_str());
      ::_exit(2);
    }
    r.readSeconds = std::chrono::duration<double>(readDone - start).count();
    r.importSeconds = std::chrono::duration<double>(done - start).count();
    r.grownKiB = peakKiB() - before;
    r.productions = report.productions;
    if (::write(fds[1], &r, sizeof r) != sizeof r) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  Result r;
  if (::read(fds[0], &r, sizeof r) != sizeof r) r = {};
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int large = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int small = large / 4;
  if (small < 1) {
    std::fprintf(stderr, "usage: import_bench [RULES]\n");
    return 1;
  }
  std::string tmpl = (fs::temp_directory_path() / "ormile-import-bench-XXXXXX").string();
  const fs::path root = ::mkdtemp(tmpl.data());
  std::printf("%-8s %8s %10s %10s %10s   %s\n", "notation", "rules", "read", "import", "memory",
              "per rule, large / small");
  bool met = true;
  int run = 0;
  for (bnf::Notation n : {bnf::Notation::W3cEbnf, bnf::Notation::Antlr4,
                          bnf::Notation::ClauseLayout}) {
    Result r[2];
    const int sizes[2] = {small, large};
    for (int k = 0; k < 2; ++k) {
      const fs::path dir = root / std::to_string(++run);
      fs::create_directory(dir);
      r[k] = importInChild(n, sizes[k], dir);
      std::printf("%-8s %8d %9.3fs %9.3fs %7.1f MiB\n",
                  std::string(bnf::notationName(n)).c_str(), r[k].productions, r[k].readSeconds,
                  r[k].importSeconds, r[k].grownKiB / 1024.0);
      fs::remove_all(dir);
    }
    auto perRule = [&](double a, double b) { return (a / large) / (b / small); };
    const double readRatio = perRule(r[1].readSeconds, r[0].readSeconds);
    const double importRatio = perRule(r[1].importSeconds, r[0].importSeconds);
    const double memoryRatio = perRule(double(r[1].grownKiB), double(std::max(1L, r[0].grownKiB)));
    const bool ok = r[1].productions == large && importRatio <= 1.5 && memoryRatio <= 1.5;
    met = met && ok;
    std::printf("%-8s %8s read %.2fx, import %.2fx, memory %.2fx   %s\n", "", "",
                readRatio, importRatio, memoryRatio, ok ? "linear" : "NOT LINEAR");
  }
  fs::remove_all(root);
  return met ? 0 : 1;
}
