// The tree window on the headless screen: both trees from their roots, the display fields
// of a selection, the buttons and their states, the tool bar, and the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "bnf/expression.h"
#include "platform/keys.h"
#include "tests/tree/tree_fixture.h"
#include "tests/windows/windows_fixture.h"
#include "tree/analysis_list.h"
#include "tree/ormile_window.h"

namespace ormile::test {
namespace {

using platform::Event;
using platform::EventKind;
using platform::WindowId;
namespace keys = platform::keys;

class OrmileWindowTest : public WindowsTest {
 protected:
  void SetUp() override {
    auto s = newSession();
    auto& part = (*s)[data::Handle::SQLParts];
    part.clear();
    part.setLong(data::fld::SQLParts::SQLPartId, 1);
    part.setString(data::fld::SQLParts::PartName, "Foundation");
    part.setString(data::fld::SQLParts::ANSINumber, "A-2");
    part.setString(data::fld::SQLParts::ISONumber, "I-2");
    ASSERT_EQ(part.add(), store::ErrorCode::None);
    auto& clause = (*s)[data::Handle::Clause];
    clause.clear();
    clause.setLong(data::fld::Clause::ClauseId, 1);
    clause.setLong(data::fld::Clause::SQLPartId, 1);
    clause.setString(data::fld::Clause::ClauseNumber, "4.1");
    clause.setString(data::fld::Clause::ClauseName, "Data types");
    ASSERT_EQ(clause.add(), store::ErrorCode::None);
    auto& t = (*s)[data::Handle::XST];
    t.clear();
    t.setLong(data::fld::XST::XSTId, 1);
    t.setString(data::fld::XST::XSTName, "Contains");
    ASSERT_EQ(t.add(), store::ErrorCode::None);
    addX(*s, 1, 1, "<one>");
    addX(*s, 2, 1, "<two>");
    addX(*s, 3, 1, "<three>");
    auto& x = (*s)[data::Handle::X];
    x.setMemo(data::fld::X::BNF_Text, "<two> <three>");
    ASSERT_EQ(x.put(), store::ErrorCode::None);  // the note of <three>, the last added
    addXS(*s, 0, 1, 1, 1);
    addXS(*s, 1, 2, 1, 1);
    addXS(*s, 1, 3, 2, 1);
    addXS(*s, 3, 1, 1, 1, 1, 3);  // cut: 3 would recurse into itself
  }
  WindowId open() {
    start([](windows::Session& s) { tree::Ormile(s); });
    WindowId w = screen_.waitWindow("Ormile");
    EXPECT_TRUE(screen_.waitIdle());
    return w;
  }
  // Every shown entry as "depth text", with " [tip]" after a cut link.
  std::vector<std::string> marked(WindowId w, const char* list) {
    std::vector<std::string> out;
    for (const auto& e : screen_.tree(w, list))
      out.push_back(std::to_string(e.depth) + " " + e.text +
                    (e.cutLinkTip.empty() ? "" : " [" + e.cutLinkTip + "]"));
    return out;
  }
  static std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Chooses a pop-up item of a list and waits until the window has handled it.
  void choose(WindowId w, const char* list, const char* item) {
    ASSERT_TRUE(screen_.choosePopup(w, list, item));
    ASSERT_TRUE(screen_.waitIdle());
  }
  std::vector<std::string> shown(WindowId w, const char* list) {
    std::vector<std::string> out;
    for (const auto& e : screen_.tree(w, list))
      out.push_back(std::to_string(e.depth) + " " + e.text);
    return out;
  }
  // Input as a front end posts it; `stamp` 0: about the list as it is now.
  void post(WindowId w, EventKind kind, const char* label, int row = -1, int key = 0,
            uint64_t stamp = 0) {
    Event e;
    e.kind = kind;
    e.control = controlOf(w, label);
    e.row = row;
    e.key = key;
    e.stamp = stamp;
    ASSERT_TRUE(screen_.post(w, e));
    ASSERT_TRUE(screen_.waitIdle());
  }
  int controlOf(WindowId, const char* label) {
    static const std::vector<std::string> labels = {
        "?STRING3",        "?X:XTEXT",    "?CLOSE",      "?SHEET1",        "?TAB1",
        "?TREELIST",       "?EXPAND:2",   "?CONTRACT:2", "?EXPANDNODE",    "?CONTRACTNODE",
        "?BUTTON20",       "?TAB2",       "?TREELIST:2", "?CONTRACT",      "?EXPANDNODE:2",
        "?CONTRACTNODE:2", "?INSERT:2",   "?CHANGE:2",   "?DELETE:2",      "?STRING10",
        "?BNFHEADERPLUS",  "?X:BNF_TEXT", "?STRING9",    "?CLAUSEANDNAME", "?STRING8",
        "?PARTANDNAME",    "?STRING7",    "?XRECURNAME"};
    for (size_t i = 0; i < labels.size(); ++i)
      if (labels[i] == label) return int(i) + 1;
    return 0;
  }
};

TEST_F(OrmileWindowTest, OpensWithTheRootsOfBothTrees) {
  WindowId w = open();
  EXPECT_EQ(screen_.caption(w), "Ormile");
  EXPECT_EQ(shown(w, "?TREELIST"), std::vector<std::string>{"-1 <one>"});
  EXPECT_EQ(shown(w, "?TREELIST:2"),
            (std::vector<std::string>{"-1 <one>", "-1 <three>", "-1 <two>"}));
  EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<one> ::=");
  EXPECT_EQ(screen_.text(w, "?CLAUSEANDNAME"), "4.1 Data types");
  EXPECT_EQ(screen_.text(w, "?PARTANDNAME"), "A-2 Foundation") << "the ANSI number, not the ISO";
  EXPECT_EQ(screen_.text(w, "?XRECURNAME"), "");
  closeAll();
}

TEST_F(OrmileWindowTest, OpenedForAProductionShowsItInTheWhereUsedTree) {
  struct Case {
    const char* header;
    const char* selected;  // the tree's first node when it has none
    const char* status;
  } cases[] = {{"<three>", "<three>", ""},
               {"<TWO>", "<two>", ""},
               {"<none>", "<one>", "<none> is not in this tree"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    std::string header = c.header;
    start([header](windows::Session& s) { tree::OrmileWhereUsed(s, header); });
    WindowId w = screen_.waitWindow("Ormile");
    ASSERT_TRUE(screen_.waitIdle());
    EXPECT_EQ(screen_.tab(w, "?SHEET1"), 1);
    const int sel = screen_.selected(w, "?TREELIST:2");
    const auto entries = screen_.tree(w, "?TREELIST:2");
    EXPECT_EQ(sel >= 0 && size_t(sel) < entries.size() ? entries[size_t(sel)].text : "",
              std::string(c.selected));
    EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), std::string(c.selected) + " ::=");
    EXPECT_EQ(screen_.status(0), c.status);
    closeAll();
  }
}

TEST_F(OrmileWindowTest, StructureRowsThatCannotBeReadAreToldNotHidden) {
  damageMiddlePage(file("XS.tps"), "XS");
  start([](windows::Session& s) { tree::Ormile(s); });
  // Found when the window opens the file: its fatal open message says why, and the program
  // would end here.
  ASSERT_TRUE(screen_.waitFor([&] { return screen_.count("File Open Error") > 0; }));
  for (const base::ShownMessage& m : screen_.messages())
    EXPECT_NE(m.text.find("pages are damaged"), std::string::npos) << m.text;
  EXPECT_TRUE(screen_.waitFor([&] { return programEnds_ >= 1; }));
  closeAll();
}

TEST_F(OrmileWindowTest, ExplodeAllAndTheCutLinkShowItsRecursionTarget) {
  WindowId w = open();
  EXPECT_TRUE(screen_.enabled(w, "?EXPAND:2"));
  ASSERT_TRUE(screen_.press(w, "?EXPAND:2"));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(shown(w, "?TREELIST"),
            (std::vector<std::string>{"1 <one>", "2 <three>", "3 <one>", "2 <two>"}));
  EXPECT_FALSE(screen_.enabled(w, "?EXPAND:2")) << "disabled while the tree is exploded";
  EXPECT_TRUE(screen_.toolVisible(w, 3121));
  EXPECT_FALSE(screen_.toolVisible(w, 3120));
  post(w, EventKind::NewSelection, "?TREELIST", 2);
  EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<one> ::=");
  EXPECT_EQ(screen_.text(w, "?XRECURNAME"), "<three>");
  post(w, EventKind::NewSelection, "?TREELIST", 1);
  EXPECT_EQ(screen_.text(w, "?XRECURNAME"), "");
  EXPECT_EQ(screen_.text(w, "?X:BNF_TEXT"), "<two> <three>");
  // The tool bar's "next record" moves the selection of the shown tree.
  Event down;
  down.kind = EventKind::Accepted;
  down.control = 3009;
  ASSERT_TRUE(screen_.post(w, down));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.selected(w, "?TREELIST"), 2);
  EXPECT_EQ(screen_.text(w, "?XRECURNAME"), "<three>");
  // The pop-up menu: no request is permitted; explode all is off while exploded.
  for (const char* off : {"Insert", "Change", "Delete", "View", "Select", "ExpandAll"})
    EXPECT_FALSE(screen_.popupEnabled(w, "?TREELIST", off)) << off;
  EXPECT_TRUE(screen_.popupEnabled(w, "?TREELIST", "ContractAll"));
  ASSERT_TRUE(screen_.choosePopup(w, "?TREELIST", "ContractAll"));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(shown(w, "?TREELIST"), std::vector<std::string>{"-1 <one>"});
  EXPECT_FALSE(screen_.popupEnabled(w, "?TREELIST", "ContractAll"));
  EXPECT_TRUE(screen_.popupEnabled(w, "?TREELIST", "ExpandAll"));
  ASSERT_TRUE(screen_.choosePopup(w, "?TREELIST", "ExpandAll"));
  ASSERT_TRUE(screen_.waitIdle());
  // Collapsing a node ends the exploded state.
  post(w, EventKind::Contracted, "?TREELIST", 0);
  EXPECT_TRUE(screen_.enabled(w, "?EXPAND:2"));
  closeAll();
}

