// The tree window: its definition, the display fields filled on every change of selection,
// and the buttons, keys and tool bar acting on the tree of the shown tab.
#include "tree/ormile_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "analysis/health.h"
#include "analysis/knots.h"
#include "base/text.h"
#include "bnf/expression.h"
#include "bnf/grammar_links.h"
#include "data/tables/range_walk.h"
#include "platform/keys.h"
#include "tree/analysis_list.h"
#include "tree/bom_levels.h"
#include "tree/knot_levels.h"
#include "tree/listing_lines.h"
#include "tree/print_tree.h"
#include "tree/shown_rows.h"
#include "tree/tree_export.h"
#include "tree/tree_list.h"
#include "windows/window_procedure.h"

namespace ormile::tree {
namespace {

using data::Handle;
using platform::ControlDef;
using platform::ControlKind;
using platform::Font;
namespace keys = platform::keys;

// Tool bar controls the trees act on, beside the browse ones of the framework.
enum : int {
  RefreshTree = 3119,
  ExplodeTree = 3120,
  CollapseTree = 3121,
  ExplodeNodeTool = 3122,
  CollapseNodeTool = 3123
};

// A control in the window's control font, Tahoma 8 (bold for labels, buttons and lists).
ControlDef control(const char* label, ControlKind kind, const char* text, int x, int y,
                   int w = platform::kNatural, int h = platform::kNatural, bool bold = false) {
  ControlDef c = platform::control(label, kind, text, x, y, w, h);
  c.font = Font{"Tahoma", 8, bold};
  return c;
}

// The pop-up menu of a tree list, in its order; "\t" puts the key at the right edge. The
// where-used list has "Collapse Knots" beside the analysis items: its answer, the productions
// that use one, ends at the statements only when the knots on the way are single nodes. The
// explosion tree keeps its productions (what a production is made of, down to the cut links)
// and has no such item.
std::vector<platform::PopupItem> treePopup(bool where) {
  std::vector<platform::PopupItem> items = {
      {"&Refresh Node", "RefreshNode"},
      {"Refresh &Tree", "RefreshTree"},
      {"", ""},
      {"&Insert", "Insert"},
      {"&Change", "Change"},
      {"&Delete", "Delete"},
      {"&View", "View"},
      {"", ""},
      {"&Select", "Select"},
      {"", ""},
      {"Explode &All\tShft Dn", "ExpandAll"},
      {"&Explode Node", "ExpandNode"},
      {"C&ollapse Node", "ContractNode"},
      {"Co&llapse All\tShft Up", "ContractAll"},
      {"", ""},
      {"E&xport...", "Export"},
      {"&Print...", "Print"},
      {"", ""},
      {"Summarized Bill", "SummarizedBill"},
      {"Knot Members", "KnotMembers"},
  };
  if (where) items.push_back({"Collapse Knots", "CollapseKnots", true});
  return items;
}

platform::WindowDef ormileDefinition() {
  platform::WindowDef w;
  w.procedure = "Ormile";
  w.caption = "Ormile";
  w.width = 434;
  w.height = 262;
  // The window's dialog units are those of its controls' font, Tahoma 8, which every control
  // names. In Tahoma 10 units the window would be 760 x 524 pixels, taller than the frame's
  // window area at the frame's designed size, and its bottom row (Close, the recursion
  // field) would be out of sight.
  w.font = Font{"Tahoma", 8, false};
  w.resizable = true;
  w.systemMenu = true;
  // Find, and the way back and forward through the names followed, from anywhere in it.
  w.keys = {keys::Ctrl | keys::F, keys::Alt | keys::Left, keys::Alt | keys::Right};
  // Escape stops a long operation and closes the find field; the window itself closes by
  // its Close button and system menu only, so a stray Escape never takes the trees away.
  w.escapeCloses = false;
  // A Down after Refresh Tree, or Ctrl+F and a name typed during Explode All, are applied
  // to the tree as it is once the work is done.
  w.typeAhead = true;
  auto add = [&](ControlDef c, int parent = 0) {
    c.parent = parent;
    return w.add(std::move(c));
  };
  auto textBox = [](const char* label, int x, int y, int wd, int ht) {
    ControlDef c = control(label, ControlKind::Display, "", x, y, wd, ht);
    c.multiline = true;
    c.vscroll = true;
    return c;
  };
  auto display = [](const char* label, const char* picture, int x, int y, int wd, int ht) {
    ControlDef c = control(label, ControlKind::Display, "", x, y, wd, ht);
    c.picture = picture;
    return c;
  };
  add(control("?STRING3", ControlKind::Prompt, "Description or Note about BNF Header", 274, 122,
              platform::kNatural, platform::kNatural, true));
  add(textBox("?X:XTEXT", 257, 136, 170, 74));
  add(control("?CLOSE", ControlKind::Button, "Close", 396, 248, platform::kNatural,
              platform::kNatural, true));
  add(control("?SHEET1", ControlKind::Sheet, "", 2, 9, 244, 202));
  int tab1 = add(control("?TAB1", ControlKind::Tab, "Explosion", 0, 0));
  ControlDef list1 = control("?TREELIST", ControlKind::Tree, "", 5, 24, 230, 150, true);
  list1.columns = {
      {"SQL BNF Header", 199, platform::Align::Left, 0, platform::Align::Left, "@s60"}};
  list1.vscroll = true;
  list1.popup = treePopup(false);
  add(list1, tab1);
  add(control("?EXPAND:2", ControlKind::Button, "Explode &All", 5, 178, 55, 12, true), tab1);
  add(control("?CONTRACT:2", ControlKind::Button, "Co&llapse All", 64, 178, 55, 12, true), tab1);
  add(control("?EXPANDNODE", ControlKind::Button, "Explode &Node", 122, 178, 55, 12, true), tab1);
  add(control("?CONTRACTNODE", ControlKind::Button, "C&ollapse Node", 180, 178, 55, 12, true),
      tab1);
  add(control("?BUTTON20", ControlKind::Button, "Create PrintTree", 5, 194, 75, 12, true), tab1);
  int tab2 = add(control("?TAB2", ControlKind::Tab, "Where Used", 0, 0));
  ControlDef list2 = control("?TREELIST:2", ControlKind::Tree, "", 7, 24, 231, 148, true);
  list2.columns = {{"SQL Component", 173, platform::Align::Left, 0, platform::Align::Left, "@s60"}};
  list2.vscroll = true;
  list2.popup = treePopup(true);
  add(list2, tab2);
  add(control("?CONTRACT", ControlKind::Button, "Co&llapse All", 125, 176, 55, 12, true), tab2);
  add(control("?EXPANDNODE:2", ControlKind::Button, "Explode &Node", 6, 176, 55, 12, true), tab2);
  add(control("?CONTRACTNODE:2", ControlKind::Button, "C&ollapse Node", 65, 176, 55, 12, true),
      tab2);
  add(control("?INSERT:2", ControlKind::Button, "&Insert", 6, 190, 40, 12, true), tab2);
  add(control("?CHANGE:2", ControlKind::Button, "&Change", 49, 190, 40, 12, true), tab2);
  add(control("?DELETE:2", ControlKind::Button, "&Delete", 92, 190, 40, 12, true), tab2);
  add(control("?STRING10", ControlKind::Prompt, "BNF Header & Text", 304, 2, platform::kNatural,
              platform::kNatural, true));
  add(display("?BNFHEADERPLUS", "@s60", 259, 12, 167, 9));
  add(textBox("?X:BNF_TEXT", 257, 22, 170, 91));
  add(control("?STRING9", ControlKind::Prompt, "Clause:", 8, 215, platform::kNatural,
              platform::kNatural, true));
  add(display("?CLAUSEANDNAME", "@s80", 40, 215, 204, platform::kNatural));
  add(control("?STRING8", ControlKind::Prompt, "Part:", 8, 226, platform::kNatural,
              platform::kNatural, true));
  add(display("?PARTANDNAME", "@s80", 40, 226, 204, platform::kNatural));
  add(control("?STRING7", ControlKind::Prompt, "Recursively contains SQL component:", 7, 241, 138,
              platform::kNatural, true));
  add(display("?XRECURNAME", "@s60", 13, 252, 233, 9));
  // The find field (Ctrl+F), hidden until asked: in the sheet's tab row beside the tabs,
  // above the lists and clear of their buttons. It posts each change and takes its own
  // Enter, F3 and Escape.
  ControlDef findPrompt = control("?FINDPROMPT", ControlKind::Prompt, "Find:", 104, 10,
                                  platform::kNatural, platform::kNatural, true);
  findPrompt.hidden = true;
  add(findPrompt);
  ControlDef find = control("?FIND", ControlKind::Entry, "", 124, 9, 72, 11);
  find.hidden = true;
  find.eachChange = true;
  find.ownKeys = true;
  find.picture = "@s60";
  find.statusText = "Enter or F3: next match, Shift+F3: previous, Escape: close";
  add(find);
  ControlDef findStatus =
      control("?FINDSTATUS", ControlKind::Prompt, "", 198, 11, platform::kNatural, 9);
  findStatus.hidden = true;
  add(findStatus);
  // The railroad diagram of the production selected in the tree shown last, beside its
  // text: its names follow as the text's links do. A third page of the sheet.
  int tab3 = add(control("?TAB3", ControlKind::Tab, "Diagram", 0, 0));
  add(control("?DIAGRAM", ControlKind::Diagram, "", 5, 24, 236, 184), tab3);
  return w;
}

// The most lines a printed tree may have: about 1 300 pages, which the preview lays out in
// about two seconds and 150 MB. It lays out every page before it shows the first, so a whole
// exploded grammar (the where-used tree of SQL:1999 has 744 341 lines, some 9 800 pages)
// would hold the display for long and take a gigabyte; such a tree is for Export...
constexpr size_t kPrintLineLimit = 100'000;

// The most characters of a production's text that a diagram's tip shows.
constexpr size_t kTipLength = 800;

// What Export... offers, in this order; a file name's extension wins over the filter chosen.
const std::vector<std::string> kExportFilters = {"CSV (*.csv)", "Web page (*.html)"};

bool exportsHtml(const platform::SaveFileChoice& choice) {
  std::string ext = std::filesystem::path(choice.path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".csv") return false;
  if (ext == ".html" || ext == ".htm") return true;
  return choice.filter == 1;
}

// Text of `width` characters at most, without trailing blanks.
std::string cut(std::string_view text, size_t width) {
  return std::string(base::rtrim(text.substr(0, std::min(text.size(), width))));
}

class OrmileWindow : public windows::WindowProcedure {
 public:
  explicit OrmileWindow(windows::Session& s, std::string whereUsedOf = {})
      : WindowProcedure(s, ormileDefinition()),
        explosion_(s.data(), explosionLevels([this] { return type_; })),
        whereUsed_(s.data(), whereUsedLevels([this] { return type_; })),
        startAt_(std::move(whereUsedOf)) {}

