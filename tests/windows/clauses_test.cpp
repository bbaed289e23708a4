// The clause windows driven headless: the insert that stays open, the part look-up with its
// select window, the delete rule, the locator, and SelectClause following the part chosen
// through SelectSQLParts.
#include <gtest/gtest.h>

#include "tests/windows/windows_fixture.h"
#include "windows/update_form.h"

namespace ormile::test {
namespace {

using base::Answer;
using data::Handle;
using platform::WindowId;
using windows::Response;
namespace fc = data::fld::Clause;

const char* kList = "?Browse:1";

class ClausesTest : public WindowsTest {
 protected:
  WindowId startClauses() {
    start([](windows::Session& s) { windows::SQL_Clauses(s); });
    WindowId w = screen_.waitWindow("SQL_Clauses");
    EXPECT_TRUE(screen_.waitIdle());
    return w;
  }
  WindowId insertForm(WindowId browse) {
    EXPECT_TRUE(screen_.press(browse, "?Insert:2"));
    WindowId form = screen_.waitWindow("UpdateClause");
    EXPECT_TRUE(screen_.waitIdle());
    return form;
  }
  void fillClause(WindowId form, const std::string& part, const std::string& number) {
    typeIn(form, "?CLS:SQLPartId", part);
    typeIn(form, "?CLS:ClauseNumber", number);
    typeIn(form, "?CLS:ClauseName", "Clause " + number);
    typeIn(form, "?CLS:ClauseFunction", "Function of " + number);
  }
  // The Clause rows as the file holds them: id, part, number.
  std::vector<std::tuple<int, int, std::string>> clauses() {
    auto s = newSession();
    auto& h = (*s)[Handle::Clause];
    std::vector<std::tuple<int, int, std::string>> out;
    h.set(data::key::Clause::ClausePkey);
    while (store::ok(h.next()))
      out.emplace_back(h.getLong(fc::ClauseId), h.getLong(fc::SQLPartId),
                       std::string(h.getString(fc::ClauseNumber)));
    return out;
  }
};

TEST_F(ClausesTest, InsertStaysOpenForTheNextClauseAndCancelKeepsTheSavedOnes) {
  seedPart(1, "Foundation");
  WindowId browse = startClauses();
  EXPECT_EQ(screen_.caption(browse), "Browse SQL Clauses`");
  EXPECT_FALSE(screen_.enabled(browse, "?Change:2"));
  EXPECT_FALSE(screen_.enabled(browse, "?Delete:2"));

  WindowId form = insertForm(browse);
  EXPECT_EQ(screen_.caption(form), "Adding a Clause Record");
  const char* numbers[] = {"7", "4.1", "12"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(screen_.text(form, "?CLS:ClauseId"), std::to_string(i + 1));
    EXPECT_EQ(screen_.text(form, "?CLS:ClauseNumber"), "");
    EXPECT_EQ(screen_.focusLabel(form), "?CLS:SQLPartId");
    fillClause(form, "1", numbers[i]);
    pressAndSettle(form, "?OK");
    ASSERT_TRUE(screen_.isOpen(form));
    EXPECT_EQ(screen_.caption(form), "Adding a Clause Record");
  }
  EXPECT_EQ(screen_.text(form, "?CLS:ClauseId"), "4");
  // The history key takes a field back from the clause saved last.
  ASSERT_TRUE(screen_.key(form, "?CLS:ClauseName", windows::kHistoryKey));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.text(form, "?CLS:ClauseName"), "Clause 12");
  typeIn(form, "?CLS:ClauseName", "");
  pressAndSettle(form, "?Cancel");  // nothing left typed in the fourth: no question
  EXPECT_FALSE(screen_.isOpen(form));
  EXPECT_EQ(screen_.count("Save Record"), 0);

