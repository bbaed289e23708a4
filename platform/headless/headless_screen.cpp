// The headless front end's state, input and waits.
#include "platform/headless/headless_screen.h"

#include <algorithm>

#include "base/text.h"
#include "platform/keys.h"

namespace ormile::platform {
namespace {

// Labels match only when their byte lengths are equal and base::compareKeyText reports them equal,
// so any equivalence compareKeyText allows between texts of different lengths is not taken.
bool sameLabel(const std::string& a, const std::string& b) {
  return a.size() == b.size() && base::compareKeyText(a, b) == 0;
}

}  // namespace

// --- Screen ---

WindowId HeadlessScreen::openFrame(const FrameDef& frame, EventQueue& events) {
  std::lock_guard lock(mutex_);
  // Ids come from a counter that only grows, so reverse iteration over windows_ visits the newest
  // windows first, which close and find rely on.
  WindowId id = next_++;
  Window& w = windows_[id];
  w.def = frame.window;
  w.events = &events;
  w.frame = true;
  w.caption = frame.window.caption;
  w.placement = {frame.window.x, frame.window.y, frame.window.width, frame.window.height};
  // Frame tool buttons are kept apart from any window's tools; pressTool, toolEnabled and
  // toolVisible fall back to them when the window has no entry for that number.
  for (const ToolButton& b : frame.toolbar) frameTools_[b.control] = {b.enabled, b.visible, b.tip};
  frame_ = id;
  // Indexing creates the queue's bookkeeping entry with zero counts, so idle and waitIdle know the
  // queue before anything is posted to it.
  queues_[&events];
  changed();
  return id;
}

WindowId HeadlessScreen::open(const WindowDef& def, EventQueue& events, WindowId owner) {
  std::lock_guard lock(mutex_);
  WindowId id = next_++;
  Window& w = windows_[id];
  w.def = def;
  w.events = &events;
  w.owner = owner;
  w.caption = def.caption;
  w.placement = {def.x, def.y, def.width, def.height};
  for (const ControlDef& c : def.controls) {
    Control& s = w.controls[c.id];
    s.def = c;
    s.text = c.text;
    s.enabled = !c.disabled;
    s.visible = !c.hidden;
  }
  // Each open owned window raises its owner's disabledBy count; postLocked refuses input while the
  // count is above zero, and close lowers it again.
  if (Window* o = window(owner)) ++o->disabledBy;
  // The window that was active loses the keyboard, and with it its control's status text.
  if (Window* a = window(active_); a && a != &windows_[id]) {
    // moveFocus with 0 clears status section 0 if it shows the old control's status text;
    // restoring focus afterwards lets close hand the window the same control back when it becomes
    // active again.
    const int kept = a->focus;
    moveFocus(*a, 0);
    a->focus = kept;
  }
  active_ = id;
  queues_[&events];
  changed();
  return id;
}

void HeadlessScreen::close(WindowId id) {
  std::lock_guard lock(mutex_);
  Window* w = window(id);
  if (!w) return;
  moveFocus(*w, 0);  // its control's status text goes with it
  // The entry stays in windows_ marked closed, so definition() can still read it, while window()
  // treats it as gone from here on.
  w->open = false;
  if (Window* o = window(w->owner)) --o->disabledBy;
  if (id == frame_) frame_ = 0;
  if (active_ == id) {
    // The owner, else the newest open child, becomes active.
    active_ = 0;
    if (window(w->owner) && !windows_[w->owner].frame) active_ = w->owner;
    // Scanning from the highest id finds the most recently opened child; when no open child
    // remains, active_ stays 0.
    for (auto it = windows_.rbegin(); active_ == 0 && it != windows_.rend(); ++it)
      if (it->second.open && !it->second.frame) active_ = it->first;
    // The owner gets the keyboard back where it was.
    if (Window* a = window(active_)) moveFocus(*a, a->focus);
  }
  // A queue with no open window may die with its thread: forget it.
  EventQueue* q = w->events;
  bool used = false;
  // A queue shared by several windows of one thread is kept while any of them is still open.
  for (const auto& [other, s] : windows_) used = used || (s.open && s.events == q);
  if (!used) queues_.erase(q);
  // The last child window gone: the frame hears of it (an ending program waits for it).
  if (!w->frame) {
    bool children = false;
    for (const auto& [other, s] : windows_) children = children || (s.open && !s.frame);
    // ChildrenClosed is posted only when a non-frame window closes and no open non-frame window
    // remains; closing the frame itself posts nothing.
    if (Window* f = window(frame_); f && !children) {
      Event e;
      e.kind = EventKind::ChildrenClosed;
      e.window = frame_;
      f->events->post(e);
      // Every post made here also bumps the queue's posted count, so waitIdle sees the new event
      // as not yet handled until the thread calls idle again.
      ++queues_[f->events].posted;
    }
  }
  changed();
}

void HeadlessScreen::setCaption(WindowId id, const std::string& caption) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id)) w->caption = caption;
  changed();
}

void HeadlessScreen::setPlacement(WindowId id, const PlacementState& placement) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id)) w->placement = placement;
  changed();
}