 protected:
  base::Level openTables() override {
    // The trees read these; TreeOut is opened only while a listing is written and XSNoRecur
    // not at all, so that an open tree window keeps neither a listing of another window nor a
    // derivation from taking them.
    for (Handle h : {Handle::AXACT, Handle::AXMas, Handle::AXPAS, Handle::AXS, Handle::XRecur})
      if (session().relation(h).open() != base::Level::Benign) return base::Level::Fatal;
    for (Handle h : {Handle::XST, Handle::Clause, Handle::SQLParts, Handle::X, Handle::AXMas})
      if (session()[h].open() != base::Level::Benign) return base::Level::Fatal;
    return base::Level::Benign;
  }

  void closeTables() override {
    for (Handle h : {Handle::XST, Handle::Clause, Handle::SQLParts, Handle::X, Handle::AXMas})
      session()[h].close();
    for (Handle h : {Handle::AXACT, Handle::AXMas, Handle::AXPAS, Handle::AXS, Handle::XRecur})
      session().relation(h).close();
  }

  void init() override {
    std::string failure;
    type_ = containsType(session().data(), &failure);
    if (!failure.empty()) session().messages().stop("The trees could not be read: " + failure);
    for (TreeList* t : {&explosion_, &whereUsed_})
      t->setWatch({kNodeLimit, [this](size_t nodes) { return goOn(nodes); }});
    explosion_.setSelectionHook([this](int entry) { showSelection(false, entry); });
    whereUsed_.setSelectionHook([this](int entry) { showSelection(true, entry); });
    for (auto [tool, tip] : std::initializer_list<std::pair<int, const char*>>{
             {windows::tool::Bottom, "Go to bottom of tree"},
             {windows::tool::Top, "Go to top of tree"},
             {windows::tool::PageDown, "Go to next page"},
             {windows::tool::PageUp, "Go to previous page"},
             {windows::tool::Down, "Go to next record"},
             {windows::tool::Up, "Go to previous record"},
             {windows::tool::Insert, "Insert a new record"},
             {windows::tool::Change, "Change an existing record"},
             {windows::tool::Delete, "Delete an existing record"},
             {RefreshTree, "Refresh Tree"},
             {ExplodeTree, "Explode Tree"},
             {ExplodeNodeTool, "Explode Node"},
             {CollapseTree, "Collapse Tree"},
             {CollapseNodeTool, "Collapse Node"},
             {windows::tool::Locate, "Locate record"}})
      screen().setToolTip(id(), tool, tip);
    for (int tool : std::initializer_list<int>{
             windows::tool::Bottom, windows::tool::Top, windows::tool::PageDown,
             windows::tool::PageUp, windows::tool::Down, windows::tool::Up, RefreshTree,
             ExplodeTree, ExplodeNodeTool, CollapseTree, CollapseNodeTool, windows::tool::Locate})
      screen().setToolEnabled(id(), tool, true);
    readKnots();
    act(true, [](TreeList& t) { return t.loadRoots(); });
    act(false, [](TreeList& t) { return t.loadRoots(); });
    if (!startAt_.empty()) {
      // Opened for one production: its where-used tree, as the tab would show it.
      whereUsedShown_ = true;
      screen().selectTab(id(), control("?SHEET1"), 1);
      goTo(true, startAt_, false);
      TreeList& t = tree(true);
      showSelection(true, t.selected());
      updateTools();
    }
  }

