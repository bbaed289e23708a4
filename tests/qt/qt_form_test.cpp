// The Qt front end's entries as forms use them (offscreen): a text box of several lines that
// reports its text when left, an entry accepted whenever it is left for another field,
// Escape closing a window after the edit in hand, and the keyboard going back to the owner of
// a nested window when it closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QTest>

#include "app/main_frame.h"
#include "platform/qt/qt_screen.h"
#include "tests/qt/qt_helpers.h"

namespace ormile::platform {
namespace {

using testing::drain;
using testing::nextInput;

// Controls 1 to 5: a part id entry accepted whenever left, a second entry, a text box of
// several lines, "OK", and a list.
WindowDef formWindow() {
  WindowDef w;
  w.procedure = "Form";
  w.caption = "Form";
  w.width = 220;
  w.height = 140;
  ControlDef part = control("?Part", ControlKind::Entry, "", 10, 6, 60, 10);
  part.acceptAlways = true;
  part.picture = "@n-4";
  w.add(part);
  w.add(control("?Name", ControlKind::Entry, "", 10, 20, 60, 10));
  ControlDef body = control("?Body", ControlKind::Entry, "", 10, 34, 150, 40);
  body.multiline = true;
  body.picture = "@s20";
  body.vscroll = true;
  w.add(body);
  ControlDef ok = control("?OK", ControlKind::Button, "OK", 170, 6, 40, 14);
  ok.defaultButton = true;
  w.add(ok);
  ControlDef list = control("?Browse:1", ControlKind::List, "", 10, 80, 150, 50);
  list.statusText = "Browsing Records";
  w.add(list);
  return w;
}

// A sheet of two tabs with an entry on each (controls 1 to 5), and "OK".
WindowDef tabbedWindow() {
  WindowDef w;
  w.procedure = "Tabbed";
  w.caption = "Tabbed";
  w.width = 200;
  w.height = 120;
  w.add(control("?CurrentTab", ControlKind::Sheet, "", 4, 4, 190, 90));
  int general = w.add(control("?Tab:1", ControlKind::Tab, "General", 0, 0));
  ControlDef number = control("?Number", ControlKind::Entry, "", 20, 24, 60, 10);
  number.parent = general;
  w.add(number);
  int more = w.add(control("?Tab:2", ControlKind::Tab, "More", 0, 0));
  ControlDef description = control("?Description", ControlKind::Entry, "", 20, 24, 150, 40);
  description.parent = more;
  description.multiline = true;
  w.add(description);
  ControlDef ok = control("?OK", ControlKind::Button, "OK", 150, 100, 40, 14);
  ok.defaultButton = true;
  w.add(ok);
  return w;
}

class QtFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.openFrame(app::mainFrameDef(), frameQueue);
    drain(screen, frameQueue);
    screen.frameWidget()->activateWindow();
    QApplication::setActiveWindow(screen.frameWidget());
    id = screen.open(formWindow(), queue);
    focusAndSettle(widget(2));
    drain(screen, queue);
  }
  QWidget* widget(int control) { return screen.controlWidget(id, control); }
  // The next input event: its kind, control and text.
  std::tuple<EventKind, int, std::string> next() {
    auto e = nextInput(screen, queue);
    if (!e) return {EventKind::Timer, -1, "none came"};
    return {e->kind, e->control, e->text};
  }
  void focusAndSettle(QWidget* w) {
    w->setFocus(Qt::TabFocusReason);
    screen.serveUntil([&] { return QApplication::focusWidget() == w; }, testing::kPatience);
  }

  QtScreen screen;
  EventQueue frameQueue, queue;
  WindowId id = 0;
};

using Input = std::tuple<EventKind, int, std::string>;