void HeadlessScreen::setText(WindowId id, int control, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id); w && w->controls.count(control)) {
    w->controls[control].text = text;
    // A link's index counts in the links last set, so new text drops the old links; setTextLinks
    // must come after setText.
    w->controls[control].links.clear();
  }
  changed();
}

void HeadlessScreen::setTextLinks(WindowId id, int control, const std::vector<TextLink>& links) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id); w && w->controls.count(control)) w->controls[control].links = links;
  changed();
}

void HeadlessScreen::setDiagram(WindowId id, int control, std::shared_ptr<const DiagramView> view) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id); w && w->controls.count(control))
    w->controls[control].diagram = std::move(view);
  changed();
}

void HeadlessScreen::setEnabled(WindowId id, int control, bool enabled) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id); w && w->controls.count(control))
    w->controls[control].enabled = enabled;
  changed();
}

void HeadlessScreen::setVisible(WindowId id, int control, bool visible) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id); w && w->controls.count(control))
    w->controls[control].visible = visible;
  changed();
}

void HeadlessScreen::setFocus(WindowId id, int control) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id)) moveFocus(*w, control);
  changed();
}

void HeadlessScreen::moveFocus(Window& w, int control) {
  auto textOf = [&](int id) -> const std::string* {
    auto it = w.controls.find(id);
    return it != w.controls.end() && !it->second.def.statusText.empty()
               ? &it->second.def.statusText
               : nullptr;
  };
  // Section 0 is cleared only while it still holds the old control's status text, so a message set
  // in between by setStatus or setProgress survives the focus move.
  if (const std::string* t = textOf(w.focus); t && status_[0] == *t) status_[0].clear();
  w.focus = control;
  // A control with an empty status text leaves section 0 as it is.
  if (const std::string* t = textOf(control)) status_[0] = *t;
}

void HeadlessScreen::selectTab(WindowId id, int sheet, int tab) {
  std::lock_guard lock(mutex_);
  // The tab is stored as given; changeTab is the input path that checks its range and posts
  // TabChanged.
  if (Window* w = window(id); w && w->controls.count(sheet)) w->controls[sheet].tab = tab;
  changed();
}

void HeadlessScreen::showList(WindowId id, int control, const Rows& rows, int selected) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id); w && w->controls.count(control)) {
    w->controls[control].rows = rows;
    w->controls[control].selected = selected;
  }
  changed();
}

void HeadlessScreen::setListThumb(WindowId id, int control, int thumb) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id); w && w->controls.count(control)) w->controls[control].thumb = thumb;
  changed();
}

void HeadlessScreen::updateTree(WindowId id, int control,
                                std::shared_ptr<const TreeUpdate> update) {
  std::lock_guard lock(mutex_);
  // A null update is ignored.
  if (Window* w = window(id); w && w->controls.count(control) && update) {
    Control& c = w->controls[control];
    // The tree applies the update itself; the two counters only grow and are read back by
    // treeUpdates and treeRowsSent.
    c.tree.apply(*update);
    c.selected = update->selected;
    ++c.treeUpdates;
    c.treeRowsSent += long(update->rows.size());
  }
  changed();
}

void HeadlessScreen::setTimer(WindowId id, int hundredths) {
  // Tests fire a timer by posting its event; nothing runs by the clock here.
  std::lock_guard lock(mutex_);
  if (Window* w = window(id)) w->timer = hundredths;
  changed();
}

void HeadlessScreen::setWaitCursor(WindowId id, bool wait) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id)) w->wait = wait;
  changed();
}

void HeadlessScreen::beginBusy(WindowId id, CancelFlag cancel) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id)) {
    w->wait = true;
    // The cancel flag's presence is what busy() reports, and while it is set escape sets the flag
    // instead of posting anything.
    w->cancel = std::move(cancel);
  }
  changed();
}

void HeadlessScreen::endBusy(WindowId id) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id)) {
    w->wait = false;
    w->cancel.reset();
    w->escapeOnProgress = false;
  }
  changed();
}

void HeadlessScreen::setProgress(WindowId id, const std::string& text) {
  std::lock_guard lock(mutex_);
  // Progress text always lands in status section 0, even when the id names no open window.
  status_[0] = text;
  if (Window* w = window(id)) {
    w->progress = text;
    // An armed escapeOnProgress fires once: the first progress report while busy sets the cancel
    // flag and disarms it, so a later report leaves the flag as the procedure left it.
    if (w->escapeOnProgress && w->cancel) {
      w->escapeOnProgress = false;
      w->cancel->store(true);
    }
  }
  changed();
}

void HeadlessScreen::setStatus(int section, const std::string& text) {
  std::lock_guard lock(mutex_);
  status_[section] = text;
  changed();
}

void HeadlessScreen::setToolEnabled(WindowId id, int control, bool enabled) {
  std::lock_guard lock(mutex_);
  // Window id 0 addresses the frame's tool set; a window's own tool entry is created on first use.
  if (id == 0)
    frameTools_[control].enabled = enabled;
  else if (Window* w = window(id))
    w->tools[control].enabled = enabled;
  changed();
}

