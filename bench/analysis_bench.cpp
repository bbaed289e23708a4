// Analysis benchmark on the real SQL-99 grammar (1 257 productions), each figure beside a
// baseline measured in the same run:
//  1. `ormile-tool analyze` and `ormile-tool bill "<direct SQL statement>"` against
//     `ormile-tool names` on the same data files: each at most twice the baseline.
//  2. The bill of <direct SQL statement> as the tree window makes it (the links read from the
//     files, the knots found, the bill summed), in the process: the goal is under 0.3 s.
//  3. "Collapse Knots" as the tree window does it: the where-used tree over the condensed
//     graph, its top level and then Explode All, with the links read and the knots found
//     first (the window holds them from its opening, so this is the most it takes), beside
//     the top level of the where-used tree read from the structure rows: the goal is well
//     under a second.
// The data (import, elements, structure rows) is made once in a temporary directory, by the
// tool, as a user makes it.
//
//   analysis_bench [path/to/ormile-tool [path/to/sql-99.bnf]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "bench/bench_timing.h"
#include "analysis/knots.h"
#include "base/messages.h"
#include "bnf/grammar_links.h"
#include "data/relations/session.h"
#include "tree/bom_levels.h"
#include "tree/knot_levels.h"
#include "tree/tree_list.h"

namespace {

namespace fs = std::filesystem;
using ormile::bench::bestOf;
using ormile::bench::Clock;
using ormile::bench::seconds;

class Quiet : public ormile::base::Answerer {
 public:
  ormile::base::Answer ask(const ormile::base::ShownMessage& m) override { return m.defaultAnswer; }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = argc > 1 ? argv[1] : ORMILE_TOOL;
  const std::string grammarPath = argc > 2 ? argv[2] : ORMILE_SQL99_BNF;
  const fs::path dir =
      fs::temp_directory_path() / ("ormile-analysis-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const std::string& step :
       {"import '" + grammarPath + "' >/dev/null", std::string("elements 1 >/dev/null 2>&1"),
        std::string("structure 1 >/dev/null 2>&1")})
    bestOf(1, dir, "'" + tool + "' " + step);

  const int runs = 7;
  const std::string t = "'" + tool + "' ";
  // names ends with status 2 on SQL-99: some elements name no production.
  const double names = bestOf(runs, dir, t + "names >/dev/null; [ $? -eq 2 ]");
  const double analyze = bestOf(runs, dir, t + "analyze >/dev/null");
  const double bill = bestOf(runs, dir, t + "bill '<direct SQL statement>' >/dev/null");
  std::printf("names (baseline)                             %8.1f ms\n", names * 1000);
  std::printf("analyze                                      %8.1f ms\n", analyze * 1000);
  std::printf("bill <direct SQL statement>                  %8.1f ms\n", bill * 1000);
  std::printf("ratio analyze / names                        %8.2f  (goal: at most 2)\n",
              analyze / names);
  std::printf("ratio bill / names                           %8.2f  (goal: at most 2)\n",
              bill / names);

  // The window's bill: read, knots, bill, in a process that has its session already.
  Quiet quiet;
  ormile::base::MessageService messages(quiet);
  double window = 1e9;
  size_t lines = 0;
  {
    ormile::data::Session session(dir, messages);
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      auto links = ormile::bnf::readGrammarLinks(session, false);
      const auto structure = ormile::analysis::analyzeStructure(links.grammar.graph);
      uint32_t top = 0;
      for (uint32_t p = 0; p < links.grammar.graph.headers.size(); ++p)
        if (links.grammar.graph.headers[p] == "<direct SQL statement>") top = p;
      lines = ormile::analysis::summarizedBill(links.grammar.graph, structure, top).size();
      window = std::min(window, seconds(start));
    }
  }
  std::printf(
      "window's bill of <direct SQL statement>      %8.1f ms  (%zu lines; goal: under "
      "300 ms)\n",
      window * 1000, lines);

  // Collapse Knots, beside the where-used tree's top level from the structure rows.
  double rowsTop = 1e9, knotsTop = 1e9, knotsAll = 1e9;
  size_t rowsRoots = 0, knotRoots = 0, knotNodes = 0;
  {
    ormile::data::Session session(dir, messages);
    const int32_t type = ormile::tree::containsType(session);
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      ormile::tree::TreeList rows(session, ormile::tree::whereUsedLevels([&] { return type; }));
      rows.loadRoots();
      rowsTop = std::min(rowsTop, seconds(start));
      rowsRoots = rows.entries().size();

      start = Clock::now();
      auto links = ormile::bnf::readGrammarLinks(session, false);
      const auto structure = ormile::analysis::analyzeStructure(links.grammar.graph);
      const ormile::tree::MemoryItems items =
          ormile::tree::condensedWhereUsedItems(links.grammar.graph.headers, links.xids, structure);
      ormile::tree::TreeList knots(session,
                                   ormile::tree::condensedWhereUsedLevels([&] { return &items; }));
      knots.loadRoots();
      knotsTop = std::min(knotsTop, seconds(start));
      knotRoots = knots.entries().size();
      knots.explodeAll();
      knotsAll = std::min(knotsAll, seconds(start));
      knotNodes = knots.entries().size();
    }
  }
  std::printf("where-used top level, structure rows (base)  %8.1f ms  (%zu nodes)\n",
              rowsTop * 1000, rowsRoots);
  std::printf(
      "Collapse Knots: links, knots, top level      %8.1f ms  (%zu nodes; goal: well "
      "under 1 000 ms)\n",
      knotsTop * 1000, knotRoots);
  std::printf("  and Explode All                            %8.1f ms  (%zu nodes)\n",
              knotsAll * 1000, knotNodes);
  std::printf("ratio Collapse Knots / top level of rows     %8.2f\n", knotsTop / rowsTop);
  fs::remove_all(dir);
  return 0;
}
