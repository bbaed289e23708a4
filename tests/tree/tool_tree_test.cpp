// ormile-tool listing and where-used, as a user runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/tree/tree_fixture.h"

namespace ormile::test {
namespace {

class ToolTrees : public DataTest {
 protected:
  // Runs the tool in the test's directory; returns its standard output and sets `status`.
  std::string run(const std::string& args, int& status) {
    std::string cmd = "cd '" + dir_.string() + "' && '" ORMILE_TOOL "' " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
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
