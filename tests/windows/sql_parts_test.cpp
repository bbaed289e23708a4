// The SQL part windows driven headless: numbering, the form's questions and checks, the
// relation rules, the locator, the orders, select mode, history and the tool bar.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "base/dates.h"
#include "tests/windows/windows_fixture.h"

namespace ormile::test {
namespace {

using base::Answer;
using data::Handle;
using platform::WindowId;
using windows::Response;

// The list control's label in every window these tests drive; the row, scroll and locator calls
// all name it.
const char* kList = "?Browse:1";

class SqlPartsTest : public WindowsTest {
 protected:
  // Presses "&Insert" and returns the form.
  WindowId insertForm(WindowId browse) {
    // EXPECT rather than ASSERT because this helper returns a value; a failed press still lets the
    // caller go on to wait for the form.
    EXPECT_TRUE(screen_.press(browse, "?Insert:2"));
    WindowId form = screen_.waitWindow("UpdateSQLParts");
    EXPECT_TRUE(screen_.waitIdle());
    return form;
  }
};

TEST_F(SqlPartsTest, InsertOnAnEmptyTableNumbersThePartOne) {
  WindowId browse = startBrowse();
  EXPECT_EQ(screen_.caption(browse), "Browse the SQLParts File");
  // With no rows, Change and Delete are off and the record count shows 0, while Insert stays on.
  EXPECT_TRUE(screen_.rows(browse, kList).empty());
  EXPECT_TRUE(screen_.enabled(browse, "?Insert:2"));
  EXPECT_FALSE(screen_.enabled(browse, "?Change:2"));
  EXPECT_FALSE(screen_.enabled(browse, "?Delete:2"));
  EXPECT_EQ(screen_.text(browse, "?XSRecordNbr"), "0");
  EXPECT_EQ(screen_.status(0), "Browsing Records");

  WindowId form = insertForm(browse);
  EXPECT_EQ(screen_.caption(form), "Adding a SQLParts Record");
  // The first part in an empty table is numbered 1, and focus starts on the name, not on the id.
  EXPECT_EQ(screen_.text(form, "?STD:SQLPartId"), "1");
  EXPECT_EQ(screen_.text(form, "?STD:PartName"), "");
  EXPECT_EQ(screen_.text(form, "?STD:RatificationDate"), "");
  EXPECT_EQ(screen_.focusLabel(form), "?STD:PartName");
  // The form is modal: its browse is disabled while it is open.
  EXPECT_FALSE(screen_.windowEnabled(browse));

  typeIn(form, "?STD:PartName", "Foundation");
  typeIn(form, "?STD:RatificationDate", "october 17 2009");
  // Leaving the entry turns the free-form lower-case date into the display form.
  EXPECT_EQ(screen_.text(form, "?STD:RatificationDate"), "October 17, 2009");
  pressAndSettle(form, "?OK");

  EXPECT_FALSE(screen_.isOpen(form));
  EXPECT_EQ(parts(), (std::vector<std::pair<int, std::string>>{{1, "Foundation"}}));
  auto rows = screen_.rows(browse, kList);
  ASSERT_EQ(rows.size(), 1u);
  // One cell for each list column; the two empty cells are columns this insert left blank.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "Foundation", "", "", "October 17, 2009"}));
  EXPECT_EQ(screen_.selected(browse, kList), 0);
  EXPECT_TRUE(screen_.enabled(browse, "?Change:2"));
  EXPECT_TRUE(screen_.enabled(browse, "?Delete:2"));
  auto s = newSession();
  auto& h = (*s)[Handle::SQLParts];
  h.setLong(data::fld::SQLParts::SQLPartId, 1);
  ASSERT_EQ(h.get(data::key::SQLParts::SQLPartPkey), store::ErrorCode::None);
  // A fresh session reads the stored record and checks that the date is kept as a day number.
  EXPECT_EQ(h.getLong(data::fld::SQLParts::RatificationDate), base::dayNumber({2009, 10, 17}));
}

TEST_F(SqlPartsTest, SaveRecordAnswersOnCancellingAnInsert) {
  struct Case {
    Answer answer;
    bool formStays;
    // The file's rows after the answer: No discards the insert, Yes saves it, and Cancel leaves
    // the form open with its numbered but empty row.
    std::vector<std::pair<int, std::string>> parts;
  } cases[] = {
      {Answer::No, false, {}},
      {Answer::Yes, false, {{1, "Framework"}}},
      {Answer::Cancel, true, {{1, ""}}},  // the open form keeps its number reserved
  };
  for (const Case& c : cases) {
    // Each case starts with no windows, an empty table and no counted boxes, so the "Save Record"
    // count covers only this case.
    WindowsTest::closeAll();
    emptyTable(Handle::SQLParts);
    screen_.clearMessages();
    WindowId browse = startBrowse();
    WindowId form = insertForm(browse);
    typeIn(form, "?STD:PartName", "Framework");
    // Presets the reply to the next box with this title; the press below raises it because the
    // name was typed.
    screen_.answerNext("Save Record", c.answer);
    pressAndSettle(form, "?Cancel");
    EXPECT_EQ(screen_.count("Save Record"), 1);
    EXPECT_EQ(screen_.isOpen(form), c.formStays);
    EXPECT_EQ(parts(), c.parts) << int(c.answer);
    if (c.formStays) {
      EXPECT_EQ(screen_.focusLabel(form), "?STD:PartName");
      screen_.answerNext("Save Record", Answer::No);
      // Closing the form's window with No discards the reserved row, and the table is empty again.
      ASSERT_TRUE(screen_.closeWindow(form));
      ASSERT_TRUE(screen_.waitIdle());
      EXPECT_TRUE(parts().empty());
    }
    // A discarded insert gives its number back.
    form = insertForm(browse);
    // After Yes, part 1 exists, so the next number is 2. After No, or Cancel and then No, number 1
    // was given back and comes again.
    EXPECT_EQ(screen_.text(form, "?STD:SQLPartId"), c.answer == Answer::Yes ? "2" : "1");
    pressAndSettle(form, "?Cancel");  // nothing typed: no question
    EXPECT_FALSE(screen_.isOpen(form));
  }
}

TEST_F(SqlPartsTest, OkStopsAtAnEmptyRequiredEntryOrABadDate) {
  WindowId browse = startBrowse();
  WindowId form = insertForm(browse);
  // OK on an empty form is refused and focus goes back to the name. A row that is reserved with an
  // empty name is accepted as well as no row.
  pressAndSettle(form, "?OK");
  EXPECT_TRUE(screen_.isOpen(form));
  EXPECT_EQ(screen_.focusLabel(form), "?STD:PartName");
  EXPECT_TRUE(parts().empty() || parts()[0].second.empty());

  typeIn(form, "?STD:PartName", "Foundation");
  typeIn(form, "?STD:RatificationDate", "February 30, 2009");
  // An impossible day is refused when the entry is left: one box, and focus stays on the date.
  EXPECT_EQ(screen_.count("Invalid Entry"), 1);
  EXPECT_EQ(screen_.focusLabel(form), "?STD:RatificationDate");
  // OK checks the date again and shows a second box.
  pressAndSettle(form, "?OK");  // the bad date is not saved
  EXPECT_TRUE(screen_.isOpen(form));
  EXPECT_EQ(screen_.count("Invalid Entry"), 2);

  typeIn(form, "?STD:PartName", "\xce\xa9 part");  // no single-byte form
  // A name with no single-byte form is refused with a third box.
  EXPECT_EQ(screen_.count("Invalid Entry"), 3);
  typeIn(form, "?STD:PartName", "Caf\xc3\xa9");
  typeIn(form, "?STD:RatificationDate", "March 1, 2001");
  pressAndSettle(form, "?OK");
  EXPECT_FALSE(screen_.isOpen(form));
  // The file holds the single-byte form of the typed name, and the list shows it converted back to
  // the typed bytes.
  EXPECT_EQ(parts(), (std::vector<std::pair<int, std::string>>{{1, "Caf\xe9"}}));
  EXPECT_EQ(column(browse, 1), std::vector<std::string>{"Caf\xc3\xa9"});
}

// The status text of a refused entry stays while the entry is empty, and goes when it is
// corrected or when the form closes, so that no later box stands over a stale reason.
TEST_F(SqlPartsTest, StatusTextOfAnEmptyRequiredEntryGoesWhenCorrectedOrClosed) {
  const std::string refused = "Part Name must not be empty.";
  for (bool correct : {true, false}) {
    SCOPED_TRACE(correct ? "corrected" : "closed");
    WindowsTest::closeAll();
    emptyTable(Handle::SQLParts);
    WindowId browse = startBrowse();
    WindowId form = insertForm(browse);
    // The form now has a change while the required name is still empty.
    typeIn(form, "?STD:ANSINumber", "X3.135");
    pressAndSettle(form, "?OK");
    EXPECT_EQ(screen_.status(0), refused);
    typeIn(form, "?STD:ISONumber", "9075");  // another field: the reason stays
    EXPECT_EQ(screen_.status(0), refused);
    if (correct) {
      typeIn(form, "?STD:PartName", "Foundation");
      // Fixing the name clears the reason, and the form stays open because OK was not pressed
      // again.
      EXPECT_EQ(screen_.status(0), "");
      EXPECT_TRUE(screen_.isOpen(form));
    } else {
      screen_.answerNext("Save Record", Answer::No);
      pressAndSettle(form, "?Cancel");
      EXPECT_FALSE(screen_.isOpen(form));
      // Closing the form clears the reason as well.
      EXPECT_NE(screen_.status(0), refused);
    }
  }
}

TEST_F(SqlPartsTest, DeleteAsksAndKeepsAPartThatHasClauses) {
  seedPart(1, "Alpha");
  seedPart(2, "Beta");
  {
    auto s = newSession();
    // Part 1 gets clause 10. The session closes with the scope, before the browse opens.
    addClause(*s, 10, 1);
  }
  WindowId browse = startBrowse();
  ASSERT_EQ(column(browse, 1), (std::vector<std::string>{"Alpha", "Beta"}));

  screen_.answerNext("Confirm Delete", Answer::Yes);
  // The first row, Alpha, is highlighted; the delete is confirmed and then refused because a
  // clause points at the part.
  pressAndSettle(browse, "?Delete:2");
  EXPECT_EQ(screen_.find("UpdateSQLParts"), 0);  // the form is never shown for a delete
  auto shown = screen_.messages();
  // Exactly two boxes: the question first, then the integrity error naming the Clause file.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Confirm Delete");
  EXPECT_EQ(shown[1].title, "Referential Integrity Delete Error");
  EXPECT_NE(shown[1].text.find("the file Clause"), std::string::npos) << shown[1].text;
  EXPECT_EQ(parts().size(), 2u);

  ASSERT_TRUE(screen_.selectRow(browse, kList, 1));
  ASSERT_TRUE(screen_.waitIdle());
  // With no preset reply the question is answered No, so Beta stays.
  pressAndSettle(browse, "?Delete:2");  // "Confirm Delete" answered No by default
  EXPECT_EQ(parts().size(), 2u);
  screen_.answerNext("Confirm Delete", Answer::Yes);
  ASSERT_TRUE(screen_.selectRow(browse, kList, 1));
  pressAndSettle(browse, "?Delete:2");
  // Confirmed this time: Beta has no clauses and goes, from the file and from the list.
  EXPECT_EQ(parts(), (std::vector<std::pair<int, std::string>>{{1, "Alpha"}}));
  EXPECT_EQ(column(browse, 1), std::vector<std::string>{"Alpha"});
}

TEST_F(SqlPartsTest, ChangeCarriesANewIdToTheClauses) {
  seedPart(1, "Alpha");
  {
    auto s = newSession();
    addClause(*s, 10, 1);
  }
  WindowId browse = startBrowse();
  ASSERT_TRUE(screen_.doubleClick(browse, kList, 0));  // double-click changes
  WindowId form = screen_.waitWindow("UpdateSQLParts");
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.caption(form), "Changing a SQLParts Record");
  // Changing the id from 1 to 5 must move clause 10 along with it, which the read below checks.
  typeIn(form, "?STD:SQLPartId", "5");
  typeIn(form, "?STD:PartName", "Alpha two");
  pressAndSettle(form, "?OK");
  EXPECT_EQ(parts(), (std::vector<std::pair<int, std::string>>{{5, "Alpha two"}}));
  auto s = newSession();
  auto& clause = (*s)[Handle::Clause];
  clause.setLong(data::fld::Clause::ClauseId, 10);
  ASSERT_EQ(clause.get(data::key::Clause::ClausePkey), store::ErrorCode::None);
  EXPECT_EQ(clause.getLong(data::fld::Clause::SQLPartId), 5);
  // Column 0 of the list shows the new id.
  EXPECT_EQ(column(browse, 0), std::vector<std::string>{"5"});
}

TEST_F(SqlPartsTest, LocatorMovesToTheFirstNameStartingWithTheCharacterInEitherCase) {
  // The names are mixed in case so that the locator has to match regardless of case.
  const char* names[] = {"alpha",     "Beta", "gamma", "Omega",   "sigma",
                         "Structure", "tau",  "Zeta",  "zeta two"};
  int id = 1;
  for (const char* n : names) seedPart(id++, n);
  WindowId browse = startBrowse();
  struct Case {
    const char* typed;
    const char* highlighted;
  } cases[] = {{"s", "sigma"}, {"S", "sigma"}, {"z", "Zeta"},    {"b", "Beta"},
               {"A", "alpha"}, {"r", "sigma"}, {"~", "zeta two"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(screen_.locate(browse, kList, c.typed));
    ASSERT_TRUE(screen_.waitIdle());
    EXPECT_EQ(screen_.selectedCell(browse, kList, 1), c.highlighted) << c.typed;
  }
}

TEST_F(SqlPartsTest, SortTabsOfSelectSQLPartsRereadTheList) {
  seedPart(1, "Zeta");
  seedPart(2, "Alpha");
  seedPart(3, "Middle");
  startSelect(windows::SelectSQLParts, true);
  WindowId w = screen_.waitWindow("SelectSQLParts");
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.caption(w), "Select a SQLParts Record");
  // The first tab lists by id: Zeta is 1, Alpha 2, Middle 3.
  EXPECT_EQ(column(w, 1), (std::vector<std::string>{"Zeta", "Alpha", "Middle"}));
  ASSERT_TRUE(screen_.selectRow(w, kList, 2));
  // Tab 1 sorts by name. The list is read again, and the highlight stays on the same record,
  // Middle.
  ASSERT_TRUE(screen_.changeTab(w, "?CurrentTab", 1));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(column(w, 1), (std::vector<std::string>{"Alpha", "Middle", "Zeta"}));
  EXPECT_EQ(screen_.selectedCell(w, kList, 1), "Middle");  // still on the same part
  ASSERT_TRUE(screen_.locate(w, kList, "z"));
  ASSERT_TRUE(screen_.changeTab(w, "?CurrentTab", 0));
  // Back on the id tab, "2" finds id 2, which is Alpha.
  ASSERT_TRUE(screen_.locate(w, kList, "2"));  // the id order locates by number
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.selectedCell(w, kList, 1), "Alpha");
}

