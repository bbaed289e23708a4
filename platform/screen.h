// The Screen: everything a window procedure asks of the display, as whole, ordered updates.
// A procedure never touches a widget; it opens a window from its definition, changes control
// properties, pushes list pages and tree entries, asks message boxes and closes. User input
// comes back as events on the queue that the window was opened with.
//
// Two implementations: the Qt front end (platform/qt, the product) and the headless front end
// (platform/headless/headless_screen.h) in which tests press, type, select and answer.
//
// Thread contract: thread-safe. Every call may come from any procedure thread; only ask(),
// askSaveFile() and askOpenFile() block the caller (until the user answers), no other call waits for the
// display.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "bnf/expression.h"
#include "platform/events.h"
#include "platform/print_document.h"
#include "platform/tree_rows.h"
#include "platform/window_def.h"

namespace ormile::platform {

// The frame's menu: items carry a command number that the frame's queue receives as an
// Accepted event with control = command. Kind Window lists the open child windows after
// its items; Tile, Cascade and ArrangeIcons are the standard actions of the front end.
struct MenuEntry {
  enum class Kind { Item, Menu, Separator, Exit, Tile, Cascade, ArrangeIcons };
  Kind kind = Kind::Item;
  std::string text;       // "E&xit", "SQL Parts"
  std::string statusTip;  // shown in the first status-bar section under the mouse
  int command = 0;
  bool windowList = false;         // a menu that also lists the open child windows
  std::vector<MenuEntry> entries;  // a menu's items
};

struct ToolButton {
  int control = 0;       // 3001 ...
  std::string icon;      // name of an icon of the front end ("INSERT", "VCRFIRST", ...)
  std::string tip;       // empty: none
  bool enabled = false;  // at start
  bool visible = true;   // at start
  int gapBefore = 0;     // extra dialog units before the button
};

struct FrameDef {
  WindowDef window;  // caption, placement, font (controls unused)
  std::vector<MenuEntry> menu;
  std::vector<ToolButton> toolbar;
  std::vector<int> statusWidths;  // dialog units; -1: the rest of the bar
  // The client size, in the frame's dialog units, of the largest window the frame shows: the
  // frame opens at least large enough for its window area to hold it, where the screen
  // allows. 0: no such wish.
  struct {
    int width = 0, height = 0;
  } area;
};

// One shown node of a tree list as a reader sees it: its text and its depth (negative when
// collapsed and it has children). Front ends keep the list as TreeRows (tree_rows.h).
struct TreeEntry {
  std::string text;
  int depth = 1;
  std::string cutLinkTip;  // a cut link: where it would recurse (TreeRows::cutLinkTip)
  std::string knotTip;     // a production in a knot: which knot (TreeRows::knotTip)
};

// The file a user chose to save to, and the filter chosen with it (an index into the filters
// asked with).
struct SaveFileChoice {
  std::string path;  // UTF-8
  int filter = 0;
};

// A link in the text of a text box: bytes [begin, end) of the UTF-8 text last set, and the
// name that a click on it posts (Event::text of LinkClicked).
struct TextLink {
  int begin = 0;
  int end = 0;
  std::string name;
};

// A name of a diagram that names a production: a click on it posts LinkClicked (`text` the
// name, `row` its index here); under the mouse it shows `tip` (the production's text).
struct DiagramLink {
  std::string name;  // as the diagram shows it (an element's text), UTF-8
  std::string tip;
};

// What a Diagram control shows: the railroad diagram of one production's expression, drawn
// by the front end to the control's width with its own text metrics.
struct DiagramView {
  std::string production;      // the header, UTF-8
  bnf::Expression expression;  // its texts UTF-8
  std::vector<DiagramLink> links;
  // Where the reader gave up on the text (offsets as the expression's) and why; the unread
  // boxes from there on tell it under the mouse. nullopt: the whole text was read.
  std::optional<size_t> gaveUpAt;
  std::string problem;
};

// Set by the front end when the user asks a long operation of a window to stop (Escape while
// the window is busy); read by the operation as it goes.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class Screen {
 public:
  virtual ~Screen() = default;

  // The application frame, on the main thread's queue. Menu commands and tool bar presses
  // arrive there as Accepted events; CloseWindow when the user closes it.
  virtual WindowId openFrame(const FrameDef& frame, EventQueue& events) = 0;