  // The grammar's links, its knots and the index of the production that the selected node of
  // a tree shows; nullopt (after a message when the element rows could not be read) when there
  // is none. Reading walks X, so the selected node's rows go back into the buffers after.
  struct Analysis {
    bnf::GrammarLinks links;
    analysis::GrammarStructure structure;
    uint32_t production = 0;
  };
  std::optional<Analysis> analyzeSelected(bool where, const char* title) {
    TreeList& t = tree(where);
    if (t.selected() < 0) return std::nullopt;
    const int32_t xid = shownProduction(t, kind(where), t.selected()).xid;
    Analysis a;
    a.links = bnf::readGrammarLinks(session().data(), false);
    session()[Handle::BNFElement].close();
    t.select(t.selected());
    if (!a.links.ok()) {
      tell(title, "The element rows could not be read: " + a.links.errorText);
      return std::nullopt;
    }
    auto at = std::find(a.links.xids.begin(), a.links.xids.end(), xid);
    if (at == a.links.xids.end()) return std::nullopt;
    a.production = uint32_t(at - a.links.xids.begin());
    a.structure = analysis::analyzeStructure(a.links.grammar.graph);
    return a;
  }
  // "Summarized Bill": every production below the selected one once, with its quantity and
  // depth; a double click selects that production in the tree.
  void showBill(bool where) {
    auto a = analyzeSelected(where, "Summarized Bill");
    if (!a) return;
    const auto& headers = a->links.grammar.graph.headers;
    AnalysisList list;
    list.caption = "Summarized Bill of " + base::cp1252ToUtf8(headers[a->production]);
    list.columns = {"Quantity", "Depth", "Header"};
    list.numeric = {true, true, false};
    for (const auto& line :
         analysis::summarizedBill(a->links.grammar.graph, a->structure, a->production))
      list.rows.push_back({headers[line.production],
                           {line.quantity.toString(), std::to_string(line.depth),
                            base::cp1252ToUtf8(headers[line.production])}});
    if (auto chosen = showAnalysisList(session(), list)) follow(*chosen);
  }
  // "Knot Members": the productions of the selected one's knot, with their fan-in and
  // fan-out; a double click selects that production in the tree.
  void showKnotMembers(bool where) {
    auto a = analyzeSelected(where, "Knot Members");
    if (!a) return;
    const auto& headers = a->links.grammar.graph.headers;
    const uint32_t knot = a->structure.knotOf[a->production];
    if (knot == 0)
      return tell("Knot Members",
                  base::cp1252ToUtf8(headers[a->production]) + " is in no knot: no production it "
                  "contains contains it, and it does not contain itself.");
    AnalysisList list;
    list.caption = base::cp1252ToUtf8(knotTip(knot, a->structure.knotSize(knot)));
    list.columns = {"Header", "Fan-in", "Fan-out"};
    list.numeric = {false, true, true};
    for (uint32_t p : a->structure.nodes[a->structure.knots[knot - 1]].members)
      list.rows.push_back({headers[p],
                           {base::cp1252ToUtf8(headers[p]), std::to_string(a->structure.fanIn[p]),
                            std::to_string(a->structure.fanOut[p])}});
    if (auto chosen = showAnalysisList(session(), list)) follow(*chosen);
  }

  // The knots of the grammar as its element rows make them (productions that all contain
  // each other), for the knot marks: read when the window opens and on Refresh Tree. Element
  // rows that cannot be read leave the trees without marks, which is all they would lose.
  // The analysis is kept for the where-used tree with its knots collapsed. Returns the
  // failure's text, empty when the rows were read.
  std::string readKnots() {
    knotTips_.clear();
    knots_.reset();
    bnf::GrammarLinks links = bnf::readGrammarLinks(session().data(), false);
    session()[Handle::BNFElement].close();
    // Reading walks X: the selected nodes' rows go back into the buffers.
    for (bool where : {false, true}) tree(where).visit(tree(where).selected());
    if (!links.ok()) return links.errorText;
    auto k = std::make_shared<Knots>();
    k->structure = analysis::analyzeStructure(links.grammar.graph);
    k->headers = std::move(links.grammar.graph.headers);
    k->xids = std::move(links.xids);
    for (size_t p = 0; p < k->xids.size(); ++p)
      if (const uint32_t n = k->structure.knotOf[p]; n != 0)
        knotTips_[k->xids[p]] = knotTip(n, k->structure.knotSize(n));
    knots_ = std::move(k);
    return {};
  }

  // "Collapse Knots": the where-used tree shown over the condensed graph of the analysis held
  // (one node per knot), or again over the structure rows, as it was left. The production
  // selected goes on being selected where the other tree has it: a production of a knot as
  // the knot's node.
  void collapseKnots(bool on) {
    if (on == collapseKnots_) return;
    TreeList& before = tree(true);
    const int sel = before.selected();
    const int32_t xid = sel >= 0 ? shownProduction(before, kind(true), sel).xid : 0;
    if (on) {
      if (!knots_) {
        if (std::string failure = readKnots(); !knots_)
          return tell("Collapse Knots", "The element rows could not be read: " + failure);
      }
      knotItems_ = std::make_shared<const MemoryItems>(
          condensedWhereUsedItems(knots_->headers, knots_->xids, knots_->structure));
      if (!knotted_) {
        knotted_ = std::make_unique<TreeList>(
            session().data(), condensedWhereUsedLevels([this] { return knotItems_.get(); }));
        knotted_->setWatch({kNodeLimit, [this](size_t nodes) { return goOn(nodes); }});
        knotted_->setSelectionHook([this](int entry) { showSelection(true, entry); });
      }
      knotted_->loadRoots();
    }
    collapseKnots_ = on;
    TreeList& t = tree(true);
    t.continueAfter(before.generation());
    if (on && xid != 0) {
      // The node of the production's knot, or its own.
      auto at = std::find(knots_->xids.begin(), knots_->xids.end(), xid);
      if (at != knots_->xids.end()) {
        const auto& members =
            knots_->structure.nodes[knots_->structure.nodeOf[size_t(at - knots_->xids.begin())]]
                .members;
        for (int i = 0; i < int(t.entries().size()); ++i)
          if (t.node(i).primary == members.front()) t.select(i);
      }
    }
    t.visit(t.selected());
    screen().setPopupChecked(id(), control("?TREELIST:2"), "CollapseKnots", on);
    sent_[1] = ShownRows();  // the list's texts and marks are those of the other tree
    show(true);
  }

