// Both trees over the real SQL-99 grammar after import and both derivations.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bnf/element_extraction.h"
#include "bnf/structure_rows.h"
#include "tests/tree/tree_fixture.h"
#include "tools/grammar_import.h"
#include "tree/print_tree.h"

namespace ormile::test {
namespace {

// Each test builds trees over the SQL-99 grammar, imported into a fresh session with its elements
// and structure rows derived for the imported part. SetUp also finds the containment type, which
// the level lambdas read.
class RealGrammarTree : public DataTest {
 protected:
  void SetUp() override {
    std::ifstream in(ORMILE_SQL99_BNF);
    ASSERT_TRUE(in) << ORMILE_SQL99_BNF;
    std::stringstream text;
    text << in.rdbuf();
    s = newSession();
    auto report = tool::importGrammar(*s, messages_, tool::parseGrammar(text.str()), {});
    ASSERT_TRUE(report.ok) << report.error;
    bnf::MakeBNFElementsForPart(*s, messages_, report.partId);
    bnf::MakeStructureRows(*s, messages_, report.partId);
    // Answers are cleared after the derivations, so the check that no answer was shown only sees
    // prompts raised by the test itself.
    answers_.clear();
    type = tree::containsType(*s);
    // The level lambdas capture this member and read it lazily, so it has to be set before any
    // TreeList is built.
    ASSERT_EQ(type, 1);
  }
  // Every entry is followed by its descendants: a depth grows by at most one.
  static void expectDescendantsFollow(const tree::TreeList& t) {
    const auto& e = t.entries();
    ASSERT_FALSE(e.empty());
    // The sign of a depth marks whether the entry is expanded (positive) and the magnitude is its
    // level. Depths 1, 2, -3, 2 pass; 1, -2, 3 fail, since a collapsed entry has a child under it.
    EXPECT_EQ(std::abs(e[0].depth), 1);
    for (size_t i = 1; i < e.size(); ++i) {
      ASSERT_LE(std::abs(e[i].depth), std::abs(e[i - 1].depth) + 1) << i;
      if (std::abs(e[i].depth) > std::abs(e[i - 1].depth)) {
        ASSERT_GT(e[i - 1].depth, 0) << "an entry followed by a child is expanded, at " << i;
      }
    }
  }
  std::unique_ptr<data::Session> s;
  int32_t type = 0;
};

TEST_F(RealGrammarTree, ExplodeAllAndTheListingCoverTheWholeStructure) {
  tree::TreeList t(*s, tree::explosionLevels([this] { return type; }));
  t.loadRoots();
  // The root count is taken before explodeAll, so growth proves the explosion added descendants.
  size_t roots = t.entries().size();
  ASSERT_GT(roots, 0u);
  t.explodeAll();
  ASSERT_GT(t.entries().size(), roots);
  expectDescendantsFollow(t);
  auto outcome = tree::CreatePrintTree(*s, messages_, t);
  // One TreeOut row is printed per tree entry.
  EXPECT_EQ(size_t(outcome.rows), t.entries().size());
  EXPECT_EQ((*s)[data::Handle::TreeOut].records(), int64_t(t.entries().size()));
  EXPECT_TRUE(answers_.shown().empty());
}

TEST_F(RealGrammarTree, WhereUsedExplodeAllEndsAndNestsProperly) {
  tree::TreeList w(*s, tree::whereUsedLevels([this] { return type; }));
  // No loadRoots call is made here; explodeAll alone has to produce the where-used roots and their
  // users.
  w.explodeAll();
  const auto& e = w.entries();
  ASSERT_GT(e.size(), 1000u);
  expectDescendantsFollow(w);
}

TEST_F(RealGrammarTree, RefreshTreeAfterExplodeAllExpandsEveryNodeAgain) {
  for (bool where : {false, true}) {
    SCOPED_TRACE(where ? "where-used" : "explosion");
    tree::TreeList t(*s, where ? tree::whereUsedLevels([this] { return type; })
                               : tree::explosionLevels([this] { return type; }));
    t.explodeAll();
    // A copy is kept, because refreshTree rebuilds the entries that t.entries() refers to.
    const std::vector<tree::Entry> exploded = t.entries();
    ASSERT_EQ(t.refreshTree(), tree::Outcome::Done);
    ASSERT_EQ(t.entries().size(), exploded.size());
    for (size_t i = 0; i < exploded.size(); ++i) {
      ASSERT_EQ(t.entries()[i].depth, exploded[i].depth) << i;
      ASSERT_EQ(t.entries()[i].node.primary, exploded[i].node.primary) << i;
    }
  }
}

TEST_F(RealGrammarTree, CycleEnteredByHandDoesNotHangExplodeAll) {
  // Close a loop from a leaf production back to a root, as another tool might.
  tree::TreeList t(*s, tree::explosionLevels([this] { return type; }));
  t.loadRoots();
  t.select(0);
  // Selecting an entry positions the XS record, so its PassiveId names that entry's production.
  int32_t root = (*s)[data::Handle::XS].getLong(data::fld::XS::PassiveId);
  t.explodeNode(0);
  int last = int(t.entries().size()) - 1;
  t.select(last);
  int32_t leaf = (*s)[data::Handle::XS].getLong(data::fld::XS::PassiveId);
  // A structure row from that child back to the root closes a loop. The test passes as long as
  // explodeAll returns.
  addXS(*s, leaf, root, 999, 0);
  t.explodeAll();
  EXPECT_GT(t.entries().size(), 0u);
}

}  // namespace
}  // namespace ormile::test