TEST_F(OrmileWindowTest, WhereUsedButtonsAreOffOnceANodeIsSelected) {
  WindowId w = open();
  ASSERT_TRUE(screen_.changeTab(w, "?SHEET1", 1));
  ASSERT_TRUE(screen_.waitIdle());
  post(w, EventKind::NewSelection, "?TREELIST:2", 1);
  EXPECT_FALSE(screen_.enabled(w, "?INSERT:2"));
  EXPECT_FALSE(screen_.enabled(w, "?CHANGE:2"));
  EXPECT_FALSE(screen_.enabled(w, "?DELETE:2"));
  EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<three> ::=");
  post(w, EventKind::Expanded, "?TREELIST:2", 1);
  EXPECT_EQ(shown(w, "?TREELIST:2"),
            (std::vector<std::string>{"-1 <one>", "1 <three>", "-2 <one>", "-1 <two>"}));
  post(w, EventKind::NewSelection, "?TREELIST:2", 2);
  EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<one> ::=")
      << "a use shows the containing production";
  // Shift+Down explodes this tree although it has no explode-all button.
  post(w, EventKind::Key, "?TREELIST:2", -1, 0x100 | 0x28);
  EXPECT_GT(screen_.tree(w, "?TREELIST:2").size(), 4u);
  // The tool bar (a press the frame passes on) acts on the tree of the shown tab.
  Event collapseTree;
  collapseTree.kind = EventKind::Accepted;
  collapseTree.control = 3121;
  ASSERT_TRUE(screen_.post(w, collapseTree));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(shown(w, "?TREELIST:2"),
            (std::vector<std::string>{"-1 <one>", "-1 <three>", "-1 <two>"}));
  EXPECT_EQ(shown(w, "?TREELIST"), std::vector<std::string>{"-1 <one>"});
  closeAll();
}

TEST_F(OrmileWindowTest, CreatePrintTreeWritesTheShownList) {
  WindowId w = open();
  ASSERT_TRUE(screen_.press(w, "?EXPAND:2"));
  ASSERT_TRUE(screen_.waitIdle());
  ASSERT_TRUE(screen_.press(w, "?BUTTON20"));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_TRUE(screen_.messages().empty());
  closeAll();
  auto s = newSession();
  EXPECT_EQ((*s)[data::Handle::TreeOut].records(), 4);
}