  void takeEvent(const platform::Event& e) override {
    bool where = e.control == control("?TREELIST:2");
    bool onTree = where || e.control == control("?TREELIST");
    // Input that names a row of a list changed since the user saw it would act on another
    // node than the one meant: it is dropped (the list the user sees is on its way).
    const bool stale = onTree && e.stamp != tree(where).generation();
    switch (e.kind) {
      case platform::EventKind::NewSelection:
        if (onTree && !stale) tree(where).select(e.row);
        updateTools();
        return;
      case platform::EventKind::Expanded:
        if (onTree && !stale) act(where, [&](TreeList& t) { return t.expand(e.row); });
        return;
      case platform::EventKind::Contracted:
        if (onTree && !stale)
          act(where, [&](TreeList& t) {
            t.collapse(e.row);
            return Outcome::Done;
          });
        return;
      case platform::EventKind::TabChanged: {
        // The diagram shows the production of the tree shown before it, which the tool bar
        // and the names followed go on acting on.
        diagramShown_ = e.row == 2;
        if (diagramShown_) return;
        // The display fields follow the tree now shown, with its node's copies back in the
        // buffers that the other tree's selection used meanwhile.
        whereUsedShown_ = e.row == 1;
        TreeList& t = tree(whereUsedShown_);
        t.visit(t.selected());
        showSelection(whereUsedShown_, t.selected());
        updateTools();
        return;
      }
      case platform::EventKind::Key:
        if (onTree) key(where, e.key, stale);
        if (e.control == control("?FIND")) findKey(e.key);
        if (e.control == 0) windowKey(e.key);
        return;
      case platform::EventKind::TextChanged:
        if (e.control == control("?FIND")) findText(e.text, Seek::From);
        return;
      case platform::EventKind::LinkClicked:
        if (e.control == control("?X:BNF_TEXT") || e.control == control("?DIAGRAM"))
          follow(base::utf8ToCp1252(e.text));
        return;
      case platform::EventKind::DoubleClick:
        return;  // a change request: no level of either tree permits it
      default:
        WindowProcedure::takeEvent(e);
    }
  }

  void accepted(const platform::Event& e) override {
    auto is = [&](const char* label) { return e.control == control(label); };
    if ((is("?TREELIST") || is("?TREELIST:2")) && !e.text.empty())
      return popup(is("?TREELIST:2"), e.text);
    if (is("?CLOSE")) return finish();
    if (is("?EXPAND:2")) return explodeAll(false);
    if (is("?CONTRACT:2")) return act(false, [](TreeList& t) { return t.collapseAll(); });
    if (is("?EXPANDNODE")) return explodeNode(false);
    if (is("?CONTRACTNODE")) return collapseNode(false);
    if (is("?CONTRACT")) return act(true, [](TreeList& t) { return t.collapseAll(); });
    if (is("?EXPANDNODE:2")) return explodeNode(true);
    if (is("?CONTRACTNODE:2")) return collapseNode(true);
    if (is("?INSERT:2") || is("?CHANGE:2") || is("?DELETE:2")) return;  // nothing permits them
    if (is("?BUTTON20")) return printTree();
    tool(e.control);
  }


 private:
  // Entries [first, first + count) of a tree as rows of `update`, with what `shown` lacks.
  void addRows(bool where, int first, int count, ShownRows& shown, platform::TreeUpdate& update) {
    shown.add(
        tree(where), kind(where), first, count,
        [this, where](int32_t xid) { return listingOf(where).headerOf(xid); },
        update, [this](int32_t xid) {
          auto it = knotTips_.find(xid);
          return it == knotTips_.end() ? std::string() : it->second;
        });
  }

  TreeList& tree(bool where) {
    return !where ? explosion_ : collapseKnots_ && knotted_ ? *knotted_ : whereUsed_;
  }
  const char* listLabel(bool where) const { return where ? "?TREELIST:2" : "?TREELIST"; }

  // Runs an operation on a tree and shows what it changed. An operation that may walk many
  // nodes runs busy: the wait cursor shows, the status bar counts the nodes listed, and
  // Escape stops it (the front end sets the flag that the tree's watch looks at between
  // nodes, since this thread takes no events meanwhile); stopped, it leaves the tree as it
  // was. One that would list more nodes than a tree holds stops with a message.
  void act(bool where, const std::function<Outcome(TreeList&)>& op) {
    done(where, op(tree(where)), "the operation");
  }
  void actBusy(bool where, const char* name, const std::function<Outcome(TreeList&)>& op,
               const char* counted = "listed") {
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    progressShown_ = false;
    progressName_ = name;
    progressCounted_ = counted;
    screen().beginBusy(id(), cancel_);
    const Outcome outcome = op(tree(where));
    if (progressShown_) screen().setProgress(id(), {});
    screen().endBusy(id());
    cancel_.reset();
    done(where, outcome, name);
  }
  void done(bool where, Outcome outcome, const std::string& name) {
    if (outcome == Outcome::TooManyNodes)
      tell("Ormile", "The tree would show more than " + std::to_string(kNodeLimit) +
                         " nodes, the most it holds: " + name +
                         " stopped, and the tree is as it was.");
    show(where);
    reportReading(tree(where));
  }

  // A tree whose reading failed shows what was read; the user is told why the rest is not.
  void reportReading(const TreeList& t) {
    if (!store::ok(t.readError()))
      session().messages().stop("The tree could not be read whole: " + t.readErrorText());
  }
  void explodeAll(bool where) {
    actBusy(where, "Explode All", [](TreeList& t) { return t.explodeAll(); });
  }
  void explodeNode(bool where) {
    actBusy(where, "Explode Node", [](TreeList& t) { return t.explodeNode(t.selected()); });
  }
  void refreshTree(bool where) {
    readKnots();
    if (where && collapseKnots_ && knotted_) {
      // The condensed tree over the analysis read again; stopped, it keeps the items its
      // nodes were listed from.
      auto items = knotItems_;
      if (knots_)
        knotItems_ = std::make_shared<const MemoryItems>(
            condensedWhereUsedItems(knots_->headers, knots_->xids, knots_->structure));
      Outcome outcome = Outcome::Done;
      actBusy(where, "Refresh Tree", [&](TreeList& t) { return outcome = t.refreshTree(); });
      if (outcome != Outcome::Done) knotItems_ = std::move(items);
      return;
    }
    actBusy(where, "Refresh Tree", [](TreeList& t) { return t.refreshTree(); });
  }
  void collapseNode(bool where) {
    act(where, [](TreeList& t) {
      t.collapse(t.selected());
      return Outcome::Done;
    });
  }
  // The watch of both trees: the node limit, the cancel flag of a busy operation, and its
  // progress in the status bar (at once, then every fifth of a second).
  bool goOn(size_t nodes) {
    if (!cancel_) return true;
    if (cancel_->load()) return false;
    auto now = std::chrono::steady_clock::now();
    if (!progressShown_ || now - progressAt_ >= std::chrono::milliseconds(200)) {
      screen().setProgress(
          id(), progressName_ + ": " + std::to_string(nodes) + " nodes " + progressCounted_ +
                    " (Escape stops)");
      progressShown_ = true;
      progressAt_ = now;
    }
    return true;
  }