void HeadlessScreen::setToolVisible(WindowId id, int control, bool visible) {
  std::lock_guard lock(mutex_);
  if (id == 0)
    frameTools_[control].visible = visible;
  else if (Window* w = window(id))
    w->tools[control].visible = visible;
  changed();
}

void HeadlessScreen::setToolTip(WindowId id, int control, const std::string& tip) {
  std::lock_guard lock(mutex_);
  if (id == 0)
    frameTools_[control].tip = tip;
  else if (Window* w = window(id))
    w->tools[control].tip = tip;
  changed();
}

std::pair<WindowId, EventQueue*> HeadlessScreen::activeChild() {
  std::lock_guard lock(mutex_);
  Window* w = window(active_);
  // No active window, or an active frame, gives {0, nullptr}.
  if (!w || w->frame) return {0, nullptr};
  return {active_, w->events};
}

bool HeadlessScreen::postToActiveChild(Event event) {
  std::lock_guard lock(mutex_);
  Window* w = window(active_);
  if (!w || w->frame) return false;
  event.window = active_;
  // Unlike postLocked, this posts even when the active window is disabled by a window it owns.
  w->events->post(std::move(event));
  ++queues_[w->events].posted;
  changed();
  return true;
}

int HeadlessScreen::closeChildren() {
  std::lock_guard lock(mutex_);
  int open = 0;
  for (auto& [id, w] : windows_) {
    if (!w.open || w.frame) continue;
    ++open;
    bool held = false;
    // A window owning an open window is skipped so only the innermost ones get CloseWindow: with A
    // owning open B, only B gets the event, yet both count in the result.
    for (const auto& [other, o] : windows_) held = held || (o.open && o.owner == id);
    if (held) continue;  // its nested window closes first and passes the close on
    Event e;
    e.kind = EventKind::CloseWindow;
    e.window = id;
    e.key = kCloseEnding;
    w.events->post(e);
    ++queues_[w.events].posted;
  }
  changed();
  // The count includes held windows, so 0 means there is nothing left for the ending program to
  // wait for.
  return open;
}

void HeadlessScreen::closeRefused(WindowId) {
  std::lock_guard lock(mutex_);
  // The refusing window's id is not used; only the frame hears that the close was refused.
  Window* f = window(frame_);
  if (!f) return;
  Event e;
  e.kind = EventKind::CloseRefused;
  e.window = frame_;
  f->events->post(e);
  ++queues_[f->events].posted;
  changed();
}

std::optional<SaveFileChoice> HeadlessScreen::askSaveFile(WindowId id, const std::string& title,
                                                          const std::string& suggested,
                                                          const std::vector<std::string>& filters) {
  std::lock_guard lock(mutex_);
  // Every ask is recorded, scripted or not, for saveFileAsks.
  saveAsks_.push_back({id, title, suggested, filters});
  std::optional<SaveFileChoice> choice;
  // Scripted choices are used in the order answerSaveFile queued them; an empty script, or a
  // queued nullopt, returns nullopt.
  if (!saveScript_.empty()) {
    choice = std::move(saveScript_.front());
    saveScript_.pop_front();
  }
  changed();
  return choice;
}

std::optional<std::string> HeadlessScreen::askOpenFile(WindowId, const std::string& title,
                                                       const std::vector<std::string>&) {
  std::lock_guard lock(mutex_);
  openAsks_.push_back(title);
  std::optional<std::string> path;
  if (!openScript_.empty()) {
    path = std::move(openScript_.front());
    openScript_.pop_front();
  }
  changed();
  return path;
}

void HeadlessScreen::answerOpenFile(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  // Queued paths are consumed front first by askOpenFile; a queued nullopt makes that ask return
  // nullopt.
  openScript_.push_back(std::move(path));
}

std::vector<std::string> HeadlessScreen::openFileAsks() const {
  std::lock_guard lock(mutex_);
  return openAsks_;
}

void HeadlessScreen::printDocument(WindowId, std::shared_ptr<const PrintDocument> document) {
  std::lock_guard lock(mutex_);
  printed_.push_back(std::move(document));
  changed();
}

void HeadlessScreen::answerSaveFile(std::optional<SaveFileChoice> choice) {
  std::lock_guard lock(mutex_);
  saveScript_.push_back(std::move(choice));
}

std::vector<HeadlessScreen::SaveFileAsk> HeadlessScreen::saveFileAsks() const {
  std::lock_guard lock(mutex_);
  return saveAsks_;
}

std::vector<std::shared_ptr<const PrintDocument>> HeadlessScreen::printed() const {
  std::lock_guard lock(mutex_);
  return printed_;
}

