// The production windows driven headless: the three linked lists of BrowseBNFHeaders, the
// production form with its caption, part and clause displays, clause look-up and element
// run, and the refusal of a header equal but for letter case; also on the SQL-99 grammar.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tests/windows/windows_fixture.h"
#include "tools/grammar_import.h"

namespace ormile::test {
namespace {

using base::Answer;
using data::Handle;
using platform::WindowId;
namespace fx = data::fld::X;
namespace fe = data::fld::BNFElement;

const char* kParts = "?Browse:1";
const char* kClauses = "?Browse:2";
const char* kProductions = "?Browse:3";

class BnfHeadersTest : public WindowsTest {
 protected:
  // Two parts added B then A; part 1 has clauses 7 and 4 (added in that order), clause 4 has
  // two productions; part 2 has none.
  void seedSmall() {
    seedPart(2, "Framework");
    seedPart(1, "Foundation", "ANSI-2");
    auto s = newSession();
    addClause(*s, 10, 1, "7");
    addClause(*s, 11, 1, "4");
    addX(*s, 100, 11, "<query>");
    addX(*s, 101, 11, "<select list>");
    auto& x = (*s)[Handle::X];
    x.setLong(fx::XId, 100);
    ASSERT_EQ(x.get(data::key::X::XIdPkey), store::ErrorCode::None);
    x.setMemo(fx::BNF_Text, "<select list> FROM <table>");
    ASSERT_EQ(x.put(), store::ErrorCode::None);
  }
  WindowId startHeaders() {
    start([](windows::Session& s) { windows::BrowseBNFHeaders(s); });
    WindowId w = screen_.waitWindow("BrowseBNFHeaders");
    EXPECT_TRUE(screen_.waitIdle());
    return w;
  }
  std::vector<std::string> cells(WindowId w, const char* list, int c) {
    std::vector<std::string> out;
    for (const auto& row : screen_.rows(w, list)) out.push_back(row[size_t(c)]);
    return out;
  }
  WindowId form(WindowId browse, const std::string& button) {
    EXPECT_TRUE(screen_.press(browse, button));
    WindowId f = screen_.waitWindow("UpdateX");
    EXPECT_TRUE(screen_.waitIdle());
    return f;
  }
  // The elements of production `xId` as the file holds them: sequence and text.
  std::vector<std::pair<int, std::string>> elements(int32_t xId) {
    auto s = newSession();
    auto& e = (*s)[Handle::BNFElement];
    std::vector<std::pair<int, std::string>> out;
    e.set(data::key::BNFElement::BNFElementPkey);
    while (store::ok(e.next()))
      if (e.getLong(fe::XId) == xId)
        out.emplace_back(e.getLong(fe::BNFElementSequence), std::string(e.getString(fe::BNFElement)));
    return out;
  }
};

TEST_F(BnfHeadersTest, ListsFollowTheSelectionAboveThem) {
  seedSmall();
  WindowId w = startHeaders();
  EXPECT_EQ(screen_.caption(w), "SQL Parts, Clauses, BNF Headers and BNF Text");
  // Parts in the order they were added; the first part's clauses by number; the first
  // clause's productions; the body of the first production.
  EXPECT_EQ(cells(w, kParts, 0), (std::vector<std::string>{"Framework", "Foundation"}));
  EXPECT_TRUE(screen_.rows(w, kClauses).empty());
  EXPECT_TRUE(screen_.rows(w, kProductions).empty());
  EXPECT_EQ(screen_.text(w, "?X:BNF_Text"), "");
  EXPECT_FALSE(screen_.enabled(w, "?Change:3"));

  selectAndSettle(w, kParts, 1);
  EXPECT_EQ(cells(w, kClauses, 0), (std::vector<std::string>{"4", "7"}));
  EXPECT_EQ(cells(w, kProductions, 1), (std::vector<std::string>{"<query>", "<select list>"}));
  EXPECT_EQ(cells(w, kProductions, 0), (std::vector<std::string>{"100", "101"}));
  EXPECT_EQ(screen_.text(w, "?X:BNF_Text"), "<select list> FROM <table>");
  EXPECT_TRUE(screen_.enabled(w, "?Change:3"));

  selectAndSettle(w, kProductions, 1);
  EXPECT_EQ(screen_.text(w, "?X:BNF_Text"), "");
  selectAndSettle(w, kClauses, 1);  // clause 7 has no productions
  EXPECT_TRUE(screen_.rows(w, kProductions).empty());
  EXPECT_FALSE(screen_.enabled(w, "?Delete:3"));

  selectAndSettle(w, kParts, 0);  // a part without clauses empties both lists below
  EXPECT_TRUE(screen_.rows(w, kClauses).empty());
  EXPECT_TRUE(screen_.rows(w, kProductions).empty());
  // No clause is selected now: an insert names none, not the clause shown before.
  WindowId f = form(w, "?Insert:3");
  EXPECT_EQ(screen_.text(f, "?X:ClauseId"), "0");
  EXPECT_EQ(screen_.text(f, "?CLS:ClauseNumber"), "");
}

TEST_F(BnfHeadersTest, InsertTakesTheSelectedClauseAndDerivesItsElements) {
  seedSmall();
  WindowId w = startHeaders();
  selectAndSettle(w, kParts, 1);
  WindowId f = form(w, "?Insert:3");
  EXPECT_EQ(screen_.caption(f), "Record Will Be Added  (New)");
  EXPECT_EQ(screen_.text(f, "?X:ClauseId"), "11");
  EXPECT_EQ(screen_.text(f, "?CLS:ClauseNumber"), "4");
  EXPECT_EQ(screen_.text(f, "?STD:PartName"), "Foundation");
  EXPECT_EQ(screen_.text(f, "?STD:ANSINumber"), "ANSI-2");
  EXPECT_EQ(screen_.text(f, "?X:XId"), "102");
  EXPECT_FALSE(screen_.visible(f, "?Help"));

  typeIn(f, "?X:BNF_Header", "<from clause>");
  typeIn(f, "?X:BNF_Text", "FROM <table reference> [ { <comma> <table reference> }... ]");
  pressAndSettle(f, "?MakeBNFElements");
  auto made = cells(f, "?Browse:1", 1);
  EXPECT_EQ(made, (std::vector<std::string>{"<table reference>", "<comma>", "<table reference>"}));
  pressAndSettle(f, "?OK");
  EXPECT_FALSE(screen_.isOpen(f));
  EXPECT_EQ(cells(w, kProductions, 1),
            (std::vector<std::string>{"<query>", "<select list>", "<from clause>"}));
  EXPECT_EQ(screen_.selectedCell(w, kProductions, 1), "<from clause>");
  EXPECT_EQ(elements(102).size(), 3u);
  EXPECT_EQ(elements(102)[1], (std::pair<int, std::string>{2, "<comma>"}));

  // An insert given up takes its number and the elements made for it along.
  f = form(w, "?Insert:3");
  typeIn(f, "?X:BNF_Text", "<a> <b>");
  pressAndSettle(f, "?MakeBNFElements");
  EXPECT_EQ(elements(103).size(), 2u);
  screen_.answerNext("Save Record", Answer::No);
  pressAndSettle(f, "?Cancel");
  EXPECT_FALSE(screen_.isOpen(f));
  EXPECT_TRUE(elements(103).empty());
  EXPECT_EQ(cells(w, kProductions, 0), (std::vector<std::string>{"100", "101", "102"}));
}

TEST_F(BnfHeadersTest, AbandonedInsertWhoseElementsCannotGoKeepsThemWithTheirProduction) {
  seedSmall();
  WindowId w = startHeaders();
  selectAndSettle(w, kParts, 1);
  WindowId f = form(w, "?Insert:3");
  typeIn(f, "?X:BNF_Text", "<a> <b>");
  pressAndSettle(f, "?MakeBNFElements");
  ASSERT_EQ(elements(102).size(), 2u);
  // Another program writes the element file meanwhile: the deletion cannot be framed.
  auto other = newSession();
  auto& held = (*other)[Handle::BNFElement];
  ASSERT_EQ(other->tables().logout(1, {&held}), store::ErrorCode::None);
  screen_.answerNext("Save Record", Answer::No);
  pressAndSettle(f, "?Cancel");
  EXPECT_FALSE(screen_.isOpen(f));
  ASSERT_EQ(screen_.count("Record Will Be Added"), 1);
  EXPECT_NE(screen_.messages().back().text.find("could not be deleted (Access Denied"),
            std::string::npos)
      << screen_.messages().back().text;
  other->tables().rollback();
  // Nothing half done: both elements are there, and so is the production they name.
  EXPECT_EQ(elements(102).size(), 2u);
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  x.setLong(fx::XId, 102);
  EXPECT_EQ(x.get(data::key::X::XIdPkey), store::ErrorCode::None);
}

TEST_F(BnfHeadersTest, BrowsingRecordsShowsWhileAListHasTheFocus) {
  seedSmall();
  WindowId w = startHeaders();
  EXPECT_EQ(screen_.status(0), "Browsing Records");  // the parts list has the focus
  selectAndSettle(w, kParts, 1);
  WindowId f = form(w, "?Change:3");
  EXPECT_EQ(screen_.focusLabel(f), "?X:ClauseId");
  EXPECT_EQ(screen_.status(0), "");
  ASSERT_TRUE(screen_.focus(f, "?Browse:1"));  // the form's element list
  EXPECT_EQ(screen_.status(0), "Browsing Records");
  ASSERT_TRUE(screen_.focus(f, "?X:BNF_Header"));
  EXPECT_EQ(screen_.status(0), "");
  pressAndSettle(f, "?Cancel");
  EXPECT_EQ(screen_.status(0), "Browsing Records");  // back in the list it came from
}

TEST_F(BnfHeadersTest, AHeaderEqualButForCaseIsRefused) {
  seedSmall();
  WindowId w = startHeaders();
  selectAndSettle(w, kParts, 1);
  WindowId f = form(w, "?Insert:3");
  typeIn(f, "?X:BNF_Header", "<QUERY>");
  pressAndSettle(f, "?OK");
  EXPECT_TRUE(screen_.isOpen(f));
  ASSERT_EQ(screen_.count("Duplicate Key Error"), 1);
  EXPECT_NE(screen_.messages().back().text.find("X:BNFHeaderKey"), std::string::npos)
      << screen_.messages().back().text;
  typeIn(f, "?X:BNF_Header", "<query expression>");
  pressAndSettle(f, "?OK");
  EXPECT_FALSE(screen_.isOpen(f));
}

// A note written by another tool with characters the record buffer has no form of is read
// as "?": saving the production unchanged is refused naming the field (asking to try again
// would meet the same refusal), and a new note saves it.
TEST_F(BnfHeadersTest, AChangeRefusedForTextWithoutSingleByteFormNamesTheField) {
  seedSmall();
  ASSERT_EQ(shell("sqlite3 '" + file("X.tps").string() +
                  "' \"UPDATE X SET XText = 'note \u4E2D' WHERE XId = 100\""),
            0);
  WindowId w = startHeaders();
  selectAndSettle(w, kParts, 1);
  selectAndSettle(w, kProductions, 0);
  WindowId f = form(w, "?Change:3");
  pressAndSettle(f, "?OK");
  EXPECT_TRUE(screen_.isOpen(f));
  EXPECT_EQ(screen_.count("Record Update Error"), 0);
  ASSERT_EQ(screen_.count("Record was not changed"), 1);
  EXPECT_NE(screen_.messages().back().text.find("XText"), std::string::npos)
      << screen_.messages().back().text;
  typeIn(f, "?X:XText", "a plain note");
  pressAndSettle(f, "?OK");
  EXPECT_FALSE(screen_.isOpen(f));
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  x.setLong(fx::XId, 100);
  ASSERT_EQ(x.get(data::key::X::XIdPkey), store::ErrorCode::None);
  EXPECT_EQ(x.getMemo(fx::XText), "a plain note");
}

TEST_F(BnfHeadersTest, ChangeCaptionCarriesTheNameInItsFullWidth) {
  seedSmall();
  {
    auto s = newSession();
    auto& x = (*s)[Handle::X];
    x.setLong(fx::XId, 101);
    ASSERT_EQ(x.get(data::key::X::XIdPkey), store::ErrorCode::None);
    x.setString(fx::XName, "SelectList");
    ASSERT_EQ(x.put(), store::ErrorCode::None);
  }
  WindowId w = startHeaders();
  selectAndSettle(w, kParts, 1);
  struct Case {
    int row;
    std::string name;
  } cases[] = {{0, ""}, {1, "SelectList"}};
  for (const Case& c : cases) {
    selectAndSettle(w, kProductions, c.row);
    WindowId f = form(w, "?Change:3");
    EXPECT_EQ(screen_.caption(f),
              "Record Will Be Changed  (" + c.name + std::string(60 - c.name.size(), ' ') + ")");
    pressAndSettle(f, "?Cancel");
    ASSERT_FALSE(screen_.isOpen(f));
  }
}

TEST_F(BnfHeadersTest, AClauseIdThatNamesNoClauseOpensSelectClause) {
  seedSmall();
  WindowId w = startHeaders();
  selectAndSettle(w, kParts, 1);
  WindowId f = form(w, "?Change:3");
  ASSERT_TRUE(screen_.type(f, "?X:ClauseId", "99"));
  WindowId sc = screen_.waitWindow("SelectClause");
  ASSERT_NE(sc, 0);
  ASSERT_TRUE(screen_.waitIdle());
  // The clauses of the production's part, in the order they were added.
  EXPECT_EQ(cells(sc, "?Browse:1", 2), (std::vector<std::string>{"7", "4"}));
  selectAndSettle(sc, "?Browse:1", 0);
  pressAndSettle(sc, "?Select:2");
  EXPECT_EQ(screen_.text(f, "?X:ClauseId"), "10");
  EXPECT_EQ(screen_.text(f, "?CLS:ClauseNumber"), "7");
  pressAndSettle(f, "?OK");
  EXPECT_FALSE(screen_.isOpen(f));
  // The production moved to clause 7: the list of clause 4 keeps the other one.
  EXPECT_EQ(cells(w, kProductions, 1), std::vector<std::string>{"<select list>"});
  EXPECT_EQ(screen_.selectedCell(w, kClauses, 0), "4");
}

TEST_F(BnfHeadersTest, DeleteOfAProductionWithElementsIsRefused) {
  seedSmall();
  {
    auto s = newSession();
    addElement(*s, 1, 100, "<select list>", 1);
  }
  WindowId w = startHeaders();
  selectAndSettle(w, kParts, 1);
  screen_.answerNext("Confirm Delete", Answer::Yes);
  pressAndSettle(w, "?Delete:3");
  EXPECT_EQ(screen_.count("Referential Integrity Delete Error"), 1);
  EXPECT_EQ(screen_.rows(w, kProductions).size(), 2u);
  selectAndSettle(w, kProductions, 1);
  screen_.answerNext("Confirm Delete", Answer::Yes);
  pressAndSettle(w, "?Delete:3");
  EXPECT_EQ(cells(w, kProductions, 1), std::vector<std::string>{"<query>"});
}

TEST_F(BnfHeadersTest, SqlNinetyNineListsFollowTheirSelections) {
  std::ifstream in(ORMILE_SQL99_BNF);
  ASSERT_TRUE(in) << ORMILE_SQL99_BNF;
  std::stringstream text;
  text << in.rdbuf();
  {
    auto s = newSession();
    tool::importGrammar(*s, messages_, tool::parseGrammar(text.str()), {});
  }
  // Each clause's productions as the file holds them (in XId order), by clause number.
  std::map<std::string, std::vector<std::string>> byNumber;
  {
    auto s = newSession();
    std::map<int32_t, std::string> numberOf;
    auto& c = (*s)[Handle::Clause];
    c.set(data::key::Clause::ClausePkey);
    while (store::ok(c.next()))
      numberOf[c.getLong(data::fld::Clause::ClauseId)] =
          c.getString(data::fld::Clause::ClauseNumber);
    ASSERT_EQ(numberOf.size(), 24u);
    for (const auto& [id, number] : numberOf) byNumber[number];
    auto& x = (*s)[Handle::X];
    x.set(data::key::X::XIdPkey);
    while (store::ok(x.next()))
      byNumber[numberOf[x.getLong(fx::ClauseId)]].emplace_back(x.getString(fx::BNF_Header));
  }
  ASSERT_EQ(byNumber.size(), 24u);  // clause numbers are unique in this grammar
  WindowId w = startHeaders();
  ASSERT_EQ(screen_.rows(w, kParts).size(), 1u);
  // Walk every clause with the Down key: each time the productions list shows the first page
  // of exactly that clause's productions, and the body text the first one's.
  std::set<std::string> visited;
  ASSERT_TRUE(screen_.focus(w, kClauses));
  for (size_t i = 0; i < byNumber.size(); ++i) {
    if (i > 0) {
      ASSERT_TRUE(screen_.scroll(w, kClauses, platform::ScrollDown));
      ASSERT_TRUE(screen_.waitIdle());
    }
    std::string number = screen_.selectedCell(w, kClauses, 0);
    visited.insert(number);
    const auto& headers = byNumber.at(number);
    auto shown = cells(w, kProductions, 1);
    ASSERT_EQ(shown.size(), std::min(headers.size(), size_t(5))) << number;
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), headers.begin())) << number;
  }
  EXPECT_EQ(visited.size(), 24u);
}

}  // namespace
}  // namespace ormile::test