// Input that the user gave about the list as it was before a change of it (the change still
// on its way to the screen) would act on whatever node has that row now: it is dropped.
TEST_F(OrmileWindowTest, InputAboutAListChangedSinceIsDropped) {
  WindowId w = open();
  ASSERT_TRUE(screen_.changeTab(w, "?SHEET1", 1));
  ASSERT_TRUE(screen_.waitIdle());
  const uint64_t seen = screen_.treeStamp(w, "?TREELIST:2");
  post(w, EventKind::Expanded, "?TREELIST:2", 1, 0, seen);  // the box of <three>
  const std::vector<std::string> expanded = {"-1 <one>", "1 <three>", "-2 <one>", "-1 <two>"};
  ASSERT_EQ(shown(w, "?TREELIST:2"), expanded);
  // More input from the moment before, about the list that had <two> in row 2.
  struct Case {
    const char* what;
    EventKind kind;
    int row;
    int key;
  } cases[] = {
      {"the box of <two>, now the use <one>", EventKind::Expanded, 2, 0},
      {"the box of <three>, now expanded", EventKind::Contracted, 1, 0},
      {"a click on row 3", EventKind::NewSelection, 3, 0},
      {"Explode Node by its key", EventKind::Key, -1, keys::Ctrl | keys::Down},
      {"Collapse Node by its key", EventKind::Key, -1, keys::Ctrl | keys::Up},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    post(w, c.kind, "?TREELIST:2", c.row, c.key, seen);
    EXPECT_EQ(shown(w, "?TREELIST:2"), expanded);
    EXPECT_EQ(screen_.selected(w, "?TREELIST:2"), 1);
    EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<three> ::=");
  }
  // About the list as it is now, the same input acts.
  post(w, EventKind::Expanded, "?TREELIST:2", 2);
  EXPECT_EQ(shown(w, "?TREELIST:2").size(), 5u);
  closeAll();
}

// Shift+Up, then Up before the collapsed list came back: the move names a row of the list as
// it was; Explode Node then explodes the node that the window shows selected.
TEST_F(OrmileWindowTest, ExplodeNodeWorksAfterCollapseAllAndAMoveOnTheOldList) {
  WindowId w = open();
  ASSERT_TRUE(screen_.press(w, "?EXPAND:2"));
  ASSERT_TRUE(screen_.waitIdle());
  const uint64_t exploded = screen_.treeStamp(w, "?TREELIST");
  post(w, EventKind::Key, "?TREELIST", -1, keys::Shift | keys::Up);
  post(w, EventKind::NewSelection, "?TREELIST", 3, 0, exploded);
  ASSERT_EQ(shown(w, "?TREELIST"), std::vector<std::string>{"-1 <one>"});
  EXPECT_EQ(screen_.selected(w, "?TREELIST"), 0);
  ASSERT_TRUE(screen_.press(w, "?EXPANDNODE"));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(shown(w, "?TREELIST"),
            (std::vector<std::string>{"1 <one>", "2 <three>", "3 <one>", "2 <two>"}));
  closeAll();
}

// A change of one node sends the rows of that node, not the whole list again; a change that
// changes nothing sends nothing.
TEST_F(OrmileWindowTest, AChangeOfOneNodeSendsOnlyItsRows) {
  WindowId w = open();
  ASSERT_TRUE(screen_.press(w, "?EXPAND:2"));
  ASSERT_TRUE(screen_.waitIdle());
  const std::vector<std::string> exploded = {"1 <one>", "2 <three>", "3 <one>", "2 <two>"};
  struct Case {
    const char* what;
    EventKind kind;
    int row;
    int key;
    long rowsSent;
    std::vector<std::string> shown;
  } cases[] = {
      {"select the leaf <two>", EventKind::NewSelection, 3, 0, 0, exploded},
      {"Ctrl+Up on the leaf", EventKind::Key, -1, keys::Ctrl | keys::Up, 0, exploded},
      {"collapse <three>", EventKind::Contracted, 1, 0, 1, {"1 <one>", "-2 <three>", "2 <two>"}},
      {"expand <three>", EventKind::Expanded, 1, 0, 2, exploded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long before = screen_.treeRowsSent(w, "?TREELIST");
    post(w, c.kind, "?TREELIST", c.row, c.key);
    EXPECT_EQ(screen_.treeRowsSent(w, "?TREELIST") - before, c.rowsSent);
    EXPECT_EQ(shown(w, "?TREELIST"), c.shown);
  }
  closeAll();
}

// Escape while Explode All runs stops it: the tree stays as it was, the wait cursor goes,
// and the window stays open.
TEST_F(OrmileWindowTest, EscapeStopsExplodeAllAndLeavesTheTreeAsItWas) {
  {
    auto s = newSession();
    addDoubling(*s, 15);  // 65 535 nodes below each of two more roots
  }
  WindowId w = open();
  const auto before = shown(w, "?TREELIST");
  ASSERT_EQ(before.size(), 3u);
  const std::string header = screen_.text(w, "?BNFHEADERPLUS");
  screen_.escapeOnProgress(w);
  ASSERT_TRUE(screen_.press(w, "?EXPAND:2"));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(shown(w, "?TREELIST"), before);
  EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), header) << "the selected node shown";
  EXPECT_TRUE(screen_.enabled(w, "?EXPAND:2")) << "not exploded";
  EXPECT_FALSE(screen_.busy(w));
  EXPECT_EQ(screen_.progress(w), "");
  EXPECT_TRUE(screen_.messages().empty());
  EXPECT_TRUE(screen_.isOpen(w));
  // An Escape pressed just after the work ended, and another: the window stays with its tree.
  ASSERT_TRUE(screen_.escape(w));
  ASSERT_TRUE(screen_.escape(w));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_TRUE(screen_.isOpen(w));
  EXPECT_EQ(shown(w, "?TREELIST"), before);
  // Its Close button closes it.
  ASSERT_TRUE(screen_.press(w, "?CLOSE"));
  EXPECT_TRUE(screen_.waitFor([&] { return !screen_.isOpen(w); }));
  closeAll();
}