base::Answer HeadlessScreen::ask(WindowId id, const base::ShownMessage& message) {
  std::unique_lock lock(mutex_);
  // The message is recorded before any answer is chosen, so messages() lists scripted, defaulted
  // and held asks alike.
  shown_.push_back(message);
  // Scripted answers are keyed by exact title and used front first: after answerNext("Save", a)
  // twice, two asks titled "Save" get a each and a third falls through.
  auto it = script_.find(message.title);
  if (it != script_.end() && !it->second.empty()) {
    base::Answer a = it->second.front();
    it->second.pop_front();
    changed();
    return a;
  }
  // Without holdAsks(true) an unscripted ask returns the message's default answer at once.
  if (!hold_) {
    changed();
    return message.defaultAnswer;
  }
  // Each held ask gets its own id so that its waiter finds its entry among several pending ones.
  long askId = nextAsk_++;
  Window* w = window(id);
  EventQueue* q = w ? w->events : nullptr;
  pending_.push_back({askId, id, q, message, std::nullopt});
  // The asking count makes waitIdle skip this queue while its thread waits here for answer().
  if (q) ++queues_[q].asking;
  changed();
  std::optional<base::Answer> answer;
  // The wait releases the mutex so answer() can lock it and fill in the entry; the entry is
  // searched by id on each wake because pending_ may have changed.
  changed_.wait(lock, [&] {
    for (const PendingAsk& p : pending_)
      if (p.id == askId) {
        answer = p.answer;
        return answer.has_value();
      }
    return false;
  });
  // The asker removes its own entry once answered; answer() only fills the answer in.
  for (auto p = pending_.begin(); p != pending_.end(); ++p)
    if (p->id == askId) {
      pending_.erase(p);
      break;
    }
  changed();
  return *answer;
}

void HeadlessScreen::idle(WindowId id) {
  std::lock_guard lock(mutex_);
  Window* w = window(id);
  if (!w) return;
  // Only queues with a bookkeeping entry are tracked; close erases the entry once no open window
  // uses the queue.
  auto it = queues_.find(w->events);
  if (it == queues_.end()) return;
  // idleAt records the posted count at a moment the queue is empty: with 5 posted, idleAt becomes
  // 5; a later post makes posted 6, and waitIdle waits for the next idle call.
  if (w->events->empty()) it->second.idleAt = it->second.posted;
  changed();
}

int HeadlessScreen::focusedControl(WindowId id) {
  std::lock_guard lock(mutex_);
  const Window* w = window(id);
  return w ? w->focus : 0;
}

// --- Finding windows ---

WindowId HeadlessScreen::find(const std::string& procedure) const {
  std::lock_guard lock(mutex_);
  // Newest first: the most recently opened open window of the procedure wins; 0 when none is open.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if (it->second.open && sameLabel(it->second.def.procedure, procedure)) return it->first;
  return 0;
}

std::vector<WindowId> HeadlessScreen::windowsOf(const std::string& procedure) const {
  std::lock_guard lock(mutex_);
  std::vector<WindowId> out;
  for (const auto& [id, w] : windows_)
    if (w.open && sameLabel(w.def.procedure, procedure)) out.push_back(id);
  return out;
}

WindowId HeadlessScreen::waitWindow(const std::string& procedure, int count,
                                    std::chrono::milliseconds timeout) {
  // windowsOf and find take the lock themselves, which suits waitFor running its predicate
  // unlocked; with count 2 this waits for two open windows of the procedure and returns the
  // newest.
  if (!waitFor([&] { return int(windowsOf(procedure).size()) >= count; }, timeout)) return 0;
  return find(procedure);
}

bool HeadlessScreen::isOpen(WindowId id) const {
  std::lock_guard lock(mutex_);
  return window(id) != nullptr;
}

void HeadlessScreen::activate(WindowId id) {
  std::lock_guard lock(mutex_);
  // activate(0) clears the active window; an id that names no open window is ignored.
  if (id == 0 || window(id)) active_ = id;
  changed();
}

// --- Input ---

bool HeadlessScreen::postLocked(Window& w, Event e) {
  // Input to a closed window, or to one disabled by an open window it owns, is refused and nothing
  // is posted.
  if (!w.open || w.disabledBy > 0) return false;
  w.events->post(std::move(e));
  ++queues_[w.events].posted;
  changed();
  return true;
}

bool HeadlessScreen::inputControl(WindowId id, const std::string& label, ControlKind kind,
                                  Control*& c, Window*& w) {
  w = window(id);
  c = control(id, label);
  // The out-parameters are set even when the check fails; a match needs the right kind and an
  // enabled, visible control.
  return w && c && c->def.kind == kind && c->enabled && c->visible;
}

bool HeadlessScreen::press(WindowId id, const std::string& label) {
  std::lock_guard lock(mutex_);
  Control* c;
  Window* w;
  if (!inputControl(id, label, ControlKind::Button, c, w)) return false;
  Event e;
  e.kind = EventKind::Accepted;
  e.window = id;
  e.control = c->def.id;
  return postLocked(*w, e);
}

bool HeadlessScreen::type(WindowId id, const std::string& label, const std::string& text) {
  std::lock_guard lock(mutex_);
  Control* c;
  Window* w;
  // The disabled window is refused before the text and focus change, since postLocked would refuse
  // only after they had.
  if (!inputControl(id, label, ControlKind::Entry, c, w) || w->disabledBy > 0) return false;
  c->text = text;
  w->focus = c->def.id;
  Event e;
  // An entry that posts each change reports TextChanged; any other entry reports Accepted, as on
  // leaving it with new text.
  e.kind = c->def.eachChange ? EventKind::TextChanged : EventKind::Accepted;
  e.window = id;
  e.control = c->def.id;
  e.text = text;
  return postLocked(*w, e);
}