TEST_F(SqlPartsTest, SelectModeReturnsTheHighlightedPart) {
  seedPart(4, "Alpha");
  seedPart(7, "Beta");
  struct Case {
    bool selectRequest;
    const char* how;  // "select", "double", "close"
    Response response;
    int32_t id;
  } cases[] = {
      {true, "select", Response::Completed, 7},
      {true, "double", Response::Completed, 7},
      {true, "close", Response::Cancelled, 0},
      {false, "close", Response::Completed, 0},
  };
  for (const Case& c : cases) {
    // Reset so that the wait below sees this case's response and not the last one.
    response_ = -1;
    startSelect(windows::SelectSQLPart, c.selectRequest);
    WindowId w = screen_.waitWindow("SelectSQLPart");
    ASSERT_TRUE(screen_.waitIdle());
    EXPECT_EQ(screen_.caption(w), "Browse SQL Parts");
    EXPECT_EQ(screen_.visible(w, "?Select:2"), c.selectRequest);
    // Row 1 holds the part the cases expect back, with id 7.
    ASSERT_TRUE(screen_.selectRow(w, kList, 1));
    ASSERT_TRUE(screen_.waitIdle());
    std::string how = c.how;
    bool posted = how == "select"   ? screen_.press(w, "?Select:2")
                  : how == "double" ? screen_.doubleClick(w, kList, 1)
                                    : screen_.press(w, "?Close");
    ASSERT_TRUE(posted);
    // response_ is set only after the procedure returns, so this waits for the window's thread to
    // finish its work.
    ASSERT_TRUE(screen_.waitFor([&] { return response_ != -1; }));
    EXPECT_EQ(response_, int(c.response)) << c.how;
    if (c.response == Response::Completed && c.selectRequest) {
      EXPECT_EQ(selectedId_, c.id);
    }
    // Joins this case's thread before the next window starts.
    closeAll();
  }
}