// The display fields show the node of the tree on the tab shown, its copies back in the
// buffers after the other tree's selection used them.
TEST_F(OrmileWindowTest, DisplayFieldsFollowTheTabShown) {
  WindowId w = open();
  ASSERT_TRUE(screen_.press(w, "?EXPAND:2"));
  ASSERT_TRUE(screen_.waitIdle());
  post(w, EventKind::NewSelection, "?TREELIST", 2);  // the cut link: <one>, recursing to <three>
  ASSERT_TRUE(screen_.changeTab(w, "?SHEET1", 1));
  ASSERT_TRUE(screen_.waitIdle());
  post(w, EventKind::NewSelection, "?TREELIST:2", 2);  // <two>
  struct Case {
    int tab;
    const char* header;
    const char* recursion;
  } cases[] = {{0, "<one> ::=", "<three>"}, {1, "<two> ::=", ""}, {0, "<one> ::=", "<three>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    ASSERT_TRUE(screen_.changeTab(w, "?SHEET1", c.tab));
    ASSERT_TRUE(screen_.waitIdle());
    EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), c.header);
    EXPECT_EQ(screen_.text(w, "?XRECURNAME"), c.recursion);
  }
  closeAll();
}

// A cut link is marked in both trees with a tip naming the production it would have recursed
// into; the same production shown by an uncut link is not, and the marks survive partial
// updates of the list.
TEST_F(OrmileWindowTest, CutLinksAreMarkedWithTheirRecursionTargetInBothTrees) {
  WindowId w = open();
  const std::string tip = " [Cut link: would recurse into <three>]";
  const std::vector<std::string> explosion = {"1 <one>", "2 <three>", "3 <one>" + tip, "2 <two>"};
  ASSERT_TRUE(screen_.press(w, "?EXPAND:2"));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(marked(w, "?TREELIST"), explosion);
  post(w, EventKind::Contracted, "?TREELIST", 1);
  EXPECT_EQ(marked(w, "?TREELIST"), (std::vector<std::string>{"1 <one>", "-2 <three>", "2 <two>"}));
  post(w, EventKind::Expanded, "?TREELIST", 1);
  EXPECT_EQ(marked(w, "?TREELIST"), explosion) << "the mark comes back with its row";

  // Where used: the cut link is a use of production 1 by <three>, found under <one>'s top
  // node and under every use that shows <one>.
  ASSERT_TRUE(screen_.changeTab(w, "?SHEET1", 1));
  ASSERT_TRUE(screen_.waitIdle());
  post(w, EventKind::Key, "?TREELIST:2", -1, keys::Shift | keys::Down);
  EXPECT_EQ(marked(w, "?TREELIST:2"),
            (std::vector<std::string>{"1 <one>", "2 <three>" + tip, "3 <one>", "1 <three>",
                                      "2 <one>", "3 <three>" + tip, "1 <two>", "2 <one>",
                                      "3 <three>" + tip, "4 <one>"}));
  post(w, EventKind::NewSelection, "?TREELIST:2", 1);
  EXPECT_EQ(screen_.text(w, "?XRECURNAME"), "<three>");
  closeAll();
}

// The knots come from the element rows, as the analysis reads them: <one> and <three> name
// each other. The cut link's row keeps its own mark.
TEST_F(OrmileWindowTest, ProductionsInAKnotAreMarkedWithItsNumberAndSize) {
  {
    auto s = newSession();
    addElement(*s, 1, 1, "<two>", 1);
    addElement(*s, 2, 1, "<three>", 2);
    addElement(*s, 3, 3, "<one>", 1);
  }
  WindowId w = open();
  auto knots = [&](const char* list) {
    std::vector<std::string> out;
    for (const auto& e : screen_.tree(w, list))
      out.push_back(std::to_string(e.depth) + " " + e.text +
                    (e.knotTip.empty() ? "" : " {" + e.knotTip + "}") +
                    (e.cutLinkTip.empty() ? "" : " [cut]"));
    return out;
  };
  const std::string knot = " {Knot 1: 2 productions that contain each other}";
  ASSERT_TRUE(screen_.press(w, "?EXPAND:2"));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(knots("?TREELIST"), (std::vector<std::string>{"1 <one>" + knot, "2 <three>" + knot,
                                                          "3 <one> [cut]", "2 <two>"}));
  ASSERT_TRUE(screen_.changeTab(w, "?SHEET1", 1));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(knots("?TREELIST:2"), (std::vector<std::string>{"-1 <one>" + knot,
                                                            "-1 <three>" + knot, "-1 <two>"}));
  closeAll();
}

// "Summarized Bill" and "Knot Members" list the selected production's bill and knot in a
// window of their own; a double click there selects the production in the tree.
TEST_F(OrmileWindowTest, SummarizedBillAndKnotMembersListAndLeadBackToTheTree) {
  {
    auto s = newSession();
    addElement(*s, 1, 1, "<two>", 1);
    addElement(*s, 2, 1, "<three>", 2);
    addElement(*s, 3, 3, "<one>", 1);
  }
  WindowId w = open();
  post(w, EventKind::NewSelection, "?TREELIST", 0);
  using Rows = platform::HeadlessScreen::Rows;
  ASSERT_TRUE(screen_.choosePopup(w, "?TREELIST", "KnotMembers"));
  WindowId list = screen_.waitWindow("AnalysisList");
  ASSERT_NE(list, 0u);
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.caption(list), "Knot 1: 2 productions that contain each other");
  EXPECT_EQ(screen_.rows(list, "?LIST"), (Rows{{"<one>", "1", "2"}, {"<three>", "1", "1"}}));
  ASSERT_TRUE(screen_.press(list, "?SORT:3"));  // by fan-out
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.rows(list, "?LIST"), (Rows{{"<three>", "1", "1"}, {"<one>", "1", "2"}}));
  ASSERT_TRUE(screen_.press(list, "?CLOSE"));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_FALSE(screen_.isOpen(list));

  ASSERT_TRUE(screen_.choosePopup(w, "?TREELIST", "SummarizedBill"));
  list = screen_.waitWindow("AnalysisList");
  ASSERT_NE(list, 0u);
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.caption(list), "Summarized Bill of <one>");
  EXPECT_EQ(screen_.rows(list, "?LIST"), (Rows{{"1", "0", "<three>"}, {"1", "1", "<two>"}}));
  ASSERT_TRUE(screen_.doubleClick(list, "?LIST", 1));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_FALSE(screen_.isOpen(list));
  EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<two> ::=");
  closeAll();
}

