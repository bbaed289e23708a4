// The condensed where-used tree as the tree list holds it in memory: knot nodes and their
// texts, the order of siblings, what a selected node puts into the buffers, and items
// replaced under a list that still shows the old ones.
#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/tree/tree_fixture.h"
#include "tree/knot_levels.h"

namespace ormile::test {
namespace {

using tree::MemoryItems;

// <s> uses <b> and <self>; <b> and <a> use each other; <self> uses itself; <a> and <self> use
// <z>; <unused> uses nothing and nothing uses it.
struct Grammar {
  std::vector<std::string> headers = {"<s>", "<b>", "<a>", "<self>", "<z>", "<unused>"};
  std::vector<int32_t> xids = {10, 20, 30, 40, 50, 60};
  analysis::LinkGraph graph() const {
    analysis::LinkGraph g;
    g.headers = headers;
    g.links = {{0, 1, 1}, {0, 3, 1}, {1, 2, 1}, {2, 1, 2}, {3, 3, 1}, {2, 4, 1}, {3, 4, 1}};
    return g;
  }
};

class KnotLevels : public TreeTest {
 protected:
  KnotLevels() {
    const Grammar g;
    items = tree::condensedWhereUsedItems(g.headers, g.xids, analysis::analyzeStructure(g.graph()));
  }
  tree::TreeList list() {
    return tree::TreeList(*s, tree::condensedWhereUsedLevels([this] { return &items; }));
  }
  MemoryItems items;
};

TEST_F(KnotLevels, KnotsAreNodesNamedByTheirFirstHeaderAndEveryWalkEndsAtAStatement) {
  tree::TreeList t = list();
  ASSERT_EQ(t.explodeAll(), tree::Outcome::Done);
  EXPECT_EQ(shown(t), (std::vector<std::string>{
                          "1 Knot 1 (2 productions): <a>",
                          "2 <s>",
                          "1 Knot 2 (1 production): <self>",
                          "2 <s>",
                          "1 <z>",
                          "2 Knot 1 (2 productions): <a>",
                          "3 <s>",
                          "2 Knot 2 (1 production): <self>",
                          "3 <s>",
                      }));
  // A knot is named by each member; it shows its first header's production.
  for (const char* member : {"<a>", "<B>"})
    EXPECT_TRUE(t.named(0, [&](std::string_view text) {
      return base::compareKeyText(text, member) == 0;
    })) << member;
  EXPECT_FALSE(t.named(1, [](std::string_view text) { return text == "<b>"; }));
  t.select(5);
  EXPECT_EQ((*s)[data::Handle::AXUR].getLong(data::fld::X::XId), 30);
  EXPECT_EQ((*s)[data::Handle::AXS].getLong(data::fld::XS::PassiveId), 0)
      << "no structure row beside it";
  EXPECT_EQ(tree::shownProduction(t, data::TreeKind::WhereUsed, 4).xid, 50);
}

TEST_F(KnotLevels, ItemsReplacedUnderTheListShowNothingRatherThanWhatIsGone) {
  tree::TreeList t = list();
  ASSERT_EQ(t.explodeAll(), tree::Outcome::Done);
  const size_t n = t.entries().size();
  items = MemoryItems{};  // a grammar read again without those productions
  for (int i = 0; i < int(n); ++i) {
    EXPECT_EQ(t.text(i), "");
    EXPECT_EQ(t.memoryItem(i), nullptr);
  }
  t.select(2);
  EXPECT_EQ((*s)[data::Handle::AXUR].getLong(data::fld::X::XId), 0);
  ASSERT_EQ(t.refreshTree(), tree::Outcome::Done);
  EXPECT_TRUE(t.entries().empty());
}

}  // namespace
}  // namespace ormile::test
