// ormile-tool listing and where-used, as a user runs them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "data/tables/range_walk.h"
#include "tests/support/test_support.h"
#include "tests/tree/tree_fixture.h"

namespace ormile::test {
namespace {

namespace fT = data::fld::TreeOut;

class ToolTrees : public DataTest {
 protected:
  // Runs the tool in the test's directory; returns its standard output and sets `status`.
  std::string run(const std::string& args, int& status) {
    ToolRun r = runProgram(ORMILE_TOOL, dir_, args);
    status = r.status;
    return r.out;
  }
  void SetUp() override {
    std::ofstream(file("g.bnf")) << "--h2 1 Test\n<a> ::= <b> <c>\n\n<b> ::= x\n\n<c> ::= <b>\n";
    int status = 0;
    for (const char* step : {"import g.bnf", "elements 1", "structure 1"}) {
      run(step, status);
      ASSERT_EQ(status, 0) << step;
    }
  }
};

TEST_F(ToolTrees, ListingAndWhereUsedPrintTheTreesIndented) {
  struct Case {
    const char* args;
    const char* expected;
  } cases[] = {
      {"listing", "1 <a>\n"},
      {"listing --all", "1 <a>\n2   <b>\n3   <c>\n4     <b>\n"},
      {"where-used", "1 <b>\n2 <c>\n"},
      {"where-used --all", "1 <b>\n2   <a>\n3   <c>\n4     <a>\n5 <c>\n6   <a>\n"},
  };
  for (const auto& c : cases) {
    int status = -1;
    EXPECT_EQ(run(c.args, status), c.expected) << c.args;
    EXPECT_EQ(status, 0) << c.args;
  }
  int status = 0;
  run("listing --bogus", status);
  EXPECT_EQ(status, 1);
  run("check --all", status);
  EXPECT_EQ(status, 1) << "--all belongs to the tree commands";
}

TEST_F(ToolTrees, OutputThatCannotBeWrittenIsAFailure) {
  for (const char* args : {"listing --all", "where-used --all"}) {
    ToolRun r = runProgram(ORMILE_TOOL, dir_, std::string(args) + " >/dev/full");
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("the output could not be written"), std::string::npos) << r.err;
  }
}

// The trees and the listing over the real grammar, made by the tool as a user would.
class RealGrammarToolTrees : public DataTest {
 protected:
  void SetUp() override {
    for (const char* step :
         {"import '" ORMILE_SQL99_BNF "'", "elements 1", "structure 1", "listing"})
      ASSERT_EQ(runProgram(ORMILE_TOOL, dir_, step).status, 0) << step;
  }
  // (ItemOutId, Level, header) of every TreeOut row, as another session reads them.
  std::vector<std::tuple<int, int, std::string>> listing() {
    auto s = newSession();
    auto& t = (*s)[data::Handle::TreeOut];
    std::vector<std::tuple<int, int, std::string>> rows;
    EXPECT_EQ(data::forEachInRange(t, {}, [&](data::TableHandle& row) {
                rows.emplace_back(row.getLong(fT::ItemOutId), row.getLong(fT::Level),
                                  std::string(row.getString(fT::BNF_Header)));
                return data::Walk::Next;
              }),
              store::ErrorCode::None);
    return rows;
  }
};

TEST_F(RealGrammarToolTrees, DamagedStructureFilesEndTheTreesWithAFailure) {
  // The rows the trees walk, then the type they look up first.
  for (auto [name, table] : {std::pair{"XS.tps", "XS"}, std::pair{"XST.TPS", "XST"}}) {
    damageMiddlePage(file(name), table);
    for (const char* args : {"listing --all", "where-used --all"}) {
      SCOPED_TRACE(std::string(table) + " damaged: " + args);
      ToolRun r = runProgram(ORMILE_TOOL, dir_, args);
      // Found when the file is opened: the fatal open message says why.
      EXPECT_EQ(r.status, 3);
      EXPECT_NE(r.err.find("pages are damaged"), std::string::npos) << r.err;
      EXPECT_TRUE(r.out.empty()) << "a tree read in part is not printed: " << r.out.size();
    }
  }
}

TEST_F(RealGrammarToolTrees, FailedListingKeepsTheLastCompleteOne) {
  const auto roots = listing();
  ASSERT_FALSE(roots.empty());
  // The whole tree's listing outgrows the limit part way, as on a disk that fills up.
  ToolRun full = runProgram(ORMILE_TOOL, dir_, "listing --all", fileSizeLimit(1 << 20));
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("Stop: File ADD Error"), std::string::npos) << full.err;
  EXPECT_EQ(listing(), roots);
  ToolRun roomy = runProgram(ORMILE_TOOL, dir_, "listing --all");
  EXPECT_EQ(roomy.status, 0) << roomy.err;
  EXPECT_GT(listing().size(), roots.size());
}

// Grammars no standard has: a chain of 60 000 productions is listed to its end (a walk with
// a stack frame per level overflows the stack there), and a grammar whose explosion doubles
// at each of its 30 levels is refused at the node limit with a message, not listed until the
// machine runs out of memory.
TEST_F(ToolTrees, HostileGrammarsListToTheirEndOrStopAtTheNodeLimit) {
  std::string stderrFile = file("stderr.txt").string();
  auto runQuiet = [&](const std::string& args) {
    return shell("cd '" + dir_.string() + "' && '" ORMILE_TOOL "' " + args + " >/dev/null 2>'" +
                 stderrFile + "'");
  };
  auto s = newSession();
  addChain(*s, 60000);
  ASSERT_EQ(runQuiet("listing --all"), 0);
  EXPECT_EQ((*s)[data::Handle::TreeOut].records(), 4 + 60000);
  auto& out = (*s)[data::Handle::TreeOut];
  out.clear();
  out.setLong(data::fld::TreeOut::ItemOutId, 4 + 60000);
  ASSERT_EQ(out.get(data::key::TreeOut::TreeOutPkey), store::ErrorCode::None);
  EXPECT_EQ(out.getLong(data::fld::TreeOut::Level), 60000);

  addDoubling(*s, 29);
  EXPECT_EQ(runQuiet("listing --all"), 1);
  std::ifstream err(stderrFile);
  std::string message((std::istreambuf_iterator<char>(err)), {});
  EXPECT_NE(message.find("more than 10000000 nodes"), std::string::npos) << message;
}

}  // namespace
}  // namespace ormile::test
