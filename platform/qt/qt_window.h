// One window's client area built from its definition: the controls at their dialog-unit
// places for the window font, their events, the sheets' tab pages, the lists' pages, the
// window's timer and the focus highlight. The frame's child windows and the frame's own
// area are QtScreen's (qt_screen.cpp). GUI thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QStandardItemModel>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/events.h"
#include "platform/layout.h"
#include "platform/qt/qt_support.h"
#include "platform/screen.h"

namespace ormile::platform::qt {

// Delivers an event of this window to its queue; the window id is filled in by the sink.
// Returns the event's number in the queue (EventQueue::post), 0 when it was not delivered.
using PostEvent = std::function<uint64_t(Event)>;

class ChildWindow {
 public:
  ChildWindow(const WindowDef& def, PostEvent post);
  ~ChildWindow();
  ChildWindow(const ChildWindow&) = delete;
  ChildWindow& operator=(const ChildWindow&) = delete;

  // The client area; whoever shows the window takes ownership of it (deleting it deletes
  // every control).
  QWidget* canvas() const { return canvas_; }
  const WindowDef& def() const { return def_; }
  const DialogBase& base() const { return base_; }
  // The designed client size in pixels.
  QSize designedSize() const;

  QWidget* control(int id) const;
  void setText(int control, const std::string& text);
  void setEnabled(int control, bool enabled);
  void setVisible(int control, bool visible);
  void setFocus(int control);
  void selectTab(int sheet, int tab);
  void showList(int control, const std::vector<std::vector<std::string>>& rows, int selected);
  void setListThumb(int control, int thumb);
  void updateTree(int control, const TreeUpdate& update);
  void setPopupEnabled(int control, const std::string& name, bool enabled);
  void setPopupChecked(int control, const std::string& name, bool checked);
  void selectTreeEntry(int control, int selected);
  void setTextLinks(int control, const std::vector<TextLink>& links);
  void setDiagram(int control, std::shared_ptr<const platform::DiagramView> view);
  void revealTreeEntry(int control, int entry);
  void setTimer(int hundredths);
  QTimer* timer() const { return timer_; }
  // While a long operation of the window runs (`cancel` set), Escape sets the flag instead
  // of closing the window; null when it has ended.
  void setCancel(CancelFlag cancel) { cancel_ = std::move(cancel); }
  // The procedure has taken `taken` events of its queue and waits for more: keys held for
  // it (type-ahead, or pressed during a long operation) are applied now, in order.
  void idle(uint64_t taken);

  // Posts the pending edit of the focused entry (if any) before a press elsewhere, so that a
  // form's "OK" always comes after the text it saves.
  void flushEdit();
  // Enter in an entry or a list: the window's default button, when it is shown and enabled,
  // is pressed (after the edit in hand is posted).
  void pressDefaultButton();
  // The application's focus moved; highlights `now` when it is one of this window's entries
  // or lists, and takes the highlight off `old`.
  void focusChanged(QWidget* old, QWidget* now);
  // The status text of the control that `w` belongs to, or null when it has none.
  const std::string* statusTextOf(const QWidget* w) const;
  // The client area was resized: lists and text boxes take (or give up) the room, every
  // other control keeps its size and its corner (platform/layout.h).
  void relayout();
  // The least client size the window can take (its designed size when not resizable).
  QSize leastSize();

 private:
  struct Control {
    ControlDef def;
    QWidget* widget = nullptr;
    QStandardItemModel* model = nullptr;       // lists and trees
    bool shown = true;                         // as the procedure set it
    int sheet = 0;                             // for a Tab: its sheet's id
    int tabIndex = -1;                         // for a Tab: its page in the sheet
    std::map<std::string, bool> popupEnabled;  // pop-up items switched off or on by name
    std::map<std::string, bool> popupChecked;  // check items checked or cleared by name
  };
  // Controls side by side at most this many dialog units apart move as one row.
  static constexpr int kRowGap = 6;
  // The designed rectangles of the controls placed so far, in the order of `order`.
  std::vector<LayoutBox> layoutBoxesOf(std::vector<Control*>* order);
  Control* find(int id);
  const Control* owning(const QWidget* w) const;
  void build(const ControlDef& c);
  void applyVisibility();
  bool onCurrentTab(const Control& c) const;
  // After the user changed the tab of `sheet`: unless a field of the window itself or of the
  // new tab has it, the focus goes to the first entry, list or tree of the new tab.
  void focusFirstOnTab(int sheet);
  QRect designedRect(const ControlDef& c, QWidget* w) const;
  void post(Event e);
  // Keys are held rather than given to the controls: a long operation runs, or (type-ahead)
  // the procedure has not yet handled what the window posted last.
  bool holding() const { return cancel_ || awaitUntil_ > handled_; }
  // A key event for a widget of this window: held (true) while holding() or while keys wait.
  bool holdKey(QObject* target, QEvent* e);
  void replayKeys();
  bool replayShortcut(const QKeySequence& sequence);
  // An entry left with `text` (Accepted), and an alert key pressed in a control.
  void postText(int control, std::string text);
  void postKey(int control, int key);
  void popupMenu(int control, QPoint at);
  void highlight(const Control* c);
  void placeHighlight();

  WindowDef def_;
  PostEvent post_;
  QFont font_;
  DialogBase base_;
  QPointer<QWidget> canvas_;
  QTimer* timer_ = nullptr;
  std::vector<Control> controls_;
  std::map<int, QRect> designed_;  // control id -> designed pixel rectangle
  bool quiet_ = false;             // set while the procedure, not the user, changes a control
  const Control* highlighted_ = nullptr;
  QPalette savedPalette_;
  QFont savedFont_;
  QWidget* box_ = nullptr;    // the yellow box behind the focused control
  QLabel* marker_ = nullptr;  // the marker to its left
  CancelFlag cancel_;         // the long operation under way, if any
  struct HeldKey {
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
  };
  std::deque<HeldKey> held_;  // keys waiting to be applied, oldest first
  uint64_t awaitUntil_ = 0;   // type-ahead: the number of the window's last posted event
  uint64_t handled_ = 0;      // how many events of the queue the procedure has taken
  QObject* keyFilter_ = nullptr;
  bool replaying_ = false;  // held keys are being applied: the filter lets them through
};

}  // namespace ormile::platform::qt