TEST(AnalysisList, SortsNumbersByValueAndHeadersAsKeysCompare) {
  tree::AnalysisList list;
  list.columns = {"Quantity", "Header"};
  list.numeric = {true, false};
  for (const auto& [q, h] : std::vector<std::pair<std::string, std::string>>{
           {"36893488147419103232", "<b>"}, {"9", "<A>"}, {"18446744073709551616", "<c>"},
           {"10", "<a b>"}})
    list.rows.push_back({h, {q, h}});
  EXPECT_EQ(tree::sortedBy(list, 0), (std::vector<size_t>{1, 3, 2, 0}));
  EXPECT_EQ(tree::sortedBy(list, 1), (std::vector<size_t>{3, 1, 0, 2}));
}

// Export... writes the tree as shown (as expanded now) in the format that the file name's
// extension, else the filter chosen, says.
TEST_F(OrmileWindowTest, ExportWritesTheShownTreeAsCsvOrWebPage) {
  WindowId w = open();
  ASSERT_TRUE(screen_.press(w, "?EXPAND:2"));
  ASSERT_TRUE(screen_.waitIdle());
  const std::string csv =
      "Line,Level,XId,BNF_Header\r\n1,1,1,<one>\r\n2,2,3,<three>\r\n3,3,1,<one>\r\n"
      "4,2,2,<two>\r\n";
  struct Case {
    const char* name;
    int filter;
    bool html;
  } cases[] = {
      {"tree", 0, false}, {"tree.csv", 1, false}, {"tree.HTML", 0, true}, {"tree", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.filter));
    const auto path = file(c.name);
    std::filesystem::remove(path);
    screen_.answerSaveFile(platform::SaveFileChoice{path.string(), c.filter});
    choose(w, "?TREELIST", "Export");
    const std::string out = contents(path);
    if (!c.html) {
      EXPECT_EQ(out, csv);
      continue;
    }
    for (const char* part :
         {"<title>Ormile: explosion tree</title>",
          "<a href=\"#x1\">&lt;one&gt;</a> <span class=\"cut\"",
          "(cut: would recurse into <a href=\"#x3\">&lt;three&gt;</a>)",
          "<dt id=\"x3\">&lt;three&gt; ::=</dt>\n<dd><pre>&lt;two&gt; &lt;three&gt;</pre>"})
      EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  }
  const auto asks = screen_.saveFileAsks();
  ASSERT_FALSE(asks.empty());
  EXPECT_EQ(asks[0].suggested, "explosion");
  EXPECT_EQ(asks[0].filters, (std::vector<std::string>{"CSV (*.csv)", "Web page (*.html)"}));
  EXPECT_TRUE(screen_.messages().empty());
  // The where-used tree as collapsed: its top nodes only.
  ASSERT_TRUE(screen_.changeTab(w, "?SHEET1", 1));
  ASSERT_TRUE(screen_.waitIdle());
  screen_.answerSaveFile(platform::SaveFileChoice{file("used.csv").string(), 0});
  choose(w, "?TREELIST:2", "Export");
  EXPECT_EQ(contents(file("used.csv")),
            "Line,Level,XId,BNF_Header\r\n1,1,1,<one>\r\n2,1,3,<three>\r\n3,1,2,<two>\r\n");
  EXPECT_EQ(screen_.status(0), "Exported 3 lines to " + file("used.csv").string());
  closeAll();
}