bool HeadlessScreen::selectRow(WindowId id, const std::string& label, int row) {
  std::lock_guard lock(mutex_);
  Control* c;
  Window* w;
  // The row must fall within the rows last given by showList; the disabled check again comes
  // before selection and focus change.
  if (!inputControl(id, label, ControlKind::List, c, w) || row < 0 || row >= int(c->rows.size()) ||
      w->disabledBy > 0)
    return false;
  c->selected = row;
  w->focus = c->def.id;
  Event e;
  e.kind = EventKind::NewSelection;
  e.window = id;
  e.control = c->def.id;
  e.row = row;
  return postLocked(*w, e);
}

bool HeadlessScreen::doubleClick(WindowId id, const std::string& label, int row) {
  std::lock_guard lock(mutex_);
  Control* c;
  Window* w;
  // The selection and focus stay as they are, so the disabled check can be left to postLocked.
  if (!inputControl(id, label, ControlKind::List, c, w) || row < 0 || row >= int(c->rows.size()))
    return false;
  Event e;
  e.kind = EventKind::DoubleClick;
  e.window = id;
  e.control = c->def.id;
  e.row = row;
  return postLocked(*w, e);
}

bool HeadlessScreen::locate(WindowId id, const std::string& label, const std::string& character) {
  std::lock_guard lock(mutex_);
  Control* c;
  Window* w;
  if (!inputControl(id, label, ControlKind::List, c, w)) return false;
  Event e;
  e.kind = EventKind::Locate;
  e.window = id;
  e.control = c->def.id;
  e.text = character;
  return postLocked(*w, e);
}

bool HeadlessScreen::scroll(WindowId id, const std::string& label, ScrollKey key) {
  std::lock_guard lock(mutex_);
  Control* c;
  Window* w;
  if (!inputControl(id, label, ControlKind::List, c, w)) return false;
  Event e;
  e.kind = EventKind::Scroll;
  e.window = id;
  e.control = c->def.id;
  e.key = key;
  return postLocked(*w, e);
}

bool HeadlessScreen::changeTab(WindowId id, const std::string& sheetLabel, int tab) {
  std::lock_guard lock(mutex_);
  Control* c;
  Window* w;
  if (!inputControl(id, sheetLabel, ControlKind::Sheet, c, w) || w->disabledBy > 0) return false;
  // The sheet's tabs are the Tab controls after it, up to the next sheet.
  int tabs = 0;
  bool inSheet = false;
  for (const ControlDef& d : w->def.controls) {
    if (d.kind == ControlKind::Sheet) inSheet = d.id == c->def.id;
    if (inSheet && d.kind == ControlKind::Tab) ++tabs;
  }
  // A sheet with no Tab controls after it accepts any tab of 0 or more.
  if (tab < 0 || (tabs > 0 && tab >= tabs)) return false;
  c->tab = tab;
  Event e;
  e.kind = EventKind::TabChanged;
  e.window = id;
  e.control = c->def.id;
  e.row = tab;
  return postLocked(*w, e);
}

bool HeadlessScreen::key(WindowId id, const std::string& label, int keyCode) {
  std::lock_guard lock(mutex_);
  Window* w = window(id);
  Control* c = control(id, label);
  // Any control kind takes a key, and focus moves to it before the post.
  if (!w || !c || !c->enabled || !c->visible) return false;
  w->focus = c->def.id;
  Event e;
  e.kind = EventKind::Key;
  e.window = id;
  e.control = c->def.id;
  e.key = keyCode;
  // A key on a tree carries the tree's current stamp, so the procedure can tell input about an
  // older list.
  if (c->def.kind == ControlKind::Tree) e.stamp = c->tree.stamp();
  return postLocked(*w, e);
}

bool HeadlessScreen::windowKey(WindowId id, int keyCode) {
  std::lock_guard lock(mutex_);
  Window* w = window(id);
  // Only keys listed in the window's definition are posted; the event names no control.
  if (!w || std::find(w->def.keys.begin(), w->def.keys.end(), keyCode) == w->def.keys.end())
    return false;
  Event e;
  e.kind = EventKind::Key;
  e.window = id;
  e.key = keyCode;
  return postLocked(*w, e);
}

bool HeadlessScreen::clickLink(WindowId id, const std::string& label, int index) {
  std::lock_guard lock(mutex_);
  Window* w = window(id);
  Control* c = control(id, label);
  // The index counts in the links last set by setTextLinks; the event's text is that link's name.
  if (!w || !c || !c->visible || index < 0 || index >= int(c->links.size())) return false;
  Event e;
  e.kind = EventKind::LinkClicked;
  e.window = id;
  e.control = c->def.id;
  e.row = index;
  e.text = c->links[size_t(index)].name;
  return postLocked(*w, e);
}

