// The Qt tree list and the tree window's other widgets, offscreen: the column header and the
// sideways scrolling that reach deep nodes, updates that replace only their rows, input that
// names the list it was read from, Escape that stops a busy window, text boxes that keep the
// grammar's columns and let the user copy, and bold text that is bold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <atomic>
#include <memory>

#include "app/main_frame.h"
#include "platform/keys.h"
#include "platform/qt/flat_tree.h"
#include "platform/qt/qt_screen.h"
#include "platform/qt/qt_support.h"
#include "tests/qt/qt_helpers.h"

namespace ormile::platform {
namespace {

using testing::drain;
using testing::nextInput;

class QtTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.openFrame(app::mainFrameDef(), frameQueue);
    drain(screen, frameQueue);
    WindowDef def;
    def.procedure = "Trees";
    def.caption = "Trees";
    def.width = 300;
    def.height = 200;
    ControlDef tree = control("?Tree", ControlKind::Tree, "", 4, 4, 150, 100);
    tree.columns = {{"SQL BNF Header", 100, Align::Left, 0, Align::Left, "@s60"}};
    tree.font = {"Tahoma", 8, true};
    tree.popup = {
        {"Refresh &Tree", "RefreshTree"}, {"", ""}, {"Collapse Knots", "CollapseKnots", true}};
    treeId = def.add(tree);
    ControlDef box = control("?Text", ControlKind::Display, "", 160, 4, 130, 91);
    box.multiline = true;
    box.vscroll = true;
    box.font = {"Tahoma", 8, false};
    textId = def.add(box);
    ControlDef find = control("?Find", ControlKind::Entry, "", 4, 110, 80, 11);
    find.eachChange = true;
    find.ownKeys = true;
    findId = def.add(find);
    def.keys = {keys::Alt | keys::Right};
    window = screen.open(def, queue);
    drain(screen, queue);
    view = dynamic_cast<qt::FlatTreeView*>(screen.controlWidget(window, treeId));
    ASSERT_NE(view, nullptr);
  }
  // Sends an update as a procedure would and lets the display take it.
  void update(uint64_t stamp, int first, int removed, std::vector<TreeRow> rows, int selected,
              std::vector<std::pair<uint32_t, std::string>> texts = {}) {
    auto u = std::make_shared<TreeUpdate>();
    u->stamp = stamp;
    u->first = first;
    u->removed = removed;
    u->rows = std::move(rows);
    u->selected = selected;
    u->texts = std::move(texts);
    screen.updateTree(window, treeId, std::move(u));
    drain(screen, queue);
  }
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (int i = 0; i < view->model()->rowCount(); ++i)
      out.push_back(
          std::to_string(view->model()->index(i, 0).data(qt::FlatTreeModel::kDepthRole).toInt()) +
          " " + view->model()->index(i, 0).data().toString().toStdString());
    return out;
  }

  QtScreen screen;
  // A chain 40 productions deep, its deepest node selected.
  void showDeepChain() {
    std::vector<TreeRow> chain;
    std::vector<std::pair<uint32_t, std::string>> texts;
    for (int depth = 1; depth <= 40; ++depth) {
      chain.push_back({uint32_t(depth), depth});
      texts.emplace_back(depth, "<production at depth " + std::to_string(depth) + ">");
    }
    update(1, 0, 0, chain, 39, texts);
  }

  EventQueue frameQueue, queue;
  WindowId window = 0;
  int treeId = 0, textId = 0, findId = 0;
  qt::FlatTreeView* view = nullptr;
};

TEST_F(QtTreeTest, ColumnHeaderAndSidewaysScrollingReachTheDeepestNodes) {
  showDeepChain();
  QHeaderView* header = view->header();
  EXPECT_FALSE(view->isHeaderHidden());
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "SQL BNF Header");
  EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Interactive);
  EXPECT_EQ(header->sectionSize(0), screen.controlWidget(window, treeId)->width() * 100 / 150);
  // A double click on the column's edge fits it to its rows: the deepest row's box and its
  // whole text then lie in the column, and the view scrolls sideways to them.
  const QModelIndex deepest = view->model()->index(39, 0);
  const int textWidth = QFontMetrics(view->font()).horizontalAdvance(deepest.data().toString());
  const QPoint edge(header->sectionViewportPosition(0) + header->sectionSize(0) - 1,
                    header->height() / 2);
  QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, edge);
  drain(screen, queue);
  EXPECT_GE(header->sectionSize(0), view->boxRect(39).right() + textWidth);
  QScrollBar* sideways = view->horizontalScrollBar();
  EXPECT_GT(sideways->maximum(), 0);
  sideways->setValue(sideways->maximum());
  drain(screen, queue);
  const QRect box = view->boxRect(39);
  EXPECT_GE(box.left(), 0);
  EXPECT_LE(box.right() + textWidth, view->viewport()->width());
}