// An export that is cancelled (in the save box or by Escape while it runs) or that fails
// leaves the file as it was; a failure is told with its reason, a cancel is not a failure.
TEST_F(OrmileWindowTest, ExportStoppedOrFailedLeavesTheFileAsItWas) {
  WindowId w = open();
  const auto path = file("tree.csv");
  { std::ofstream(path) << "before"; }
  screen_.answerSaveFile(std::nullopt);
  choose(w, "?TREELIST", "Export");
  screen_.answerSaveFile(platform::SaveFileChoice{path.string(), 0});
  screen_.escapeOnProgress(w);
  choose(w, "?TREELIST", "Export");
  EXPECT_EQ(contents(path), "before");
  EXPECT_FALSE(screen_.busy(w));
  EXPECT_EQ(screen_.status(0), "Export stopped: nothing was written");
  EXPECT_TRUE(screen_.messages().empty());
  // Into a folder that is not there: told, with the file it could not write.
  const auto nowhere = file("no such folder") / "tree.csv";
  screen_.answerSaveFile(platform::SaveFileChoice{nowhere.string(), 0});
  choose(w, "?TREELIST", "Export");
  ASSERT_EQ(screen_.messages().size(), 1u);
  EXPECT_EQ(screen_.messages()[0].title, "Export");
  EXPECT_NE(screen_.messages()[0].text.find("could not be exported: " + nowhere.string()),
            std::string::npos)
      << screen_.messages()[0].text;
  EXPECT_FALSE(std::filesystem::exists(nowhere.parent_path()));
  for (const auto& f : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(f.path().filename().string().find(".partial"), std::string::npos) << f.path();
  closeAll();
}

// Print... hands over the tree as shown, cut links marked, and the definitions of the
// productions it shows (a cut link's target among them) in header order.
TEST_F(OrmileWindowTest, PrintHandsOverTheShownTreeWithItsDefinitions) {
  WindowId w = open();
  ASSERT_TRUE(screen_.press(w, "?EXPAND:2"));
  ASSERT_TRUE(screen_.waitIdle());
  choose(w, "?TREELIST", "Print");
  const auto printed = screen_.printed();
  ASSERT_EQ(printed.size(), 1u);
  const platform::PrintDocument& d = *printed[0];
  EXPECT_EQ(d.title, "Ormile: explosion tree");
  std::vector<std::string> lines;
  for (size_t i = 0; i < d.lines.size(); ++i)
    lines.push_back(std::to_string(d.lines.row(i).depth) + " " + d.lines.text(i) +
                    (d.lines.cutLink(i) ? " [" + d.lines.cutLinkTip(i) + "]" : ""));
  EXPECT_EQ(lines, (std::vector<std::string>{"1 <one>", "2 <three>",
                                             "3 <one> [Cut link: would recurse into <three>]",
                                             "2 <two>"}));
  std::vector<std::string> headers;
  for (const auto& def : d.definitions) headers.push_back(def.header);
  EXPECT_EQ(headers, (std::vector<std::string>{"<one>", "<three>", "<two>"}));
  EXPECT_EQ(d.definitions[1].text, "<two> <three>");
  EXPECT_TRUE(screen_.messages().empty());
  closeAll();
}

// A tree too long to lay out in a preview is not printed; the user is told why and what to do
// instead.
TEST_F(OrmileWindowTest, PrintOfATreeTooLongToPreviewIsRefusedWithAMessage) {
  {
    auto s = newSession();
    addDoubling(*s, 15);  // 131 070 nodes below and with two more roots
  }
  WindowId w = open();
  ASSERT_TRUE(screen_.press(w, "?EXPAND:2"));
  ASSERT_TRUE(screen_.waitIdle());
  ASSERT_GT(screen_.tree(w, "?TREELIST").size(), 100000u);
  choose(w, "?TREELIST", "Print");
  EXPECT_TRUE(screen_.printed().empty());
  ASSERT_EQ(screen_.messages().size(), 1u);
  EXPECT_EQ(screen_.messages()[0].title, "Print");
  EXPECT_NE(screen_.messages()[0].text.find("Export..."), std::string::npos);
  closeAll();
}

// Find: Ctrl+F opens the field; typing goes to the first match from the selected node on,
// through nodes not loaded yet; Enter and F3 go on, Shift+F3 back, both around the ends; a
// text that matches nothing is said in the field and moves nothing; Escape closes the field
// only, and the next Escape leaves the window, its trees and its find text as they are.
TEST_F(OrmileWindowTest, FindSearchesTheShownTreeAsTheUserTypes) {
  WindowId w = open();
  EXPECT_FALSE(screen_.visible(w, "?FIND"));
  EXPECT_TRUE(screen_.toolEnabled(w, 3011)) << "the tool bar's Locate button opens it too";
  ASSERT_TRUE(screen_.key(w, "?TREELIST", keys::Ctrl | keys::F));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_TRUE(screen_.visible(w, "?FIND"));
  EXPECT_EQ(screen_.focusLabel(w), "?FIND");
  auto type = [&](const char* text) {
    ASSERT_TRUE(screen_.type(w, "?FIND", text));
    ASSERT_TRUE(screen_.waitIdle());
  };
  auto press = [&](int key) {
    ASSERT_TRUE(screen_.key(w, "?FIND", key));
    ASSERT_TRUE(screen_.waitIdle());
  };
  type("tW");  // part of a header, either case; <two> is not loaded yet
  EXPECT_EQ(shown(w, "?TREELIST"), (std::vector<std::string>{"1 <one>", "-2 <three>", "2 <two>"}));
  EXPECT_EQ(screen_.selected(w, "?TREELIST"), 2);
  EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<two> ::=");
  EXPECT_EQ(screen_.text(w, "?FINDSTATUS"), "");
  struct Step {
    const char* typed;  // nullptr: a key in the field
    int key;
    std::vector<std::string> list;
    int selected;
  } steps[] = {
      {"o", 0, {"1 <one>", "-2 <three>", "2 <two>"}, 2},               // the node itself
      {nullptr, keys::Enter, {"1 <one>", "-2 <three>", "2 <two>"}, 0},  // wraps to the top
      {nullptr, keys::F3, {"1 <one>", "2 <three>", "3 <one>", "2 <two>"}, 2},
      {nullptr, keys::Shift | keys::F3, {"1 <one>", "2 <three>", "3 <one>", "2 <two>"}, 0},
      {nullptr, keys::Shift | keys::F3, {"1 <one>", "2 <three>", "3 <one>", "2 <two>"}, 3},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.typed ? st.typed : std::to_string(st.key));
    if (st.typed)
      type(st.typed);
    else
      press(st.key);
    EXPECT_EQ(shown(w, "?TREELIST"), st.list);
    EXPECT_EQ(screen_.selected(w, "?TREELIST"), st.selected);
    EXPECT_EQ(screen_.text(w, "?FINDSTATUS"), "");
  }
  const long updates = screen_.treeUpdates(w, "?TREELIST");
  type("onex");
  EXPECT_EQ(screen_.text(w, "?FINDSTATUS"), "No match");
  EXPECT_EQ(screen_.selected(w, "?TREELIST"), 3);
  EXPECT_EQ(screen_.treeUpdates(w, "?TREELIST"), updates) << "the list as it was";
  EXPECT_TRUE(screen_.messages().empty()) << "said in the field, not in a box";
  // The field searches the tree of the tab shown.
  ASSERT_TRUE(screen_.changeTab(w, "?SHEET1", 1));
  ASSERT_TRUE(screen_.waitIdle());
  type("thr");
  EXPECT_EQ(screen_.selected(w, "?TREELIST:2"), 1);
  EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<three> ::=");
  ASSERT_TRUE(screen_.focus(w, "?FIND"));
  ASSERT_TRUE(screen_.escape(w));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_TRUE(screen_.isOpen(w)) << "Escape in the field closes only the field";
  EXPECT_FALSE(screen_.visible(w, "?FIND"));
  EXPECT_EQ(screen_.focusLabel(w), "?TREELIST:2") << "the tree has the keyboard again";
  ASSERT_TRUE(screen_.windowKey(w, keys::Ctrl | keys::F)) << "Ctrl+F anywhere in the window";
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_TRUE(screen_.visible(w, "?FIND"));
  EXPECT_EQ(screen_.focusLabel(w), "?FIND");
  ASSERT_TRUE(screen_.escape(w));
  ASSERT_TRUE(screen_.waitIdle());
  ASSERT_TRUE(screen_.escape(w));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_TRUE(screen_.isOpen(w)) << "a second Escape closes nothing";
  EXPECT_EQ(screen_.selected(w, "?TREELIST:2"), 1);
  EXPECT_EQ(screen_.text(w, "?FIND"), "thr") << "the find text kept for the next Ctrl+F";
  // F3 and Shift+F3 with the field closed open it, searching nothing unseen.
  for (int f3 : {keys::F3, keys::Shift | keys::F3}) {
    SCOPED_TRACE(f3);
    ASSERT_TRUE(screen_.key(w, "?TREELIST:2", f3));
    ASSERT_TRUE(screen_.waitIdle());
    EXPECT_TRUE(screen_.visible(w, "?FIND"));
    EXPECT_EQ(screen_.focusLabel(w), "?FIND");
    EXPECT_EQ(screen_.selected(w, "?TREELIST:2"), 1) << "no search without the field";
    ASSERT_TRUE(screen_.key(w, "?FIND", keys::Escape));
    ASSERT_TRUE(screen_.waitIdle());
    EXPECT_FALSE(screen_.visible(w, "?FIND"));
  }
  closeAll();
}

