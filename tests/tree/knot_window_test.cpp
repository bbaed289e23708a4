// "Collapse Knots" on the tree window's where-used list: the tree over the condensed graph,
// one node per knot, whose walk up ends at the statements; unchecked, the tree of the
// structure rows as it was left. On a small grammar of two knots under two statements, and
// on SQL-99 beside a count made here from the element rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "base/text.h"
#include "bnf/element_extraction.h"
#include "bnf/structure_rows.h"
#include "platform/keys.h"
#include "tests/tree/tree_fixture.h"
#include "tests/windows/windows_fixture.h"
#include "tools/grammar_import.h"
#include "tree/ormile_window.h"

namespace ormile::test {
namespace {

using platform::Event;
using platform::EventKind;
using platform::WindowId;
namespace keys = platform::keys;

// Two knots, {<a1>, <a2>} and {<b1>, <b2>, <b3>}, used by the statements <stmt> and
// <other stmt>; <leaf> is used from inside both knots.
constexpr const char* kTwoKnots = R"(--h2 Statements
--/h2
<stmt> ::= <a1> <b1>

<other stmt> ::= <b2>

--h2 Knots
--/h2
<a1> ::= <a2> | <leaf>

<a2> ::= <a1>

<b1> ::= <b2>

<b2> ::= <b3>

<b3> ::= <b1> <leaf>

<leaf> ::= x
)";

class KnotWindowTest : public WindowsTest {
 protected:
  // The grammar imported as one part, its elements and structure rows made.
  void derive(const std::string& text) {
    auto s = newSession();
    auto report = tool::importGrammar(*s, messages_, tool::parseGrammar(text), {});
    ASSERT_TRUE(report.ok) << report.error;
    bnf::MakeBNFElementsForPart(*s, messages_, report.partId);
    bnf::MakeStructureRows(*s, messages_, report.partId);
  }
  WindowId openAt(const std::string& header) {
    start([header](windows::Session& s) { tree::OrmileWhereUsed(s, header); });
    WindowId w = screen_.waitWindow("Ormile");
    EXPECT_TRUE(screen_.waitIdle());
    return w;
  }
  // Every row of the where-used list as "depth text", with " {tip}" after a knot's mark.
  std::vector<std::string> whereUsed(WindowId w) {
    std::vector<std::string> out;
    for (const auto& e : screen_.tree(w, "?TREELIST:2"))
      out.push_back(std::to_string(e.depth) + " " + e.text +
                    (e.knotTip.empty() ? "" : " {" + e.knotTip + "}") +
                    (e.cutLinkTip.empty() ? "" : " [cut]"));
    return out;
  }
  std::string selectedText(WindowId w) {
    const int sel = screen_.selected(w, "?TREELIST:2");
    const auto rows = screen_.tree(w, "?TREELIST:2");
    return sel >= 0 && size_t(sel) < rows.size() ? rows[size_t(sel)].text : "";
  }
  void choose(WindowId w, const char* item) {
    ASSERT_TRUE(screen_.choosePopup(w, "?TREELIST:2", item));
    ASSERT_TRUE(screen_.waitIdle());
  }
  // A click on a row of the where-used list as it is now.
  void selectRow(WindowId w, int row) {
    Event e;
    e.kind = EventKind::NewSelection;
    e.control = 13;  // ?TREELIST:2
    e.row = row;
    ASSERT_TRUE(screen_.post(w, e));
    ASSERT_TRUE(screen_.waitIdle());
  }
  void pressKey(WindowId w, int key) {
    ASSERT_TRUE(screen_.key(w, "?TREELIST:2", key));
    ASSERT_TRUE(screen_.waitIdle());
  }
};

TEST_F(KnotWindowTest, CollapsedWhereUsedTreeHasOneNodePerKnotAndEndsAtTheStatements) {
  derive(kTwoKnots);
  WindowId w = openAt("<leaf>");
  ASSERT_EQ(selectedText(w), "<leaf>");
  // The tree of the structure rows, partly expanded: what unchecking must give back.
  ASSERT_TRUE(screen_.press(w, "?EXPANDNODE:2"));
  ASSERT_TRUE(screen_.waitIdle());
  const std::vector<std::string> rows = whereUsed(w);
  const int rowsSelected = screen_.selected(w, "?TREELIST:2");
  ASSERT_GT(rows.size(), 8u);

  EXPECT_EQ(screen_.popupChecked(w, "?TREELIST:2", "CollapseKnots"), false);
  EXPECT_EQ(screen_.popupChecked(w, "?TREELIST", "CollapseKnots"), std::nullopt)
      << "the explosion tree keeps its productions";
  choose(w, "CollapseKnots");
  EXPECT_EQ(screen_.popupChecked(w, "?TREELIST:2", "CollapseKnots"), true);
  const std::string k1 = " {Knot 1: 3 productions that contain each other}";
  const std::string k2 = " {Knot 2: 2 productions that contain each other}";
  // One node per knot, named after its first header and placed by it; a lone production
  // as before; nothing that no other node uses.
  EXPECT_EQ(whereUsed(w),
            (std::vector<std::string>{"-1 Knot 2 (2 productions): <a1>" + k2,
                                      "-1 Knot 1 (3 productions): <b1>" + k1, "-1 <leaf>"}));
  EXPECT_EQ(selectedText(w), "<leaf>") << "the production selected stays selected";
  EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<leaf> ::=");

  // Explode All: every walk up ends at a statement, each knot passed as one node.
  pressKey(w, keys::Shift | keys::Down);
  EXPECT_EQ(
      whereUsed(w),
      (std::vector<std::string>{
          "1 Knot 2 (2 productions): <a1>" + k2, "2 <stmt>", "1 Knot 1 (3 productions): <b1>" + k1,
          "2 <other stmt>", "2 <stmt>", "1 <leaf>", "2 Knot 2 (2 productions): <a1>" + k2,
          "3 <stmt>", "2 Knot 1 (3 productions): <b1>" + k1, "3 <other stmt>", "3 <stmt>"}));
  // A knot's node shows the production it is named after.
  selectRow(w, 2);
  EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<b1> ::=");
  EXPECT_EQ(screen_.text(w, "?XRECURNAME"), "");

  choose(w, "CollapseKnots");
  EXPECT_EQ(screen_.popupChecked(w, "?TREELIST:2", "CollapseKnots"), false);
  EXPECT_EQ(whereUsed(w), rows) << "the tree of the structure rows, as it was left";
  EXPECT_EQ(screen_.selected(w, "?TREELIST:2"), rowsSelected);
  EXPECT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<leaf> ::=");
  EXPECT_TRUE(screen_.messages().empty());
  closeAll();
}

// A production inside a knot is found at its knot's node: by the find field, by a name
// followed in the text, and when the item is checked with the production selected.
TEST_F(KnotWindowTest, ProductionInsideACollapsedKnotSelectsTheKnotsNode) {
  derive(kTwoKnots);
  WindowId w = openAt("<b3>");
  ASSERT_EQ(selectedText(w), "<b3>");
  choose(w, "CollapseKnots");
  EXPECT_EQ(selectedText(w), "Knot 1 (3 productions): <b1>");

  selectRow(w, 2);  // <leaf>
  ASSERT_TRUE(screen_.windowKey(w, keys::Ctrl | keys::F));
  ASSERT_TRUE(screen_.waitIdle());
  ASSERT_TRUE(screen_.type(w, "?FIND", "a2"));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(selectedText(w), "Knot 2 (2 productions): <a1>");
  EXPECT_EQ(screen_.text(w, "?FINDSTATUS"), "");
  ASSERT_TRUE(screen_.key(w, "?FIND", keys::Escape));
  ASSERT_TRUE(screen_.waitIdle());

  // <a1>'s text names <a2> and <leaf>: <a2> leads to the knot's own node.
  selectRow(w, 2);
  ASSERT_EQ(screen_.text(w, "?BNFHEADERPLUS"), "<leaf> ::=");
  selectRow(w, 0);
  const auto links = screen_.links(w, "?X:BNF_TEXT");
  ASSERT_EQ(links.size(), 2u);
  ASSERT_TRUE(screen_.clickLink(w, "?X:BNF_TEXT", 1));  // <leaf>
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(selectedText(w), "<leaf>");
  ASSERT_TRUE(screen_.windowKey(w, keys::Alt | keys::Left));  // back to where it came from
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(selectedText(w), "Knot 2 (2 productions): <a1>");
  EXPECT_EQ(screen_.status(0), "");
  closeAll();
}

// Refresh Tree on the collapsed tree reads the element rows again: a new use shows, and the
// nodes that were expanded are expanded again. Export writes the collapsed tree as shown.
TEST_F(KnotWindowTest, RefreshTreeReadsTheCollapsedTreeAgainAndExportWritesIt) {
  derive(kTwoKnots);
  WindowId w = openAt("<leaf>");
  choose(w, "CollapseKnots");
  pressKey(w, keys::Shift | keys::Down);
  const std::vector<std::string> exploded = whereUsed(w);
  {
    auto s = newSession();
    addX(*s, 50, 1, "<third stmt>");
    addElement(*s, 500, 50, "<leaf>", 1);
  }
  choose(w, "RefreshTree");
  std::vector<std::string> expected = exploded;
  expected.insert(expected.begin() + 11, "2 <third stmt>");
  EXPECT_EQ(whereUsed(w), expected);
  EXPECT_EQ(screen_.popupChecked(w, "?TREELIST:2", "CollapseKnots"), true);

  const auto path = dir_ / "knots.csv";
  screen_.answerSaveFile(platform::SaveFileChoice{path.string(), 0});
  choose(w, "Export");
  std::ifstream in(path);
  std::stringstream csv;
  csv << in.rdbuf();
  EXPECT_NE(csv.str().find("Knot 1 (3 productions): <b1>"), std::string::npos) << csv.str();
  EXPECT_NE(csv.str().find("<third stmt>"), std::string::npos) << csv.str();
  EXPECT_TRUE(screen_.messages().empty());
  closeAll();
}

// Element rows that cannot be read leave the item unchecked and the tree as it was, and say
// why.
TEST_F(KnotWindowTest, CollapseKnotsWithUnreadableElementRowsSaysSoAndChangesNothing) {
  derive(kTwoKnots);
  {
    std::ofstream garbage(file("BNFElement.TPS"), std::ios::binary | std::ios::trunc);
    garbage << std::string(4096, '\x5a');
  }
  WindowId w = openAt("<leaf>");
  const std::vector<std::string> rows = whereUsed(w);
  ASSERT_FALSE(rows.empty());
  choose(w, "CollapseKnots");
  EXPECT_EQ(screen_.popupChecked(w, "?TREELIST:2", "CollapseKnots"), false);
  EXPECT_EQ(whereUsed(w), rows);
  ASSERT_EQ(screen_.count("Collapse Knots"), 1);
  EXPECT_NE(screen_.messages().back().text.find("BNFElement"), std::string::npos)
      << screen_.messages().back().text;
  closeAll();
}

// Input read from the list as it was before the switch names rows of the other tree: it is
// dropped, either way, and the same input about the list now acts.
TEST_F(KnotWindowTest, InputAboutTheListBeforeTheSwitchIsDropped) {
  derive(kTwoKnots);
  WindowId w = openAt("<leaf>");
  auto expandRow0 = [&](uint64_t stamp) {
    Event e;
    e.kind = EventKind::Expanded;
    e.control = 13;  // ?TREELIST:2
    e.row = 0;
    e.stamp = stamp;
    ASSERT_TRUE(screen_.post(w, e));
    ASSERT_TRUE(screen_.waitIdle());
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "collapsing" : "restoring");
    const uint64_t seen = screen_.treeStamp(w, "?TREELIST:2");
    choose(w, "CollapseKnots");
    const std::vector<std::string> now = whereUsed(w);
    ASSERT_EQ(now.front().substr(0, 3), "-1 ");
    expandRow0(seen);
    EXPECT_EQ(whereUsed(w), now);
    expandRow0(screen_.treeStamp(w, "?TREELIST:2"));
    EXPECT_EQ(whereUsed(w)[0].substr(0, 2), "1 ") << "about the list as it is, it acts";
  }
  closeAll();
}