// A node found deep in the tree is brought into sight whole: the column widens to hold it
// and the list scrolls sideways to it.
TEST_F(QtTreeTest, ARevealedDeepNodeIsShownWhole) {
  showDeepChain();
  const int designed = view->header()->sectionSize(0);
  screen.revealTreeEntry(window, treeId, 39);
  drain(screen, queue);
  const int textWidth =
      QFontMetrics(view->font()).horizontalAdvance(view->model()->index(39, 0).data().toString());
  const QRect box = view->boxRect(39);
  EXPECT_GT(view->header()->sectionSize(0), designed);
  EXPECT_GE(box.left(), 0);
  EXPECT_LE(box.right() + textWidth, view->viewport()->width());
  EXPECT_LE(box.right() + textWidth,
            view->header()->sectionViewportPosition(0) + view->header()->sectionSize(0));
}

// A selection that the procedure moves (a search that finds nothing new, Ctrl+PgDn) leaves
// the list where the user scrolled it sideways.
TEST_F(QtTreeTest, ASelectionMovedByTheProcedureKeepsTheListSideways) {
  std::vector<TreeRow> chain;
  std::vector<std::pair<uint32_t, std::string>> texts;
  for (int depth = 1; depth <= 40; ++depth) {
    chain.push_back({uint32_t(depth), depth});
    texts.emplace_back(depth, "<production at depth " + std::to_string(depth) + ">");
  }
  update(1, 0, 0, chain, 0, texts);
  view->header()->resizeSection(0, 3 * view->viewport()->width());
  drain(screen, queue);
  QScrollBar* sideways = view->horizontalScrollBar();
  sideways->setValue(sideways->maximum() / 2);
  const int at = sideways->value();
  ASSERT_GT(at, 0);
  // A row whose name is in sight at this place.
  const int row = at / view->indentation();
  screen.selectTreeEntry(window, treeId, row);
  drain(screen, queue);
  EXPECT_EQ(view->currentIndex().row(), row);
  EXPECT_EQ(sideways->value(), at);
  // The first row's name is out of sight there: it is brought into view.
  screen.selectTreeEntry(window, treeId, 0);
  drain(screen, queue);
  EXPECT_LE(sideways->value(), view->indentation() + 2);
}

// Up, Down and clicks move the selection, not the list sideways: deep rows read after
// scrolling right stay in sight; a selected name out of sight is brought into view.
TEST_F(QtTreeTest, TheUserSelectionKeepsTheListSidewaysUnlessTheNameIsOutOfSight) {
  showDeepChain();
  view->setFocus();
  view->header()->resizeSection(0, 3 * view->viewport()->width());
  QCoreApplication::processEvents();
  auto nameLeft = [&](int row) { return (row + 1) * view->indentation() + 2; };
  QTest::keyClick(view, Qt::Key_Home);
  for (int i = 0; i < 20; ++i) QTest::keyClick(view, Qt::Key_Down);
  ASSERT_EQ(view->currentIndex().row(), 20);
  QScrollBar* sideways = view->horizontalScrollBar();
  sideways->setValue(nameLeft(21) - 20);
  const int at = sideways->value();
  ASSERT_GT(at, 0);
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(view->currentIndex().row(), 21);
  EXPECT_EQ(sideways->value(), at) << "Down";
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(view->currentIndex().row(), 20);
  EXPECT_EQ(sideways->value(), at) << "Up";
  const QRect row18 = view->visualRect(view->model()->index(18, 0));
  ASSERT_TRUE(view->viewport()->rect().contains(QPoint(4, row18.center().y())));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    QPoint(view->viewport()->width() - 4, row18.center().y()));
  EXPECT_EQ(view->currentIndex().row(), 18);
  EXPECT_EQ(sideways->value(), at) << "a click";
  // The first row's name lies left of what is shown: going there brings it into view.
  QTest::keyClick(view, Qt::Key_Home);
  EXPECT_EQ(view->currentIndex().row(), 0);
  EXPECT_LE(sideways->value(), nameLeft(0));
  // The deepest row lies past the column's end: going there widens the column to its name.
  view->header()->resizeSection(0, view->viewport()->width());
  QTest::keyClick(view, Qt::Key_End);
  EXPECT_EQ(view->currentIndex().row(), 39);
  EXPECT_GT(view->header()->sectionSize(0), nameLeft(39));
  EXPECT_GT(sideways->value() + view->viewport()->width(), nameLeft(39)) << "and shows it";
}