bool HeadlessScreen::clickDiagramName(WindowId id, const std::string& label,
                                      const std::string& name) {
  std::lock_guard lock(mutex_);
  Window* w = window(id);
  Control* c = control(id, label);
  if (!w || !c || !c->visible || !c->diagram) return false;
  // Diagram names match exactly, not by sameLabel; the first matching link wins and its index goes
  // in row.
  const auto& links = c->diagram->links;
  for (size_t i = 0; i < links.size(); ++i)
    if (links[i].name == name) {
      Event e;
      e.kind = EventKind::LinkClicked;
      e.window = id;
      e.control = c->def.id;
      e.row = int(i);
      e.text = name;
      return postLocked(*w, e);
    }
  return false;
}

bool HeadlessScreen::closeWindow(WindowId id) {
  std::lock_guard lock(mutex_);
  Window* w = window(id);
  if (!w) return false;
  Event e;
  e.kind = EventKind::CloseWindow;
  e.window = id;
  return postLocked(*w, e);
}

bool HeadlessScreen::escape(WindowId id) {
  std::lock_guard lock(mutex_);
  Window* w = window(id);
  if (!w) return false;
  // While busy, escape only sets the cancel flag and posts nothing.
  if (w->cancel) {
    w->cancel->store(true);
    changed();
    return true;
  }
  Event e;
  // A visible focused control that takes its own keys gets Escape as a Key event; otherwise the
  // window closes only if its definition says Escape closes it.
  if (auto f = w->controls.find(w->focus);
      f != w->controls.end() && f->second.def.ownKeys && f->second.visible) {
    e.kind = EventKind::Key;
    e.window = id;
    e.control = w->focus;
    e.key = keys::Escape;
    return postLocked(*w, e);
  }
  // Returns true although nothing was posted: Escape was taken, it just has no effect here.
  if (!w->def.escapeCloses) return true;  // nothing happens
  e.kind = EventKind::CloseWindow;
  e.window = id;
  return postLocked(*w, e);
}

// Arms the one-shot cancel that the next setProgress on this window fires.
void HeadlessScreen::escapeOnProgress(WindowId id) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id)) w->escapeOnProgress = true;
}

bool HeadlessScreen::focus(WindowId id, const std::string& label) {
  std::lock_guard lock(mutex_);
  Window* w = window(id);
  Control* c = control(id, label);
  if (!w || !c || !c->enabled || !c->visible || w->disabledBy > 0) return false;
  // Only focus and status text move; no event is posted.
  moveFocus(*w, c->def.id);
  changed();
  return true;
}

bool HeadlessScreen::pressTool(int controlNumber) {
  std::lock_guard lock(mutex_);
  Window* f = window(frame_);
  if (!f) return false;
  const Tool* t = nullptr;
  // The active child's own tool entry overrides the frame's; either way the event goes to the
  // frame's queue with the tool's number, and a disabled frame refuses it.
  if (Window* a = window(active_); a && !a->frame && a->tools.count(controlNumber))
    t = &a->tools.at(controlNumber);
  else if (frameTools_.count(controlNumber))
    t = &frameTools_.at(controlNumber);
  if (!t || !t->enabled || !t->visible) return false;
  Event e;
  e.kind = EventKind::Accepted;
  e.window = frame_;
  e.control = controlNumber;
  return postLocked(*f, e);
}

bool HeadlessScreen::post(WindowId id, Event event) {
  std::lock_guard lock(mutex_);
  Window* w = window(id);
  if (!w) return false;
  event.window = id;
  if (!w->open) return false;
  const bool treeInput = event.kind == EventKind::NewSelection ||
                         event.kind == EventKind::DoubleClick || event.kind == EventKind::Key ||
                         event.kind == EventKind::Expanded || event.kind == EventKind::Contracted;
  // Tree input with no stamp gets the tree's current stamp, as if the user saw the list as it is
  // now; a stamp already set is kept, which lets a caller post input about an older list.
  if (auto c = w->controls.find(event.control); treeInput && event.stamp == 0 &&
                                                c != w->controls.end() &&
                                                c->second.def.kind == ControlKind::Tree)
    event.stamp = c->second.tree.stamp();
  // A posted event bypasses the disabling of a window's owner: the frame forwards to the
  // window that was active, as a real front end would post it.
  w->events->post(std::move(event));
  ++queues_[w->events].posted;
  changed();
  return true;
}

// --- Message boxes ---

void HeadlessScreen::answerNext(const std::string& title, base::Answer answer) {
  std::lock_guard lock(mutex_);
  // Answers for one title are used in the order they were queued.
  script_[title].push_back(answer);
}

void HeadlessScreen::clearAnswers() {
  std::lock_guard lock(mutex_);
  script_.clear();
}

void HeadlessScreen::holdAsks(bool hold) {
  std::lock_guard lock(mutex_);
  // Holding affects only asks made afterwards; asks already pending still wait for answer().
  hold_ = hold;
}

bool HeadlessScreen::answer(base::Answer a, const std::string& title,
                            std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  PendingAsk* found = nullptr;
  // Waits for a pending unanswered ask with this title (any title when empty); false on timeout.
  bool came = changed_.wait_for(lock, timeout, [&] {
    for (PendingAsk& p : pending_)
      if (!p.answer && (title.empty() || p.message.title == title)) {
        found = &p;
        return true;
      }
    return false;
  });
  if (!came) return false;
  found->answer = a;
  // From now on the thread is busy again, not waiting for the user: waitIdle must wait
  // for it even before it wakes.
  if (auto q = queues_.find(found->queue); found->queue && q != queues_.end()) --q->second.asking;
  changed();
  return true;
}

