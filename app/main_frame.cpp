/*
 * Builds the frame's design (menu, eighteen tool buttons, status sections, client area) and runs
 * Main, which opens the frame, starts the splash and then loops on the session's events. Each menu
 * command starts a window procedure on its own thread through startWindowProcedure, which gives it
 * a new Session made from a copy of the shared services. Tool bar presses are posted again to the
 * active child. Ending takes two steps: Exit asks the children to close, and Main leaves its loop
 * only once they have; it then saves the placement and closes the frame.
 */
#include "app/main_frame.h"

#include <utility>

#include "app/tree_splash.h"
#include "platform/procedure.h"

namespace ormile::app {

using platform::Event;
using platform::EventKind;
using platform::MenuEntry;
using platform::ToolButton;

namespace {

// Stack size in bytes asked of platform::startProcedure for each window procedure thread.
constexpr size_t kWindowStack = 25000;

MenuEntry item(const char* text, int command, const char* tip = "") {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Item;
  e.text = text;
  e.command = command;
  e.statusTip = tip;
  return e;
}

MenuEntry action(MenuEntry::Kind kind, const char* text, const char* tip) {
  MenuEntry e;
  e.kind = kind;
  e.text = text;
  e.statusTip = tip;
  return e;
}

MenuEntry menu(const char* text, std::vector<MenuEntry> entries, const char* tip = "") {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Menu;
  e.text = text;
  e.statusTip = tip;
  e.entries = std::move(entries);
  return e;
}

// The tool buttons are two ranges of ToolControl, 3001 to 3013 and 3119 to 3123; a number between
// them, such as 3014 or 3100, is not a tool and falls through to the menu commands.
bool isToolControl(int control) {
  return (control >= kToolInsert && control <= kToolHelp) ||
         (control >= kToolRefreshTree && control <= kToolCollapseNode);
}

}  // namespace

platform::FrameDef mainFrameDef() {
  platform::FrameDef f;
  f.window.procedure = "Main";
  f.window.caption = "Ormile";
  f.window.x = 0;
  f.window.y = 0;
  f.window.width = 523;
  f.window.height = 345;
  f.window.font = {"Tahoma", 8, false};
  f.window.resizable = true;
  f.window.systemMenu = true;
  f.window.maximizeBox = true;

  f.menu.push_back(action(MenuEntry::Kind::Exit, "E&xit", "Exit this application"));
  f.menu.push_back(menu("Ormile", {item("Ormile", kCommandOrmile),
                                   item("Compare Grammars...", kCommandCompareGrammars,
                                        "Compare the open files with an older version")}));
  f.menu.push_back(menu("SQL Parts Clauses and Components",
                        {item("SQL Parts", kCommandSqlParts), item("SQL Clauses", kCommandSqlClauses),
                         item("SQL Clauses, Components and BNF", kCommandBnfHeaders)}));
  MenuEntry window =
      menu("&Window",
           {action(MenuEntry::Kind::Tile, "T&ile", "Make all open windows visible"),
            action(MenuEntry::Kind::Cascade, "&Cascade", "Stack all open windows"),
            action(MenuEntry::Kind::ArrangeIcons, "&Arrange Icons", "Align all window icons")},
           "Create and Arrange windows");
  window.windowList = true;
  f.menu.push_back(window);

  struct Tool {
    int control;
    const char* icon;
    const char* tip;
    bool enabled, visible;
    int gap;
  };
  constexpr int kGap = 6;  // dialog units before select, history and refresh tree
  const Tool tools[] = {
      {kToolTop, "VCRFIRST", "Go to the First Page", false, true, 0},
      {kToolPageUp, "VCRPRIOR", "Go to the Prior Page", false, true, 0},
      {kToolUp, "VCRUP", "Go to the Prior Record", false, true, 0},
      {kToolLocate, "FIND", "Locate record", false, true, 0},
      {kToolDown, "VCRDOWN", "Go to the Next Record", false, true, 0},
      {kToolPageDown, "VCRNEXT", "Go to the Next Page", false, true, 0},
      {kToolBottom, "VCRLAST", "Go to the Last Page", false, true, 0},
      {kToolSelect, "MARK", "Select This Record", false, true, kGap},
      {kToolInsert, "INSERT", "Insert a New Record", false, true, 0},
      {kToolChange, "EDIT", "Edit This Record", false, true, 0},
      {kToolDelete, "DELETE", "Delete This Record", false, true, 0},
      {kToolHistory, "DITTO", "Previous value", false, true, kGap},
      {kToolHelp, "HELP", "Get Help", false, true, 0},
      {kToolRefreshTree, "REFRESH2", "", true, true, kGap},
      {kToolExplodeTree, "EXPTREE2", "", true, true, 0},
      {kToolExplodeNode, "EXPNODE2", "", true, true, 0},
      {kToolCollapseTree, "CONTREE2", "", true, false, 0},
      {kToolCollapseNode, "CONNODE2", "", true, false, 0},
  };
  // Each row becomes a ToolButton, pushed in table order; only the tree buttons start enabled, and
  // the two collapse buttons start hidden.
  for (const Tool& t : tools) {
    ToolButton b;
    b.control = t.control;
    b.icon = t.icon;
    b.tip = t.tip;
    b.enabled = t.enabled;
    b.visible = t.visible;
    b.gapBefore = t.gap;
    f.toolbar.push_back(b);
  }
  f.statusWidths = {-1, 80, 120, 45};
  // The largest windows: "SQL Parts" and "SQL Clauses" are 482 wide, the tree window 262
  // high (dialog units of Tahoma 8, the frame's font).
  f.area.width = 482;
  f.area.height = 262;
  return f;
}

// The closure copies the services and takes the procedure by move, so neither depends on the
// caller's stack; the Session is built on the new thread and destroyed there when the procedure
// returns.
bool startWindowProcedure(const windows::Services& services,
                          std::function<void(windows::Session&)> procedure) {
  return platform::startProcedure(
      [services, procedure = std::move(procedure)] {
        windows::Session session(services);
        procedure(session);
      },
      kWindowStack);
}

void Main(windows::Session& session, const MainOptions& options) {
  session.pushProcedure("Main");
  // The frame takes over the thread's pending request; it has no form to pass it to.
  session.request = windows::Request::None;
  session.response = windows::Response::None;

  platform::Screen& screen = session.screen();
  const platform::FrameDef def = mainFrameDef();
  platform::WindowId frame = screen.openFrame(def, session.events());
  session.windows.push_back(frame);
  // The splash starts only after the frame has been opened and recorded in session.windows;
  // options.splash replaces TreeSplash when it is set.
  startWindowProcedure(session.services(), options.splash ? options.splash : TreeSplash);

  // The designed placement, with both flags false, is handed to the settings' restore under
  // "Main", and what comes back is applied before the first event is read.
  const platform::PlacementState designed{def.window.x,      def.window.y, def.window.width,
                                          def.window.height, false,        false};
  platform::PlacementState placement = session.settings().restore("Main", designed, true);
  screen.setPlacement(frame, placement);

  // Exit asks every child window to close and ends once the last has closed; a window that
  // stays open (its user cancelled "Save Record") keeps the program running, and the next
  // Exit asks again.
  bool ending = false;
  for (;;) {
    Event e = session.events().take();
    // Events for any other window that reach this queue are dropped; only the frame's own events
    // are handled.
    if (e.window != frame) continue;
    // On Exit, if closeChildren returns 0 the loop ends at once; otherwise Main waits in the
    // ending state, and a second close that arrives while it waits is ignored.
    if (e.kind == EventKind::CloseWindow) {
      if (ending) continue;
      if (screen.closeChildren() == 0) break;
      ending = true;
    } else if (e.kind == EventKind::ChildrenClosed) {
      // A ChildrenClosed that arrives outside the ending state changes nothing.
      if (ending) break;
    } else if (e.kind == EventKind::CloseRefused) {
      // A child kept itself open, so the next close starts over and asks every child again.
      ending = false;
    } else if (e.kind == EventKind::Placement) {
      // Only the latest placement is kept; it is saved under "Main" when the loop ends.
      placement = e.placement;
    } else if (e.kind == EventKind::Accepted) {
      if (isToolControl(e.control)) {
        // The same press, to the active child window's thread; nothing when the frame
        // itself is active.
        Event press;
        press.kind = EventKind::Accepted;
        press.control = e.control;
        screen.postToActiveChild(press);
      } else if (e.control == kCommandSqlParts && options.sqlParts) {
        // Each command starts a new thread, so choosing it twice starts its procedure twice; a
        // command whose option is empty is ignored.
        startWindowProcedure(session.services(), options.sqlParts);
      } else if (e.control == kCommandOrmile && options.ormile) {
        startWindowProcedure(session.services(), options.ormile);
      } else if (e.control == kCommandSqlClauses && options.sqlClauses) {
        startWindowProcedure(session.services(), options.sqlClauses);
      } else if (e.control == kCommandBnfHeaders && options.bnfHeaders) {
        startWindowProcedure(session.services(), options.bnfHeaders);
      } else if (e.control == kCommandCompareGrammars && options.compareGrammars) {
        startWindowProcedure(session.services(), options.compareGrammars);
      }
    }
  }

  session.settings().save("Main", placement, true);
  // A window started just before the end (its thread was on its way) is asked too.
  screen.closeChildren();
  screen.close(frame);
  // The frame leaves session.windows and the procedure stack in the reverse of the order in which
  // it entered them at the top of Main.
  session.windows.pop_back();
  session.popProcedure();
}

}  // namespace ormile::app