// Type-ahead finds a name by its first letters, without its opening bracket (with it too).
TEST_F(QtTreeTest, TypeAheadFindsANameWithoutItsOpeningBracket) {
  const char* names[] = {"<query expression>", "<query term>", "<select list>",
                         "<table reference>", "<select sublist>"};
  std::vector<TreeRow> rows;
  std::vector<std::pair<uint32_t, std::string>> texts;
  for (uint32_t i = 0; i < 5; ++i) {
    rows.push_back({i + 1, 1});
    texts.emplace_back(i + 1, names[i]);
  }
  update(1, 0, 0, rows, 0, texts);
  view->setFocus();
  struct Case {
    const char* typed;
    int row;
  } cases[] = {{"sel", 2}, {"query t", 1}, {"<ta", 3}, {"t", 3}, {"SELECT S", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QTest::keyClick(view, Qt::Key_Home);  // a key of its own ends the typing before it
    QTest::keyClicks(view, QString::fromLatin1(c.typed));
    EXPECT_EQ(view->currentIndex().row(), c.row);
  }
  auto e = nextInput(screen, queue);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, EventKind::NewSelection) << "the procedure hears of it";
}

// Tab reaches the text box and moves through its names; Enter follows the one it is on, and
// Tab after the last goes on to the next field.
TEST_F(QtTreeTest, TabMovesThroughTheNamesOfTheTextAndEnterFollowsOne) {
  screen.setText(window, textId, "<a> ::= <b> | <c d>");
  screen.setTextLinks(window, textId, {{8, 11, "<b>"}, {14, 19, "<c d>"}});
  QCoreApplication::processEvents();
  auto* box = qobject_cast<QPlainTextEdit*>(screen.controlWidget(window, textId));
  auto* find = screen.controlWidget(window, findId);
  ASSERT_NE(box, nullptr);
  view->setFocus();
  drain(screen, queue);
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_TRUE(box->hasFocus()) << "the text box is in the Tab order";
  EXPECT_EQ(box->textCursor().selectedText(), "<b>");
  QTest::keyClick(box, Qt::Key_Tab);
  EXPECT_TRUE(box->hasFocus());
  EXPECT_EQ(box->textCursor().selectedText(), "<c d>");
  QTest::keyClick(box, Qt::Key_Return);
  auto e = nextInput(screen, queue);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, EventKind::LinkClicked);
  EXPECT_EQ(e->row, 1);
  EXPECT_EQ(e->text, "<c d>");
  QTest::keyClick(box, Qt::Key_Tab);
  EXPECT_TRUE(find->hasFocus()) << "on after the last name";
  QTest::keyClick(find, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(box->hasFocus());
  EXPECT_EQ(box->textCursor().selectedText(), "<c d>") << "back on the last name";
}

// Keys pressed while the window's procedure works are kept and applied in order once it
// waits again, each after the procedure has handled what the one before it posted (Escape
// excepted: it stops the work).
TEST_F(QtTreeTest, KeysPressedWhileBusyAreAppliedInOrderWhenTheWorkEnds) {
  // A window of its own that keeps what is typed ahead, as the tree window does.
  screen.close(window);
  WindowDef def;
  def.procedure = "Trees";
  def.width = 300;
  def.height = 200;
  ControlDef tree = control("?Tree", ControlKind::Tree, "", 4, 4, 150, 100);
  tree.columns = {{"SQL BNF Header", 100, Align::Left, 0, Align::Left, "@s60"}};
  treeId = def.add(tree);
  ControlDef find = control("?Find", ControlKind::Entry, "", 4, 110, 80, 11);
  find.eachChange = true;
  find.ownKeys = true;
  findId = def.add(find);
  def.keys = {keys::Alt | keys::Right};
  def.typeAhead = true;
  window = screen.open(def, queue);
  drain(screen, queue);
  view = dynamic_cast<qt::FlatTreeView*>(screen.controlWidget(window, treeId));
  ASSERT_NE(view, nullptr);
  std::vector<TreeRow> rows;
  std::vector<std::pair<uint32_t, std::string>> texts;
  for (uint32_t i = 0; i < 5; ++i) {
    rows.push_back({i + 1, 1});
    texts.emplace_back(i + 1, "<node " + std::to_string(i) + ">");
  }
  update(1, 0, 0, rows, 0, texts);
  view->setFocus();
  drain(screen, queue);
  screen.idle(window);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  screen.beginBusy(window, cancel);
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Right, Qt::AltModifier);  // a key of the window
  QTest::keyClicks(view, "ab");
  QCoreApplication::processEvents();
  EXPECT_TRUE(queue.empty()) << "nothing reaches the busy procedure";
  EXPECT_EQ(view->currentIndex().row(), 0);
  // The list changes as the work ends; the Down is for the list as it is then.
  update(2, 0, 5, rows, 3, texts);
  screen.endBusy(window);
  EXPECT_TRUE(queue.empty()) << "held until the procedure waits";
  // The procedure waits: Down goes first.
  screen.idle(window);
  auto e = nextInput(screen, queue);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, EventKind::NewSelection);
  EXPECT_EQ(e->row, 4);
  EXPECT_EQ(e->stamp, 2u);
  screen.idle(window);
  e = nextInput(screen, queue);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, EventKind::Key);
  EXPECT_EQ(e->control, 0);
  EXPECT_EQ(e->key, keys::Alt | keys::Right);
  // As the procedure answers that key, it moves the focus to the find field: the letters
  // typed after it go there.
  screen.setFocus(window, findId);
  screen.idle(window);
  e = nextInput(screen, queue);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, EventKind::TextChanged);
  EXPECT_EQ(e->text, "a");
  screen.idle(window);
  e = nextInput(screen, queue);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text, "ab");
  // Escape while busy stops the work and is not kept.
  screen.beginBusy(window, cancel);
  QTest::keyClick(screen.controlWidget(window, findId), Qt::Key_Escape);
  EXPECT_TRUE(cancel->load());
  screen.endBusy(window);
  screen.idle(window);
  QCoreApplication::processEvents();
  EXPECT_TRUE(screen.controlWidget(window, findId)->isVisible());
  EXPECT_TRUE(queue.empty());
}