TEST_F(SqlPartsTest, SelectIsOffWhileTheListIsEmpty) {
  startSelect(windows::SelectSQLPart, true);
  WindowId w = screen_.waitWindow("SelectSQLPart");
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_TRUE(screen_.visible(w, "?Select:2"));
  EXPECT_FALSE(screen_.enabled(w, "?Select:2"));
  // A disabled button takes no press, so nothing is returned from an empty list.
  EXPECT_FALSE(screen_.press(w, "?Select:2"));
}

TEST_F(SqlPartsTest, HistoryRestoresTheFieldFromTheLastSavedPart) {
  WindowId browse = startBrowse();
  WindowId form = insertForm(browse);
  typeIn(form, "?STD:PartName", "Foundation");
  typeIn(form, "?STD:ANSINumber", "X3.135-1999");
  pressAndSettle(form, "?OK");

  form = insertForm(browse);
  // The tool is on because a part has been saved to take values from.
  EXPECT_TRUE(screen_.toolEnabled(form, 3012));
  ASSERT_TRUE(screen_.key(form, "?STD:ANSINumber", 0x2DE));
  ASSERT_TRUE(screen_.waitIdle());
  // Only the focused entry is filled from the last saved part; the name stays empty.
  EXPECT_EQ(screen_.text(form, "?STD:ANSINumber"), "X3.135-1999");
  EXPECT_EQ(screen_.text(form, "?STD:PartName"), "");
  // The tool bar's history button, forwarded by the frame, acts on the focused entry.
  ASSERT_TRUE(screen_.focus(form, "?STD:PartName"));
  platform::Event history;
  history.control = 3012;
  // Posts the tool id straight to the form, as the frame's forward would, and it fills the focused
  // name.
  ASSERT_TRUE(screen_.post(form, history));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.text(form, "?STD:PartName"), "Foundation");
  pressAndSettle(form, "?OK");
  EXPECT_EQ(parts(),
            (std::vector<std::pair<int, std::string>>{{1, "Foundation"}, {2, "Foundation"}}));
}

