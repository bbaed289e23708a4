// Structure rows: roots, links and cut links over small grammars; the emptying and release
// of the working table; repeated runs; Abort in a stop message; the window's counter.
#include "bnf/structure_rows.h"

#include "bnf/element_extraction.h"
#include "tests/bnf/bnf_fixture.h"

namespace ormile::test {
namespace {

using data::Handle;
using ::testing::IsEmpty;

// The fixture's derive() runs element extraction and then the structure run on the current session
// `s`. Most tests call it; tests that need to act between the two steps call them directly.
class StructureRows : public BnfTest {
 protected:
  // Elements for part 1, then the structure run for it.
  bnf::StructureRunOutcome derive(int part = 1) {
    bnf::MakeBNFElementsForPart(*s, messages_, part);
    // Clearing the recorded answers here means that titles and stop texts checked later come only
    // from the structure run, not from element extraction.
    answers_.clear();
    return bnf::MakeStructureRows(*s, messages_, part);
  }
};

struct StructureCase {
  const char* what;
  std::vector<Production> productions;
  // A set, since each XS row is expected at most once.
  std::set<XsRow> xs;       // (active, passive, recurPassive, seq, tree)
  // A multiset, because the working table can hold the same row twice: an element named twice in
  // one body gives one XS row but two (11, 12, 1) rows here.
  std::multiset<NrRow> nr;  // (active, passive, tree)
};

TEST_F(StructureRows, DerivesRootsLinksAndCutLinks) {
  // Built as "<" plus 59 letters, 60 characters in all. The 72-character element "<hhh…h>" in the
  // last case, cut to 60, is exactly this header, so it links to production 13.
  const std::string header60 = "<" + std::string(59, 'h');  // as long as a header can be
  const std::vector<StructureCase> cases = {
      {"productions that nothing names are roots, numbered in the run",
       {{11, "<a>", "x"}, {12, "<b>", "y"}},
       {{0, 11, 0, 1, 1}, {0, 12, 0, 2, 2}},
       {{0, 11, 1}, {0, 12, 2}}},
      {"a self link is cut", {{11, "<a>", "<a> x"}}, {{11, 1, 11, 1, 0}}, {}},
      {"of two productions naming each other, the second link is cut",
       {{11, "<a>", "<b>"}, {12, "<b>", "<a>"}},
       {{11, 12, 0, 1, 0}, {12, 1, 11, 1, 0}},
       {{11, 12, 0}}},
      {"a child with a grandchild is cut even without a loop",
       {{11, "<c>", "<d>"}, {12, "<d>", "<e>"}, {13, "<e>", "e"}, {14, "<p>", "<c>"}},
       {{11, 12, 0, 1, 0}, {12, 13, 0, 1, 0}, {0, 14, 0, 1, 1}, {14, 1, 11, 1, 1}},
       {{11, 12, 0}, {12, 13, 0}, {0, 14, 1}}},
      {"an element twice in a body makes one link",
       {{11, "<a>", "<b> <b>"}, {12, "<b>", "b"}},
       {{0, 11, 0, 1, 1}, {11, 12, 0, 1, 1}},
       {{0, 11, 1}, {11, 12, 1}, {11, 12, 1}}},
      {"a production keeps one cut link", {{11, "<a>", "<a> <a>"}}, {{11, 1, 11, 1, 0}}, {}},
      {"an element that names no production makes no row",
       {{11, "<a>", "<nowhere> <b>"}, {12, "<b>", "b"}},
       {{0, 11, 0, 1, 1}, {11, 12, 0, 2, 1}},
       {{0, 11, 1}, {11, 12, 1}}},
      {"elements match headers without regard to case, cut to the header's width",
       {{11, "<a>", "<B> <" + std::string(70, 'h') + ">"}, {12, "<b>", "b"}, {13, header60, "h"}},
       // The root test compares the whole element with the header: <hhh...> is a root too.
       {{0, 11, 0, 1, 1}, {11, 12, 0, 1, 1}, {11, 13, 0, 2, 1}, {0, 13, 0, 2, 2}},
       {{0, 11, 1}, {11, 12, 1}, {11, 13, 1}, {0, 13, 2}}},
  };
  int n = 0;
  for (const StructureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A data set of its own per case: root keys repeat from run to run.
    const auto dir = dir_ / ("case" + std::to_string(++n));
    std::filesystem::create_directory(dir);
    s = std::make_unique<data::Session>(dir, messages_);
    addProductions(1, 1, c.productions);
    bnf::StructureRunOutcome r = derive();
    EXPECT_TRUE(ok(r.error)) << r.errorText;
    EXPECT_EQ(xsRows(), c.xs);
    EXPECT_EQ(nrRows(), c.nr);
    // An empty list of titles means the run raised no message at all.
    EXPECT_THAT(answers_.titles(), IsEmpty());
  }
}

// Part 2's body names <A>, which matches <a> whatever the case. Once part 2's elements exist, part
// 1's only production is named by something, so it is no root, and with no elements of its own it
// makes no row.
TEST_F(StructureRows, RootTestSeesTheElementsOfEveryPart) {
  addProductions(1, 1, {{11, "<a>", "a"}});
  addProductions(2, 2, {{21, "<user>", "<A>"}});
  bnf::MakeBNFElementsForPart(*s, messages_, 2);
  bnf::StructureRunOutcome r = derive(1);
  EXPECT_EQ(r.roots, 0);
  EXPECT_THAT(xsRows(), IsEmpty());
}

TEST_F(StructureRows, SecondRunStopsOncePerRootAndAddsNothing) {
  addProductions(1, 1,
                 {{11, "<a>", "<b>"},
                  {12, "<b>", "<a> <c>"},
                  {13, "<c>", "c"},
                  {14, "<d>", "<c>"},
                  {15, "<e>", "e"}});
  derive();
  const std::set<XsRow> first = xsRows();
  const std::multiset<NrRow> working = nrRows();
  // This assertion is the baseline. The second run must meet each existing root with one "Creates
  // Duplicate Key" stop, answered by default, and add no row.
  ASSERT_EQ(first.size(), 6u);  // 2 roots, 3 links, 1 cut link
  bnf::StructureRunOutcome again = bnf::MakeStructureRows(*s, messages_, 1);
  EXPECT_EQ(stopTexts(),
            (std::vector<std::string>{"Creates Duplicate Key", "Creates Duplicate Key"}));
  EXPECT_EQ(again.roots + again.links + again.cutLinks, 0);
  EXPECT_EQ(xsRows(), first);
  // Emptied first, then refilled alike, its tree numbers after the two roots already there.
  std::multiset<NrRow> shifted;
  // The working table is emptied and refilled, and its tree numbers continue after the two roots
  // already in XS. For example, tree 1 becomes 3.
  for (auto [active, passive, tree] : working) shifted.insert({active, passive, tree + 2});
  EXPECT_EQ(nrRows(), shifted);
}

// Part 1's roots <a> and <c> take sequence and tree numbers 1 and 2, so part 2's roots <x> and <z>
// continue at 3 and 4.
TEST_F(StructureRows, SecondPartsRootsAreNumberedAfterTheFirstParts) {
  addProductions(1, 1, {{11, "<a>", "<b>"}, {12, "<b>", "b"}, {13, "<c>", "c"}});
  addProductions(2, 2, {{21, "<x>", "<y>"}, {22, "<y>", "y"}, {23, "<z>", "z"}});
  bnf::StructureRunOutcome first = derive(1);
  bnf::StructureRunOutcome second = derive(2);
  EXPECT_TRUE(ok(first.error) && ok(second.error)) << first.errorText << second.errorText;
  EXPECT_THAT(stopTexts(), IsEmpty());
  EXPECT_EQ(second.roots, 2);
  EXPECT_EQ(xsRows(), (std::set<XsRow>{{0, 11, 0, 1, 1},
                                       {11, 12, 0, 1, 1},
                                       {0, 13, 0, 2, 2},
                                       {0, 21, 0, 3, 3},
                                       {21, 22, 0, 1, 3},
                                       {0, 23, 0, 4, 4}}));
  // Only part 2's rows are expected here, because the second run empties the working table before
  // it fills it.
  EXPECT_EQ(nrRows(), (std::multiset<NrRow>{{0, 21, 3}, {21, 22, 3}, {0, 23, 4}}));
}

TEST_F(StructureRows, AbortInAStopMessageKeepsTheRowsWrittenBefore) {
  addProductions(1, 1, {{11, "<a>", "<b>"}, {12, "<b>", "b"}, {13, "<c>", "<b>"}});
  // This existing row has the same key as the root the run reaches after <a>. That makes the run's
  // second root raise the stop message.
  addXS(*s, 0, 13, 2);  // the run's second root, made by an earlier run
  bnf::MakeBNFElementsForPart(*s, messages_, 1);
  answers_.clear();
  // Answering Abort to the first "Stop" ends the program once, as programEnds_ shows, instead of
  // letting the run continue.
  answers_.answerNext("Stop", base::Answer::Abort);
  bnf::StructureRunOutcome r = bnf::MakeStructureRows(*s, messages_, 1);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(programEnds_, 1);
  EXPECT_EQ(stopTexts(), std::vector<std::string>{"Creates Duplicate Key"});
  // A fresh session rereads the files. The root and link for 11 survive, but nothing for 13 is
  // added beyond the row placed before the run.
  s = newSession();  // what the files hold once the program has ended
  EXPECT_EQ(xsRows(), (std::set<XsRow>{{0, 13, 0, 2, 0}, {0, 11, 0, 3, 3}, {11, 12, 0, 1, 3}}));
}

TEST_F(StructureRows, WorkingTableIsEmptiedFirstAndReleasedAtTheEnd) {
  addProductions(1, 1, {{11, "<a>", "<b>"}, {12, "<b>", "b"}});
  auto& nr = (*s)[Handle::XSNoRecur];
  // The stale row (12, 11, 5) must be gone afterwards, which shows the table is emptied before the
  // run writes.
  nr.setLong(data::fld::XSNoRecur::ActiveId, 12);  // a stale back link from an earlier run
  nr.setLong(data::fld::XSNoRecur::PassiveId, 11);
  nr.setLong(data::fld::XSNoRecur::TreeId, 5);
  ASSERT_EQ(nr.add(), store::ErrorCode::None);
  derive();
  EXPECT_EQ(xsRows(), (std::set<XsRow>{{0, 11, 0, 1, 1}, {11, 12, 0, 1, 1}}));
  EXPECT_EQ(nrRows(), (std::multiset<NrRow>{{0, 11, 1}, {11, 12, 1}}));
  auto other = newSession();
  // Another session can open the table DenyAll only if the run has released it.
  EXPECT_EQ((*other)[Handle::XSNoRecur].open(store::OpenMode::DenyAll), base::Level::Benign);
  EXPECT_EQ((*other)[Handle::XSNoRecur].file().mode(), store::OpenMode::DenyAll);
}

TEST_F(StructureRows, WorkingTableInUseElsewhereEndsTheRunBeforeAnyRow) {
  addProductions(1, 1, {{11, "<a>", "<b>"}, {12, "<b>", "b"}});
  bnf::MakeBNFElementsForPart(*s, messages_, 1);
  answers_.clear();
  auto other = newSession();
  // The other session keeps the working table open, so the run cannot take it. It ends with
  // AccessDenied and a single stop message before writing any XS row.
  ASSERT_EQ((*other)[Handle::XSNoRecur].open(), base::Level::Benign);
  bnf::StructureRunOutcome r = bnf::MakeStructureRows(*s, messages_, 1);
  EXPECT_EQ(r.error, store::ErrorCode::AccessDenied);
  ASSERT_EQ(stopTexts().size(), 1u);
  EXPECT_NE(stopTexts()[0].find("No structure rows were made"), std::string::npos);
  EXPECT_THAT(xsRows(), IsEmpty());
}

TEST_F(StructureRows, CounterShowsTheLastSecondLevelReadsPlusTheRowsSince) {
  addProductions(1, 1, {{11, "<a>", "<b>"}, {12, "<b>", "<c>"}, {13, "<c>", "c"}});
  bnf::MakeBNFElementsForPart(*s, messages_, 1);
  std::vector<int32_t> shown;
  bnf::StructureRunOutcome r =
      bnf::MakeStructureRows(*s, messages_, 1, [&](int32_t n) { shown.push_back(n); });
  // Three rows were made; the last second-level check read one row, one row followed.
  EXPECT_EQ(r.roots + r.links, 3);
  EXPECT_EQ(r.xsRecordNbr, 2);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), 0);
  EXPECT_EQ(shown.back(), 2);
}

TEST_F(StructureRows, PartWithoutProductionsLeavesTheWorkingTableEmpty) {
  // Part 2's run fills the working table first.
  addProductions(2, 2, {{21, "<a>", "a"}});
  bnf::MakeBNFElementsForPart(*s, messages_, 2);
  bnf::MakeStructureRows(*s, messages_, 2);
  ASSERT_FALSE(nrRows().empty());
  // Part 1 is then added with no productions. Its run leaves the working table empty and writes no
  // XS row, so XS keeps only part 2's single root.
  addPart(*s, 1);
  bnf::StructureRunOutcome r = bnf::MakeStructureRows(*s, messages_, 1);
  EXPECT_TRUE(ok(r.error));
  EXPECT_THAT(nrRows(), IsEmpty());
  EXPECT_EQ(xsRows().size(), 1u);
}

}  // namespace
}  // namespace ormile::test