  // An item of a tree's pop-up menu, by name.
  void popup(bool where, const std::string& item) {
    if (item == "RefreshNode")
      return actBusy(where, "Refresh Node",
                     [](TreeList& t) { return t.refreshNode(t.selected()); });
    if (item == "RefreshTree") return refreshTree(where);
    if (item == "ExpandAll") return explodeAll(where);
    if (item == "ExpandNode") return explodeNode(where);
    if (item == "ContractNode") return collapseNode(where);
    if (item == "ContractAll") return act(where, [](TreeList& t) { return t.collapseAll(); });
    if (item == "Export") return exportTree(where);
    if (item == "Print") return printShownTree(where);
    if (item == "SummarizedBill") return showBill(where);
    if (item == "KnotMembers") return showKnotMembers(where);
    if (item == "CollapseKnots" && where) return collapseKnots(!collapseKnots_);
    // Insert, Change, Delete, View, Select: no level of either tree permits them.
  }

  // A key of a tree list. Keys that act on the selected node are dropped when the list has
  // changed since the user pressed them (`stale`): the node the user saw selected may be
  // another one now. Explode All and Collapse All act on the whole tree either way.
  void key(bool where, int code, bool stale) {
    TreeList& t = tree(where);
    int sel = t.selected();
    switch (code) {
      case keys::Shift | keys::Down:
        return explodeAll(where);
      case keys::Shift | keys::Up:
        return act(where, [](TreeList& x) { return x.collapseAll(); });
      default:
        break;
    }
    switch (code) {
      case keys::Ctrl | keys::F:
      case keys::Alt | keys::Left:
      case keys::Alt | keys::Right:
        return windowKey(code);
      // With the field closed, F3 opens it (with the last text, to search again or change)
      // rather than search for a text the user does not see.
      case keys::F3:
        return findOpen_ && !findText_.empty() ? findAgain(Seek::Next) : openFind();
      case keys::Shift | keys::F3:
        return findOpen_ && !findText_.empty() ? findAgain(Seek::Previous) : openFind();
      default:
        break;
    }
    if (stale) return;
    switch (code) {
      // The plain keys of every tree view: Left closes the node or goes to its parent, Right
      // opens it or goes to its first child, the pad's + and - open and close, Enter toggles.
      case keys::Left:
        if (sel < 0) return;
        if (t.isExpanded(sel)) return collapseNode(where);
        if (int up = t.parent(sel); up >= 0) t.select(up);
        return show(where);
      case keys::Right:
        if (sel < 0) return;
        if (t.isExpanded(sel)) {
          t.select(sel + 1);
          return show(where);
        }
        return act(where, [&](TreeList& x) { return x.expand(sel); });
      case keys::Add:
        return act(where, [&](TreeList& x) { return x.expand(sel); });
      case keys::Subtract:
        if (sel >= 0 && t.isExpanded(sel)) collapseNode(where);
        return;
      case keys::Enter:
        if (sel < 0) return;
        if (t.isExpanded(sel)) return collapseNode(where);
        return act(where, [&](TreeList& x) { return x.expand(sel); });
      case keys::Ctrl | keys::Down:
        return explodeNode(where);
      case keys::Ctrl | keys::Up:
      case keys::Ctrl | keys::Left:
        return collapseNode(where);
      case keys::Ctrl | keys::Right:
        return act(where, [&](TreeList& x) { return x.expand(sel); });
      case keys::Ctrl | keys::PageUp:
        if (sel >= 0) t.select(t.moveUp(sel));
        return show(where);
      case keys::Ctrl | keys::PageDown:
        if (sel >= 0) t.select(t.moveDown(sel));
        return show(where);
      default:
        return;  // Insert, Ctrl+Enter, Delete: no level permits their requests
    }
  }

  void tool(int control) {
    bool where = whereUsedShown_;
    TreeList& t = tree(where);
    int n = int(t.entries().size());
    auto go = [&](int to) {
      if (n == 0) return;
      t.select(std::clamp(to, 0, n - 1));
      show(where);
    };
    constexpr int kPage = 10;
    switch (control) {
      case windows::tool::Bottom:
        return go(n - 1);
      case windows::tool::Top:
        return go(0);
      case windows::tool::PageDown:
        return go(t.selected() + kPage);
      case windows::tool::PageUp:
        return go(t.selected() - kPage);
      case windows::tool::Down:
        return go(t.selected() + 1);
      case windows::tool::Up:
        return go(t.selected() - 1);
      case RefreshTree:
        return refreshTree(where);
      case ExplodeTree:
        return explodeAll(where);
      case CollapseTree:
        return act(where, [](TreeList& x) { return x.collapseAll(); });
      case ExplodeNodeTool:
        return explodeNode(where);
      case CollapseNodeTool:
        return collapseNode(where);
      case windows::tool::Locate:
        return openFind();
      default:
        return;  // insert, change, delete: nothing permits them
    }
  }

  // --- Find: a field that searches the headers of the shown tree as the user types ---