TEST_F(SqlPartsTest, ToolBarInsertActsOnTheActiveBrowse) {
  seedPart(1, "Alpha");
  // The frame's side, as the frame procedure does it: a press arrives on the frame's queue
  // and is passed on to the active child's thread; with only the frame active it goes nowhere.
  platform::EventQueue& frameQueue = frameQueue_;
  platform::FrameDef frame;
  frame.toolbar.push_back({3001, "INSERT", "Insert a New Record", false, true, 0});
  screen_.openFrame(frame, frameQueue);
  auto forward = [&] {
    auto e = frameQueue.take(std::chrono::milliseconds(5000));
    return e && screen_.postToActiveChild(*e);
  };
  // The tool starts disabled, and a press on a disabled tool is refused.
  EXPECT_FALSE(screen_.pressTool(3001));  // disabled while the frame itself is active
  screen_.setToolEnabled(0, 3001, true);
  ASSERT_TRUE(screen_.pressTool(3001));
  // With no child window active, the forwarded press has nowhere to go.
  EXPECT_FALSE(forward());

  WindowId browse = startBrowse();
  // Opening the browse turns on both tools for it.
  EXPECT_TRUE(screen_.toolEnabled(browse, 3001));
  EXPECT_TRUE(screen_.toolEnabled(browse, 3002));
  ASSERT_TRUE(screen_.pressTool(3001));
  ASSERT_TRUE(forward());
  WindowId form = screen_.waitWindow("UpdateSQLParts");
  ASSERT_NE(form, 0);
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.caption(form), "Adding a SQLParts Record");
  // Alpha has number 1, so the insert reserves 2; cancelling with nothing typed leaves only Alpha.
  EXPECT_EQ(screen_.text(form, "?STD:SQLPartId"), "2");
  pressAndSettle(form, "?Cancel");
  EXPECT_EQ(parts().size(), 1u);
}