  // Opens a child window of the frame. When `owner` is a window, it is disabled until this
  // one closes (a nested form on its caller's thread). Events of the window go to `events`
  // with Event::window set to the returned id.
  virtual WindowId open(const WindowDef& window, EventQueue& events, WindowId owner = 0) = 0;
  virtual void close(WindowId window) = 0;

  virtual void setCaption(WindowId window, const std::string& caption) = 0;
  virtual void setPlacement(WindowId window, const PlacementState& placement) = 0;
  // Control properties. Text is UTF-8: a button's or prompt's caption, an entry's contents
  // (already formatted by its picture), a display's value.
  virtual void setText(WindowId window, int control, const std::string& text) = 0;
  virtual void setEnabled(WindowId window, int control, bool enabled) = 0;
  virtual void setVisible(WindowId window, int control, bool visible) = 0;
  virtual void setFocus(WindowId window, int control) = 0;
  virtual void selectTab(WindowId window, int sheet, int tab) = 0;
  // A list shows exactly `rows` (one page, cells already formatted), `selected` highlighted
  // (-1: none). The list scrolls by asking (Scroll events); the procedure answers with pages.
  virtual void showList(WindowId window, int control,
                        const std::vector<std::vector<std::string>>& rows, int selected) = 0;
  // Where the page last shown by showList stands in the whole list, for the list's scroll
  // bar: 0 the page starts at the first row, 100 it ends at the last row, 50 it is in
  // between, -1 everything fits in the page (the bar is shown disabled). The bar itself only
  // asks: its arrows, page areas and ends come back as Scroll events.
  virtual void setListThumb(WindowId window, int control, int thumb) {
    (void)window, (void)control, (void)thumb;
  }
  // A tree list changes as `update` says (see TreeUpdate): the rows it replaces, the texts
  // they need, the selection. Updates of one list are applied in the order they are made,
  // each to the list as the ones before left it; the first one of a list starts from empty.
  // The update is shared, not copied: the caller must not change it after the call.
  virtual void updateTree(WindowId window, int control,
                          std::shared_ptr<const TreeUpdate> update) = 0;
  // Highlights entry `selected` of the tree list, without sending its entries again. Front
  // ends that keep no list of their own may ignore it.
  virtual void selectTreeEntry(WindowId window, int control, int selected) {
    (void)window, (void)control, (void)selected;
  }
  // The links of a text box's text (a multiline Display): each is drawn as a link (hand
  // cursor, underlined under the mouse) and a click on it posts LinkClicked. setText drops
  // the links of the text it replaces. The default has none.
  virtual void setTextLinks(WindowId window, int control, const std::vector<TextLink>& links) {
    (void)window, (void)control, (void)links;
  }
  // The diagram a Diagram control shows (null: none). The front end lays it out to the
  // control's width and redraws it when the control is resized or zoomed; its names in
  // `links` follow as a text box's links do. The view is shared, not copied. The default
  // shows nothing.
  virtual void setDiagram(WindowId window, int control, std::shared_ptr<const DiagramView> view) {
    (void)window, (void)control, (void)view;
  }
  // Brings entry `entry` of a tree list into sight, its text whole: the list scrolls to it,
  // sideways too, and its column widens when the text would be cut (a node found deep in the
  // tree). Front ends that keep no list of their own may ignore it.
  virtual void revealTreeEntry(WindowId window, int control, int entry) {
    (void)window, (void)control, (void)entry;
  }
  // The window's timer: a Timer event every `hundredths` hundredths of a second; 0 stops it.
  virtual void setTimer(WindowId window, int hundredths) = 0;
  virtual void setWaitCursor(WindowId window, bool wait) = 0;
  // A long operation of `window` starts: its procedure thread takes no events until
  // endBusy(). The window shows the wait cursor, and Escape in it sets `*cancel` instead of
  // closing the window; the operation looks at the flag as it goes and stops when it is set.
  // Other keys pressed meanwhile are kept and applied, in order, once the procedure waits
  // again (idle()).
  // The defaults only show the wait cursor.
  virtual void beginBusy(WindowId window, CancelFlag cancel) {
    (void)cancel;
    setWaitCursor(window, true);
  }
  virtual void endBusy(WindowId window) { setWaitCursor(window, false); }
  // How far the long operation of `window` has come (empty: done); the default shows it in
  // the first section of the status bar.
  virtual void setProgress(WindowId window, const std::string& text) {
    (void)window;
    setStatus(0, text);
  }
  // A section of the frame's status bar (0 is the first).
  virtual void setStatus(int section, const std::string& text) = 0;
  // Tool bar state while `window` is the active window (0: the frame's own state).
  virtual void setToolEnabled(WindowId window, int control, bool enabled) = 0;
  virtual void setToolVisible(WindowId window, int control, bool visible) = 0;
  virtual void setToolTip(WindowId window, int control, const std::string& tip) = 0;
  // Enables or disables the pop-up menu item `name` of a control (all start enabled).
  virtual void setPopupEnabled(WindowId window, int control, const std::string& name,
                               bool enabled) {
    (void)window, (void)control, (void)name, (void)enabled;
  }
  // Checks or clears the check item `name` of a control's pop-up menu (all start clear).
  virtual void setPopupChecked(WindowId window, int control, const std::string& name,
                               bool checked) {
    (void)window, (void)control, (void)name, (void)checked;
  }