  void openFind() {
    findOpen_ = true;
    for (const char* label : {"?FINDPROMPT", "?FIND", "?FINDSTATUS"})
      screen().setVisible(id(), control(label), true);
    setFocus(control("?FIND"));
  }
  void closeFind() {
    findOpen_ = false;
    for (const char* label : {"?FINDPROMPT", "?FIND", "?FINDSTATUS"})
      screen().setVisible(id(), control(label), false);
    setFocus(control(listLabel(whereUsedShown_)));
  }
  // A key of the window itself, wherever its focus is.
  void windowKey(int code) {
    switch (code) {
      case keys::Ctrl | keys::F:
        return openFind();
      case keys::Alt | keys::Left:
        return goBack(-1);
      case keys::Alt | keys::Right:
        return goBack(+1);
      default:
        return;
    }
  }
  void findKey(int code) {
    switch (code) {
      case keys::Enter:
      case keys::F3:
        return findAgain(Seek::Next);
      case keys::Shift | keys::F3:
        return findAgain(Seek::Previous);
      case keys::Escape:
        return closeFind();
      default:
        return;
    }
  }
  // The field's text (UTF-8) is what to look for: part of a header, letters of either case.
  void findText(const std::string& typed, Seek seek) {
    findText_.clear();
    for (unsigned char c : base::utf8ToCp1252(typed)) findText_ += char(base::upper1252(c));
    findAgain(seek);
  }
  void findAgain(Seek seek) {
    if (findText_.empty()) return sayFound("");
    std::string upper;
    auto match = [&](std::string_view text) {
      upper.assign(text);
      for (char& c : upper) c = char(base::upper1252(static_cast<unsigned char>(c)));
      return upper.find(findText_) != std::string::npos;
    };
    sayFound(search(match, seek, false));
  }
  // Searches the shown tree from its selected node; what the find field says of it.
  std::string search(const std::function<bool(std::string_view)>& match, Seek seek,
                     bool fromTop) {
    const bool where = whereUsedShown_;
    Found found;
    actBusy(
        where, "Find",
        [&](TreeList& t) {
          found = t.find(match, fromTop ? -1 : t.selected(), seek);
          return found.outcome;
        },
        "searched");
    if (found.entry >= 0) {
      screen().revealTreeEntry(id(), control(listLabel(where)), found.entry);
      return "";
    }
    switch (found.outcome) {
      case Outcome::Cancelled:
        return "Stopped";
      case Outcome::TooManyNodes:
        return "Too many nodes";
      default:
        return "No match";
    }
  }
  void sayFound(const std::string& said) {
    screen().setText(id(), control("?FINDSTATUS"), said);
  }

  // --- Following a name of the BNF text, and the way back ---

  // The bracketed names of a production's text that name a production: their bytes in the
  // text (Windows-1252) and the names.
  std::vector<platform::TextLink> linksOf(const std::string& text) {
    std::vector<platform::TextLink> links;
    auto& look = session()[Handle::XRecur];
    for (size_t open = text.find('<'); open != std::string::npos;) {
      const size_t close = text.find_first_of("<>\n", open + 1);
      if (close == std::string::npos) break;
      if (text[close] != '>') {
        open = text.find('<', close);
        continue;
      }
      const std::string_view name(text.data() + open, close + 1 - open);
      look.clear();
      look.setString(data::fld::X::BNF_Header, name);
      if (store::ok(look.get(data::key::X::BNFHeaderKey)) &&
          base::compareKeyText(look.getString(data::fld::X::BNF_Header), name) == 0)
        links.push_back({int(open), int(close + 1), std::string(name)});
      open = text.find('<', close + 1);
    }
    return links;
  }
  // The byte ranges of `links` in `text` (Windows-1252) as ranges of its UTF-8 form.
  static void toUtf8(const std::string& text, std::vector<platform::TextLink>& links) {
    size_t at = 0, u8 = 0;
    auto advance = [&](size_t to) {
      for (; at < to; ++at)
        u8 += static_cast<unsigned char>(text[at]) < 0x80
                  ? 1
                  : base::cp1252ToUtf8(std::string_view(text).substr(at, 1)).size();
      return int(u8);
    };
    for (platform::TextLink& l : links) {
      l.begin = advance(size_t(l.begin));
      l.end = advance(size_t(l.end));
      l.name = base::cp1252ToUtf8(l.name);
    }
  }

  // A name of the text clicked: the production it names, in the shown tree.
  void follow(const std::string& name) {
    const bool where = whereUsedShown_;
    TreeList& t = tree(where);
    const std::string from = t.selected() >= 0 ? std::string(t.text(t.selected())) : "";
    if (!goTo(where, name, false)) return;
    // A visit from elsewhere than where the way back stands starts a new way on from here.
    if (visits_.empty() || base::compareKeyText(visits_[visited_], from) != 0) {
      if (!visits_.empty()) visits_.resize(visited_ + 1);
      if (!from.empty()) visits_.push_back(from);
    } else {
      visits_.resize(visited_ + 1);
    }
    visits_.push_back(name);
    visited_ = visits_.size() - 1;
  }
  // Alt+Left (-1) and Alt+Right (+1): the production visited before or after.
  void goBack(int step) {
    if (visits_.empty()) return;
    const long to = long(visited_) + step;
    if (to < 0 || to >= long(visits_.size())) return;
    visited_ = size_t(to);
    goTo(whereUsedShown_, visits_[visited_], true);
  }
  // Selects the production `name` (Windows-1252) in a tree: in the where-used tree its
  // top-level node; in the explosion tree the selected node itself, when `above` the nearest
  // node above it (the way back), a child of it (opening it as needed), else its first node
  // in the tree's order. False, with a word in the status bar, when the
  // tree has none.
  bool goTo(bool where, const std::string& name, bool above) {
    TreeList& t = tree(where);
    auto same = [&](std::string_view text) { return base::compareKeyText(text, name) == 0; };
    const int sel = t.selected();
    // In the where-used tree a production has a top-level node of its own, where its uses
    // start; a node of the same name deeper down stands for a use inside another chain.
    if (where) {
      const auto& entries = t.entries();
      for (int i = 0; i < int(entries.size()); ++i)
        if ((entries[size_t(i)].depth == 1 || entries[size_t(i)].depth == -1) && t.named(i, same)) {
          if (i != sel) {
            t.select(i);
            show(where);
          }
          screen().revealTreeEntry(id(), control(listLabel(where)), i);
          screen().setStatus(0, "");
          setFocus(control(listLabel(where)));
          return true;
        }
    }
    bool found = sel >= 0 && same(t.text(sel));
    for (int up = sel >= 0 ? t.parent(sel) : -1; above && !found && up >= 0; up = t.parent(up))
      if (same(t.text(up))) {
        t.select(up);
        show(where);
        found = true;
      }
    if (!found) {
      Found child;
      act(where, [&](TreeList& x) {
        child = x.findChild(sel, same);
        return child.outcome;
      });
      found = child.entry >= 0;
    }
    if (found) screen().revealTreeEntry(id(), control(listLabel(where)), t.selected());
    if (!found) found = search(same, Seek::From, true).empty();
    screen().setStatus(0, found ? "" : base::cp1252ToUtf8(name) + " is not in this tree");
    // From the diagram, the diagram stays in front (it now shows the production followed).
    setFocus(control(diagramShown_ ? "?DIAGRAM" : listLabel(where)));
    return found;
  }