// A long search runs busy: the status bar counts the nodes searched, and Escape stops it,
// which the field says; the tree stays as it was and the field open.
TEST_F(OrmileWindowTest, EscapeStopsALongSearch) {
  {
    auto s = newSession();
    addDoubling(*s, 15);  // 65 535 nodes below each of two more roots
  }
  WindowId w = open();
  const auto before = shown(w, "?TREELIST");
  ASSERT_TRUE(screen_.windowKey(w, keys::Ctrl | keys::F));
  ASSERT_TRUE(screen_.waitIdle());
  screen_.escapeOnProgress(w);
  ASSERT_TRUE(screen_.type(w, "?FIND", "no such name"));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.text(w, "?FINDSTATUS"), "Stopped");
  EXPECT_EQ(shown(w, "?TREELIST"), before);
  EXPECT_FALSE(screen_.busy(w));
  EXPECT_EQ(screen_.progress(w), "");
  EXPECT_TRUE(screen_.visible(w, "?FIND"));
  EXPECT_TRUE(screen_.isOpen(w));
  EXPECT_TRUE(screen_.messages().empty());
  closeAll();
}

// Each bracketed name of the BNF text that names a production is a link to it: the child of
// the selected node that shows it, else its first node; Alt+Left and Alt+Right go back and
// forward through the productions so visited.
TEST_F(OrmileWindowTest, NamesOfTheTextLeadToTheirProductionsAndBack) {
  {
    auto s = newSession();
    auto& x = (*s)[data::Handle::X];
    x.clear();
    x.setLong(data::fld::X::XId, 1);
    ASSERT_EQ(x.get(data::key::X::XIdPkey), store::ErrorCode::None);
    x.setMemo(data::fld::X::BNF_Text, "\xE9 <two> | <THREE> <none> <two");
    ASSERT_EQ(x.put(), store::ErrorCode::None);
  }
  WindowId w = open();
  const std::string text = screen_.text(w, "?X:BNF_TEXT");
  EXPECT_EQ(text, "\xC3\xA9 <two> | <THREE> <none> <two");
  const std::vector<platform::TextLink> links = screen_.links(w, "?X:BNF_TEXT");
  ASSERT_EQ(links.size(), 2u) << "<none> names no production; an unclosed name is no link";
  EXPECT_EQ(text.substr(size_t(links[0].begin), size_t(links[0].end - links[0].begin)), "<two>");
  EXPECT_EQ(text.substr(size_t(links[1].begin), size_t(links[1].end - links[1].begin)),
            "<THREE>");
  auto at = [&](const char* list, int selected, const char* header) {
    EXPECT_EQ(screen_.selected(w, list), selected);
    EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), std::string(header) + " ::=");
  };
  auto keyed = [&](int key) {
    ASSERT_TRUE(screen_.key(w, "?TREELIST", key));
    ASSERT_TRUE(screen_.waitIdle());
  };
  ASSERT_TRUE(screen_.clickLink(w, "?X:BNF_TEXT", 1));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(shown(w, "?TREELIST"), (std::vector<std::string>{"1 <one>", "-2 <three>", "2 <two>"}))
      << "the selected node opened to show its child";
  at("?TREELIST", 1, "<three>");
  EXPECT_EQ(screen_.focusLabel(w), "?TREELIST");
  // <three> names <two>, which is no child of it: its first node in the tree.
  ASSERT_EQ(screen_.links(w, "?X:BNF_TEXT").size(), 2u);
  ASSERT_TRUE(screen_.clickLink(w, "?X:BNF_TEXT", 0));
  ASSERT_TRUE(screen_.waitIdle());
  at("?TREELIST", 2, "<two>");
  keyed(keys::Alt | keys::Left);
  at("?TREELIST", 1, "<three>");
  ASSERT_TRUE(screen_.windowKey(w, keys::Alt | keys::Left)) << "from anywhere in the window";
  ASSERT_TRUE(screen_.waitIdle());
  at("?TREELIST", 0, "<one>");
  keyed(keys::Alt | keys::Left);
  at("?TREELIST", 0, "<one>");  // the first one visited
  keyed(keys::Alt | keys::Right);
  at("?TREELIST", 1, "<three>");
  keyed(keys::Alt | keys::Right);
  at("?TREELIST", 2, "<two>");
  keyed(keys::Alt | keys::Right);
  at("?TREELIST", 2, "<two>");  // the last one visited
  // In the where-used tree, the production's first node there.
  ASSERT_TRUE(screen_.changeTab(w, "?SHEET1", 1));
  ASSERT_TRUE(screen_.waitIdle());
  post(w, EventKind::NewSelection, "?TREELIST:2", 0);  // <one>
  ASSERT_TRUE(screen_.clickLink(w, "?X:BNF_TEXT", 1));
  ASSERT_TRUE(screen_.waitIdle());
  at("?TREELIST:2", 1, "<three>");
  EXPECT_TRUE(screen_.messages().empty());
  closeAll();
}