TEST_F(QtFormTest, TextBoxPostsItsLinesWhenLeftAfterAnEdit) {
  auto* body = qobject_cast<QPlainTextEdit*>(widget(3));
  ASSERT_NE(body, nullptr);
  EXPECT_FALSE(body->isReadOnly());
  screen.setText(id, 3, "<a> ::=");
  focusAndSettle(body);
  focusAndSettle(widget(2));  // left without an edit: nothing
  focusAndSettle(body);
  body->moveCursor(QTextCursor::End);
  QTest::keyClick(body, Qt::Key_Return);
  QTest::keyClicks(body, "<b> | <c>");
  QTest::keyClick(body, Qt::Key_Apostrophe, Qt::ControlModifier);  // the history key
  EXPECT_EQ(next(), (Input{EventKind::Key, 3, ""}));
  QTest::keyClick(body, Qt::Key_Tab);  // Tab leaves the box, it types no tab
  EXPECT_EQ(next(), (Input{EventKind::Accepted, 3, "<a> ::=\n<b> | <c>"}));
  EXPECT_EQ(body->toPlainText(), "<a> ::=\n<b> | <c>");
}

TEST_F(QtFormTest, AnEntryAcceptedWhenLeftForAFieldButNotForAButton) {
  auto* part = qobject_cast<QLineEdit*>(widget(1));
  screen.setText(id, 1, "0");
  focusAndSettle(part);
  focusAndSettle(widget(2));  // unedited, left for another field: accepted all the same
  EXPECT_EQ(next(), (Input{EventKind::Accepted, 1, "0"}));
  focusAndSettle(part);
  QTest::mouseClick(widget(4), Qt::LeftButton);  // left for "OK": only the button
  EXPECT_EQ(next(), (Input{EventKind::Accepted, 4, ""}));
  // An ordinary entry says nothing when left unedited.
  focusAndSettle(widget(2));
  focusAndSettle(widget(3));
  QTest::mouseClick(widget(4), Qt::LeftButton);
  EXPECT_EQ(next(), (Input{EventKind::Accepted, 4, ""}));
}

TEST_F(QtFormTest, EscapePostsTheEditInHandThenCloses) {
  auto* name = qobject_cast<QLineEdit*>(widget(2));
  focusAndSettle(name);
  QTest::keyClicks(name, "Concepts");
  QTest::keyClick(name, Qt::Key_Escape);
  EXPECT_EQ(next(), (Input{EventKind::Accepted, 2, "Concepts"}));
  EXPECT_EQ(next(), (Input{EventKind::CloseWindow, 0, ""}));
  EXPECT_TRUE(screen.subWindow(id)->isVisible());  // the procedure closes it, or not
}

TEST_F(QtFormTest, TheFocusGoesWithTheTabTheUserSees) {
  EventQueue tabbedQueue;
  WindowId w = screen.open(tabbedWindow(), tabbedQueue);
  drain(screen, tabbedQueue);
  QWidget* number = screen.controlWidget(w, 3);
  QWidget* description = screen.controlWidget(w, 5);
  auto* sheet = qobject_cast<QTabWidget*>(screen.controlWidget(w, 1));
  focusAndSettle(number);
  // The user shows the other tab: typing goes into its field, never into the button that
  // Qt would move the focus to (a space there would press "OK").
  sheet->setCurrentIndex(1);
  EXPECT_TRUE(description->hasFocus());
  // The procedure puts the cursor into a field of the hidden tab: that tab comes forward,
  // without being reported as the user's change.
  drain(screen, tabbedQueue);
  screen.setFocus(w, 3);
  screen.serveUntil([&] { return number->hasFocus(); }, testing::kPatience);
  EXPECT_EQ(sheet->currentIndex(), 0);
  EXPECT_TRUE(number->isVisible());
  EXPECT_TRUE(number->hasFocus());
  testing::settle();
  while (!tabbedQueue.empty())
    EXPECT_NE(tabbedQueue.take().kind, EventKind::TabChanged);
}