  // Pushes what changed in a tree's list, and the states that follow from it.
  void show(bool where) {
    TreeList& t = tree(where);
    const Change change = t.takeChange();
    ShownRows& sent = sent_[where ? 1 : 0];
    if (!change.any() && sent.started) {
      // Only the selection moved: nothing of the list is sent again.
      screen().selectTreeEntry(id(), control(listLabel(where)), t.selected());
    } else {
      // The entries that changed, each with the index of its text: the copy of the row that
      // holds it, shared by every node that shows that row (0: no row, an empty text). A
      // text goes with the first change that needs it, and again when it was read changed.
      auto update = std::make_shared<platform::TreeUpdate>();
      update->stamp = t.generation();
      update->selected = t.selected();
      if (sent.started) {
        update->first = change.first;
        update->removed = change.removed;
        addRows(where, change.first, change.inserted, sent, *update);
      } else {
        // The front end's first list here, or one that showed another tree: all of it anew.
        update->reset = true;
        update->first = 0;
        update->removed = std::numeric_limits<int>::max();
        addRows(where, 0, int(t.entries().size()), sent, *update);
      }
      sent.started = true;
      screen().updateTree(id(), control(listLabel(where)), std::move(update));
    }
    if (where) {
      screen().setEnabled(id(), control("?CONTRACT"), !t.collapsed());
      // No level permits a request: after a selection the buttons are off; before one, and on
      // an empty list, Insert stays on and does nothing.
      bool none = t.selected() < 0;
      screen().setEnabled(id(), control("?INSERT:2"), none);
      screen().setEnabled(id(), control("?CHANGE:2"), false);
      screen().setEnabled(id(), control("?DELETE:2"), false);
    } else {
      screen().setEnabled(id(), control("?EXPAND:2"), !t.exploded());
      screen().setEnabled(id(), control("?CONTRACT:2"), !t.collapsed());
    }
    showSelection(where, t.selected());
    int list = control(listLabel(where));
    for (const char* request : {"Insert", "Change", "Delete", "View", "Select"})
      screen().setPopupEnabled(id(), list, request, false);
    screen().setPopupEnabled(id(), list, "ExpandAll", !t.exploded());
    screen().setPopupEnabled(id(), list, "ContractAll", !t.collapsed());
    updateTools();
  }

  static data::TreeKind kind(bool where) {
    return where ? data::TreeKind::WhereUsed : data::TreeKind::Explosion;
  }

  // The lines and definitions of a tree as the exports take them, read through XRecur (the
  // buffers of the shown node stay as they are).
  TreeListingLines listingOf(bool where) {
    return TreeListingLines(session().data(), tree(where), kind(where));
  }
  static std::string treeTitle(bool where) {
    return where ? "Ormile: where-used tree" : "Ormile: explosion tree";
  }

  // Export...: the tree as shown, to a CSV file or a web page that the user names. It runs
  // busy (Escape stops it) and writes the whole file or nothing: a stopped or failed export
  // leaves the file as it was, and a failure is told with its reason.
  void exportTree(bool where) {
    auto choice = screen().askSaveFile(
        id(), where ? "Export the where-used tree" : "Export the explosion tree",
        where ? "where-used" : "explosion", kExportFilters);
    if (!choice || choice->path.empty()) return;
    const bool html = exportsHtml(*choice);
    TreeListingLines listing = listingOf(where);
    const ListingSource lines = listing.source();
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    screen().beginBusy(id(), cancel_);
    auto shownAt = std::chrono::steady_clock::time_point();
    bool shown = false;
    ExportProgress progress = [&](size_t written, size_t total) {
      auto now = std::chrono::steady_clock::now();
      if (!shown || now - shownAt >= std::chrono::milliseconds(200)) {
        screen().setProgress(id(), "Export: " + std::to_string(written) + " of " +
                                       std::to_string(total) + " lines (Escape stops)");
        shown = true;
        shownAt = now;
      }
      return !cancel_->load();
    };
    const ExportResult result = writeExportFile(choice->path, [&](std::ostream& out) {
      if (!html) return writeCsv(out, "Line", lines, progress);
      return writeHtml(out, treeTitle(where), lines, listing.definitions(), progress);
    });
    if (shown) screen().setProgress(id(), {});
    screen().endBusy(id());
    cancel_.reset();
    switch (result.status) {
      case ExportResult::Status::Done:
        screen().setStatus(0,
                           "Exported " + std::to_string(lines.count) + " lines to " + choice->path);
        if (!store::ok(listing.error())) {
          tell("Export",
               "The tree was exported, but not every production it shows could be "
               "read: " +
                   listing.errorText());
        }
        return;
      case ExportResult::Status::Cancelled:
        screen().setStatus(0, "Export stopped: nothing was written");
        return;
      case ExportResult::Status::Failed:
        tell("Export", "The tree could not be exported: " + result.error);
        return;
    }
  }

  // Print...: the tree as shown, as a document to preview and print: its lines indented by
  // level with cut links marked, then the definitions of the productions they show, in
  // header order. A tree longer than kPrintLineLimit lines is refused with a message.
  void printShownTree(bool where) {
    TreeList& t = tree(where);
    const size_t n = t.entries().size();
    if (n > kPrintLineLimit) {
      tell("Print", "The tree shows " + std::to_string(n) + " lines; at most " +
                        std::to_string(kPrintLineLimit) +
                        " are printed. Collapse some of its nodes, or save the whole tree with "
                        "Export... and print that file.");
      return;
    }
    TreeListingLines listing = listingOf(where);
    auto document = std::make_shared<platform::PrintDocument>();
    document->title = treeTitle(where);
    platform::TreeUpdate all;
    ShownRows fresh;
    addRows(where, 0, int(n), fresh, all);
    document->lines.apply(all);
    std::set<int32_t> productions;
    for (int i = 0; i < int(n); ++i) {
      const ShownProduction shown = shownProduction(t, kind(where), i);
      for (int32_t xid : {shown.xid, shown.recursesInto})
        if (xid != 0) productions.insert(xid);
    }
    std::vector<Definition> definitions;
    for (int32_t xid : productions)
      if (auto d = listing.definition(xid)) definitions.push_back(std::move(*d));
    // In header order as the keys compare headers; equal headers in production order.
    std::stable_sort(definitions.begin(), definitions.end(), [](const auto& a, const auto& b) {
      return base::compareKeyTextUtf8(a.header, b.header) < 0;
    });
    for (Definition& d : definitions)
      document->definitions.push_back({std::move(d.header), std::move(d.text)});
    screen().printDocument(id(), std::move(document));
    if (!store::ok(listing.error()))
      tell("Print", "Some of the tree's productions could not be read: " + listing.errorText());
  }

  void updateTools() {
    TreeList& t = tree(whereUsedShown_);
    screen().setToolVisible(id(), ExplodeTree, !t.exploded());
    screen().setToolVisible(id(), CollapseTree, t.exploded());
    int sel = t.selected();
    bool has = sel >= 0 && t.hasChildren(sel);
    bool expanded = has && t.isExpanded(sel);
    screen().setToolVisible(id(), ExplodeNodeTool, has && !expanded);
    screen().setToolVisible(id(), CollapseNodeTool, expanded);
    for (int tool : std::initializer_list<int>{windows::tool::Insert, windows::tool::Change,
                                               windows::tool::Delete})
      screen().setToolEnabled(id(), tool, false);
  }