TEST_F(SqlPartsTest, ToolBarLocateAndHelpWorkOnABrowseThatHasThem) {
  seedPart(1, "Alpha");
  platform::EventQueue& frameQueue = frameQueue_;
  platform::FrameDef frame;
  frame.toolbar.push_back({3011, "FIND", "Locate record", false, true, 0});
  frame.toolbar.push_back({3013, "HELP", "Get Help", false, true, 0});
  screen_.openFrame(frame, frameQueue);
  auto press = [&](int tool) {
    ASSERT_TRUE(screen_.pressTool(tool));
    auto e = frameQueue.take(std::chrono::milliseconds(5000));
    // Each press goes through the frame's queue to the active child, as in the test above.
    ASSERT_TRUE(e && screen_.postToActiveChild(*e));
    ASSERT_TRUE(screen_.waitIdle());
  };
  WindowId browse = startBrowse();
  ASSERT_TRUE(screen_.toolEnabled(browse, 3011));
  ASSERT_TRUE(screen_.toolEnabled(browse, 3013));
  press(3013);
  EXPECT_EQ(screen_.count("Help"), 1);
  // Focus is moved off the list first, so that the locate tool moving it back can be seen.
  ASSERT_TRUE(screen_.focus(browse, "?Close"));
  press(3011);  // to the list, where typing steps the locator
  EXPECT_EQ(screen_.focusLabel(browse), kList);
  // A list without a locator has nothing to locate with.
  startSelect(windows::SelectClause, true);
  WindowId select = screen_.waitWindow("SelectClause");
  ASSERT_TRUE(screen_.waitIdle());
  // SelectClause has no locator, so locate is off there while help stays on.
  EXPECT_FALSE(screen_.toolEnabled(select, 3011));
  EXPECT_TRUE(screen_.toolEnabled(select, 3013));
}