TEST_F(QtTreeTest, UpdatesReplaceTheirRowsAndInputCarriesTheStampOfTheListShown) {
  update(1, 0, 0, {{1, -1}, {2, -1}, {3, -1}}, 0, {{1, "<a>"}, {2, "<b>"}, {3, "<c>"}});
  EXPECT_EQ(shown(), (std::vector<std::string>{"-1 <a>", "-1 <b>", "-1 <c>"}));
  auto click = [&](int row) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->boxRect(row).center());
  };
  auto expectInput = [&](EventKind kind, int row, uint64_t stamp) {
    auto e = nextInput(screen, queue);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, kind);
    EXPECT_EQ(e->control, treeId);
    if (row >= 0) {
      EXPECT_EQ(e->row, row);
    }
    EXPECT_EQ(e->stamp, stamp);
  };
  click(1);
  expectInput(EventKind::Expanded, 1, 1);
  // <b> expanded: its row and its two children replace its row; <a> and <c> stay.
  update(2, 1, 1, {{2, 1}, {4, 2}, {5, -2}}, 1, {{4, "<d>"}, {5, "<e>"}});
  EXPECT_EQ(shown(), (std::vector<std::string>{"-1 <a>", "1 <b>", "2 <d>", "-2 <e>", "-1 <c>"}));
  EXPECT_EQ(view->currentIndex().row(), 1);
  click(1);
  expectInput(EventKind::Contracted, 1, 2);
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
  expectInput(EventKind::Key, -1, 2);
  QTest::keyClick(view, Qt::Key_Down);
  expectInput(EventKind::NewSelection, 2, 2);
  // A text read again changes every row that shows it; a collapse removes the children.
  update(3, 1, 3, {{2, -1}}, 1, {{1, "<a again>"}});
  EXPECT_EQ(shown(), (std::vector<std::string>{"-1 <a again>", "-1 <b>", "-1 <c>"}));
  EXPECT_EQ(view->stamp(), 3u);
}