std::vector<base::ShownMessage> HeadlessScreen::messages() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::vector<std::string> HeadlessScreen::titles() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& m : shown_) out.push_back(m.title);
  return out;
}

int HeadlessScreen::count(const std::string& title) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  // Titles count only on exact match.
  for (const auto& m : shown_) n += m.title == title;
  return n;
}

void HeadlessScreen::clearMessages() {
  std::lock_guard lock(mutex_);
  shown_.clear();
}

// --- Reading back ---

HeadlessScreen::Window* HeadlessScreen::window(WindowId id) {
  auto it = windows_.find(id);
  // Closed windows give nullptr, so every lookup through window() treats them as absent.
  return it == windows_.end() || !it->second.open ? nullptr : &it->second;
}

const HeadlessScreen::Window* HeadlessScreen::window(WindowId id) const {
  auto it = windows_.find(id);
  return it == windows_.end() || !it->second.open ? nullptr : &it->second;
}

HeadlessScreen::Control* HeadlessScreen::control(WindowId id, const std::string& label) {
  Window* w = window(id);
  if (!w) return nullptr;
  for (auto& [cid, c] : w->controls)
    if (sameLabel(c.def.label, label)) return &c;
  return nullptr;
}

const HeadlessScreen::Control* HeadlessScreen::control(WindowId id,
                                                       const std::string& label) const {
  // The const overload reuses the non-const lookup, which changes nothing.
  return const_cast<HeadlessScreen*>(this)->control(id, label);
}

std::string HeadlessScreen::caption(WindowId id) const {
  std::lock_guard lock(mutex_);
  const Window* w = window(id);
  return w ? w->caption : std::string();
}

std::string HeadlessScreen::text(WindowId id, const std::string& label) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  return c ? c->text : std::string();
}

std::vector<TextLink> HeadlessScreen::links(WindowId id, const std::string& label) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  return c ? c->links : std::vector<TextLink>();
}

std::shared_ptr<const DiagramView> HeadlessScreen::diagram(WindowId id,
                                                           const std::string& label) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  return c ? c->diagram : nullptr;
}

void HeadlessScreen::selectTreeEntry(WindowId id, int control, int selected) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id); w && w->controls.count(control))
    w->controls[control].selected = selected;
  changed();
}

void HeadlessScreen::setPopupEnabled(WindowId id, int control, const std::string& name,
                                     bool enabled) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id); w && w->controls.count(control))
    w->controls[control].popupEnabled[name] = enabled;
  changed();
}

void HeadlessScreen::setPopupChecked(WindowId id, int control, const std::string& name,
                                     bool checked) {
  std::lock_guard lock(mutex_);
  if (Window* w = window(id); w && w->controls.count(control))
    w->controls[control].popupChecked[name] = checked;
  changed();
}

std::optional<bool> HeadlessScreen::popupChecked(WindowId id, const std::string& label,
                                                 const std::string& name) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  if (!c) return std::nullopt;
  for (const PopupItem& item : c->def.popup)
    if (item.name == name && item.checkable && !item.text.empty()) {
      auto it = c->popupChecked.find(name);
      // A checkable item with text that was never set reads as false; a name that is no checkable
      // item with text gives nullopt.
      return it != c->popupChecked.end() && it->second;
    }
  return std::nullopt;
}

bool HeadlessScreen::popupEnabled(WindowId id, const std::string& label,
                                  const std::string& name) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  if (!c) return false;
  bool there = false;
  // An item counts only when it has text; no recorded state means enabled.
  for (const PopupItem& item : c->def.popup) there |= item.name == name && !item.text.empty();
  auto it = c->popupEnabled.find(name);
  return there && (it == c->popupEnabled.end() || it->second);
}

bool HeadlessScreen::choosePopup(WindowId id, const std::string& label, const std::string& name) {
  // popupEnabled locks the mutex itself, so it runs before the lock is taken here; the event's
  // text names the chosen item.
  if (!popupEnabled(id, label, name)) return false;
  std::lock_guard lock(mutex_);
  Window* w = window(id);
  const Control* c = control(id, label);
  if (!w || !c || !c->enabled || !c->visible || w->disabledBy > 0) return false;
  Event e;
  e.kind = EventKind::Accepted;
  e.window = id;
  e.control = c->def.id;
  e.text = name;
  return postLocked(*w, e);
}

bool HeadlessScreen::enabled(WindowId id, const std::string& label) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  return c && c->enabled;
}

bool HeadlessScreen::visible(WindowId id, const std::string& label) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  return c && c->visible;
}

std::string HeadlessScreen::focusLabel(WindowId id) const {
  std::lock_guard lock(mutex_);
  const Window* w = window(id);
  // No focused control, or an unknown one, gives an empty label.
  if (!w || !w->controls.count(w->focus)) return {};
  return w->controls.at(w->focus).def.label;
}

HeadlessScreen::Rows HeadlessScreen::rows(WindowId id, const std::string& label) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  return c ? c->rows : Rows();
}

