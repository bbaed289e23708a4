// Compare benchmark: two versions of a grammar of 1 700 productions (the size of the latest
// standard) in files, compared as `ormile-tool compare OLD NEW --format html` compares them
// (both read, compared, the page written), beside importing both files into fresh data
// directories, measured in the same run. Goal: the comparison costs no more than the
// imports (ratio at most 1.00).
//   compare_bench [PRODUCTIONS] [RUNS]   (defaults 1700 and 7; the median of the runs)
#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/grammar_compare.h"
#include "base/messages.h"
#include "bnf/notations/grammar.h"
#include "data/relations/session.h"
#include "tools/grammar_compare.h"
#include "tools/grammar_import.h"

namespace {

using namespace ormile;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Quiet : public base::Answerer {
 public:
  base::Answer ask(const base::ShownMessage& m) override { return m.defaultAnswer; }
};

// A grammar in the BNF text with "--h2" headings: production i uses the next two and a few
// words. The new version changes every 20th body, renames every 50th production, drops every
// 70th and adds one per 60.
std::string grammarText(int productions, bool newVersion) {
  std::string s = newVersion ? "New\n" : "Old\n";
  auto name = [&](int i) {
    if (newVersion && i % 50 == 25) return "<renamed rule " + std::to_string(i) + ">";
    return "<rule " + std::to_string(i) + ">";
  };
  for (int i = 0; i < productions; ++i) {
    if (i % 40 == 0) s += "--h2 " + std::to_string(i / 40 + 1) + " Clause\n";
    if (newVersion && i % 70 == 35) continue;
    s += name(i) + " ::=\n    KEY" + std::to_string(i % 97) + " [ { " +
         (i + 1 < productions ? name(i + 1) : "END") + " | " +
         (i + 2 < productions ? name(i + 2) : "END") + " }... ] <comma> <identifier>";
    if (newVersion && i % 20 == 10) s += " [ NEW WORDS ]";
    s += "\n\n";
    if (newVersion && i % 60 == 30) s += "<added rule " + std::to_string(i) + "> ::= ADDED <rule 1>\n\n";
  }
  s += "<comma> ::= ,\n<identifier> ::= <letter>...\n<letter> ::= a | b | c\n";
  return s;
}

double seconds(const std::function<void()>& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int productions = argc > 1 ? std::atoi(argv[1]) : 1700;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  if (productions < 10 || runs < 1) {
    std::fprintf(stderr, "usage: compare_bench [PRODUCTIONS] [RUNS]\n");
    return 1;
  }
  std::string tmpl = (fs::temp_directory_path() / "ormile-compare-bench-XXXXXX").string();
  const fs::path root = ::mkdtemp(tmpl.data());
  const fs::path files[2] = {root / "old.bnf", root / "new.bnf"};
  for (int k = 0; k < 2; ++k) std::ofstream(files[k], std::ios::binary) << grammarText(productions, k == 1);

  Quiet quiet;
  base::MessageService messages(quiet);
  std::vector<double> imports, compares;
  size_t changes = 0, pageBytes = 0;
  int imported = 0;
  bool failed = false;
  for (int run = 0; run < runs && !failed; ++run) {
    imports.push_back(seconds([&] {
      imported = 0;
      for (int k = 0; k < 2; ++k) {
        const fs::path dir = root / ("data" + std::to_string(run) + "-" + std::to_string(k));
        fs::create_directory(dir);
        std::ifstream in(files[k], std::ios::binary);
        std::string text, error;
        if (!tool::readGrammarText(in, text, error)) failed = true;
        bnf::ReadOutcome read = bnf::readGrammar(text, std::nullopt, files[k].filename().string());
        data::Session session(dir, messages);
        tool::ImportReport r = tool::importGrammar(session, messages, read.grammar, {});
        if (!read.ok || !r.ok) failed = true;
        imported += r.productions;
      }
    }));
    compares.push_back(seconds([&] {
      tool::CompareSide sides[2] = {tool::readCompareSide(files[0], messages),
                                    tool::readCompareSide(files[1], messages)};
      if (!sides[0].ok || !sides[1].ok) failed = true;
      analysis::GrammarComparison c =
          analysis::compareGrammars(sides[0].productions, sides[1].productions);
      std::ostringstream page;
      tool::writeCompareHtml(page, sides[0], sides[1], c);
      changes = c.changes.size();
      pageBytes = page.str().size();
    }));
  }
  fs::remove_all(root);
  if (failed) {
    std::fprintf(stderr, "compare_bench: a read, an import or a comparison failed\n");
    return 1;
  }
  const double importTime = median(imports), compareTime = median(compares);
  const double ratio = compareTime / importTime;
  std::printf("%d productions imported from the two files, %zu changes, a page of %zu bytes\n",
              imported, changes, pageBytes);
  std::printf("import both    %8.4fs (median of %d)\n", importTime, runs);
  std::printf("compare both   %8.4fs (median of %d)\n", compareTime, runs);
  std::printf("compare / import: %.2fx   %s\n", ratio, ratio <= 1.0 ? "met" : "NOT MET");
  return ratio <= 1.0 ? 0 : 1;
}