// --- SQL-99 ---

// The links of the grammar as the element rows make them, counted here without the analysis:
// an element names the production whose header equals its text cut to the header's width,
// letters of either case, trailing blanks aside.
struct Links {
  std::vector<std::string> headers;
  std::vector<std::set<size_t>> uses, usedBy;

  static std::string keyOf(std::string_view text, size_t width) {
    std::string k(base::rtrim(text.substr(0, std::min(text.size(), width))));
    for (char& c : k) c = char(base::upper1252(static_cast<unsigned char>(c)));
    return k;
  }
  explicit Links(data::Session& s) {
    const size_t width =
        data::tableDef(data::Table::X).schema.columns[data::fld::X::BNF_Header].width;
    std::map<int32_t, size_t> byXid;
    std::map<std::string, size_t> byKey;
    auto& x = s[data::Handle::X];
    x.clear();
    x.setRecordOrder();
    while (store::ok(x.next())) {
      byXid[x.getLong(data::fld::X::XId)] = headers.size();
      byKey[keyOf(x.getString(data::fld::X::BNF_Header), width)] = headers.size();
      headers.emplace_back(base::rtrim(x.getString(data::fld::X::BNF_Header)));
    }
    uses.resize(headers.size());
    usedBy.resize(headers.size());
    auto& el = s[data::Handle::BNFElement];
    el.clear();
    el.setRecordOrder();
    while (store::ok(el.next())) {
      auto from = byXid.find(el.getLong(data::fld::BNFElement::XId));
      auto to = byKey.find(keyOf(el.getString(data::fld::BNFElement::BNFElement), width));
      if (from == byXid.end() || to == byKey.end()) continue;
      uses[from->second].insert(to->second);
      usedBy[to->second].insert(from->second);
    }
  }
  // What `p` reaches by `step` (itself included).
  std::set<size_t> reach(size_t p, const std::vector<std::set<size_t>>& step) const {
    std::set<size_t> seen{p};
    std::vector<size_t> todo{p};
    while (!todo.empty()) {
      size_t q = todo.back();
      todo.pop_back();
      for (size_t r : step[q])
        if (seen.insert(r).second) todo.push_back(r);
    }
    return seen;
  }
  size_t find(const std::string& header) const {
    return size_t(std::find(headers.begin(), headers.end(), header) - headers.begin());
  }
};