int HeadlessScreen::selected(WindowId id, const std::string& label) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  return c ? c->selected : -1;
}

int HeadlessScreen::listThumb(WindowId id, const std::string& label) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  return c ? c->thumb : -1;
}

std::string HeadlessScreen::selectedCell(WindowId id, const std::string& label, int column) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  // Nothing selected, a selection past the shown rows, or a column out of range gives an empty
  // string.
  if (!c || c->selected < 0 || c->selected >= int(c->rows.size())) return {};
  const auto& row = c->rows[size_t(c->selected)];
  return column >= 0 && column < int(row.size()) ? row[size_t(column)] : std::string();
}

std::vector<TreeEntry> HeadlessScreen::tree(WindowId id, const std::string& label) const {
  std::lock_guard lock(mutex_);
  std::vector<TreeEntry> out;
  if (const Control* c = control(id, label)) {
    out.reserve(c->tree.size());
    for (size_t i = 0; i < c->tree.size(); ++i)
      out.push_back(
          {c->tree.text(i), c->tree.row(i).depth, c->tree.cutLinkTip(i), c->tree.knotTip(i)});
  }
  return out;
}

uint64_t HeadlessScreen::treeStamp(WindowId id, const std::string& label) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  return c ? c->tree.stamp() : 0;
}

long HeadlessScreen::treeUpdates(WindowId id, const std::string& label) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  return c ? c->treeUpdates : 0;
}

long HeadlessScreen::treeRowsSent(WindowId id, const std::string& label) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, label);
  return c ? c->treeRowsSent : 0;
}

bool HeadlessScreen::busy(WindowId id) const {
  std::lock_guard lock(mutex_);
  const Window* w = window(id);
  // Busy means between beginBusy and endBusy, the span in which a cancel flag is held.
  return w && w->cancel != nullptr;
}

std::string HeadlessScreen::progress(WindowId id) const {
  std::lock_guard lock(mutex_);
  const Window* w = window(id);
  return w ? w->progress : std::string();
}

int HeadlessScreen::tab(WindowId id, const std::string& sheetLabel) const {
  std::lock_guard lock(mutex_);
  const Control* c = control(id, sheetLabel);
  return c ? c->tab : -1;
}

int HeadlessScreen::timer(WindowId id) const {
  std::lock_guard lock(mutex_);
  const Window* w = window(id);
  return w ? w->timer : 0;
}

bool HeadlessScreen::windowEnabled(WindowId id) const {
  std::lock_guard lock(mutex_);
  const Window* w = window(id);
  return w && w->disabledBy == 0;
}

PlacementState HeadlessScreen::placement(WindowId id) const {
  std::lock_guard lock(mutex_);
  const Window* w = window(id);
  return w ? w->placement : PlacementState{};
}

std::string HeadlessScreen::status(int section) const {
  std::lock_guard lock(mutex_);
  auto it = status_.find(section);
  return it == status_.end() ? std::string() : it->second;
}

bool HeadlessScreen::toolEnabled(WindowId id, int control) const {
  std::lock_guard lock(mutex_);
  const Window* w = window(id);
  // The window's own tool entry wins, then the frame's; an unknown number reads as disabled.
  if (w && w->tools.count(control)) return w->tools.at(control).enabled;
  return frameTools_.count(control) && frameTools_.at(control).enabled;
}

bool HeadlessScreen::toolVisible(WindowId id, int control) const {
  std::lock_guard lock(mutex_);
  const Window* w = window(id);
  if (w && w->tools.count(control)) return w->tools.at(control).visible;
  // An unknown tool number reads as visible.
  return !frameTools_.count(control) || frameTools_.at(control).visible;
}

const WindowDef* HeadlessScreen::definition(WindowId id) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(id);  // closed windows keep their entry
  return it == windows_.end() ? nullptr : &it->second.def;
}

// --- Waiting ---

bool HeadlessScreen::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The predicate is checked before locking, since it takes the lock itself.
    if (done()) return true;
    std::unique_lock lock(mutex_);
    // The predicate reads through the public members, so it runs unlocked; a short wait
    // covers a change that lands between the check and the wait.
    auto step = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    changed_.wait_until(lock, step);
    if (std::chrono::steady_clock::now() >= until) {
      lock.unlock();
      // A last check after the deadline lets a condition that came true just then still count.
      return done();
    }
  }
}

bool HeadlessScreen::waitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // True once every procedure queue is idle or waiting in ask; false when the timeout passes
  // first.
  return changed_.wait_for(lock, timeout, [&] {
    for (const auto& [q, s] : queues_) {
      bool hasProcedure = false;
      for (const auto& [id, w] : windows_)
        hasProcedure = hasProcedure || (w.open && !w.frame && w.events == q);
      if (!hasProcedure) continue;  // the frame's queue is the test's or part of the frame
      // A thread blocked in ask counts as idle.
      if (s.asking > 0) continue;
      // A queue is idle only when idle() was called with nothing posted since: 3 posted and idleAt
      // 2 means one event not yet handled.
      if (s.idleAt != s.posted) return false;
    }
    return true;
  });
}

}  // namespace ormile::platform