  // Three clauses, the fourth number given back; the list in clause-number order.
  using Row = std::tuple<int, int, std::string>;
  EXPECT_EQ(clauses(), (std::vector<Row>{{1, 1, "7"}, {2, 1, "4.1"}, {3, 1, "12"}}));
  EXPECT_EQ(column(browse, 1), (std::vector<std::string>{"12", "4.1", "7"}));
  EXPECT_TRUE(screen_.enabled(browse, "?Change:2"));
  form = insertForm(browse);
  EXPECT_EQ(screen_.text(form, "?CLS:ClauseId"), "4");
}

TEST_F(ClausesTest, APartIdThatNamesNoPartOpensSelectSQLPart) {
  seedPart(1, "Foundation");
  seedPart(2, "Framework");
  struct Case {
    const char* name;
    bool choose;  // the user picks a part, or closes the select window
  } cases[] = {{"chosen", true}, {"closed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeAll();
    WindowId browse = startClauses();
    WindowId form = insertForm(browse);
    typeIn(form, "?CLS:ClauseNumber", "5");
    typeIn(form, "?CLS:ClauseName", "Concepts");
    if (c.choose) typeIn(form, "?CLS:ClauseFunction", "Defines terms");
    // OK without touching the part id: part 0 names no part, and the part id comes before
    // the fields still empty.
    ASSERT_TRUE(screen_.press(form, "?OK"));
    WindowId select = screen_.waitWindow("SelectSQLPart");
    ASSERT_NE(select, 0);
    ASSERT_TRUE(screen_.waitIdle());
    EXPECT_EQ(screen_.caption(select), "Browse SQL Parts");
    EXPECT_TRUE(screen_.visible(select, "?Select:2"));
    EXPECT_EQ(column(select, 0), (std::vector<std::string>{"Foundation", "Framework"}));
    EXPECT_FALSE(screen_.windowEnabled(form));
    if (c.choose) {
      ASSERT_TRUE(screen_.selectRow(select, kList, 1));
      pressAndSettle(select, "?Select:2");
      EXPECT_FALSE(screen_.isOpen(select));
      // The save went on with the chosen part; the form stands ready for the next clause.
      EXPECT_EQ(screen_.text(form, "?CLS:ClauseId"), "2");
      EXPECT_EQ(screen_.text(form, "?CLS:ClauseNumber"), "");
      EXPECT_EQ(std::get<1>(clauses().front()), 2);
    } else {
      pressAndSettle(select, "?Close");
      EXPECT_TRUE(screen_.isOpen(form));
      EXPECT_EQ(screen_.focusLabel(form), "?CLS:SQLPartId");
      EXPECT_EQ(screen_.text(form, "?CLS:ClauseNumber"), "5");  // nothing saved, nothing lost
      EXPECT_EQ(std::get<1>(clauses().back()), 0);              // only the reserved row
    }
  }
}

TEST_F(ClausesTest, TwoWindowsChangingOneClauseNeverOverwriteEachOther) {
  seedPart(1, "Foundation");
  {
    auto s = newSession();
    addClause(*s, 1, 1, "4");
    auto& c = (*s)[Handle::Clause];
    c.setLong(fc::ClauseId, 1);
    ASSERT_EQ(c.get(data::key::Clause::ClausePkey), store::ErrorCode::None);
    c.setString(fc::ClauseName, "Concepts");
    c.setString(fc::ClauseFunction, "Defines terms");
    ASSERT_EQ(c.put(), store::ErrorCode::None);
  }
  // (number, name, function) of the clause as the file holds it
  auto stored = [&] {
    auto s = newSession();
    auto& c = (*s)[Handle::Clause];
    c.setLong(fc::ClauseId, 1);
    EXPECT_EQ(c.get(data::key::Clause::ClausePkey), store::ErrorCode::None);
    return std::vector<std::string>{std::string(c.getString(fc::ClauseNumber)),
                                    std::string(c.getString(fc::ClauseName)),
                                    std::string(c.getString(fc::ClauseFunction))};
  };
  // Two windows, each on a thread of its own, open the same clause for a change.
  WindowId first = startClauses();
  start([](windows::Session& s) { windows::SQL_Clauses(s); });
  WindowId second = screen_.waitWindow("SQL_Clauses", 2);
  ASSERT_TRUE(screen_.waitIdle());
  ASSERT_TRUE(screen_.press(first, "?Change:2"));
  WindowId a = screen_.waitWindow("UpdateClause");
  ASSERT_TRUE(screen_.waitIdle());
  ASSERT_TRUE(screen_.press(second, "?Change:2"));
  WindowId b = screen_.waitWindow("UpdateClause", 2);
  ASSERT_TRUE(screen_.waitIdle());
  ASSERT_NE(a, b);

  typeIn(a, "?CLS:ClauseNumber", "4.1");
  typeIn(a, "?CLS:ClauseName", "Concepts and terms");
  pressAndSettle(a, "?OK");
  EXPECT_FALSE(screen_.isOpen(a));
  const std::vector<std::string> firstSaved{"4.1", "Concepts and terms", "Defines terms"};
  ASSERT_EQ(stored(), firstSaved);

  // The second form's save finds the record changed: nothing of it is written, and the user
  // who keeps the form as it is is asked again on the next save.
  typeIn(b, "?CLS:ClauseNumber", "4.2");
  typeIn(b, "?CLS:ClauseFunction", "Defines the terms");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    screen_.answerNext("Record Changed", Answer::No);
    pressAndSettle(b, "?OK");
    EXPECT_TRUE(screen_.isOpen(b));
    EXPECT_EQ(screen_.count("Record Changed"), attempt);
    EXPECT_EQ(stored(), firstSaved);
    EXPECT_EQ(screen_.text(b, "?CLS:ClauseFunction"), "Defines the terms");
  }
  EXPECT_NE(screen_.messages().back().text.find("Record Changed By Another User"),
            std::string::npos)
      << screen_.messages().back().text;

  // Reloaded: the other user's change shows, the typing stays over it, and the field both
  // changed is named.
  screen_.answerNext("Record Changed", Answer::Yes);
  pressAndSettle(b, "?OK");
  ASSERT_TRUE(screen_.isOpen(b));
  EXPECT_EQ(stored(), firstSaved);
  EXPECT_EQ(screen_.text(b, "?CLS:ClauseName"), "Concepts and terms");
  EXPECT_EQ(screen_.text(b, "?CLS:ClauseNumber"), "4.2");
  EXPECT_EQ(screen_.text(b, "?CLS:ClauseFunction"), "Defines the terms");
  EXPECT_NE(screen_.status(0).find("Clause Number"), std::string::npos) << screen_.status(0);
  pressAndSettle(b, "?OK");
  EXPECT_FALSE(screen_.isOpen(b));
  EXPECT_EQ(screen_.count("Record Changed"), 3);
  EXPECT_EQ(stored(), (std::vector<std::string>{"4.2", "Concepts and terms", "Defines the terms"}));
}

TEST_F(ClausesTest, AChangeToAClauseDeletedMeanwhileSaysSoAndKeepsTheTyping) {
  seedPart(1, "Foundation");
  {
    auto s = newSession();
    addClause(*s, 1, 1, "4");
  }
  WindowId browse = startClauses();
  ASSERT_TRUE(screen_.press(browse, "?Change:2"));
  WindowId form = screen_.waitWindow("UpdateClause");
  ASSERT_TRUE(screen_.waitIdle());
  typeIn(form, "?CLS:ClauseName", "Concepts");
  typeIn(form, "?CLS:ClauseFunction", "Defines terms");
  {
    auto s = newSession();  // another window deletes it
    auto& c = (*s)[Handle::Clause];
    c.setLong(fc::ClauseId, 1);
    ASSERT_EQ(c.get(data::key::Clause::ClausePkey), store::ErrorCode::None);
    ASSERT_EQ(c.erase(), store::ErrorCode::None);
  }
  screen_.answerNext("Record Changed", Answer::Yes);
  pressAndSettle(form, "?OK");
  ASSERT_TRUE(screen_.isOpen(form));
  EXPECT_EQ(screen_.titles().back(), "Record Changed");
  EXPECT_NE(screen_.messages().back().text.find("may have deleted it"), std::string::npos)
      << screen_.messages().back().text;
  EXPECT_EQ(screen_.text(form, "?CLS:ClauseName"), "Concepts");
  EXPECT_TRUE(clauses().empty()) << "nothing written back";
}

TEST_F(ClausesTest, LeavingThePartIdLooksThePartUp) {
  seedPart(3, "Foundation");
  WindowId browse = startClauses();
  WindowId form = insertForm(browse);
  typeIn(form, "?CLS:SQLPartId", "3");  // a part: no select window
  EXPECT_EQ(screen_.find("SelectSQLPart"), 0);
  ASSERT_TRUE(screen_.type(form, "?CLS:SQLPartId", "9"));
  WindowId select = screen_.waitWindow("SelectSQLPart");
  ASSERT_NE(select, 0);
  ASSERT_TRUE(screen_.waitIdle());
  pressAndSettle(select, "?Select:2");
  EXPECT_EQ(screen_.text(form, "?CLS:SQLPartId"), "3");
}

TEST_F(ClausesTest, AClauseWithProductionsIsKeptOnDelete) {
  seedPart(1, "Foundation");
  {
    auto s = newSession();
    addClause(*s, 1, 1, "4");
    addClause(*s, 2, 1, "5");
    addX(*s, 10, 1, "<query>");
  }
  WindowId browse = startClauses();
  screen_.answerNext("Confirm Delete", Answer::Yes);
  pressAndSettle(browse, "?Delete:2");  // clause 4, which has a production
  EXPECT_EQ(screen_.count("Referential Integrity Delete Error"), 1);
  EXPECT_EQ(clauses().size(), 2u);

  ASSERT_TRUE(screen_.selectRow(browse, kList, 1));
  screen_.answerNext("Confirm Delete", Answer::Yes);
  pressAndSettle(browse, "?Delete:2");
  using Row = std::tuple<int, int, std::string>;
  EXPECT_EQ(clauses(), (std::vector<Row>{{1, 1, "4"}}));
  EXPECT_EQ(column(browse, 1), std::vector<std::string>{"4"});
}

TEST_F(ClausesTest, ProgramEndClosesTheOpenFormFirstAskingAboutWhatWasTyped) {
  seedPart(1, "Foundation");
  struct Case {
    Answer answer;
    size_t clauses;  // rows kept: the typed clause when saved, none when discarded
  } cases[] = {{Answer::Yes, 1}, {Answer::No, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.answer));
    closeAll();
    emptyTable(Handle::Clause);
    screen_.clearMessages();
    WindowId browse = startClauses();
    WindowId form = insertForm(browse);
    fillClause(form, "1", "4");
    screen_.answerNext("Save Record", c.answer);
    // The program ends: every child window is asked to close, the browse before its form.
    screen_.closeChildren();
    ASSERT_TRUE(screen_.waitFor([&] { return running_ == 0; }));
    EXPECT_EQ(screen_.count("Save Record"), 1);
    EXPECT_FALSE(screen_.isOpen(form));
    EXPECT_FALSE(screen_.isOpen(browse));
    EXPECT_EQ(clauses().size(), c.clauses);
  }
}