// A list that shows another tree (Collapse Knots) gets it whole with `reset`: the texts and
// marks of the old one are dropped, so a row of the new tree whose text takes an index that
// a knot or a cut link had shows neither mark.
TEST_F(QtTreeTest, AListShowingAnotherTreeDropsTheOldTextsAndMarks) {
  auto u = std::make_shared<TreeUpdate>();
  u->stamp = 1;
  u->rows = {{1, 1}, {2, 2}, {3, 2}};
  u->texts = {{1, "<one>"}, {2, "<three>"}, {3, "<one>"}};
  u->knots = {{1, "Knot 1: 2 productions that contain each other"}};
  u->cutLinks = {{3, "Cut link: would recurse into <three>"}};
  screen.updateTree(window, treeId, u);
  drain(screen, queue);
  auto other = std::make_shared<TreeUpdate>();
  other->stamp = 2;
  other->reset = true;
  other->removed = 1 << 30;
  other->rows = {{3, -1}, {4, -1}};
  other->texts = {{3, "<leaf>"}, {4, "Knot 1 (2 productions): <one>"}};
  other->knots = {{4, "Knot 1: 2 productions that contain each other"}};
  other->selected = 0;
  screen.updateTree(window, treeId, other);
  drain(screen, queue);
  EXPECT_EQ(shown(), (std::vector<std::string>{"-1 <leaf>", "-1 Knot 1 (2 productions): <one>"}));
  auto at = [&](int row, int role) { return view->model()->index(row, 0).data(role); };
  EXPECT_TRUE(at(0, Qt::DecorationRole).isNull());
  EXPECT_TRUE(at(0, Qt::ToolTipRole).isNull());
  EXPECT_FALSE(at(1, Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(view->stamp(), 2u);
}

// A check item of a pop-up menu is checkable and shows the state its procedure set; chosen,
// it posts its name as every item does.
TEST_F(QtTreeTest, PopupCheckItemShowsItsCheckedState) {
  update(1, 0, 0, {{1, -1}}, 0, {{1, "<a>"}});
  struct Seen {
    bool checkable = false, checked = false, plainCheckable = true;
  };
  // Opens the pop-up as a right click does and reads it while it is up; `choose` picks the
  // check item, else Escape closes the menu.
  auto popup = [&](bool choose) {
    Seen seen;
    bool up = false;
    QTimer::singleShot(0, view, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      up = true;
      for (QAction* a : menu->actions()) {
        if (a->text() == "Collapse Knots") {
          seen.checkable = a->isCheckable();
          seen.checked = a->isChecked();
          if (choose) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            return;
          }
        } else if (!a->isSeparator()) {
          seen.plainCheckable = a->isCheckable();
        }
      }
      menu->close();
    });
    emit view->customContextMenuRequested(view->visualRect(view->model()->index(0, 0)).center());
    EXPECT_TRUE(up) << "no pop-up menu came up";
    return seen;
  };
  Seen off = popup(false);
  EXPECT_TRUE(off.checkable);
  EXPECT_FALSE(off.checked);
  EXPECT_FALSE(off.plainCheckable);
  screen.setPopupChecked(window, treeId, "CollapseKnots", true);
  drain(screen, queue);
  Seen on = popup(true);
  EXPECT_TRUE(on.checkable);
  EXPECT_TRUE(on.checked);
  auto e = nextInput(screen, queue);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->control, treeId);
  EXPECT_EQ(e->text, "CollapseKnots");
  // The state is the procedure's: the click alone leaves it as set.
  EXPECT_TRUE(popup(false).checked);
  screen.setPopupChecked(window, treeId, "CollapseKnots", false);
  drain(screen, queue);
  EXPECT_FALSE(popup(false).checked);
}

// Pixels of a row that are the cut-link mark's dark red rather than text or lines.
int reddish(const QImage& image, const QRect& row) {
  int n = 0;
  for (int y = row.top(); y <= row.bottom(); ++y)
    for (int x = row.left(); x <= row.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      n += c.red() > 100 && c.red() > 2 * c.green() && c.red() > 2 * c.blue();
    }
  return n;
}

