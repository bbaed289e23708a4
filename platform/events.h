// Events from a front end to a procedure thread, and the per-thread queue that carries them.
// The front end posts user input as events; the procedure thread takes them in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace ormile::platform {

using WindowId = int;  // 0: no window

enum class EventKind {
  Accepted,      // a button pressed, an entry left with new text (`text`), a menu item chosen,
                 // a tool bar button pressed (control = its number)
  NewSelection,  // a list's highlighted row changed (`row`, 0-based within the shown page)
  DoubleClick,   // on a list row (`row`)
  Scroll,        // a list asks to move: `key` is one of the Scroll* values below
  ListRows,      // a list's height now holds `row` whole rows (at least 1); posted when shown
                 // and whenever a resize changes that count
  Locate,        // a character typed in a list (`text`, UTF-8)
  Key,           // an alert key in a control (`key`, e.g. 0x2DE for Ctrl+DEh)
  TextChanged,   // an entry that posts each change (ControlDef::eachChange) now holds `text`
  LinkClicked,   // a link of a text box clicked (`row` = its index in the links last set,
                 // `text` = its name; see Screen::setTextLinks)
  TabChanged,    // a sheet shows another tab (`row` = tab index)
  Expanded,      // a tree node's box opened (`row` = display index)
  Contracted,    // a tree node's box closed (`row` = display index)
                 // Tree input (NewSelection, DoubleClick, Key, Expanded, Contracted of a tree
                 // list) carries the stamp of the list the user saw (`stamp`)
  Placement,     // the window moved, was resized, maximised or minimised (`placement`)
  CloseWindow,   // the user closes the window (system menu, close box, Escape), or the
                 // program is ending (`key` = kCloseEnding, see Screen::closeChildren)
  CloseRefused,  // to the frame: a window asked to close as the program ends stays open
                 // (its user kept it); the program goes on
  ChildrenClosed,  // to the frame: the last child window of the frame has closed
  Timer,         // the window's timer fired
  LostFocus,     // the window lost the focus
  GainedFocus,   // the window became active
  MouseLeft,     // clicks on the window itself (the splash)
  MouseRight,
  MouseDouble,
};

// Event::key of a CloseWindow that the ending program sends (Screen::closeChildren): the
// window that closes passes it on to the window of its thread under it, and one that stays
// open says so (Screen::closeRefused).
constexpr int kCloseEnding = 1;

// Scroll requests of a list.
enum ScrollKey : int { ScrollUp = 1, ScrollDown, PageUp, PageDown, ScrollTop, ScrollBottom };

struct PlacementState {
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  bool maximized = false;
  bool minimized = false;
};

struct Event {
  EventKind kind = EventKind::Accepted;
  WindowId window = 0;
  int control = 0;
  int row = -1;
  int key = 0;
  std::string text;
  PlacementState placement;
  // Of tree input: the stamp of the tree list (TreeUpdate::stamp) that `row` counts in, so
  // that input about a list changed since is known as stale; 0 on other events.
  uint64_t stamp = 0;
};

// Thread-safe: any thread posts, the owning procedure thread takes.
class EventQueue {
 public:
  // Returns how many events have been posted to the queue so far, this one included.
  uint64_t post(Event e);
  // Waits for the next event.
  Event take();
  // Waits at most `timeout`; nullopt when nothing came.
  std::optional<Event> take(std::chrono::milliseconds timeout);
  bool empty() const;
  // How many events have been taken so far: the event numbered n by post() has been taken
  // once taken() >= n.
  uint64_t taken() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Event> events_;  // guarded by mutex_
  uint64_t posted_ = 0;       // guarded by mutex_
  uint64_t taken_ = 0;        // guarded by mutex_
};

}  // namespace ormile::platform