// On the Where Used tab a name followed goes to the production's own top-level node, not to
// a node of that name inside another chain (a use of the selected node, or the first in the
// tree's order).
TEST_F(OrmileWindowTest, FollowingANameOnTheWhereUsedTabGoesToItsTopLevelNode) {
  WindowId w = open();
  ASSERT_TRUE(screen_.changeTab(w, "?SHEET1", 1));
  ASSERT_TRUE(screen_.waitIdle());
  post(w, EventKind::NewSelection, "?TREELIST:2", 0);  // <one>
  ASSERT_TRUE(screen_.press(w, "?EXPANDNODE:2"));
  ASSERT_TRUE(screen_.waitIdle());
  ASSERT_EQ(shown(w, "?TREELIST:2"), (std::vector<std::string>{"1 <one>", "2 <three>", "3 <one>",
                                                                "-1 <three>", "-1 <two>"}));
  // A use of <three> deep under <one>: its text names <three> itself and <two>.
  post(w, EventKind::NewSelection, "?TREELIST:2", 1);
  ASSERT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<three> ::=");
  ASSERT_EQ(screen_.links(w, "?X:BNF_TEXT").size(), 2u);  // "<two> <three>"
  ASSERT_TRUE(screen_.clickLink(w, "?X:BNF_TEXT", 1));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.selected(w, "?TREELIST:2"), 3) << "<three>'s own node, not the use";
  ASSERT_TRUE(screen_.clickLink(w, "?X:BNF_TEXT", 0));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.selected(w, "?TREELIST:2"), 4);
  EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<two> ::=");
  // The way back leads to the top-level node it came from.
  ASSERT_TRUE(screen_.windowKey(w, keys::Alt | keys::Left));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.selected(w, "?TREELIST:2"), 3);
  EXPECT_TRUE(screen_.messages().empty());
  closeAll();
}

// The plain keys of a tree view, beside the Ctrl keys.
TEST_F(OrmileWindowTest, PlainKeysOpenCloseAndMoveAsInEveryTreeView) {
  WindowId w = open();
  using L = std::vector<std::string>;
  const L closed{"-1 <one>"};
  const L open1{"1 <one>", "-2 <three>", "2 <two>"};
  const L open2{"1 <one>", "2 <three>", "3 <one>", "2 <two>"};
  struct Step {
    int key;
    L list;
    int selected;
  } steps[] = {
      {keys::Right, open1, 0},        // opens the node
      {keys::Right, open1, 1},        // then goes to its first child
      {keys::Right, open2, 1},        //
      {keys::Left, open1, 1},         // closes the node
      {keys::Left, open1, 0},         // then goes to its parent
      {keys::Left, closed, 0},        //
      {keys::Left, closed, 0},        // a root has no parent
      {keys::Enter, open1, 0},        // toggles
      {keys::Enter, closed, 0},       //
      {keys::Add, open1, 0},          // the pad's + and -
      {keys::Add, open1, 0},          //
      {keys::Subtract, closed, 0},    //
      {keys::Ctrl | keys::Right, open1, 0},  // the Ctrl keys as they were
      {keys::Ctrl | keys::Left, closed, 0},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.key);
    post(w, EventKind::Key, "?TREELIST", -1, st.key);
    EXPECT_EQ(shown(w, "?TREELIST"), st.list);
    EXPECT_EQ(screen_.selected(w, "?TREELIST"), st.selected);
  }
  // A key about a list changed since acts on nothing.
  post(w, EventKind::Key, "?TREELIST", -1, keys::Right, screen_.treeStamp(w, "?TREELIST") + 1);
  EXPECT_EQ(shown(w, "?TREELIST"), closed);
  closeAll();
}

}  // namespace
}  // namespace ormile::test

namespace ormile::test {
namespace {

// The Diagram tab shows the diagram of the production selected in the tree shown last; its
// names that name a production carry that production's text as their tip and follow as the
// text's links do (same way back), the diagram staying in front.
TEST_F(OrmileWindowTest, DiagramFollowsTheSelectionAndItsNamesFollow) {
  {
    auto s = newSession();
    auto& x = (*s)[data::Handle::X];
    x.clear();
    x.setLong(data::fld::X::XId, 1);
    ASSERT_EQ(x.get(data::key::X::XIdPkey), store::ErrorCode::None);
    x.setMemo(data::fld::X::BNF_Text, "<two> [ { <comma> <two> }... ] | <THREE> <none> \xE9");
    ASSERT_EQ(x.put(), store::ErrorCode::None);
  }
  WindowId w = open();
  auto diagram = screen_.diagram(w, "?DIAGRAM");
  ASSERT_TRUE(diagram);
  EXPECT_EQ(diagram->production, "<one>");
  EXPECT_EQ(bnf::describe(diagram->expression),
            "<two> [{<comma> <two>}...] | <THREE> <none> '\xC3\xA9'");
  ASSERT_EQ(diagram->links.size(), 2u) << "<comma> and <none> name no production";
  EXPECT_EQ(diagram->links[0].name, "<THREE>");
  EXPECT_EQ(diagram->links[0].tip, "<three> ::=\n<two> <three>");
  EXPECT_EQ(diagram->links[1].name, "<two>");

  ASSERT_TRUE(screen_.changeTab(w, "?SHEET1", 2));
  ASSERT_TRUE(screen_.waitIdle());
  ASSERT_TRUE(screen_.clickDiagramName(w, "?DIAGRAM", "<THREE>"));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.selected(w, "?TREELIST"), 1);
  EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<three> ::=");
  EXPECT_EQ(screen_.diagram(w, "?DIAGRAM")->production, "<three>");
  EXPECT_EQ(screen_.focusLabel(w), "?DIAGRAM") << "the diagram stays in front";
  ASSERT_TRUE(screen_.windowKey(w, keys::Alt | keys::Left));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.diagram(w, "?DIAGRAM")->production, "<one>");
  EXPECT_FALSE(screen_.clickDiagramName(w, "?DIAGRAM", "<comma>")) << "no link";

  // The where-used tree's selection, once that tree is shown.
  ASSERT_TRUE(screen_.changeTab(w, "?SHEET1", 1));
  ASSERT_TRUE(screen_.waitIdle());
  post(w, EventKind::NewSelection, "?TREELIST:2", 0);
  EXPECT_EQ(
      screen_.diagram(w, "?DIAGRAM")->production,
      screen_.text(w, "?BNFHEADERPLUS").substr(0, screen_.text(w, "?BNFHEADERPLUS").size() - 4));
  EXPECT_TRUE(screen_.messages().empty());
  closeAll();
}

}  // namespace
}  // namespace ormile::test