// A cut link shows the cut-link mark and names its recursion target in its tool tip; the same
// production shown by an uncut link does not. The mark goes with the text the procedure
// sent it with, and a later update may take it off.
TEST_F(QtTreeTest, CutLinksShowTheirMarkAndTip) {
  auto u = std::make_shared<TreeUpdate>();
  u->stamp = 1;
  u->rows = {{1, 1}, {2, 2}, {3, 3}};  // <one>, <three>, the cut link (shows <one>)
  u->texts = {{1, "<one>"}, {2, "<three>"}, {3, "<one>"}};
  u->cutLinks = {{3, "Cut link: would recurse into <three>"}};
  u->selected = -1;
  screen.updateTree(window, treeId, u);
  drain(screen, queue);
  auto at = [&](int row, int role) { return view->model()->index(row, 0).data(role); };
  for (int row : {0, 1}) {
    EXPECT_TRUE(at(row, Qt::DecorationRole).isNull()) << row;
    EXPECT_TRUE(at(row, Qt::ToolTipRole).isNull()) << row;
  }
  EXPECT_FALSE(at(2, Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(at(2, Qt::ToolTipRole).toString(), "Cut link: would recurse into <three>");
  // Drawn: the mark's red shows in the cut link's row only.
  const QImage image = view->viewport()->grab().toImage();
  const auto rowRect = [&](int row) {
    return view->visualRect(view->model()->index(row, 0)).intersected(image.rect());
  };
  EXPECT_EQ(reddish(image, rowRect(0)), 0);
  EXPECT_GT(reddish(image, rowRect(2)), 5);
  // Taken off by an update of its text.
  update(2, 0, 0, {}, -1, {});
  auto off = std::make_shared<TreeUpdate>();
  off->stamp = 3;
  off->first = 3;
  off->cutLinks = {{3, ""}};
  screen.updateTree(window, treeId, off);
  drain(screen, queue);
  EXPECT_TRUE(at(2, Qt::DecorationRole).isNull());
}

// A production in a knot shows the knot mark and names the knot in its tip; a cut link's own
// mark and tip win over it on the cut link's row.
TEST_F(QtTreeTest, KnotMembersShowTheKnotMarkAndTip) {
  auto u = std::make_shared<TreeUpdate>();
  u->stamp = 1;
  u->rows = {{1, 1}, {2, 2}, {3, 3}, {4, 2}};  // <one>, <three>, a cut link, <two>
  u->texts = {{1, "<one>"}, {2, "<three>"}, {3, "<one>"}, {4, "<two>"}};
  const std::string knot = "Knot 1: 2 productions that contain each other";
  u->knots = {{1, knot}, {2, knot}, {3, knot}};
  u->cutLinks = {{3, "Cut link: would recurse into <three>"}};
  u->selected = -1;
  screen.updateTree(window, treeId, u);
  drain(screen, queue);
  auto at = [&](int row, int role) { return view->model()->index(row, 0).data(role); };
  for (int row : {0, 1}) {
    EXPECT_FALSE(at(row, Qt::DecorationRole).value<QIcon>().isNull()) << row;
    EXPECT_EQ(at(row, Qt::ToolTipRole).toString().toStdString(), knot) << row;
  }
  EXPECT_EQ(at(2, Qt::ToolTipRole).toString(), "Cut link: would recurse into <three>");
  EXPECT_TRUE(at(3, Qt::DecorationRole).isNull());
  EXPECT_TRUE(at(3, Qt::ToolTipRole).isNull());
  // Drawn: blue rings on the knot's rows, none of the cut link's red on them.
  const QImage image = view->viewport()->grab().toImage();
  const QRect first = view->visualRect(view->model()->index(0, 0)).intersected(image.rect());
  int bluish = 0;
  for (int y = first.top(); y <= first.bottom(); ++y)
    for (int x = first.left(); x <= first.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      bluish += c.blue() > 120 && c.blue() > 2 * c.red();
    }
  EXPECT_GT(bluish, 5);
  EXPECT_EQ(reddish(image, first), 0);
}

TEST_F(QtTreeTest, EscapeStopsTheBusyWindowsOperationInsteadOfClosingIt) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  screen.beginBusy(window, cancel);
  drain(screen, queue);
  EXPECT_EQ(screen.subWindow(window)->cursor().shape(), Qt::WaitCursor);
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_TRUE(cancel->load());
  testing::settle();
  while (!queue.empty()) EXPECT_NE(queue.take().kind, EventKind::CloseWindow);
  screen.endBusy(window);
  drain(screen, queue);
  EXPECT_NE(screen.subWindow(window)->cursor().shape(), Qt::WaitCursor);
  QTest::keyClick(view, Qt::Key_Escape);
  auto e = nextInput(screen, queue);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, EventKind::CloseWindow);
}

TEST_F(QtTreeTest, TextBoxKeepsTheGrammarsColumnsAndItsTextCanBeCopied) {
  // As SQL-99 writes alternatives and the body of <module name clause>.
  const std::string alternatives =
      "\t\t<simple Latin upper case letter>\n\t|\t<simple Latin lower case letter>";
  const std::string module =
      "\t\tMODULE [ <SQL-client module name> ] [ <module character set specification> ]";
  screen.setText(window, textId, alternatives + "\n" + module);
  drain(screen, queue);
  auto* box = qobject_cast<QPlainTextEdit*>(screen.controlWidget(window, textId));
  ASSERT_NE(box, nullptr);
  QTextDocument* doc = box->document();
  auto xOf = [&](int block, QChar c) {
    QTextBlock b = doc->findBlockByNumber(block);
    const int at = int(b.text().indexOf(c));
    return b.layout()->lineForTextPosition(at).cursorToX(at);
  };
  EXPECT_EQ(xOf(0, u'<'), xOf(1, u'<')) << "the alternatives stay in one column";
  // The tabs cost the body no line: it takes as many lines as it would without them.
  auto lines = [&](int block) { return doc->findBlockByNumber(block).layout()->lineCount(); };
  const int withTabs = lines(2);
  screen.setText(window, textId, module.substr(2));
  drain(screen, queue);
  EXPECT_EQ(withTabs, lines(0));

  // A click gives it the keyboard; its text is selected and copied, not changed.
  screen.setText(window, textId, alternatives);
  drain(screen, queue);
  QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(box->hasFocus());
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), alternatives);
  QTest::keyClicks(box, "typed");
  EXPECT_EQ(box->toPlainText().toStdString(), alternatives);
}

