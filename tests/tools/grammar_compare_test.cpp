// The comparison of grammar versions over plain lists: the kinds of change, the word
// difference, and what a production reaches through the productions that contain it.
#include "analysis/grammar_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace ormile::analysis {
namespace {

using Productions = std::vector<ComparedProduction>;

// Takes its argument by value and sorts that copy, so container sets can be compared without
// depending on the order the walk found them in; roots are compared unsorted below.
std::vector<uint32_t> sorted(std::vector<uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The comparison as the tool prints it, one line per change.
std::string lines(const GrammarComparison& c) {
  std::string out;
  for (const auto& change : c.changes) {
    // Each line is the kind's name and the header, then the other header only when it is set, as
    // for a rename ("renamed <a> <b>"); a comparison with no changes gives the empty string.
    out += std::string(changeKindName(change.kind)) + " " + change.header;
    if (!change.other.empty()) out += " " + change.other;
    out += "\n";
  }
  return out;
}

// `what` labels the case in the trace, and `expected` is the whole text `lines` must produce,
// groups and order included.
struct CompareCase {
  const char* what;
  Productions oldGrammar, newGrammar;
  const char* expected;
};

TEST(GrammarCompare, EachKindOfChange) {
  const std::vector<CompareCase> cases = {
      {"a grammar against itself", {{"<a>", "<b> c"}, {"<b>", "b"}}, {{"<a>", "<b> c"}, {"<b>", "b"}}, ""},
      {"a rename", {{"<a>", "x <y>"}, {"<k>", "k"}}, {{"<b>", "x  <y>"}, {"<k>", "k"}}, "renamed <a> <b>\n"},
      {"a rename made ambiguous by a second equal body in NEW",
       {{"<a>", "x"}},
       {{"<b>", "x"}, {"<c>", "x"}},
       "removed <a>\nadded <b>\nadded <c>\n"},
      {"a rename made ambiguous by a second equal body in OLD",
       {{"<a>", "x"}, {"<c>", "x"}},
       {{"<b>", "x"}},
       "removed <a>\nremoved <c>\nadded <b>\n"},
      {"an equal body of a production in both sides leaves the rename alone",
       {{"<a>", "x"}, {"<k>", "x"}},
       {{"<b>", "x"}, {"<k>", "x"}},
       "renamed <a> <b>\n"},
      {"a case-only change of header is no change", {{"<Query Term>", "s"}}, {{"<QUERY TERM>", "s"}}, ""},
      {"a case-only change of header with a new body: NEW's header",
       {{"<Query Term>", "s"}},
       {{"<QUERY TERM>", "t"}},
       "changed <QUERY TERM>\n"},
      {"trailing blanks of a header", {{"<a>   ", "s"}}, {{"<a>", "s"}}, ""},
      {"white space only", {{"<a>", "x  |\n   y\t<z>  "}}, {{"<a>", "  x | y <z>"}}, ""},
      {"white space that splits a word", {{"<a>", "xy"}}, {{"<a>", "x y"}}, "changed <a>\n"},
      {"an empty body filled", {{"<e>", ""}}, {{"<e>", "e"}}, "changed <e>\n"},
      {"an empty body emptied", {{"<e>", "e"}}, {{"<e>", " \n "}}, "changed <e>\n"},
      {"empty bodies make no rename", {{"<e>", ""}}, {{"<f>", "  "}}, "removed <e>\nadded <f>\n"},
      {"groups in order, each sorted by key",
       {{"<z>", "1"}, {"<B>", "2"}, {"<q>", "same"}, {"<Y>", "r"}, {"<m>", "old"}, {"<a>", "old"}},
       {{"<m>", "new"}, {"<Q2>", "same"}, {"<x>", "3"}, {"<A>", "new"}, {"<c>", "4"}},
       "renamed <q> <Q2>\nremoved <B>\nremoved <Y>\nremoved <z>\nadded <c>\nadded <x>\n"
       "changed <A>\nchanged <m>\n"},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.what);
    GrammarComparison result = compareGrammars(c.oldGrammar, c.newGrammar);
    EXPECT_EQ(lines(result), c.expected);
    EXPECT_FALSE(result.cancelled);
    // Each index that is set must lead back to the production the change names.
    for (const auto& change : result.changes) {
      // The indexes point at the productions named.
      if (change.oldIndex >= 0) {
        // The old side is compared by key because a change can carry NEW's header: the case-only
        // change reports "changed <QUERY TERM>" while OLD holds "<Query Term>".
        EXPECT_EQ(compareKey(c.oldGrammar[size_t(change.oldIndex)].header), compareKey(change.header));
      }
      if (change.newIndex >= 0) {
        // A rename keeps the old header in `header` and the new one in `other`, so the new index
        // must match `other` there.
        EXPECT_EQ(c.newGrammar[size_t(change.newIndex)].header,
                  change.kind == ChangeKind::Renamed ? change.other : change.header);
      }
    }
  }
}

TEST(GrammarCompare, HeaderTwiceInOneListKeepsTheFirstAndSaysSo) {
  // "<a>" and "<A>" share a key, so the first is kept, "<A>" is reported as a duplicate of OLD,
  // and the kept "<a>" with body "1" equals NEW, leaving no change.
  GrammarComparison c = compareGrammars({{"<a>", "1"}, {"<A>", "2"}}, {{"<a>", "1"}});
  EXPECT_EQ(lines(c), "");
  ASSERT_EQ(c.duplicates.size(), 1u);
  EXPECT_EQ(c.duplicates[0], "OLD <A>");
}

TEST(GrammarCompare, ProgressCanStopTheComparison) {
  Productions big;
  // Two thousand productions, so the callback is called more than three times before the
  // comparison would end.
  for (int i = 0; i < 2000; ++i) big.push_back({"<p" + std::to_string(i) + ">", "x"});
  size_t calls = 0;
  GrammarComparison c = compareGrammars(big, big, [&](size_t done, size_t total) {
    EXPECT_LE(done, total);
    // Calls one and two return true and the third returns false (3 < 3), so exactly three calls
    // show that the comparison stops at the first false.
    return ++calls < 3;
  });
  EXPECT_TRUE(c.cancelled);
  EXPECT_EQ(calls, 3u);
}

// The two sides of a word difference as the page shows them: removed words in [-...-],
// added ones in {+...+}.
std::string shown(const std::vector<WordPiece>& pieces) {
  std::string out;
  for (const auto& p : pieces)
    out += p.kind == WordPiece::Kind::Same      ? p.text
           : p.kind == WordPiece::Kind::Removed ? "[-" + p.text + "-]"
                                                : "{+" + p.text + "+}";
  return out;
}

TEST(GrammarCompare, WordDifference) {
  struct Case {
    const char* oldText;
    const char* newText;
    const char* expected;
  } cases[] = {
      {"a b c", "a b c", "a b c"},
      {"a b c", "a  x\n c", "a[- b-]{+ x+} c"},
      {"<x> | <y>", "<x> | <y> | <z>", "<x> | <y>{+ | <z>+}"},
      {"", "new words", "{+new words+}"},
      {"old words", "", "[-old words-]"},
      {"a b a b", "b a b a", "[-a-] b a b{+ a+}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.oldText) + " / " + c.newText);
    EXPECT_EQ(shown(diffWords(c.oldText, c.newText)), c.expected);
  }
}

TEST(GrammarCompare, WordDifferenceOfLongTextsStaysBounded) {
  // Beyond the bound of words the middle is shown removed and added whole, in one pass.
  std::string a, b;
  // Twenty thousand distinct words on each side, with no word shared between "w" and "v", so only
  // "start" and "end" match.
  for (int i = 0; i < 20000; ++i) {
    a += "w" + std::to_string(i) + " ";
    b += "v" + std::to_string(i) + " ";
  }
  auto pieces = diffWords("start " + a + "end", "start " + b + "end");
  // The shared first and last words stay, and the whole middle becomes a single removed piece and
  // a single added piece, four pieces in all.
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].text, "start");
  EXPECT_EQ(pieces[1].kind, WordPiece::Kind::Removed);
  EXPECT_EQ(pieces[2].kind, WordPiece::Kind::Added);
  EXPECT_EQ(pieces[3].text, " end");
}