  // The display fields of the production selected in a tree; blank without a selection.
  void showSelection(bool where, int entry) {
    auto& s = session();
    std::string header, headerPlus, clauseAndName, partAndName, recurName, text, note;
    if (entry >= 0) {
      auto& x = s[Handle::X];
      auto& structure = s[where ? Handle::AXS : Handle::XS];
      if (where) {
        bool top = structure.getLong(data::fld::XS::PassiveId) == 0;
        auto& shownRow = s[top ? Handle::AXUR : Handle::AXMas];
        shownRow.get(data::key::X::XIdPkey);
        x.setLong(data::fld::X::XId, shownRow.getLong(data::fld::X::XId));
      }
      x.get(data::key::X::XIdPkey);  // the memos; a failed read is not reported
      auto& clause = s[Handle::Clause];
      clause.setLong(data::fld::Clause::ClauseId, x.getLong(data::fld::X::ClauseId));
      clause.get(data::key::Clause::ClausePkey);
      auto& part = s[Handle::SQLParts];
      part.setLong(data::fld::SQLParts::SQLPartId, clause.getLong(data::fld::Clause::SQLPartId));
      part.get(data::key::SQLParts::SQLPartPkey);
      int32_t recur = structure.getLong(data::fld::XS::RecurPassiveId);
      if (recur != 0) {
        auto& xr = s[Handle::XRecur];
        xr.setLong(data::fld::X::XId, recur);
        xr.get(data::key::X::XIdPkey);
        recurName = cut(xr.getString(data::fld::X::BNF_Header), 60);
      }
      clauseAndName = cut(std::string(clause.getString(data::fld::Clause::ClauseNumber)) + " " +
                              std::string(clause.getString(data::fld::Clause::ClauseName)),
                          80);
      partAndName = cut(std::string(part.getString(data::fld::SQLParts::ANSINumber)) + " " +
                            std::string(part.getString(data::fld::SQLParts::PartName)),
                        80);
      header = x.getString(data::fld::X::BNF_Header);
      headerPlus = cut(header + " ::=", 60);
      text = x.getMemo(data::fld::X::BNF_Text);
      note = x.getMemo(data::fld::X::XText);
    }
    auto put = [&](const char* label, const std::string& value) {
      screen().setText(id(), control(label), base::cp1252ToUtf8(value));
    };
    put("?BNFHEADERPLUS", headerPlus);
    put("?X:BNF_TEXT", text);
    // Each name of the text that names a production is a link to it.
    std::vector<platform::TextLink> links = linksOf(text);
    toUtf8(text, links);
    screen().setTextLinks(id(), control("?X:BNF_TEXT"), links);
    screen().setDiagram(id(), control("?DIAGRAM"), entry >= 0 ? diagramOf(header, text) : nullptr);
    put("?X:XTEXT", note);
    put("?CLAUSEANDNAME", clauseAndName);
    put("?PARTANDNAME", partAndName);
    put("?XRECURNAME", recurName);
  }

  // The diagram of a production: its text read into an expression, and the names of it that
  // name a production (as the structure run looks them up: the header key, the element cut
  // to the header's width), each with that production's text as its tip.
  std::shared_ptr<const platform::DiagramView> diagramOf(std::string_view header,
                                                         const std::string& text) {
    auto view = std::make_shared<platform::DiagramView>();
    view->production = base::cp1252ToUtf8(base::rtrim(header));
    bnf::ReadExpression read = bnf::readExpression(text);
    std::vector<std::string> names = bnf::namesOf(read.expression);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    auto& look = session()[Handle::XRecur];
    const size_t width =
        data::tableDef(data::Table::X).schema.columns[data::fld::X::BNF_Header].width;
    for (const std::string& name : names) {
      const std::string_view cut = std::string_view(name).substr(0, std::min(name.size(), width));
      look.clear();
      look.setString(data::fld::X::BNF_Header, cut);
      if (!store::ok(look.get(data::key::X::BNFHeaderKey)) ||
          base::compareKeyText(look.getString(data::fld::X::BNF_Header), cut) != 0)
        continue;
      std::string tip = std::string(look.getString(data::fld::X::BNF_Header)) + " ::=\n" +
                        look.getMemo(data::fld::X::BNF_Text);
      if (tip.size() > kTipLength) tip = tip.substr(0, kTipLength) + "...";
      view->links.push_back({base::cp1252ToUtf8(name), base::cp1252ToUtf8(tip)});
    }
    bnf::mapTexts(read.expression, [](std::string_view t) { return base::cp1252ToUtf8(t); });
    view->expression = std::move(read.expression);
    view->gaveUpAt = read.gaveUpAt;
    view->problem = base::cp1252ToUtf8(read.problem);
    return view;
  }

  void printTree() {
    CreatePrintTree(session().data(), session().messages(), explosion_,
                    [this](bool on) { screen().setWaitCursor(id(), on); });
    show(false);
  }

  TreeList explosion_;
  TreeList whereUsed_;
  std::string findText_;  // what the find field looks for, upper case (Windows-1252)
  bool findOpen_ = false;  // the find field is shown
  // The productions visited by following names (Windows-1252 headers), and where Alt+Left
  // and Alt+Right stand among them.
  std::vector<std::string> visits_;
  size_t visited_ = 0;
  int32_t type_ = 0;
  bool whereUsedShown_ = false;  // the tool bar acts on the tree of the shown tab
  bool diagramShown_ = false;    // the diagram's tab is in front
  std::string startAt_;          // the production to open the where-used tree at, or empty
  ShownRows sent_[2];            // what the front end holds of each list
  std::unordered_map<int32_t, std::string> knotTips_;  // by X:XId: the productions in knots
  // The grammar's knots as read when the window opened or on Refresh Tree (null when the
  // element rows could not be read): the productions in X:XId order, their headers and the
  // condensed graph.
  struct Knots {
    std::vector<std::string> headers;
    std::vector<int32_t> xids;
    analysis::GrammarStructure structure;
  };
  std::shared_ptr<const Knots> knots_;
  // "Collapse Knots" checked: the where-used list shows `knotted_`, the tree over
  // `knotItems_` (the condensed graph upside down), and `whereUsed_` waits as it was left.
  bool collapseKnots_ = false;
  std::shared_ptr<const MemoryItems> knotItems_;
  std::unique_ptr<TreeList> knotted_;
  // The long operation under way: its cancel flag (set by the front end on Escape), its name
  // and when its progress was shown last.
  platform::CancelFlag cancel_;
  std::string progressName_;
  const char* progressCounted_ = "listed";
  bool progressShown_ = false;
  std::chrono::steady_clock::time_point progressAt_;
};

}  // namespace

void Ormile(windows::Session& session) {
  OrmileWindow window(session);
  window.run();
}

void OrmileWhereUsed(windows::Session& session, const std::string& header) {
  OrmileWindow window(session, header);
  window.run();
}

}  // namespace ormile::tree