// A find field posts each change, and takes Enter, F3, Shift+F3 and Escape itself: Escape
// there closes the field, not the window (unless a long operation runs: then it stops it).
TEST_F(QtTreeTest, FindFieldTakesItsKeysAndEscapeBeforeTheWindow) {
  auto* field = qobject_cast<QLineEdit*>(screen.controlWidget(window, findId));
  ASSERT_NE(field, nullptr);
  field->setFocus();
  QTest::keyClicks(field, "ab");
  for (const char* text : {"a", "ab"}) {
    auto e = nextInput(screen, queue);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, EventKind::TextChanged);
    EXPECT_EQ(e->control, findId);
    EXPECT_EQ(e->text, text);
  }
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int code;
  } cases[] = {{Qt::Key_Return, {}, keys::Enter},
               {Qt::Key_F3, {}, keys::F3},
               {Qt::Key_F3, Qt::ShiftModifier, keys::Shift | keys::F3},
               {Qt::Key_Escape, {}, keys::Escape}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    QTest::keyClick(field, c.key, c.mods);
    auto e = nextInput(screen, queue);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, EventKind::Key) << "not CloseWindow, not the default button";
    EXPECT_EQ(e->control, findId);
    EXPECT_EQ(e->key, c.code);
  }
  // Leaving the field posts no Accepted of its own; coming back, its text is selected.
  view->setFocus();
  testing::settle();
  while (!queue.empty()) EXPECT_NE(queue.take().kind, EventKind::Accepted);
  screen.setFocus(window, findId);
  drain(screen, queue);
  EXPECT_EQ(field->selectedText(), "ab");
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  screen.beginBusy(window, cancel);
  drain(screen, queue);
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_TRUE(cancel->load()) << "a long search stops";
  screen.endBusy(window);
  drain(screen, queue);
  // The tree's plain keys go to its procedure now, beside the Ctrl ones.
  view->setFocus();
  struct TreeKey {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int code;
  } treeKeys[] = {{Qt::Key_Left, {}, keys::Left},
                  {Qt::Key_Right, {}, keys::Right},
                  {Qt::Key_Return, {}, keys::Enter},
                  {Qt::Key_Plus, Qt::KeypadModifier, keys::Add},
                  {Qt::Key_Minus, Qt::KeypadModifier, keys::Subtract},
                  {Qt::Key_F, Qt::ControlModifier, keys::Ctrl | keys::F},
                  {Qt::Key_F3, {}, keys::F3},
                  {Qt::Key_Left, Qt::AltModifier, keys::Alt | keys::Left}};
  for (const TreeKey& k : treeKeys) {
    SCOPED_TRACE(k.code);
    QTest::keyClick(view, k.key, k.mods);
    auto e = nextInput(screen, queue);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, EventKind::Key);
    EXPECT_EQ(e->control, treeId);
    EXPECT_EQ(e->key, k.code);
  }
}

// A key of the window itself comes from wherever the focus is, as the window's own.
TEST_F(QtTreeTest, WindowKeysComeFromAnyControl) {
  auto* box = screen.controlWidget(window, textId);
  QTest::mouseClick(qobject_cast<QPlainTextEdit*>(box)->viewport(), Qt::LeftButton, {},
                    QPoint(5, 5));
  ASSERT_TRUE(box->hasFocus());
  for (QWidget* w : {box, static_cast<QWidget*>(view)}) {
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Right, Qt::AltModifier);
    auto e = nextInput(screen, queue);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, EventKind::Key);
    EXPECT_EQ(e->control, 0);
    EXPECT_EQ(e->key, keys::Alt | keys::Right);
  }
}