// A production of SQL-99's great knot and one that the knot uses: collapsed and exploded,
// the where-used tree has a node per path up through the knots, as counted here, and its
// every walk ends at a statement above the production (a production, or a knot, that nothing
// outside it uses), each of them reached. The tree of the structure rows stops short inside
// the knot (the links that would close a recursion are cut, so the uses through them are not
// followed); below the knot it goes through the knot's productions one by one and is larger.
TEST_F(KnotWindowTest, SqlWhereUsedCollapsedEndsAtEveryStatementByThePathsThroughTheKnots) {
  std::ifstream in(ORMILE_SQL99_BNF);
  ASSERT_TRUE(in) << ORMILE_SQL99_BNF;
  std::stringstream text;
  text << in.rdbuf();
  derive(text.str());
  auto s = newSession();
  const Links links(*s);
  auto knotOf = [&](size_t p) {
    std::set<size_t> knot;
    const auto down = links.reach(p, links.uses), up = links.reach(p, links.usedBy);
    std::set_intersection(down.begin(), down.end(), up.begin(), up.end(),
                          std::inserter(knot, knot.end()));
    return knot;
  };

  struct Case {
    const char* header;
    bool inKnot;
  } cases[] = {{"<value expression>", true}, {"<left paren>", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // Counted here: the production's knot (what it reaches that reaches it), the statements
    // above it (what uses it, transitively, that nothing uses), and the nodes of its
    // collapsed where-used tree (one per path up the knots and lone productions).
    const size_t t = links.find(c.header);
    ASSERT_LT(t, links.headers.size());
    const std::set<size_t> knot = knotOf(t);
    if (c.inKnot) {
      ASSERT_GT(knot.size(), 100u) << "SQL-99's great knot";
    } else {
      ASSERT_EQ(knot.size(), 1u);
      ASSERT_FALSE(links.uses[t].count(t));
    }
    const std::set<size_t> above = links.reach(t, links.usedBy);
    std::map<size_t, size_t> nodeOf;             // production -> the smallest index in its knot
    std::map<size_t, std::set<size_t>> members;  // by that index
    for (size_t p : above)
      if (!nodeOf.count(p)) {
        const std::set<size_t> k = knotOf(p);
        for (size_t q : k) nodeOf[q] = *k.begin();
        members[*k.begin()] = k;
      }
    std::map<size_t, std::set<size_t>> usersOf;  // node -> the nodes that use it
    for (const auto& [q, node] : nodeOf)
      for (size_t u : links.usedBy[q])
        if (nodeOf.at(u) != node) usersOf[node].insert(nodeOf.at(u));
    // The statements: the nodes that nothing outside them uses, each named by its first
    // header and its size ("<header> 1" for a lone production).
    std::set<std::string> statements;
    for (const auto& [node, k] : members)
      if (usersOf[node].empty()) {
        std::string first = links.headers[*k.begin()];
        for (size_t q : k)
          if (base::compareKeyText(links.headers[q], first) < 0) first = links.headers[q];
        statements.insert(first + " " + std::to_string(k.size()));
      }
    ASSERT_FALSE(statements.empty());
    std::map<size_t, uint64_t> memo;
    std::function<uint64_t(size_t)> nodesUp = [&](size_t node) -> uint64_t {
      if (auto it = memo.find(node); it != memo.end()) return it->second;
      uint64_t total = 1;
      for (size_t u : usersOf[node]) total += nodesUp(u);
      return memo[node] = total;
    };
    const uint64_t expectedNodes = nodesUp(nodeOf.at(t));

    WindowId w = openAt(c.header);
    ASSERT_EQ(selectedText(w), c.header);
    // The selected node and its subtree as shown, and the texts of its leaves.
    auto subtree = [&] {
      const auto rows = screen_.tree(w, "?TREELIST:2");
      const size_t at = size_t(screen_.selected(w, "?TREELIST:2"));
      std::vector<platform::TreeEntry> out{rows[at]};
      for (size_t i = at + 1; i < rows.size() && std::abs(rows[i].depth) > std::abs(rows[at].depth);
           ++i)
        out.push_back(rows[i]);
      return out;
    };
    // "Knot 5 (4 productions): <regular expression>" as "<regular expression> 4".
    auto leaves = [](const std::vector<platform::TreeEntry>& rows) {
      std::set<std::string> ends;
      for (size_t i = 0; i < rows.size(); ++i)
        if (i + 1 == rows.size() || std::abs(rows[i + 1].depth) <= std::abs(rows[i].depth)) {
          EXPECT_GT(rows[i].depth, 0) << rows[i].text << ": expanded to its end";
          const std::string& text = rows[i].text;
          const size_t open = text.find(" ("), close = text.find(" production");
          ends.insert(text.rfind("Knot ", 0) == 0 ? text.substr(text.find("): ") + 3) + " " +
                                                        text.substr(open + 2, close - open - 2)
                                                  : text + " 1");
        }
      return ends;
    };
    ASSERT_TRUE(screen_.press(w, "?EXPANDNODE:2"));
    ASSERT_TRUE(screen_.waitIdle());
    const auto uncollapsed = subtree();

    choose(w, "CollapseKnots");
    const std::string node = c.inKnot ? "Knot 1 (" + std::to_string(knot.size()) + " productions): "
                                      : std::string(c.header);
    ASSERT_EQ(selectedText(w).substr(0, node.size()), node);
    ASSERT_TRUE(screen_.press(w, "?EXPANDNODE:2"));
    ASSERT_TRUE(screen_.waitIdle());
    const auto collapsed = subtree();
    EXPECT_EQ(collapsed.size(), expectedNodes);
    EXPECT_EQ(leaves(collapsed), statements);
    if (c.inKnot) {
      const std::set<std::string> stops = leaves(uncollapsed);
      EXPECT_FALSE(std::includes(stops.begin(), stops.end(), statements.begin(), statements.end()))
          << "the tree of the structure rows reaches every statement too";
    } else {
      EXPECT_LT(collapsed.size() * 3, uncollapsed.size())
          << collapsed.size() << " nodes collapsed, " << uncollapsed.size() << " not";
    }
    EXPECT_TRUE(screen_.messages().empty());
    closeAll();
  }
}

}  // namespace
}  // namespace ormile::test