  // The active child window and its queue, or {0, nullptr} when the frame itself is active.
  // Read by the frame to pass a tool bar press on.
  virtual std::pair<WindowId, EventQueue*> activeChild() = 0;

  // A modal message box, window-modal to `window` (0: the frame). Blocks the calling thread
  // only, until the user answers.
  virtual base::Answer ask(WindowId window, const base::ShownMessage& message) = 0;
  // A modal "save as" box, window-modal to `window`: `title` its caption, `suggested` the
  // file name offered, `filters` what it lists ("CSV (*.csv)"). Blocks the calling thread
  // only, until the user chooses a file (an existing one only after confirming to replace
  // it) or cancels (nullopt). The default cancels.
  virtual std::optional<SaveFileChoice> askSaveFile(WindowId window, const std::string& title,
                                                    const std::string& suggested,
                                                    const std::vector<std::string>& filters) {
    (void)window, (void)title, (void)suggested, (void)filters;
    return std::nullopt;
  }
  // A modal "open" box, window-modal to `window`: `title` its caption, `filters` what it lists
  // ("Grammars (*.bnf *.ebnf *.g4)"). Blocks the calling thread only, until the user chooses
  // an existing file (its UTF-8 path) or cancels (nullopt). The default cancels.
  virtual std::optional<std::string> askOpenFile(WindowId window, const std::string& title,
                                                 const std::vector<std::string>& filters) {
    (void)window, (void)title, (void)filters;
    return std::nullopt;
  }
  // Shows `document` ready to print (a preview from which the user prints or saves it);
  // returns at once. The default does nothing.
  virtual void printDocument(WindowId window, std::shared_ptr<const PrintDocument> document) {
    (void)window, (void)document;
  }

  // Optional hooks; a front end that has no use for them keeps the empty defaults.
  // The procedure thread of `window` has handled every event it took and now waits for the
  // next one (tests wait for this instead of sleeping; the Qt front end then applies the
  // keys it held for the window, see WindowDef::typeAhead).
  virtual void idle(WindowId /*window*/) {}
  // The control of `window` that has the keyboard focus, 0 when the front end does not say
  // (the window then goes by the control it last focused or heard from).
  virtual int focusedControl(WindowId /*window*/) { return 0; }

  // Posts `event` to the active child window's queue with Event::window set to that window;
  // false when the frame itself is active. A front end that can close a window while this
  // runs overrides it to post under the lock that close() takes, so that the queue of a
  // window closing on another thread is never reached. The default goes through
  // activeChild().
  virtual bool postToActiveChild(Event event) {
    auto [window, queue] = activeChild();
    if (!queue) return false;
    event.window = window;
    queue->post(std::move(event));
    return true;
  }
  // The program is ending: posts CloseWindow with key kCloseEnding to every open child
  // window that no nested window of its own holds (a form over its browse gets it, the
  // browse gets it from the form once that has closed). Returns how many child windows are
  // open. When the last child window closes, the frame's queue gets ChildrenClosed; a
  // window that stays open reports it through closeRefused(). The default asks none.
  virtual int closeChildren() { return 0; }
  // A window asked to close by closeChildren() stays open (its user answered Cancel to
  // "Save Record", or its save failed): the frame's queue gets CloseRefused, and the program
  // goes on. The default does nothing.
  virtual void closeRefused(WindowId window) { (void)window; }
};

}  // namespace ormile::platform
