// The program on the Qt front end, offscreen, with real threads: start-up and shutdown, the
// frame procedure Main (menu items start windows on new threads, tool bar presses go to the
// active window), the splash, and placements through dvak.INI.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/compare_window.h"
#include "app/main_frame.h"
#include "app/program.h"
#include "app/tree_splash.h"
#include "bnf/element_extraction.h"
#include "bnf/structure_rows.h"
#include "platform/ini_file.h"
#include "platform/procedure.h"
#include "platform/qt/diagram_view.h"
#include "platform/qt/flat_tree.h"
#include "platform/qt/qt_screen.h"
#include "platform/qt/qt_support.h"
#include "platform/settings.h"
#include "tests/qt/qt_helpers.h"
#include "tests/support/test_support.h"
#include "tools/grammar_import.h"
#include "tree/ormile_window.h"

namespace ormile::app {
namespace {

namespace fs = std::filesystem;
namespace qt = platform::qt;
using platform::Event;
using platform::EventKind;
using platform::QtScreen;
using platform::WindowId;
using platform::testing::kPatience;

// Windows that the test's stand-in for a menu procedure opened, and the presses they got.
// Thread-safe.
class Recorder {
 public:
  // One record per window that recordingWindow opened. It is filled from window threads and read
  // from the GUI thread through windows().
  struct Opened {
    WindowId window = 0;
    std::thread::id thread;
    const windows::Session* session = nullptr;
    // Computed on the window's own thread by comparing Session::current() with the session the
    // procedure was given.
    bool current = false;  // the session is its thread's current one
    std::vector<int> presses;
    // Set once the window's loop ended on a CloseWindow event, that is, when something asked the
    // window to close.
    bool closedByRequest = false;
  };
  void opened(Opened o) {
    std::lock_guard lock(mutex_);
    windows_.push_back(o);
  }
  // Matched by window id. A press for an id that has not been recorded yet is dropped.
  void pressed(WindowId w, int control) {
    std::lock_guard lock(mutex_);
    for (auto& o : windows_)
      if (o.window == w) o.presses.push_back(control);
  }
  void closed(WindowId w) {
    std::lock_guard lock(mutex_);
    for (auto& o : windows_)
      if (o.window == w) o.closedByRequest = true;
  }
  // Returns a copy taken under the lock, so polling from the GUI thread never reads the vector
  // while a window thread grows it.
  std::vector<Opened> windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Opened> windows_;  // guarded by mutex_
};

// A browse window in miniature: opens, records, closes when asked.
void recordingWindow(windows::Session& s, Recorder& r) {
  // The procedure is pushed before the window opens and popped only after it closes, with
  // s.windows kept in step, so the session's stacks are back as they were when the procedure
  // returns.
  s.pushProcedure("BrowseSQLParts");
  platform::WindowDef def;
  def.procedure = "BrowseSQLParts";
  def.caption = "Browse the SQLParts File";
  def.width = 200;
  def.height = 100;
  platform::ControlDef insert;
  insert.kind = platform::ControlKind::Button;
  insert.text = "&Insert";
  insert.x = 10;
  insert.y = 10;
  insert.width = 45;
  insert.height = 14;
  def.add(insert);
  // The window is opened on the session's own queue, so its events are taken on this procedure's
  // thread in the loop below.
  WindowId w = s.screen().open(def, s.events());
  s.windows.push_back(w);
  // Recorded only after open returns, so the id is known. Tests wait for windows().size() to grow
  // as the sign that the window exists.
  r.opened({w, std::this_thread::get_id(), &s, windows::Session::current() == &s, {}, false});
  // Blocks on take(). Only CloseWindow ends the loop; Accepted events are recorded with their
  // control id and all other kinds are ignored.
  for (;;) {
    Event e = s.events().take();
    if (e.kind == EventKind::CloseWindow) break;
    if (e.kind == EventKind::Accepted) r.pressed(e.window, e.control);
  }
  // Marked as closed by request before the screen closes the window.
  r.closed(w);
  s.screen().close(w);
  s.windows.pop_back();
  s.popProcedure();
}

// Compares each action's whole text, so menu and item names must be given exactly as the frame
// builds them. Returns null when absent so tests can assert.
QAction* menuItem(QMainWindow* frame, const QString& menu, const QString& item) {
  for (QAction* a : frame->menuBar()->actions())
    if (a->text() == menu && a->menu())
      for (QAction* i : a->menu()->actions())
        if (i->text() == item) return i;
  return nullptr;
}

// Finds the tool bar button by the control id held in the action's data, not by its text.
QAction* tool(QMainWindow* frame, int control) {
  for (QAction* a : frame->findChild<QToolBar*>("toolbar")->actions())
    if (a->data().toInt() == control) return a;
  return nullptr;
}

// Looks among the MDI area's sub-windows by objectName. It returns null while none matches, so
// tests poll it with serveUntil until a window appears or is gone.
QMdiSubWindow* subWindowNamed(QMainWindow* frame, const char* name) {
  for (QMdiSubWindow* s : qobject_cast<QMdiArea*>(frame->centralWidget())->subWindowList())
    if (s->objectName() == name) return s;
  return nullptr;
}

// Saves a picture of a widget where ORMILE_SHOTS names a folder (for looking at them).
void shoot(QWidget* w, const char* name) {
  // Does nothing unless the variable is set, and the result of saving is not checked.
  if (const char* dir = std::getenv("ORMILE_SHOTS"))
    w->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// Each test gets its own empty folder, named by process id and test name, so runs do not share
// dvak.INI or data files. The folder is removed again afterwards.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    dir = fs::temp_directory_path() /
          ("ormile_qt_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~ProgramTest() override { fs::remove_all(dir); }

  // Runs the whole program in the test's directory; `body` runs on the GUI thread once the
  // frame is up, and the program is then ended through "E&xit". Returns the exit status.
  int run(const std::function<void(QtScreen&, QMainWindow*)>& body, MainOptions options = {}) {
    // Unless the test supplies its own, the SQL Parts menu item runs recordingWindow with the
    // fixture's recorder.
    if (!options.sqlParts)
      options.sqlParts = [this](windows::Session& s) { recordingWindow(s, recorder); };
    QtScreen screen;
    // The front end gets the screen and three callbacks: run the event loop, quit it, and serve
    // events until a condition holds or the time runs out.
    FrontEnd frontEnd{screen, [&] { screen.exec(); }, [&] { screen.quit(); },
                      [&](const std::function<bool()>& done, std::chrono::milliseconds t) {
                        return screen.serveUntil(done, t);
                      }};
    // Queued as a zero-delay timer so it runs only once runProgram has entered the event loop. If
    // the frame never comes up, the loop is quit so runProgram returns instead of waiting forever.
    QTimer::singleShot(0, [&] {
      bool up = screen.serveUntil([&] { return screen.frameWidget() != nullptr; }, kPatience);
      EXPECT_TRUE(up);
      if (up) {
        body(screen, screen.frameWidget());
        // Exit is triggered from inside the loop after the body, so every test ends the program
        // the same way and the settings file is written on the way out.
        menuItemExit(screen.frameWidget())->trigger();
      } else {
        screen.quit();
      }
    });
    int status = runProgram(frontEnd, dir, options);
    // Window procedures run on threads of their own. Waiting for them here keeps the recorder and
    // the folder alive until those threads are done.
    EXPECT_TRUE(platform::waitForProcedures(kPatience));
    return status;
  }
  // Takes the first action of the menu bar as Exit, by position rather than by text.
  static QAction* menuItemExit(QMainWindow* frame) { return frame->menuBar()->actions()[0]; }
  platform::IniFile ini() const { return platform::IniFile(dir / "dvak.INI"); }
  // The splash's thread is only in the way of tests that are not about it.
  static MainOptions noSplash() {
    MainOptions o;
    // The replacement splash procedure returns at once, so no splash window opens or takes the
    // focus.
    o.splash = [](windows::Session&) {};
    return o;
  }

  fs::path dir;
  Recorder recorder;
};

TEST_F(ProgramTest, MenuItemOpensItsWindowOnANewThreadEachTime) {
  std::thread::id gui = std::this_thread::get_id();
  int status = run(
      [&](QtScreen& screen, QMainWindow* frame) {
        QAction* parts = menuItem(frame, "SQL Parts Clauses and Components", "SQL Parts");
        ASSERT_NE(parts, nullptr);
        parts->trigger();
        parts->trigger();
        // Waits on both sides: the recorder shows each procedure got past open, and the screen
        // shows both windows as children.
        ASSERT_TRUE(screen.serveUntil(
            [&] { return recorder.windows().size() == 2 && screen.childWindows().size() == 2; },
            kPatience));
        auto opened = recorder.windows();
        EXPECT_NE(opened[0].thread, opened[1].thread);
        EXPECT_NE(opened[0].thread, gui);
        EXPECT_NE(opened[1].thread, gui);
        EXPECT_NE(opened[0].session, opened[1].session);
        // Each window's session is a different one, and each is current on its own thread.
        EXPECT_TRUE(opened[0].current && opened[1].current);
        EXPECT_EQ(screen.subWindow(opened[1].window)->windowTitle(), "Browse the SQLParts File");

        // A tool bar press goes to the active window's thread as the same press.
        auto* area = qobject_cast<QMdiArea*>(frame->centralWidget());
        // Activating a sub-window makes it the target of tool bar presses, as activeChild()
        // confirms.
        area->setActiveSubWindow(screen.subWindow(opened[0].window));
        ASSERT_EQ(screen.activeChild().first, opened[0].window);
        // Tool state is kept per window. Enabling Insert for the first window is what turns the
        // shared button on while that window is active; the second window, untouched, shows it off
        // below.
        screen.setToolEnabled(opened[0].window, kToolInsert, true);
        ASSERT_TRUE(tool(frame, kToolInsert)->isEnabled());
        tool(frame, kToolInsert)->trigger();
        // The press reaches the window's thread as an Accepted event carrying kToolInsert, which
        // recordingWindow records.
        EXPECT_TRUE(
            screen.serveUntil([&] { return !recorder.windows()[0].presses.empty(); }, kPatience));
        // The other window's tool bar state is its own: the press is off there.
        area->setActiveSubWindow(screen.subWindow(opened[1].window));
        EXPECT_FALSE(tool(frame, kToolInsert)->isEnabled());
      },
      noSplash());
  EXPECT_EQ(status, 0);
  auto opened = recorder.windows();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].presses, std::vector<int>{kToolInsert});
  EXPECT_TRUE(opened[1].presses.empty());
  // Ending the program asked both windows to close.
  EXPECT_TRUE(opened[0].closedByRequest && opened[1].closedByRequest);
}

TEST_F(ProgramTest, ToolBarPressOnTheBareFrameReachesNoWindow) {
  int status = run(
      [&](QtScreen& screen, QMainWindow* frame) {
        EXPECT_EQ(screen.activeChild().second, nullptr);
        // The tool is enabled with window id 0 so the press can be triggered while no child is
        // active.
        screen.setToolEnabled(0, kToolInsert, true);
        tool(frame, kToolInsert)->trigger();
        // The frame goes on: a window opened afterwards got no press.
        menuItem(frame, "SQL Parts Clauses and Components", "SQL Parts")->trigger();
        ASSERT_TRUE(screen.serveUntil([&] { return recorder.windows().size() == 1; }, kPatience));
      },
      noSplash());
  EXPECT_EQ(status, 0);
  ASSERT_EQ(recorder.windows().size(), 1u);
  EXPECT_TRUE(recorder.windows()[0].presses.empty());
}

TEST_F(ProgramTest, WithoutSettingsFileFrameOpensAsDesignedAndFileIsWritten) {
  ASSERT_FALSE(fs::exists(dir / "dvak.INI"));
  int status = run(
      [&](QtScreen&, QMainWindow* frame) {
        // Sizes are designed in dialog units of an 8-point Tahoma font. base.px and base.py turn
        // them into pixels, so the checks hold whatever the font metrics are.
        qt::DialogBase base = qt::dialogBaseOf(qt::fontOf(platform::Font{"Tahoma", 8, false}));
        EXPECT_EQ(frame->pos(), QPoint(0, 0));
        EXPECT_EQ(frame->size(), QSize(base.px(523), base.py(345)));
        EXPECT_FALSE(frame->isMaximized());
        shoot(frame, "frame");
      },
      noSplash());
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(fs::exists(dir / "dvak.INI"));
  platform::IniFile file = ini();
  EXPECT_EQ(file.get("Main", "Maximize"), "No");
  EXPECT_EQ(file.get("Main", "Minimize"), "No");
  EXPECT_EQ(file.get("Main", "XPos"), "0");
  EXPECT_EQ(file.get("Main", "YPos"), "0");
  // The file keeps dialog units, not pixels: 523 by 345 as designed.
  EXPECT_EQ(file.get("Main", "Width"), "523");
  EXPECT_EQ(file.get("Main", "Height"), "345");
  EXPECT_EQ(file.get("__Dont_Touch_Me__", "Sectors"), "0");
  ASSERT_FALSE(file.sections().empty());
  EXPECT_EQ(file.sections().back(), "__Dont_Touch_Me__");
}

TEST_F(ProgramTest, FramePlacementRoundTripsThroughSettingsFile) {
  struct Case {
    const char* name;
    bool maximize;
  };
  for (const Case& c : {Case{"moved and resized", false}, Case{"maximised", true}}) {
    SCOPED_TRACE(c.name);
    // Each case starts without a settings file, so the first run opens at the designed placement
    // before the body changes it.
    fs::remove(dir / "dvak.INI");
    qt::DialogBase base = qt::dialogBaseOf(qt::fontOf(platform::Font{"Tahoma", 8, false}));
    EXPECT_EQ(run(
                  [&](QtScreen&, QMainWindow* frame) {
                    if (c.maximize) {
                      frame->showMaximized();
                    } else {
                      // Moves and sizes in pixels derived from dialog units, so the saved values
                      // come back as exactly 40, 30, 400 and 300.
                      frame->move(base.px(40), base.py(30));
                      frame->resize(base.px(400), base.py(300));
                    }
                  },
                  noSplash()),
              0);
    platform::IniFile file = ini();
    EXPECT_EQ(file.get("Main", "Maximize"), c.maximize ? "Yes" : "No");
    EXPECT_EQ(file.get("Main", "Minimize"), "No");
    if (c.maximize) {
      for (const char* key : {"XPos", "YPos", "Width", "Height"})
        EXPECT_FALSE(file.get("Main", key)) << key;
    } else {
      EXPECT_EQ(file.get("Main", "XPos"), "40");
      EXPECT_EQ(file.get("Main", "YPos"), "30");
      EXPECT_EQ(file.get("Main", "Width"), "400");
      EXPECT_EQ(file.get("Main", "Height"), "300");
    }
    // The next start takes it back.
    EXPECT_EQ(run(
                  [&](QtScreen&, QMainWindow* frame) {
                    EXPECT_EQ(frame->isMaximized(), c.maximize);
                    if (!c.maximize) {
                      EXPECT_EQ(frame->pos(), QPoint(base.px(40), base.py(30)));
                      EXPECT_EQ(frame->size(), QSize(base.px(400), base.py(300)));
                    }
                  },
                  noSplash()),
              0);
    // The second run writes the same state back on exit.
    EXPECT_EQ(ini().get("Main", "Maximize"), c.maximize ? "Yes" : "No");
  }
}

TEST_F(ProgramTest, ChildPlacementRoundTripsThroughSettingsFile) {
  // Drives QtScreen and Settings directly, without runProgram: a frame, then one child opened,
  // placed, saved and closed, then reopened from the saved values.
  QtScreen screen;
  platform::EventQueue frameQueue, queue;
  screen.openFrame(mainFrameDef(), frameQueue);
  platform::Settings settings(dir / "dvak.INI");
  platform::WindowDef def;
  def.procedure = "BrowseSQLParts";
  def.caption = "Parts";
  def.width = 200;
  def.height = 100;
  def.maximizeBox = true;
  qt::DialogBase base = qt::dialogBaseOf(qt::fontOf(def.font));
  for (bool maximize : {false, true}) {
    SCOPED_TRACE(maximize);
    WindowId first = screen.open(def, queue);
    platform::testing::drain(screen, queue);
    if (maximize)
      screen.subWindow(first)->showMaximized();
    else
      screen.setPlacement(first, {30, 20, 240, 170, false, false});
    std::optional<Event> last;
    // The screen can report several placements while the window settles. Events are taken until
    // one shows what was asked (maximised, or 240 wide), and the last one seen is kept so the
    // assertion below catches the case where none came at all.
    while (auto e = platform::testing::nextOf(screen, queue, EventKind::Placement)) {
      last = e;
      if (e->placement.maximized == maximize && (maximize || e->placement.width == 240)) break;
    }
    ASSERT_TRUE(last);
    // The resizable flag goes in with the placement; the splash test below shows that a window
    // which is not resizable keeps no Width.
    settings.save(def.procedure, last->placement, def.resizable);
    screen.close(first);
    EXPECT_EQ(settings.file().get(def.procedure, "Maximize"), maximize ? "Yes" : "No");
    EXPECT_EQ(settings.file().get(def.procedure, "XPos").has_value(), !maximize);

    WindowId second = screen.open(def, queue);
    platform::PlacementState designed{platform::kDefaultPosition,
                                      platform::kDefaultPosition,
                                      def.width,
                                      def.height,
                                      false,
                                      false};
    // The designed placement, with default position and designed size, is the fallback handed to
    // restore.
    screen.setPlacement(second, settings.restore(def.procedure, designed, true));
    platform::testing::drain(screen, queue);
    QMdiSubWindow* sub = screen.subWindow(second);
    EXPECT_EQ(sub->isMaximized(), maximize);
    if (!maximize) {
      // The position is checked on the sub-window, but the size on its content, since the 240 by
      // 170 was set for the content area.
      EXPECT_EQ(sub->pos(), QPoint(base.px(30), base.py(20)));
      EXPECT_EQ(screen.content(second)->size(), QSize(base.px(240), base.py(170)));
    }
    screen.close(second);
  }
}

TEST_F(ProgramTest, SplashAsDesignedClosesOnClick) {
  int status = run([&](QtScreen& screen, QMainWindow* frame) {
    ASSERT_TRUE(screen.serveUntil([&] { return subWindowNamed(frame, "TreeSplash") != nullptr; },
                                  kPatience));
    QMdiSubWindow* splash = subWindowNamed(frame, "TreeSplash");
    // The splash is the only child at this point, so the first child window is its id.
    WindowId id = screen.childWindows().at(0);
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    qt::DialogBase base = qt::dialogBaseOf(qt::fontOf(platform::Font{"Verdana", 8, false}));
    // 267 by 116 dialog units in an 8-point Verdana font, centred in the MDI viewport to within a
    // pixel of rounding.
    EXPECT_EQ(screen.content(id)->size(), QSize(base.px(267), base.py(116)));
    QRect area = qobject_cast<QMdiArea*>(frame->centralWidget())->viewport()->rect();
    EXPECT_NEAR(splash->geometry().center().x(), area.center().x(), 1);
    EXPECT_NEAR(splash->geometry().center().y(), area.center().y(), 1);
    std::vector<QString> lines;
    for (QLabel* l : screen.content(id)->findChildren<QLabel*>())
      if (l->objectName() != "focusMarker") lines.push_back(l->text());
    EXPECT_EQ(lines,
              (std::vector<QString>{"Ormile", "Ormile developers", "https://ormile.example"}));
    // Control 3 is the title line, drawn bold at 14 points.
    QFont title = screen.controlWidget(id, 3)->font();
    EXPECT_TRUE(title.bold());
    EXPECT_EQ(title.pointSize(), 14);
    // The timer exists only once the splash's procedure has started it, so the test polls until it
    // is active before reading its interval.
    ASSERT_TRUE(screen.serveUntil([&] { return screen.timer(id) && screen.timer(id)->isActive(); },
                                  kPatience));
    EXPECT_EQ(screen.timer(id)->interval(), 5000);
    shoot(frame, "splash");
    // A click on the content closes the splash; (5, 5) is simply a point inside it.
    QTest::mouseClick(screen.content(id), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(screen.serveUntil([&] { return screen.childWindows().empty(); }, kPatience));
  });
  EXPECT_EQ(status, 0);
  // Its placement is kept, without a size: the splash is not resizable.
  EXPECT_EQ(ini().get("TreeSplash", "Maximize"), "No");
  EXPECT_TRUE(ini().get("TreeSplash", "XPos"));
  EXPECT_FALSE(ini().get("TreeSplash", "Width"));
}

TEST_F(ProgramTest, SplashClosesWhenAnotherWindowTakesFocusOrAfterFiveSeconds) {
  int status = run([&](QtScreen& screen, QMainWindow* frame) {
    ASSERT_TRUE(screen.serveUntil([&] { return subWindowNamed(frame, "TreeSplash") != nullptr; },
                                  kPatience));
    menuItem(frame, "SQL Parts Clauses and Components", "SQL Parts")->trigger();
    // Opening another window takes the focus from the splash and closes it, while the menu item
    // still opens its window.
    EXPECT_TRUE(screen.serveUntil([&] { return subWindowNamed(frame, "TreeSplash") == nullptr; },
                                  kPatience));
    EXPECT_EQ(recorder.windows().size(), 1u);
    shoot(frame, "child");
  });
  EXPECT_EQ(status, 0);

  // Untouched, it goes by itself when its timer fires.
  status = run([&](QtScreen& screen, QMainWindow* frame) {
    ASSERT_TRUE(screen.serveUntil([&] { return subWindowNamed(frame, "TreeSplash") != nullptr; },
                                  kPatience));
    // Nothing touches the splash here, so this wait only succeeds if kPatience is longer than its
    // 5000 ms timer.
    EXPECT_TRUE(screen.serveUntil([&] { return subWindowNamed(frame, "TreeSplash") == nullptr; },
                                  kPatience));
  });
  EXPECT_EQ(status, 0);
}

TEST_F(ProgramTest, TreeWindowFromTheMenuShowsBothTreesOfTheRealGrammar) {
  {  // the grammar with its elements and structure rows, as ormile-tool would make them
    // Builds the real grammar's data in the folder the way the tool would. The block ends the
    // session before the program starts on the same folder.
    std::ifstream in(ORMILE_SQL99_BNF);
    ASSERT_TRUE(in) << ORMILE_SQL99_BNF;
    std::stringstream text;
    text << in.rdbuf();
    test::RecordingAnswerer quiet;
    base::MessageService messages(quiet);
    data::Session s(dir, messages);
    auto report = tool::importGrammar(s, messages, tool::parseGrammar(text.str()), {});
    ASSERT_TRUE(report.ok) << report.error;
    bnf::MakeBNFElementsForPart(s, messages, report.partId);
    bnf::MakeStructureRows(s, messages, report.partId);
  }
  MainOptions options = noSplash();
  options.ormile = tree::Ormile;
  int status = run(
      [&](QtScreen& screen, QMainWindow* frame) {
        QAction* item = menuItem(frame, "Ormile", "Ormile");
        ASSERT_NE(item, nullptr);
        item->trigger();
        QMdiSubWindow* sub = nullptr;
        ASSERT_TRUE(
            screen.serveUntil([&] { return (sub = subWindowNamed(frame, "Ormile")); }, kPatience));
        EXPECT_EQ(sub->windowTitle(), "Ormile");
        std::vector<qt::FlatTreeView*> trees;
        for (QTreeView* v : sub->findChildren<QTreeView*>())
          if (auto* t = dynamic_cast<qt::FlatTreeView*>(v)) trees.push_back(t);
        // The window holds exactly two flat trees, taken in findChildren order: explosion first,
        // where-used second.
        ASSERT_EQ(trees.size(), 2u);
        auto rows = [](qt::FlatTreeView* t) { return t->model()->rowCount(); };
        // The explosion list is the first tree of the definition, the where-used list the second.
        qt::FlatTreeView* explosion = trees[0];
        qt::FlatTreeView* whereUsed = trees[1];
        // Rows are filled after the window opens, so the root count is read only once some exist.
        ASSERT_TRUE(screen.serveUntil([&] { return rows(explosion) > 0; }, kPatience));
        int roots = rows(explosion);
        QPushButton* explodeAll = nullptr;
        for (QPushButton* b : sub->findChildren<QPushButton*>())
          if (b->text() == "Explode &All") explodeAll = b;
        ASSERT_NE(explodeAll, nullptr);
        EXPECT_TRUE(explodeAll->font().bold()) << "the tree window's buttons are bold";
        EXPECT_TRUE(QFontInfo(explodeAll->font()).bold());
        explodeAll->click();
        // Explode All counts as done once the list holds over 50 rows per root and the button has
        // turned itself off.
        ASSERT_TRUE(screen.serveUntil([&] { return rows(explosion) > 50 * roots; }, kPatience));
        EXPECT_TRUE(screen.serveUntil([&] { return !explodeAll->isEnabled(); }, kPatience));
        auto* header = sub->findChild<QLabel*>("?BNFHEADERPLUS");
        ASSERT_NE(header, nullptr);
        // The display fields show the node selected once its procedure has read it.
        auto showsRow = [&](qt::FlatTreeView* t, int row) {
          return screen.serveUntil(
              [&] {
                return header->text().trimmed() ==
                       t->model()->index(row, 0).data().toString() + QStringLiteral(" ::=");
              },
              kPatience);
        };
        explosion->setCurrentIndex(explosion->model()->index(3, 0));
        EXPECT_TRUE(showsRow(explosion, 3));
        shoot(sub, "ormile_explosion");
        // A cut link is drawn with its mark, and its tip names the production that the
        // recursion field shows when it is selected.
        // (A production of a knot has a mark too, with a tip of its own.)
        auto firstMarked = [](qt::FlatTreeView* t, const QString& tipStart) {
          // Returns the first row that has a decoration and a tooltip starting with tipStart, or
          // -1 when no row matches.
          for (int r = 0; r < t->model()->rowCount(); ++r)
            if (!t->model()->index(r, 0).data(Qt::DecorationRole).isNull() &&
                t->model()->index(r, 0).data(Qt::ToolTipRole).toString().startsWith(tipStart))
              return r;
          return -1;
        };
        auto firstCutLink = [&](qt::FlatTreeView* t) {
          return firstMarked(t, QStringLiteral("Cut link: would recurse into "));
        };
        // The great knot of expressions, queries and conditions is marked wherever it shows.
        EXPECT_GE(firstMarked(explosion, QStringLiteral("Knot 1: 208 productions")), 0);
        const int cut = firstCutLink(explosion);
        ASSERT_GE(cut, 0);
        const QModelIndex cutIndex = explosion->model()->index(cut, 0);
        const QString tip = cutIndex.data(Qt::ToolTipRole).toString();
        const QString prefix = QStringLiteral("Cut link: would recurse into ");
        ASSERT_TRUE(tip.startsWith(prefix)) << tip.toStdString();
        explosion->setCurrentIndex(cutIndex);
        auto* recursion = sub->findChild<QLabel*>("?XRECURNAME");
        ASSERT_NE(recursion, nullptr);
        // The recursion field must show exactly the production that the tip names after its
        // prefix.
        EXPECT_TRUE(screen.serveUntil(
            [&] { return recursion->text().trimmed() == tip.mid(prefix.size()); }, kPatience))
            << recursion->text().toStdString() << " / " << tip.toStdString();
        // Runs only when pictures are wanted. A grab of the window leaves out the separate tooltip
        // window, so the tip is painted onto the image at the point where it was shown.
        if (std::getenv("ORMILE_SHOTS")) {
          // The window with the tip as the mouse over the cut link shows it.
          explosion->scrollTo(cutIndex, QAbstractItemView::PositionAtCenter);
          platform::testing::settle();
          const QPoint at = explosion->visualRect(cutIndex).center() + QPoint(20, 8);
          QToolTip::showText(explosion->viewport()->mapToGlobal(at), tip, explosion->viewport());
          screen.serveUntil(
              [] {
                for (QWidget* w : QApplication::topLevelWidgets())
                  if (w->inherits("QTipLabel") && w->isVisible()) return true;
                return false;
              },
              kPatience);
          QImage image = sub->grab().toImage();
          for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) {
              QPainter p(&image);
              p.drawPixmap(explosion->viewport()->mapTo(sub, at), w->grab());
            }
          image.save(QString::fromUtf8(std::getenv("ORMILE_SHOTS")) + "/ormile_cut_link.png");
          QToolTip::hideText();
        }
        QTabWidget* tabs = sub->findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        tabs->setCurrentIndex(1);
        whereUsed->setFocus();
        // Shift+Down on the focused where-used tree starts its Explode All. The test then waits
        // for the fully expanded list of more than 700000 rows.
        QTest::keyClick(whereUsed, Qt::Key_Down, Qt::ShiftModifier);  // Explode All of this tree
        ASSERT_TRUE(screen.serveUntil([&] { return rows(whereUsed) > 700000; }, kPatience));
        const int usedCut = firstCutLink(whereUsed);
        ASSERT_GE(usedCut, 0);
        EXPECT_TRUE(whereUsed->model()
                        ->index(usedCut, 0)
                        .data(Qt::ToolTipRole)
                        .toString()
                        .startsWith(prefix));
        // Selecting in the where-used tree updates the same header as the explosion tree does.
        whereUsed->setCurrentIndex(whereUsed->model()->index(2, 0));
        EXPECT_TRUE(showsRow(whereUsed, 2));
        shoot(sub, "ormile_where_used");
      },
      options);
  EXPECT_EQ(status, 0);
}

// "Compare Grammars..." compares the open files with a grammar file the user names, and
// Where Used opens the tree window at the changed production, on its where-used tab.
TEST_F(ProgramTest, CompareGrammarsFromTheMenuOpensAChangeInTheWhereUsedTree) {
  {  // the open files: a small grammar with its elements and structure rows
    // The open files have <letter> ::= a | b | c, while the file written below has a | b, so the
    // comparison finds exactly one change.
    test::RecordingAnswerer quiet;
    base::MessageService messages(quiet);
    data::Session s(dir, messages);
    auto report = tool::importGrammar(
        s, messages,
        tool::parseGrammar("New\n<query> ::= SELECT <column> <from clause>\n"
                           "<from clause> ::= FROM <column>\n<column> ::= <letter>...\n"
                           "<letter> ::= a | b | c\n"),
        {});
    ASSERT_TRUE(report.ok) << report.error;
    bnf::MakeBNFElementsForPart(s, messages, report.partId);
    bnf::MakeStructureRows(s, messages, report.partId);
  }
  const fs::path old = dir / "old.bnf";
  std::ofstream(old) << "Old\n<query> ::= SELECT <column> <from clause>\n"
                        "<from clause> ::= FROM <column>\n<column> ::= <letter>...\n"
                        "<letter> ::= a | b\n";
  MainOptions options = noSplash();
  options.compareGrammars = CompareGrammarsWindow;
  int status = run(
      [&](QtScreen& screen, QMainWindow* frame) {
        QAction* item = menuItem(frame, "Ormile", "Compare Grammars...");
        ASSERT_NE(item, nullptr);
        EXPECT_NE(menuItem(frame, "Ormile", "Ormile"), nullptr) << "the first item stays";
        item->trigger();
        QMdiSubWindow* sub = nullptr;
        ASSERT_TRUE(screen.serveUntil(
            [&] { return (sub = subWindowNamed(frame, "CompareGrammars")); }, kPatience));
        EXPECT_EQ(sub->windowTitle(), "Compare Grammars");
        auto* path = sub->findChild<QLineEdit*>("?OLD");
        auto* compare = sub->findChild<QPushButton*>("?COMPARE");
        auto* whereUsedButton = sub->findChild<QPushButton*>("?WHEREUSED");
        auto* list = sub->findChild<qt::FlatTreeView*>("?CHANGES");
        ASSERT_TRUE(path && compare && whereUsedButton && list);
        // Typed into the field, the way a user would, before Compare reads it.
        QTest::keyClicks(path, QString::fromStdString(old.string()));
        compare->click();
        ASSERT_TRUE(screen.serveUntil([&] { return list->model()->rowCount() == 1; }, kPatience));
        // The row text has two spaces between the kind of change and the production name.
        EXPECT_EQ(list->model()->index(0, 0).data().toString(), "changed  <letter>");
        // Where Used becomes usable only after the comparison has filled the list.
        ASSERT_TRUE(screen.serveUntil([&] { return whereUsedButton->isEnabled(); }, kPatience));
        shoot(sub, "compare_grammars");
        // Opens the tree window on its second tab with <letter> selected in the list named
        // "?TREELIST:2".
        whereUsedButton->click();
        QMdiSubWindow* tree = nullptr;
        ASSERT_TRUE(
            screen.serveUntil([&] { return (tree = subWindowNamed(frame, "Ormile")); }, kPatience));
        QTabWidget* tabs = tree->findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        EXPECT_TRUE(screen.serveUntil([&] { return tabs->currentIndex() == 1; }, kPatience));
        auto* whereUsed = tree->findChild<qt::FlatTreeView*>("?TREELIST:2");
        ASSERT_NE(whereUsed, nullptr);
        EXPECT_TRUE(screen.serveUntil(
            [&] {
              return whereUsed->currentIndex().isValid() &&
                     whereUsed->currentIndex().data().toString() == "<letter>";
            },
            kPatience));
      },
      options);
  EXPECT_EQ(status, 0);
}

// At the frame's designed size the tree window opens whole in the frame's window area: its
// bottom row (Close, the recursion field) in sight without scrolling, and inside the window.
TEST_F(ProgramTest, TreeWindowFitsTheFrameAtItsDesignedSize) {
  MainOptions options = noSplash();
  options.ormile = tree::Ormile;
  int status = run(
      [&](QtScreen& screen, QMainWindow* frame) {
        menuItem(frame, "Ormile", "Ormile")->trigger();
        QMdiSubWindow* sub = nullptr;
        ASSERT_TRUE(
            screen.serveUntil([&] { return (sub = subWindowNamed(frame, "Ormile")); }, kPatience));
        // Placed as it opened: what the display does after that is its own.
        platform::testing::settle();
        auto* area = qobject_cast<QMdiArea*>(frame->centralWidget());
        const QRect visible = area->viewport()->rect();
        // The whole sub-window must lie inside the MDI viewport, which means nothing needs
        // scrolling.
        EXPECT_TRUE(visible.contains(sub->geometry()))
            << "window " << sub->geometry().height() << " px high in " << visible.height();
        for (QWidget* w : {static_cast<QWidget*>(sub->findChild<QPushButton*>("?CLOSE")),
                           static_cast<QWidget*>(sub->findChild<QLabel*>("?XRECURNAME"))}) {
          ASSERT_NE(w, nullptr);
          // Close and the recursion field are mapped into viewport coordinates for the first
          // check, and compared in their own window's coordinates for the second.
          const QRect place(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
          EXPECT_TRUE(visible.contains(place)) << w->objectName().toStdString();
          EXPECT_TRUE(sub->widget()->rect().contains(w->geometry()))
              << w->objectName().toStdString() << " within its window";
        }
      },
      options);
  EXPECT_EQ(status, 0);
}

// The tree window's Diagram tab on the real widgets: it shows the selected production, and a
// click on a name in it follows the name in the tree, the diagram staying in front.
TEST_F(ProgramTest, AClickOnANameOfTheDiagramFollowsIt) {
  {
    // A three-production grammar whose root <list> uses <item> and <comma>, so the root's diagram
    // has an <item> box to click.
    test::RecordingAnswerer quiet;
    base::MessageService messages(quiet);
    data::Session s(dir, messages);
    auto report = tool::importGrammar(
        s, messages,
        tool::parseGrammar("--h2 1 Lists\n<list> ::= <item> [ { <comma> <item> }... ]\n\n"
                           "<item> ::= x | y\n\n<comma> ::= ,\n"),
        {});
    ASSERT_TRUE(report.ok) << report.error;
    bnf::MakeBNFElementsForPart(s, messages, report.partId);
    bnf::MakeStructureRows(s, messages, report.partId);
  }
  MainOptions options = noSplash();
  options.ormile = tree::Ormile;
  int status = run(
      [&](QtScreen& screen, QMainWindow* frame) {
        menuItem(frame, "Ormile", "Ormile")->trigger();
        QMdiSubWindow* sub = nullptr;
        ASSERT_TRUE(
            screen.serveUntil([&] { return (sub = subWindowNamed(frame, "Ormile")); }, kPatience));
        auto* explosion = sub->findChild<qt::FlatTreeView*>();
        auto* view = sub->findChild<qt::DiagramView*>();
        auto* header = sub->findChild<QLabel*>("?BNFHEADERPLUS");
        auto* tabs = sub->findChild<QTabWidget*>();
        ASSERT_TRUE(explosion && view && header && tabs);
        ASSERT_TRUE(
            screen.serveUntil([&] { return explosion->model()->rowCount() > 0; }, kPatience));
        // Row 0 of the explosion tree is the root, <list>.
        explosion->setCurrentIndex(explosion->model()->index(0, 0));  // <list>, the root
        auto shows = [&](const char* production) {
          return screen.serveUntil(
              [&] { return view->diagram() && view->diagram()->production == production; },
              kPatience);
        };
        ASSERT_TRUE(shows("<list>"));
        // Tab 2 is the Diagram tab. Events are served for 100 ms with a condition that never
        // holds, so the view can show and lay itself out.
        tabs->setCurrentIndex(2);
        screen.serveUntil([] { return false; }, std::chrono::milliseconds(100));
        ASSERT_TRUE(view->isVisible());
        // item starts at the box count, meaning not found. The loop keeps the last box whose text
        // is "<item>".
        size_t item = view->layout().boxes.size();
        for (size_t i = 0; i < view->layout().boxes.size(); ++i)
          if (view->layout().boxes[i].text == "<item>") item = i;
        ASSERT_LT(item, view->layout().boxes.size());
        QWidget* canvas = view->widget();
        // The box centre is in the view's coordinates and is mapped into the canvas widget that
        // takes the click.
        QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->mapFrom(view, view->boxCentre(item)));
        EXPECT_TRUE(shows("<item>"));
        EXPECT_TRUE(screen.serveUntil([&] { return header->text() == "<item> ::="; }, kPatience))
            << header->text().toStdString();
        // Following the name selects it in the tree and updates the header, while the Diagram tab
        // stays current.
        EXPECT_EQ(tabs->currentIndex(), 2) << "the diagram stays in front";
      },
      options);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace ormile::app