// The links of a text box: blue, underlined with a hand cursor under the mouse, and a click
// on one posts it; a new text drops them.
TEST_F(QtTreeTest, TextBoxShowsItsLinksAndAClickPostsOne) {
  const std::string text = "\xC3\xA9 <b> | <c d> <e>";  // "é" takes two bytes
  screen.setText(window, textId, text);
  screen.setTextLinks(window, textId, {{3, 6, "<b>"}, {9, 14, "<c d>"}});
  drain(screen, queue);
  auto* box = qobject_cast<QPlainTextEdit*>(screen.controlWidget(window, textId));
  ASSERT_NE(box, nullptr);
  // The format of character `ch` of the box's text.
  auto formatAt = [&](int ch) {
    QTextCursor c(box->document());
    c.setPosition(ch + 1);
    return c.charFormat();
  };
  auto linked = [&](int ch) { return formatAt(ch).foreground().color() == QColor(0, 0, 160); };
  // "é <b> | <c d> <e>": the links are "<b>" and "<c d>", counted in the UTF-8 text's bytes.
  const std::vector<bool> expected = {false, false, true, true, true, false, false, false,
                                      true, true,  true, true, true, false, false, false, false};
  for (size_t ch = 0; ch < expected.size(); ++ch) EXPECT_EQ(linked(int(ch)), expected[ch]) << ch;
  EXPECT_FALSE(formatAt(10).fontUnderline());
  // The middle of "d" in "<c d>": the character after "é <b> | <c ".
  auto pointAt = [&](int ch) {
    QTextCursor c(box->document());
    c.setPosition(ch);
    const QRect from = box->cursorRect(c);
    c.setPosition(ch + 1);
    return QPoint((from.left() + box->cursorRect(c).left()) / 2, from.center().y());
  };
  const QPoint d = pointAt(11);
  QTest::mouseMove(box->viewport(), d);
  drain(screen, queue);
  EXPECT_EQ(box->viewport()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(formatAt(10).fontUnderline());
  EXPECT_FALSE(formatAt(3).fontUnderline());
  QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, d);
  auto e = nextInput(screen, queue);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, EventKind::LinkClicked);
  EXPECT_EQ(e->control, textId);
  EXPECT_EQ(e->row, 1);
  EXPECT_EQ(e->text, "<c d>");
  // Off the links: the text's own cursor, and a click posts nothing.
  const QPoint e2 = pointAt(16);  // "e" of "<e>", not a link
  QTest::mouseMove(box->viewport(), e2);
  drain(screen, queue);
  EXPECT_NE(box->viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, e2);
  testing::settle();
  while (!queue.empty()) EXPECT_NE(queue.take().kind, EventKind::LinkClicked);
  screen.setText(window, textId, "<b>");
  drain(screen, queue);
  EXPECT_FALSE(linked(1)) << "the new text has no links";
}

// A link that starts a wrapped line is drawn as a link (drawn as an extra selection of the
// box, it showed as plain text in the window's font).
TEST_F(QtTreeTest, ALinkOnAWrappedLineOfANewTextIsDrawnBlue) {
  auto* box = qobject_cast<QPlainTextEdit*>(screen.controlWidget(window, textId));
  ASSERT_NE(box, nullptr);
  // Two productions of SQL-99 as the tree window's box shows them, one after the other.
  box->setFont(QFont("Tahoma", 8));
  box->resize(240, 80);
  screen.setText(window, textId,
                 "<query specification> | <table value constructor> | <explicit table>");
  screen.setTextLinks(window, textId, {{0, 21, "<query specification>"}, {24, 49, "<t>"}});
  drain(screen, queue);
  const std::string text = "SELECT [ <set quantifier> ] <select list> <table expression>";
  screen.setText(window, textId, text);
  screen.setTextLinks(window, textId,
                      {{9, 25, "<set quantifier>"}, {28, 41, "<select list>"},
                       {42, 60, "<table expression>"}});
  drain(screen, queue);
  QTextCursor c(box->document());
  c.setPosition(42);
  const QRect from = box->cursorRect(c);
  c.setPosition(60);
  const QRect to = box->cursorRect(c);
  ASSERT_GT(from.top(), box->cursorRect(QTextCursor(box->document())).top())
      << "the last name is on the second line";
  ASSERT_EQ(from.top(), to.top());
  const QImage image = box->viewport()->grab().toImage();
  int blue = 0;
  for (int y = from.top(); y <= from.bottom(); ++y)
    for (int x = from.left(); x < to.left(); ++x) {
      const QColor p = image.pixelColor(x, y);
      blue += p.blue() > p.red() + 60;
    }
  EXPECT_GT(blue, 5);
}

// Dark pixels of a text drawn in a font, in black on white.
long ink(const QFont& font, const QString& text) {
  QImage image(200, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(4, 28, text);
  p.end();
  long sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += 255 - qGray(image.pixel(x, y));
  return sum / 255;
}

TEST(QtFonts, BoldTahomaDrawsHeavierWithTahomaBoldsMetrics) {
  qt::registerWindowFonts();
  const QString text = QStringLiteral("Explode All");
  const QFont regular = qt::fontOf(Font{"Tahoma", 8, false});
  const QFont bold = qt::fontOf(Font{"Tahoma", 8, true});
  EXPECT_GT(ink(bold, text) * 10, ink(regular, text) * 13) << "bold strokes are heavier";
  EXPECT_GT(QFontMetrics(bold).horizontalAdvance(text),
            QFontMetrics(regular).horizontalAdvance(text))
      << "and bold letters are wider";
  // So is a bold label as the screen draws it.
  auto drawn = [&](const QFont& font) {
    QLabel label(text);
    label.setFont(font);
    label.resize(120, 24);
    QImage image = label.grab().toImage();
    long dark = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    return dark;
  };
  EXPECT_GT(drawn(bold) * 10, drawn(regular) * 13);
}

}  // namespace
}  // namespace ormile::platform