TEST_F(SqlPartsTest, AFailedReadIsToldNotTakenForTheEndOfTheList) {
  {
    auto s = newSession();
    auto& h = (*s)[Handle::SQLParts];
    for (int i = 1; i <= 400; ++i) {
      h.clear();
      h.setLong(data::fld::SQLParts::SQLPartId, i);
      char name[16];
      std::snprintf(name, sizeof name, "Part %03d", i);
      h.setString(data::fld::SQLParts::PartName, name);
      // Long descriptions spread the 400 rows over many pages, so reaching the bottom has to read
      // pages past the ones left intact.
      h.setString(data::fld::SQLParts::Description, std::string(200, 'd'));
      ASSERT_EQ(h.add(), store::ErrorCode::None);
    }
  }
  WindowId browse = startBrowse();
  ASSERT_EQ(screen_.selectedCell(browse, kList, 1), "Part 001");
  // Another program damages the file behind the window: every page after the first few is
  // garbage, and the file's change counter moves so that no cached page hides it.
  {
    std::fstream f(file("SQLParts.TPS"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(16);
    unsigned char ps[2];
    f.read(reinterpret_cast<char*>(ps), 2);
    // Two bytes at offset 16, read high byte first, give the page size; bytes 0x02 0x00, for
    // example, give 512.
    const std::streamoff pageSize = ps[0] << 8 | ps[1];
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    std::string garbage(size_t(pageSize), '\xA5');
    // The first four pages are left as they were. Only whole pages are overwritten, so a shorter
    // piece at the end is not touched.
    for (std::streamoff at = pageSize * 4; at + pageSize <= size; at += pageSize) {
      f.seekp(at);
      f.write(garbage.data(), pageSize);
    }
    f.seekp(24);
    f.write("\x7f\x7f\x7f\x7f", 4);
  }
  ASSERT_TRUE(screen_.scroll(browse, kList, platform::ScrollBottom));
  ASSERT_TRUE(screen_.waitIdle());
  // Exactly one retrieval error is shown instead of the list quietly ending early, and its text
  // names SQLParts.
  EXPECT_EQ(screen_.count("Record Retrieval Error"), 1);
  auto shown = screen_.messages();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().text.find("SQLParts"), std::string::npos) << shown.back().text;
}

TEST_F(SqlPartsTest, PlacementIsKeptUnderTheProcedureName) {
  WindowId browse = startBrowse();
  platform::Event moved;
  moved.kind = platform::EventKind::Placement;
  // The browse is moved to x 20, y 30, with width 500 and height 170.
  moved.placement = {20, 30, 500, 170, false, false};
  ASSERT_TRUE(screen_.post(browse, moved));
  ASSERT_TRUE(screen_.press(browse, "?Close"));
  closeAll();
  platform::Settings reread(dir_ / platform::Settings::kFileName);
  // On close the placement is written under the procedure's name in the settings file.
  EXPECT_EQ(reread.file().get("BrowseSQLParts", "XPos"), "20");
  EXPECT_EQ(reread.file().get("BrowseSQLParts", "Width"), "500");
  browse = startBrowse();
  // Opening the browse again puts it back where it was.
  EXPECT_EQ(screen_.placement(browse).x, 20);
  EXPECT_EQ(screen_.placement(browse).height, 170);
}

}  // namespace
}  // namespace ormile::test