TEST_F(QtFormTest, TextBoxesGrowWithTheWindowEntriesDoNot) {
  const QSize box = widget(3)->size(), entry = widget(2)->size();
  QWidget* area = screen.content(id);
  screen.subWindow(id)->resize(screen.subWindow(id)->size() * 2);
  screen.serveUntil([&] { return area->height() > box.height() * 2; }, testing::kPatience);
  EXPECT_GT(widget(3)->height(), box.height() * 3 / 2);
  EXPECT_GT(widget(3)->width(), box.width() * 3 / 2);
  EXPECT_EQ(widget(2)->size(), entry);
}

TEST_F(QtFormTest, AControlsStatusTextShowsWhileItHasTheFocus) {
  QLabel* first = screen.frameWidget()->statusBar()->findChildren<QLabel*>().value(0);
  ASSERT_NE(first, nullptr);
  screen.setStatus(0, "Name must not be empty.");
  screen.serveUntil([&] { return !first->text().isEmpty(); }, testing::kPatience);
  focusAndSettle(widget(5));
  EXPECT_EQ(first->text(), "Browsing Records");
  focusAndSettle(widget(2));
  EXPECT_EQ(first->text(), "");
  focusAndSettle(widget(5));
  screen.close(id);  // the text goes with its window
  screen.serveUntil([&] { return first->text().isEmpty(); }, testing::kPatience);
  EXPECT_EQ(first->text(), "");
}

TEST_F(QtFormTest, EntriesHoldWhatTheirFieldKeeps) {
  auto* part = qobject_cast<QLineEdit*>(widget(1));
  focusAndSettle(part);
  QTest::keyClicks(part, "123456");
  EXPECT_EQ(part->text(), "1234");
  auto* body = qobject_cast<QPlainTextEdit*>(widget(3));
  focusAndSettle(body);
  QTest::keyClicks(body, "<query> ::= <select list> <from clause>");
  EXPECT_EQ(body->toPlainText(), "<query> ::= <select ");
  body->selectAll();
  body->insertPlainText(QString(40, QChar('x')));  // a paste as long
  EXPECT_EQ(body->toPlainText().size(), 20);
}

TEST_F(QtFormTest, AClickBelowTheRowsKeepsTheHighlightedRow) {
  screen.showList(id, 5, {{"Foundation"}, {"Framework"}}, 1);
  auto* list = qobject_cast<QTreeView*>(widget(5));
  drain(screen, queue);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    QPoint(10, list->viewport()->height() - 3));
  EXPECT_EQ(list->currentIndex().row(), 1);
  EXPECT_TRUE(list->selectionModel()->isRowSelected(1, {}));
  QTest::keyClick(list, Qt::Key_G);  // the next input is the next event: no selection came
  EXPECT_EQ(next(), (Input{EventKind::Locate, 5, "g"}));
}

TEST_F(QtFormTest, EnterInAListPressesTheDefaultButton) {
  screen.showList(id, 5, {{"Foundation"}, {"Framework"}}, 0);
  focusAndSettle(widget(5));
  drain(screen, queue);
  QTest::keyClick(widget(5), Qt::Key_Return);
  EXPECT_EQ(next(), (Input{EventKind::Accepted, 4, ""}));
  screen.setEnabled(id, 4, false);  // a disabled default button is not pressed
  QTest::keyClick(widget(5), Qt::Key_Return);
  QTest::keyClick(widget(5), Qt::Key_G);
  EXPECT_EQ(next(), (Input{EventKind::Locate, 5, "g"}));
}

TEST_F(QtFormTest, OwnerGetsTheKeyboardBackWhenItsNestedWindowCloses) {
  focusAndSettle(widget(2));
  EventQueue nestedQueue;
  WindowId nested = screen.open(formWindow(), nestedQueue, id);
  drain(screen, nestedQueue);
  EXPECT_FALSE(widget(2)->hasFocus());
  screen.close(nested);
  screen.serveUntil([&] { return widget(2)->hasFocus(); }, testing::kPatience);
  EXPECT_TRUE(widget(2)->hasFocus());
}

}  // namespace
}  // namespace ormile::platform
