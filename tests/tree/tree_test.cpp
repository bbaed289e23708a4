// The explosion and where-used trees over small bills of materials.
#include <gtest/gtest.h>

#include <functional>

#include "tests/tree/tree_fixture.h"

namespace ormile::test {
namespace {

using data::Handle;
using V = std::vector<std::string>;

TEST_F(TreeTest, SiblingsAreOrderedByHeaderNotBySequence) {
  productions({{10, "<top>"}, {11, "<c>"}, {12, "<A>"}, {13, "<b>"}});
  addXS(*s, 0, 10, 1, 1);
  addXS(*s, 10, 11, 1, 1);
  addXS(*s, 10, 12, 2, 1);
  addXS(*s, 10, 13, 3, 1);
  addXS(*s, 10, 98, 4, 1);  // two rows whose production is missing: equal (blank) texts,
  addXS(*s, 10, 97, 5, 1);  // which keep the order in which they were read
  auto t = explosion();
  t.loadRoots();
  EXPECT_EQ(shown(t), (V{"-1 <top>"}));
  t.expand(0);
  EXPECT_EQ(shown(t), (V{"1 <top>", "2 ", "2 ", "2 <A>", "2 <b>", "2 <c>"}));
  t.select(1);
  EXPECT_EQ((*s)[Handle::XS].getLong(data::fld::XS::PassiveId), 98);
  EXPECT_EQ((*s)[Handle::X].getLong(data::fld::X::XId), 0) << "a missing production is blank";
  t.select(2);
  EXPECT_EQ((*s)[Handle::XS].getLong(data::fld::XS::PassiveId), 97);
}

TEST_F(TreeTest, CutLinkShowsProductionOneAndKeepsItsRealChild) {
  productions({{1, "<one>"}, {2, "<two>"}, {3, "<three>"}});
  addXS(*s, 0, 1, 1, 1);
  addXS(*s, 1, 2, 1, 1);
  addXS(*s, 2, 1, 1, 1, 1, 2);  // cut: 2 names itself
  auto t = explosion();
  t.explodeAll();
  // Production 1 is shown again under the cut link and, being an ancestor, ends the walk.
  EXPECT_EQ(shown(t), (V{"1 <one>", "2 <two>", "3 <one>"}));
  t.select(2);
  EXPECT_EQ((*s)[Handle::XS].getLong(data::fld::XS::RecurPassiveId), 2);
  EXPECT_EQ((*s)[Handle::X].getString(data::fld::X::BNF_Header), "<one>");
}

TEST_F(TreeTest, ExplodeAllEndsOnACycleEnteredByHand) {
  productions({{5, "<a>"}, {6, "<b>"}, {7, "<c>"}});
  addXS(*s, 0, 5, 1, 1);
  addXS(*s, 5, 6, 1, 1);
  addXS(*s, 6, 7, 1, 1);
  addXS(*s, 7, 5, 1, 1);  // closes a loop without a cut
  auto t = explosion();
  t.explodeAll();
  EXPECT_EQ(shown(t), (V{"1 <a>", "2 <b>", "3 <c>", "4 <a>"}));
  t.collapseAll();
  t.explodeNode(0);
  EXPECT_EQ(shown(t), (V{"1 <a>", "2 <b>", "3 <c>", "4 <a>"}));
  auto w = whereUsed();
  w.explodeAll();
  EXPECT_EQ(shown(w).size(), 12u);  // three used productions, each up the loop and back
}

TEST_F(TreeTest, ExplodeAndCollapseStatesAndRereading) {
  productions({{10, "<top>"}, {11, "<x>"}, {12, "<y>"}});
  addXS(*s, 0, 10, 1, 1);
  addXS(*s, 10, 11, 1, 1);
  auto t = explosion();
  t.loadRoots();
  EXPECT_FALSE(t.exploded());
  EXPECT_FALSE(t.collapsed());
  t.explodeAll();
  EXPECT_TRUE(t.exploded());
  t.collapse(0);
  EXPECT_FALSE(t.exploded()) << "collapsing a node clears the exploded state";
  EXPECT_EQ(shown(t), (V{"-1 <top>"}));
  addXS(*s, 10, 12, 2, 1);  // added by another window meanwhile
  t.expand(0);
  EXPECT_EQ(shown(t), (V{"1 <top>", "2 <x>", "2 <y>"}));
  t.collapseAll();
  EXPECT_TRUE(t.collapsed());
  EXPECT_FALSE(t.exploded());
  t.expand(0);
  EXPECT_FALSE(t.collapsed());
}

TEST_F(TreeTest, RefreshTreeExpandsAgainWhatWasExpanded) {
  productions({{10, "<p>"}, {11, "<q>"}, {12, "<r>"}, {13, "<s>"}});
  addXS(*s, 0, 10, 1, 1);
  addXS(*s, 0, 13, 2, 2);
  addXS(*s, 10, 11, 1, 1);
  addXS(*s, 11, 12, 1, 1);
  addXS(*s, 13, 12, 1, 2);
  auto t = explosion();
  t.loadRoots();
  t.expand(0);
  EXPECT_EQ(shown(t), (V{"1 <p>", "-2 <q>", "-1 <s>"}));
  t.refreshTree();
  EXPECT_EQ(shown(t), (V{"1 <p>", "-2 <q>", "-1 <s>"}));
  EXPECT_EQ(t.moveDown(1), 2);
  EXPECT_EQ(t.moveUp(1), 0);
}

TEST_F(TreeTest, EmptyStructureOrNoTypeGivesEmptyTrees) {
  productions({{10, "<p>"}, {11, "<q>"}});
  auto t = explosion();
  t.loadRoots();
  EXPECT_TRUE(t.entries().empty());
  EXPECT_EQ(t.selected(), -1);
  addXS(*s, 0, 10, 1, 1);
  addXS(*s, 10, 11, 1, 1);
  type = 0;  // no row named "Contains"
  t.loadRoots();
  EXPECT_TRUE(t.entries().empty());
  auto w = whereUsed();
  w.loadRoots();
  EXPECT_TRUE(w.entries().empty());
}

TEST_F(TreeTest, WhereUsedListsExactlyTheProductionsUsedByUncutLinksOfTheType) {
  productions({{1, "<one>"},
               {10, "<top>"},
               {11, "<used twice>"},
               {12, "<user b>"},
               {13, "<user a>"},
               {14, "<cut only>"},
               {15, "<other type>"}});
  addXS(*s, 0, 10, 1, 1);
  addXS(*s, 10, 12, 1, 1);
  addXS(*s, 10, 13, 2, 1);
  addXS(*s, 12, 11, 1, 1);
  addXS(*s, 13, 11, 1, 1);
  addXS(*s, 13, 1, 2, 1, 1, 14);  // a cut link: its real child 14 is not a use of 14
  addXS(*s, 13, 15, 3, 1, 2);     // structure type 2
  auto w = whereUsed();
  w.loadRoots();
  EXPECT_EQ(shown(w), (V{"-1 <one>", "-1 <used twice>", "-1 <user a>", "-1 <user b>"}));
  w.expand(1);
  EXPECT_EQ(shown(w), (V{"-1 <one>", "1 <used twice>", "-2 <user a>", "-2 <user b>", "-1 <user a>",
                         "-1 <user b>"}));
  // A top node selects no structure row; a structure node shows the containing production.
  w.select(1);
  EXPECT_EQ((*s)[Handle::AXS].getLong(data::fld::XS::PassiveId), 0);
  EXPECT_EQ((*s)[Handle::AXUR].getLong(data::fld::X::XId), 11);
  w.select(2);
  EXPECT_EQ((*s)[Handle::AXMas].getLong(data::fld::X::XId), 13);
  w.explodeAll();
  EXPECT_EQ(shown(w),
            (V{"1 <one>", "2 <user a>", "3 <top>", "1 <used twice>", "2 <user a>", "3 <top>",
               "2 <user b>", "3 <top>", "1 <user a>", "2 <top>", "1 <user b>", "2 <top>"}));
}

TEST_F(TreeTest, SelectionHookSeesTheCopiesInTheBuffers) {
  productions({{10, "<p>"}, {11, "<q>"}});
  addXS(*s, 0, 10, 1, 1);
  addXS(*s, 10, 11, 1, 1);
  auto t = explosion();
  std::vector<std::string> seen;
  t.setSelectionHook([&](int entry) {
    if (entry >= 0) seen.emplace_back((*s)[Handle::X].getString(data::fld::X::BNF_Header));
  });
  t.explodeAll();
  t.select(1);
  (*s)[Handle::X].clear();
  t.select(0);
  EXPECT_EQ(seen, (V{"<p>", "<q>", "<p>"}));
}

TEST_F(TreeTest, SelectingAnEntryOutsideTheListChangesNothing) {
  productions({{10, "<p>"}, {11, "<q>"}});
  addXS(*s, 0, 10, 1, 1);
  addXS(*s, 10, 11, 1, 1);
  auto t = explosion();
  t.loadRoots();
  for (int outside : {1, 7, -2}) EXPECT_FALSE(t.select(outside)) << outside;
  EXPECT_EQ(t.selected(), 0);
  t.explodeNode(t.selected());
  EXPECT_EQ(shown(t), (V{"1 <p>", "2 <q>"}));
}

// Every change that takeChange() reports, replayed on a copy of the list as a front end
// holds it, gives the list; an operation that changes nothing reports nothing.
TEST_F(TreeTest, ChangesReplayedOnACopyGiveTheList) {
  productions({{10, "<p>"}, {11, "<q>"}, {12, "<r>"}, {13, "<s>"}, {14, "<t>"}});
  addXS(*s, 0, 10, 1, 1);
  addXS(*s, 0, 13, 2, 2);
  addXS(*s, 10, 11, 1, 1);
  addXS(*s, 10, 14, 2, 1);
  addXS(*s, 11, 12, 1, 1);
  addXS(*s, 13, 12, 1, 2);
  auto t = explosion();
  V copy;
  struct Step {
    const char* what;
    std::function<void()> op;
    bool changes;
  } steps[] = {
      {"load roots", [&] { t.loadRoots(); }, true},
      {"expand p", [&] { t.expand(0); }, true},
      {"expand q", [&] { t.expand(1); }, true},
      {"expand q again", [&] { t.expand(1); }, false},
      {"collapse the leaf r", [&] { t.collapse(2); }, false},
      {"select t", [&] { t.select(3); }, false},
      {"collapse p", [&] { t.collapse(0); }, true},
      {"explode s", [&] { t.explodeNode(1); }, true},
      {"refresh p", [&] { t.refreshNode(0); }, true},
      {"explode p", [&] { t.explodeNode(0); }, true},
      {"collapse q", [&] { t.collapse(1); }, true},
      {"refresh the tree", [&] { t.refreshTree(); }, true},
      {"explode all", [&] { t.explodeAll(); }, true},
      {"collapse all", [&] { t.collapseAll(); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const uint64_t before = t.generation();
    step.op();
    const tree::Change c = t.takeChange();
    EXPECT_EQ(c.any(), step.changes);
    EXPECT_EQ(t.generation() != before, step.changes);
    ASSERT_LE(size_t(c.first + c.removed), copy.size());
    const V now = shown(t);
    copy.erase(copy.begin() + c.first, copy.begin() + c.first + c.removed);
    copy.insert(copy.begin() + c.first, now.begin() + c.first, now.begin() + c.first + c.inserted);
    EXPECT_EQ(copy, now);
  }
}

// Two roots over shared productions, with a loop (<a> contains <c>, which contains <a>)
// that the rule of shown ancestors ends.
class FindTest : public TreeTest {
 protected:
  FindTest() {
    productions({{1, "<s>"}, {2, "<a>"}, {3, "<b>"}, {4, "<c>"}, {5, "<d>"}, {6, "<t>"}});
    addXS(*s, 0, 1, 1, 1);
    addXS(*s, 0, 6, 2, 1);
    addXS(*s, 1, 2, 1, 1);
    addXS(*s, 1, 3, 2, 1);
    addXS(*s, 2, 4, 1, 1);
    addXS(*s, 2, 5, 2, 1);
    addXS(*s, 3, 4, 1, 1);
    addXS(*s, 4, 2, 1, 1);
    addXS(*s, 6, 5, 1, 1);
    addXS(*s, 6, 3, 2, 1);
  }
  static std::function<bool(std::string_view)> is(std::string text) {
    return [text](std::string_view t) { return t == text; };
  }
  static std::string at(const tree::TreeList& t, int entry) {
    return std::to_string(std::abs(t.entries()[size_t(entry)].depth)) + " " +
           std::string(t.text(entry));
  }
};

// Going from match to match over every node visits the nodes in the order Explode All lists
// them (backwards: in reverse, from the last one on), whatever is loaded, and wraps around.
TEST_F(FindTest, FindGoesThroughTheWholeTreeInTheOrderOfExplodeAll) {
  auto any = [](std::string_view) { return true; };
  for (bool where : {false, true})
    for (tree::Seek seek : {tree::Seek::Next, tree::Seek::Previous}) {
      SCOPED_TRACE(std::string(where ? "where-used " : "explosion ") +
                   (seek == tree::Seek::Next ? "next" : "previous"));
      auto all = where ? whereUsed() : explosion();
      ASSERT_EQ(all.explodeAll(), tree::Outcome::Done);
      V order;
      for (int i = 0; i < int(all.entries().size()); ++i) order.push_back(at(all, i));
      if (seek == tree::Seek::Previous) std::reverse(order.begin() + 1, order.end());
      auto t = where ? whereUsed() : explosion();
      t.loadRoots();
      V seen{at(t, t.selected())};
      for (size_t k = 1; k < order.size(); ++k) {
        const tree::Found f = t.find(any, t.selected(), seek);
        ASSERT_EQ(f.outcome, tree::Outcome::Done);
        ASSERT_EQ(f.entry, t.selected());
        seen.push_back(at(t, f.entry));
      }
      EXPECT_EQ(seen, order);
      EXPECT_EQ(shown(t), shown(all)) << "every node visited: the tree is open throughout";
      EXPECT_EQ(t.find(any, t.selected(), seek).entry, 0) << "wraps around to the first root";
    }
}

TEST_F(FindTest, AMatchNotLoadedIsShownByOpeningThePathToIt) {
  auto t = explosion();
  t.loadRoots();
  EXPECT_EQ(shown(t), (V{"-1 <s>", "-1 <t>"}));
  const tree::Found d = t.find(is("<d>"), 0, tree::Seek::From);
  ASSERT_EQ(d.entry, 3);
  EXPECT_EQ(shown(t), (V{"1 <s>", "2 <a>", "-3 <c>", "3 <d>", "-2 <b>", "-1 <t>"}))
      << "each node above it opened one level";
  EXPECT_EQ(t.selected(), 3);
  EXPECT_EQ((*s)[Handle::X].getString(data::fld::X::BNF_Header), "<d>");
  EXPECT_FALSE(t.collapsed());
  // From a node, the node itself comes first; Next goes past it.
  EXPECT_EQ(t.find(is("<d>"), 3, tree::Seek::From).entry, 3);
  const tree::Found next = t.find(is("<d>"), 3, tree::Seek::Next);
  ASSERT_EQ(next.entry, 8) << "<d> under <b>/<c>/<a>, below <b> not loaded yet";
  EXPECT_EQ(shown(t), (V{"1 <s>", "2 <a>", "-3 <c>", "3 <d>", "2 <b>", "3 <c>", "4 <a>",
                         "5 <c>", "5 <d>", "-1 <t>"}));
  // The previous <d> from there is the first one again; a child is found without a search.
  EXPECT_EQ(t.find(is("<d>"), 8, tree::Seek::Previous).entry, 3);
  EXPECT_EQ(t.findChild(0, is("<b>")).entry, 4);
  EXPECT_EQ(t.findChild(0, is("<d>")).entry, -1) << "<d> is no child of <s>";
  EXPECT_EQ(t.selected(), 4);
  const tree::Found e = t.findChild(9, is("<b>"));
  EXPECT_EQ(e.entry, 10) << "<t> opened one level to show its child";
}

TEST_F(FindTest, NothingFoundLeavesTheListAsItWas) {
  auto t = explosion();
  t.loadRoots();
  t.expand(1);
  t.select(2);
  t.takeChange();
  const V before = shown(t);
  const uint64_t generation = t.generation();
  for (tree::Seek seek : {tree::Seek::From, tree::Seek::Next, tree::Seek::Previous}) {
    const tree::Found f = t.find(is("<nothing>"), t.selected(), seek);
    EXPECT_EQ(f.outcome, tree::Outcome::Done);
    EXPECT_EQ(f.entry, -1);
    EXPECT_EQ(shown(t), before);
    EXPECT_EQ(t.selected(), 2);
    EXPECT_EQ(t.generation(), generation);
    EXPECT_FALSE(t.takeChange().any());
    EXPECT_EQ((*s)[Handle::X].getString(data::fld::X::BNF_Header), t.text(2))
        << "the selected node's copies back in the buffers after the reads";
  }
  EXPECT_EQ(t.findChild(0, is("<nothing>")).entry, -1);
  EXPECT_EQ(shown(t), before);
  auto empty = whereUsed();
  type = 7;  // no row of this type: an empty tree
  empty.loadRoots();
  EXPECT_EQ(empty.find(is("<s>"), -1, tree::Seek::From).entry, -1);
}

TEST_F(TreeTest, AChainThousandsDeepIsWalkedWithoutRecursion) {
  constexpr int kDeep = 60000;  // a stack frame per level would overflow the stack here
  addChain(*s, kDeep);
  auto t = explosion();
  auto expectWholeChain = [&](const char* after) {
    SCOPED_TRACE(after);
    ASSERT_EQ(t.entries().size(), size_t(kDeep));
    EXPECT_EQ(t.entries().back().depth, kDeep);
    EXPECT_EQ(t.text(kDeep - 1), "<chain 59999>");
  };
  EXPECT_EQ(t.explodeAll(), tree::Outcome::Done);
  expectWholeChain("explode all");
  EXPECT_EQ(t.refreshTree(), tree::Outcome::Done);
  expectWholeChain("refresh tree");
  t.collapseAll();
  EXPECT_EQ(t.explodeNode(0), tree::Outcome::Done);
  expectWholeChain("explode node");
  // Found from the root, the last link is shown by opening each of the links above it.
  for (tree::Seek seek : {tree::Seek::From, tree::Seek::Previous}) {
    t.collapseAll();
    const tree::Found f = t.find([](std::string_view h) { return h == "<chain 59999>"; },
                                 0, seek);
    EXPECT_EQ(f.entry, kDeep - 1);
    expectWholeChain(seek == tree::Seek::From ? "find" : "find backwards");
  }
}

// A walk that would list more nodes than the tree may hold, or that its watch stops, ends
// without a change: the list, its selection and its states as they were.
TEST_F(TreeTest, AWalkStoppedByItsLimitOrItsWatchLeavesTheListAsItWas) {
  addDoubling(*s, 13);  // two roots with 16 383 nodes each
  auto t = explosion();
  auto w = whereUsed();
  auto never = [](size_t) { return false; };
  struct Case {
    const char* what;
    tree::TreeList* tree;
    tree::Watch watch;
    std::function<tree::Outcome()> op;
    tree::Outcome outcome;
  } cases[] = {
      {"explode all past the limit",
       &t,
       {1000, {}},
       [&] { return t.explodeAll(); },
       tree::Outcome::TooManyNodes},
      {"explode node past the limit",
       &t,
       {20000, {}},
       [&] { return t.explodeNode(0); },
       tree::Outcome::TooManyNodes},
      {"explode all stopped",
       &t,
       {tree::kNodeLimit, never},
       [&] { return t.explodeAll(); },
       tree::Outcome::Cancelled},
      {"refresh tree past the limit",
       &t,
       {1000, {}},
       [&] { return t.refreshTree(); },
       tree::Outcome::TooManyNodes},
      {"find past the limit",
       &t,
       {1000, {}},
       [&] { return t.find([](std::string_view) { return false; }, 2, tree::Seek::Next).outcome; },
       tree::Outcome::TooManyNodes},
      {"find stopped",
       &w,
       {tree::kNodeLimit, never},
       [&] { return w.find([](std::string_view) { return false; }, 0, tree::Seek::From).outcome; },
       tree::Outcome::Cancelled},
      {"where-used explode all stopped",
       &w,
       {tree::kNodeLimit, never},
       [&] { return w.explodeAll(); },
       tree::Outcome::Cancelled},
  };
  t.loadRoots();
  t.explodeNode(1);  // the second root's 16 383 nodes: neither exploded nor collapsed
  t.select(2);
  w.loadRoots();
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.tree->takeChange();
    const V before = shown(*c.tree);
    const int selected = c.tree->selected();
    const uint64_t generation = c.tree->generation();
    c.tree->setWatch(c.watch);
    EXPECT_EQ(c.op(), c.outcome);
    c.tree->setWatch({});
    EXPECT_EQ(shown(*c.tree), before);
    EXPECT_EQ(c.tree->selected(), selected);
    EXPECT_EQ(c.tree->generation(), generation);
    EXPECT_FALSE(c.tree->takeChange().any());
    EXPECT_FALSE(c.tree->exploded());
    EXPECT_FALSE(c.tree->collapsed());
    const bool explosion = c.tree == &t;
    EXPECT_EQ((*s)[explosion ? Handle::X : Handle::AXUR].getString(data::fld::X::BNF_Header),
              c.tree->text(selected))
        << "the selected node's copies back in the buffers";
  }
  // Unwatched, the same walk goes to the leaves.
  EXPECT_EQ(t.explodeAll(), tree::Outcome::Done);
  EXPECT_EQ(t.entries().size(), 2u * 16383);
}

}  // namespace
}  // namespace ormile::test