TEST(GrammarCompare, ReachGoesUpToTheRootsThroughRecursion) {
  // 0 root > 1 > 2 > 3 leaf; 2 > 1 (a recursion); 4 root > 3; 5 alone; 6 <> 7 a loop alone.
  ContainerIndex index(8, {{0, 1}, {1, 2}, {2, 3}, {2, 1}, {4, 3}, {6, 7}, {7, 6}, {9, 3}});
  size_t budget = 1000;
  // The budget is passed by reference and spent by the walk, so one budget is shared by every call
  // here.
  Reach leaf = index.reach(3, budget);
  EXPECT_EQ(sorted(leaf.containers), (std::vector<uint32_t>{0, 1, 2, 4}));
  EXPECT_EQ(leaf.roots, (std::vector<uint32_t>{0, 4}));
  Reach inRecursion = index.reach(1, budget);
  // Node 1 counts as its own container because 2 contains it and 1 contains 2.
  EXPECT_EQ(sorted(inRecursion.containers), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(inRecursion.roots, (std::vector<uint32_t>{0}));
  EXPECT_TRUE(index.reach(5, budget).containers.empty());
  EXPECT_TRUE(index.reach(0, budget).containers.empty());
  Reach loop = index.reach(6, budget);
  // Each node of the loop contains the other, so both are containers and neither is a root.
  EXPECT_EQ(sorted(loop.containers), (std::vector<uint32_t>{6, 7}));
  EXPECT_TRUE(loop.roots.empty());
  EXPECT_TRUE(index.reach(99, budget).containers.empty());
  EXPECT_TRUE(leaf.complete);
  // A budget spent stops the walk and says so.
  budget = 2;
  Reach cut = index.reach(3, budget);
  EXPECT_FALSE(cut.complete);
  // A budget of 2 is used up completely before the walk ends, which leaves `complete` false and at
  // most two containers found.
  EXPECT_EQ(budget, 0u);
  EXPECT_LE(cut.containers.size(), 2u);
}

}  // namespace
}  // namespace ormile::analysis