TEST_F(ClausesTest, LocatorStepsToTheFirstNumberStartingWithTheDigit) {
  seedPart(1, "Foundation");
  {
    auto s = newSession();
    int id = 1;
    for (const char* n : {"10", "4", "6.2", "7", "7.1", "8"}) addClause(*s, id++, 1, n);
  }
  WindowId browse = startClauses();
  ASSERT_TRUE(screen_.locate(browse, kList, "7"));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.selectedCell(browse, kList, 1), "7");
}

TEST_F(ClausesTest, SelectClauseFollowsThePartChosenInSelectSQLParts) {
  seedPart(1, "Foundation");
  seedPart(2, "Framework");
  {
    auto s = newSession();
    addClause(*s, 1, 1, "4");
    addClause(*s, 2, 2, "6");
    addClause(*s, 3, 2, "5");
  }
  std::atomic<int32_t> chosen{0};
  std::atomic<int> response{0};
  start([&](windows::Session& s) {
    s[Handle::SQLParts].setLong(data::fld::SQLParts::SQLPartId, 1);
    s.request = windows::Request::Select;
    response = int(windows::SelectClause(s));
    chosen = s[Handle::Clause].getLong(fc::ClauseId);
  });
  WindowId select = screen_.waitWindow("SelectClause");
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.caption(select), "Browse the Clause File");
  EXPECT_EQ(column(select, 0), std::vector<std::string>{"1"});

  // Closed without a choice, the list keeps its part.
  pressAndSettle(select, "?SelectSQLParts");
  WindowId parts = screen_.waitWindow("SelectSQLParts");
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.caption(parts), "Select a SQLParts Record");
  ASSERT_TRUE(screen_.selectRow(parts, kList, 1));
  pressAndSettle(parts, "?Close");
  EXPECT_EQ(column(select, 0), std::vector<std::string>{"1"});

  pressAndSettle(select, "?SelectSQLParts");
  parts = screen_.waitWindow("SelectSQLParts");
  ASSERT_TRUE(screen_.waitIdle());
  ASSERT_TRUE(screen_.selectRow(parts, kList, 1));
  pressAndSettle(parts, "?Select:2");
  // Part 2's clauses in the order they were added.
  EXPECT_EQ(column(select, 0), (std::vector<std::string>{"2", "3"}));
  ASSERT_TRUE(screen_.selectRow(select, kList, 1));
  pressAndSettle(select, "?Select:2");
  closeAll();
  EXPECT_EQ(response, int(Response::Completed));
  EXPECT_EQ(chosen, 3);
}

}  // namespace
}  // namespace ormile::test
