#include "platform/qt/qt_screen.h"

#include <malloc.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <optional>

#include "platform/qt/qt_print.h"
#include "platform/qt/qt_support.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/read_only_text.h"

namespace ormile::platform {
using qt::ChildWindow;
using qt::DialogBase;
using qt::qs;

namespace {

// Rows that a tree list must lose in one update before the allocator is asked to give the
// memory back (a hundred thousand rows hold some ten megabytes, with their nodes).
constexpr int kTrimAfterRemovedRows = 100000;

// A window whose close box asks the procedure (which closes the window when it is ready
// to), and whose moves, resizes and state changes are reported: the frame's child windows
// and the frame itself.
template <class Base>
class ReportingWindow : public Base {
 public:
  std::function<void()> onClose;
  std::function<void()> onPlacement;
  bool allowClose = false;

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (allowClose) return Base::closeEvent(e);
    e->ignore();
    if (onClose) onClose();
  }
  void moveEvent(QMoveEvent* e) override {
    Base::moveEvent(e);
    if (onPlacement) onPlacement();
  }
  void resizeEvent(QResizeEvent* e) override {
    Base::resizeEvent(e);
    if (onPlacement) onPlacement();
  }
  void changeEvent(QEvent* e) override {
    Base::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && onPlacement) onPlacement();
  }
};
using SubWindow = ReportingWindow<QMdiSubWindow>;
using FrameWindow = ReportingWindow<QMainWindow>;

bool samePlacement(const PlacementState& a, const PlacementState& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.maximized == b.maximized && a.minimized == b.minimized;
}

}  // namespace

struct QtScreen::Impl {
  // Receives the calls queued from procedure threads; lives on the GUI thread.
  QObject gui;

  std::mutex mutex;
  std::map<WindowId, EventQueue*> queues;               // guarded by mutex
  std::map<WindowId, WindowId> owners;  // child window -> the window it holds; guarded by mutex
  WindowId frameQueue = 0;              // the frame's id; guarded by mutex
  std::pair<WindowId, EventQueue*> active{0, nullptr};  // guarded by mutex
  std::atomic<int> nextId{1};
  std::atomic<bool> quitRequested{false};

  // Message boxes that procedure threads wait for; answered with their default when the
  // screen goes away first, so no thread waits forever.
  struct PendingBox {
    std::promise<base::Answer> promise;
    base::Answer fallback = base::Answer::Ok;
    bool done = false;  // guarded by boxMutex
  };
  std::mutex boxMutex;
  std::vector<std::shared_ptr<PendingBox>> pending;  // guarded by boxMutex
  // Save boxes that procedure threads wait for; cancelled when the screen goes away first.
  struct PendingSave {
    std::promise<std::optional<SaveFileChoice>> promise;
    bool done = false;  // guarded by boxMutex
  };
  std::vector<std::shared_ptr<PendingSave>> pendingSaves;  // guarded by boxMutex

  // Everything below: GUI thread only.
  QEventLoop* loop = nullptr;
  FrameWindow* frame = nullptr;
  WindowId frameId = 0;
  bool tearingDown = false;  // the screen is being destroyed: windows go, nothing activates
  bool frameClosed = false;  // its procedure closed it; hidden once no child is left
  FrameDef frameDef;
  DialogBase frameBase;
  PlacementState frameLast;
  QMdiArea* mdi = nullptr;
  QToolBar* toolbar = nullptr;
  std::vector<QLabel*> status;
  QMenu* windowMenu = nullptr;
  std::vector<QAction*> windowListActions;
  std::map<int, QAction*> tools;
  struct ToolState {
    std::optional<bool> enabled, visible;
    std::optional<std::string> tip;
  };
  std::map<WindowId, std::map<int, ToolState>> toolStates;  // 0: the frame's own
  struct Win {
    std::unique_ptr<ChildWindow> child;
    SubWindow* sub = nullptr;
    WindowId owner = 0;
    int disabled = 0;  // nested windows and message boxes that hold it
    QPointer<QWidget> refocus;  // the control that had the keyboard when it was held
    PlacementState last;
    bool placed = false;
  };
  std::map<WindowId, Win> wins;
  std::vector<WindowId> order;
  WindowId activeGui = 0;

  bool onGui() const { return QThread::currentThread() == gui.thread(); }
  void run(std::function<void()> f) {
    if (onGui())
      f();
    else
      QMetaObject::invokeMethod(&gui, std::move(f), Qt::QueuedConnection);
  }
  // Delivers an event to a window's queue unless the window has been closed; its number in
  // the queue, 0 when not delivered.
  uint64_t post(WindowId id, Event e) {
    std::lock_guard lock(mutex);
    auto it = queues.find(id);
    if (it == queues.end()) return 0;
    e.window = id;
    return it->second->post(std::move(e));
  }
  Win* win(WindowId id) {
    auto it = wins.find(id);
    return it == wins.end() ? nullptr : &it->second;
  }
  WindowId idOf(const QMdiSubWindow* sub) const {
    for (const auto& [id, w] : wins)
      if (w.sub == sub) return id;
    return 0;
  }

  void ensureFrame();
  void buildFrame(const FrameDef& def);
  void addMenuEntries(QMenu* menu, const std::vector<MenuEntry>& entries);
  QAction* makeAction(QWidget* parent, const MenuEntry& e);
  void refreshWindowList();
  void arrangeIcons();
  // Window > Tile and Cascade inside the window area as it is.
  void tile();
  void cascade();
  // The least size of a child window with its frame; moves and shrinks it into the area.
  QSize leastOf(QMdiSubWindow* sub);
  void fitInside(QMdiSubWindow* sub);
  // The frame grows, as far as the screen allows, until its area holds the largest window
  // it is to show (FrameDef::area).
  void holdLargest();
  std::vector<QMdiSubWindow*> arrangeable();
  void framePlacement();
  void childPlacement(WindowId id);
  void activated(QMdiSubWindow* sub);
  void applyTools(WindowId id);
  void hold(WindowId id, int delta);
  void openChild(WindowId id, const WindowDef& def, WindowId owner);
  void closeChild(WindowId id);
  // `p`, or a place offset from it when another window of `procedure` (any window, when
  // empty) stands there.
  QPoint freePlace(WindowId id, const std::string& procedure, QPoint p) const;
  // The topmost nested window that holds `id` (its form, that form's select list), or 0.
  WindowId holderOf(WindowId id) const;
  void placeChild(Win& w, const PlacementState& p);
  void showBox(WindowId window, const base::ShownMessage& m,
               std::function<void(base::Answer)> done);
  // A save box, or with `forOpen` an open box for an existing file (its filter index 0).
  void showSaveBox(WindowId window, const std::string& title, const std::string& suggested,
                   const std::vector<std::string>& filters,
                   std::function<void(std::optional<SaveFileChoice>)> done, bool forOpen = false);
  ChildWindow* child(WindowId id) {
    Win* w = win(id);
    return w ? w->child.get() : nullptr;
  }
};

void QtScreen::Impl::ensureFrame() {
  if (frame) return;
  FrameDef bare;
  bare.window.caption = "Ormile";
  bare.window.width = 523;
  bare.window.height = 345;
  buildFrame(bare);
}

void QtScreen::Impl::buildFrame(const FrameDef& def) {
  frameDef = def;
  frame = new FrameWindow;
  QFont font = qt::fontOf(def.window.font);
  frame->setFont(font);
  frameBase = qt::dialogBaseOf(font);
  frame->setWindowTitle(qs(def.window.caption));
  frame->setWindowIcon(qt::drawIcon("TREE"));
  mdi = new QMdiArea;
  mdi->setViewMode(QMdiArea::SubWindowView);  // no tab strip of child windows
  mdi->setActivationOrder(QMdiArea::ActivationHistoryOrder);
  // The window area scrolls to the windows that do not fit; without scroll bars the area
  // would ask for room for all of them and push the frame past the screen.
  mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  frame->setCentralWidget(mdi);
  QObject::connect(mdi, &QMdiArea::subWindowActivated, frame,
                   [this](QMdiSubWindow* sub) { activated(sub); });

  for (const MenuEntry& e : def.menu) {
    if (e.kind == MenuEntry::Kind::Menu) {
      QMenu* m = frame->menuBar()->addMenu(qs(e.text));
      m->menuAction()->setStatusTip(qs(e.statusTip));
      addMenuEntries(m, e.entries);
      if (e.windowList) {
        windowMenu = m;
        QObject::connect(m, &QMenu::aboutToShow, m, [this] { refreshWindowList(); });
      }
    } else if (e.kind != MenuEntry::Kind::Separator) {
      frame->menuBar()->addAction(makeAction(frame->menuBar(), e));
    }
  }

  if (!def.toolbar.empty()) {
    toolbar = new QToolBar(QStringLiteral("Tools"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(16, 16));
    toolbar->setFixedHeight(frameBase.py(16));
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    frame->addToolBar(Qt::TopToolBarArea, toolbar);
    for (const ToolButton& t : def.toolbar) {
      if (t.gapBefore > 0) {
        auto* gap = new QWidget;
        gap->setFixedWidth(frameBase.px(t.gapBefore));
        toolbar->addWidget(gap);
      }
      QAction* a = toolbar->addAction(qt::drawIcon(t.icon), QString());
      a->setData(t.control);
      a->setObjectName(QStringLiteral("tool%1").arg(t.control));
      a->setProperty("iconName", qs(t.icon));
      a->setToolTip(qs(t.tip));
      a->setEnabled(t.enabled);
      a->setVisible(t.visible);
      if (QWidget* b = toolbar->widgetForAction(a))
        b->setFixedSize(frameBase.px(16), frameBase.py(14));
      const int control = t.control;
      QObject::connect(a, &QAction::triggered, a, [this, control] {
        // The press belongs to the active window: its entry's edit comes first.
        if (ChildWindow* c = child(activeGui)) c->flushEdit();
        Event e;
        e.control = control;
        post(frameId, e);
      });
      tools[t.control] = a;
    }
  }

  for (int width : def.statusWidths) {
    auto* l = new QLabel;
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status.push_back(l);
    if (width < 0) {
      frame->statusBar()->addWidget(l, 1);
    } else {
      l->setFixedWidth(frameBase.px(width));
      frame->statusBar()->addPermanentWidget(l);
    }
  }
  if (def.statusWidths.empty()) frame->statusBar();

  frame->onClose = [this] {
    Event e;
    e.kind = EventKind::CloseWindow;
    post(frameId, e);
  };
  frame->onPlacement = [this] { framePlacement(); };
  const WindowDef& w = def.window;
  frame->resize(frameBase.px(w.width > 0 ? w.width : 523),
                frameBase.py(w.height > 0 ? w.height : 345));
  if (w.x != kDefaultPosition && w.y != kDefaultPosition)
    frame->move(frameBase.px(w.x), frameBase.py(w.y));
  frame->show();
  frame->activateWindow();
  holdLargest();
}

void QtScreen::Impl::holdLargest() {
  if (frameDef.area.width <= 0 || frameDef.area.height <= 0 || !frame || frame->isMaximized() ||
      frame->isMinimized())
    return;
  // A child window's frame: its title bar and borders around the client area.
  const int title = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const int border = 2 * frame->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  const QSize want(frameBase.px(frameDef.area.width) + border,
                   frameBase.py(frameDef.area.height) + title + border);
  QCoreApplication::sendPostedEvents(frame, QEvent::LayoutRequest);
  const QSize area = mdi->viewport()->size();
  QSize grow(std::max(0, want.width() - area.width()), std::max(0, want.height() - area.height()));
  if (grow.width() == 0 && grow.height() == 0) return;
  QSize size = frame->size() + grow;
  if (QScreen* screen = frame->screen()) {
    const QRect avail = screen->availableGeometry();
    const QSize decoration = frame->frameGeometry().size() - frame->size();
    size = size.boundedTo(avail.size() - decoration);
    QPoint at = frame->pos();
    at.setX(std::min(at.x(), avail.right() + 1 - decoration.width() - size.width()));
    at.setY(std::min(at.y(), avail.bottom() + 1 - decoration.height() - size.height()));
    at = QPoint(std::max(at.x(), avail.left()), std::max(at.y(), avail.top()));
    if (at != frame->pos()) frame->move(at);
  }
  if (size != frame->size()) frame->resize(size);
}

QAction* QtScreen::Impl::makeAction(QWidget* parent, const MenuEntry& e) {
  auto* a = new QAction(qs(e.text), parent);
  a->setStatusTip(qs(e.statusTip));
  switch (e.kind) {
    case MenuEntry::Kind::Exit:
      QObject::connect(a, &QAction::triggered, a, [this] { frame->close(); });
      break;
    case MenuEntry::Kind::Tile:
      QObject::connect(a, &QAction::triggered, a, [this] { tile(); });
      break;
    case MenuEntry::Kind::Cascade:
      QObject::connect(a, &QAction::triggered, a, [this] { cascade(); });
      break;
    case MenuEntry::Kind::ArrangeIcons:
      QObject::connect(a, &QAction::triggered, a, [this] { arrangeIcons(); });
      break;
    default: {
      // An item without a command has nothing to start yet: shown, but disabled.
      a->setEnabled(e.command != 0);
      const int command = e.command;
      QObject::connect(a, &QAction::triggered, a, [this, command] {
        Event ev;
        ev.control = command;
        post(frameId, ev);
      });
    }
  }
  return a;
}

void QtScreen::Impl::addMenuEntries(QMenu* menu, const std::vector<MenuEntry>& entries) {
  for (const MenuEntry& e : entries) {
    if (e.kind == MenuEntry::Kind::Separator) {
      menu->addSeparator();
    } else if (e.kind == MenuEntry::Kind::Menu) {
      QMenu* sub = menu->addMenu(qs(e.text));
      sub->menuAction()->setStatusTip(qs(e.statusTip));
      addMenuEntries(sub, e.entries);
    } else {
      menu->addAction(makeAction(menu, e));
    }
  }
}

void QtScreen::Impl::refreshWindowList() {
  for (QAction* a : windowListActions) {
    windowMenu->removeAction(a);
    a->deleteLater();
  }
  windowListActions.clear();
  int n = 0;
  for (WindowId id : order) {
    Win* w = win(id);
    if (!w || !w->sub->isVisible()) continue;
    if (n == 0) windowListActions.push_back(windowMenu->addSeparator());
    ++n;
    QString title = w->sub->windowTitle();
    if (title.isEmpty()) title = qs(w->child->def().procedure);
    QAction* a = windowMenu->addAction(n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(title)
                                              : QStringLiteral("%1 %2").arg(n).arg(title));
    a->setCheckable(true);
    a->setChecked(id == activeGui);
    QObject::connect(a, &QAction::triggered, a, [this, id] {
      // A window held by its form (or select list) comes back with that form over it: the
      // form is what takes the input.
      const WindowId holder = holderOf(id);
      if (Win* w = win(id)) {
        if (w->sub->isMinimized()) w->sub->showNormal();
        if (Win* h = win(holder)) {
          if (h->sub->isMinimized()) h->sub->showNormal();
          w->sub->raise();
          h->sub->raise();
          mdi->setActiveSubWindow(h->sub);
        } else {
          mdi->setActiveSubWindow(w->sub);
        }
      }
    });
    windowListActions.push_back(a);
  }
}

std::vector<QMdiSubWindow*> QtScreen::Impl::arrangeable() {
  std::vector<QMdiSubWindow*> subs;
  for (WindowId id : order)
    if (const Win* w = win(id); w && w->sub->isVisible() && !w->sub->isMinimized()) {
      if (w->sub->isMaximized()) w->sub->showNormal();
      subs.push_back(w->sub);
    }
  return subs;
}

QSize QtScreen::Impl::leastOf(QMdiSubWindow* sub) {
  WindowId id = idOf(sub);
  Win* w = win(id);
  if (!w) return sub->minimumSizeHint();
  // The title bar and borders: what the window adds to its client area as designed.
  const QSize extra = sub->sizeHint() - w->child->canvas()->sizeHint();
  return w->child->leastSize() + extra;
}

void QtScreen::Impl::fitInside(QMdiSubWindow* sub) {
  // Whole inside the window area as it is: moved, and shrunk (its lists and text boxes
  // giving up the room) when it is larger than the area.
  const QSize area = mdi->viewport()->size();
  if (area.isEmpty() || sub->isMaximized() || sub->isMinimized()) return;
  const QSize size = sub->size().boundedTo(area).expandedTo(leastOf(sub));
  if (size != sub->size()) sub->resize(size);
  const QPoint p(std::clamp(sub->x(), 0, std::max(0, area.width() - size.width())),
                 std::clamp(sub->y(), 0, std::max(0, area.height() - size.height())));
  if (p != sub->pos()) sub->move(p);
}

void QtScreen::Impl::tile() {
  // A grid over the area as it is, each window its cell. A window may be smaller than
  // designed (its lists give up the room) but not smaller than its least size; the grid is
  // one in which every window fits its cell whole (of those, the one whose cells are nearest
  // to a window's shape), else the one that hides least of any window: its windows then
  // overlap their neighbours, but stay inside the area with their title bars in sight as
  // far as the area allows.
  std::vector<QMdiSubWindow*> subs = arrangeable();
  if (subs.empty()) return;
  const int n = int(subs.size());
  const QSize area = mdi->viewport()->size();
  std::vector<QSize> least;
  for (QMdiSubWindow* s : subs) least.push_back(leastOf(s));
  auto fits = [&](int cols) {
    const int rows = (n + cols - 1) / cols;
    const int cellW = area.width() / cols, cellH = area.height() / rows;
    for (const QSize& l : least)
      if (l.width() > cellW || l.height() > cellH) return false;
    return true;
  };
  // When none fits, the grid that hides least of the window that loses most.
  auto hidden = [&](int c) {
    const int rows = (n + c - 1) / c;
    const int cellW = area.width() / c, cellH = area.height() / rows;
    double worst = 0;
    for (const QSize& l : least) {
      const double w = std::max(0, l.width() - cellW) / double(std::max(1, l.width()));
      const double h = std::max(0, l.height() - cellH) / double(std::max(1, l.height()));
      worst = std::max(worst, 1 - (1 - w) * (1 - h));
    }
    return worst;
  };
  int cols = 1;
  for (int c = 2; c <= n; ++c)
    if (hidden(c) < hidden(cols)) cols = c;
  bool whole = false;
  for (int c = 1; c <= n && !whole; ++c)
    if (fits(c)) {
      // Of the grids that fit, the one whose cells are nearest to square windows.
      cols = c;
      whole = true;
      for (int d = c + 1; d <= n; ++d) {
        if (!fits(d)) continue;
        const int rowsC = (n + cols - 1) / cols, rowsD = (n + d - 1) / d;
        const double ratioC = double(area.width() / cols) / (area.height() / rowsC);
        const double ratioD = double(area.width() / d) / (area.height() / rowsD);
        if (std::abs(std::log(ratioD / 1.6)) < std::abs(std::log(ratioC / 1.6))) cols = d;
      }
    }
  const int rows = (n + cols - 1) / cols;
  const int cellW = area.width() / cols, cellH = area.height() / rows;
  for (int i = 0; i < n; ++i) {
    const QSize size = QSize(cellW, cellH).expandedTo(least[size_t(i)]).boundedTo(
        area.expandedTo(least[size_t(i)]));
    const QPoint cell((i % cols) * cellW, (i / cols) * cellH);
    const QPoint at(std::clamp(cell.x(), 0, std::max(0, area.width() - size.width())),
                    std::clamp(cell.y(), 0, std::max(0, area.height() - size.height())));
    subs[size_t(i)]->setGeometry(QRect(at, size));
  }
  // The window that holds the input stays in front.
  if (QMdiSubWindow* active = mdi->activeSubWindow()) active->raise();
}

void QtScreen::Impl::cascade() {
  // Each window keeps its size, one title bar below and right of the one before; a window
  // whose title bar would leave the area starts a new column at the top, so every title bar
  // stays within reach.
  std::vector<QMdiSubWindow*> subs = arrangeable();
  if (subs.empty()) return;
  const int step = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const QSize area = mdi->viewport()->size();
  int x0 = 0, x = 0, y = 0;
  for (QMdiSubWindow* s : subs) {
    if (y > 0 && y + step > area.height()) {
      x0 += step * 4;
      x = x0;
      y = 0;
    }
    s->move(x, y);
    s->raise();
    x += step;
    y += step;
  }
  mdi->setActiveSubWindow(subs.back());
}

void QtScreen::Impl::arrangeIcons() {
  // Minimised windows in a row along the bottom of the area, left to right.
  int x = 0;
  for (WindowId id : order) {
    Win* w = win(id);
    if (!w || !w->sub->isMinimized()) continue;
    QSize s = w->sub->size();
    if (x > 0 && x + s.width() > mdi->viewport()->width()) x = 0;
    w->sub->move(x, mdi->viewport()->height() - s.height());
    x += s.width();
  }
}

void QtScreen::Impl::framePlacement() {
  PlacementState p;
  p.maximized = frame->isMaximized();
  p.minimized = frame->isMinimized();
  if (!p.maximized && !p.minimized) {
    p.x = frameBase.toDuX(frame->x());
    p.y = frameBase.toDuY(frame->y());
    p.width = frameBase.toDuX(frame->width());
    p.height = frameBase.toDuY(frame->height());
  } else {
    QRect n = frame->normalGeometry();
    p.x = frameBase.toDuX(n.x());
    p.y = frameBase.toDuY(n.y());
    p.width = frameBase.toDuX(n.width());
    p.height = frameBase.toDuY(n.height());
  }
  if (samePlacement(p, frameLast)) return;
  frameLast = p;
  Event e;
  e.kind = EventKind::Placement;
  e.placement = p;
  post(frameId, e);
}

void QtScreen::Impl::childPlacement(WindowId id) {
  Win* w = win(id);
  if (!w || !w->placed) return;
  const DialogBase& b = w->child->base();
  PlacementState p = w->last;
  p.maximized = w->sub->isMaximized();
  p.minimized = w->sub->isMinimized();
  if (!p.maximized && !p.minimized) {
    p.x = b.toDuX(w->sub->x());
    p.y = b.toDuY(w->sub->y());
    p.width = b.toDuX(w->child->canvas()->width());
    p.height = b.toDuY(w->child->canvas()->height());
  }
  if (samePlacement(p, w->last)) return;
  w->last = p;
  Event e;
  e.kind = EventKind::Placement;
  e.placement = p;
  post(id, e);
}

void QtScreen::Impl::activated(QMdiSubWindow* sub) {
  if (tearingDown) return;
  WindowId now = sub ? idOf(sub) : 0;
  // A window held by a nested window of its own (its form, a select list) stays behind it:
  // the user who clicks it gets the window that holds it, which is where input goes.
  if (WindowId holder = holderOf(now)) {
    if (Win* h = win(holder); h && mdi->subWindowList().contains(h->sub) && h->sub->isVisible()) {
      h->sub->raise();
      mdi->setActiveSubWindow(h->sub);
      return;
    }
  }
  if (now == activeGui) return;
  WindowId old = activeGui;
  activeGui = now;
  {
    std::lock_guard lock(mutex);
    auto it = queues.find(now);
    active = it == queues.end() ? std::pair<WindowId, EventQueue*>{0, nullptr}
                                : std::pair<WindowId, EventQueue*>{now, it->second};
  }
  if (old) {
    Event e;
    e.kind = EventKind::LostFocus;
    post(old, e);
  }
  if (now) {
    Event e;
    e.kind = EventKind::GainedFocus;
    post(now, e);
  }
  applyTools(now);
}

WindowId QtScreen::Impl::holderOf(WindowId id) const {
  WindowId top = 0;
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const auto& [other, w] : wins)
      if (w.owner == (top ? top : id) && other != id) {
        top = other;
        deeper = true;
        break;
      }
  }
  return top;
}

void QtScreen::Impl::applyTools(WindowId id) {
  auto states = toolStates.find(id);
  for (const ToolButton& t : frameDef.toolbar) {
    auto a = tools.find(t.control);
    if (a == tools.end()) continue;
    bool enabled = t.enabled, visible = t.visible;
    std::string tip = t.tip;
    if (states != toolStates.end()) {
      auto s = states->second.find(t.control);
      if (s != states->second.end()) {
        enabled = s->second.enabled.value_or(enabled);
        visible = s->second.visible.value_or(visible);
        tip = s->second.tip.value_or(tip);
      }
    }
    a->second->setEnabled(enabled);
    a->second->setVisible(visible);
    a->second->setToolTip(qs(tip));
  }
}

void QtScreen::Impl::hold(WindowId id, int delta) {
  Win* w = win(id);
  if (!w) return;
  const bool wasFree = w->disabled == 0;
  w->disabled += delta;
  if (w->disabled < 0) w->disabled = 0;
  QWidget* canvas = w->child->canvas();
  if (wasFree && w->disabled > 0) {
    QWidget* f = QApplication::focusWidget();
    w->refocus = f && canvas->isAncestorOf(f) ? f : nullptr;
  }
  canvas->setEnabled(w->disabled == 0);
  // Freed while it is the active window (a message box answered): the keyboard goes back to
  // the control that had it.
  if (!wasFree && w->disabled == 0 && w->refocus && mdi->activeSubWindow() == w->sub)
    w->refocus->setFocus(Qt::OtherFocusReason);
}

void QtScreen::Impl::openChild(WindowId id, const WindowDef& def, WindowId owner) {
  ensureFrame();
  Win w;
  w.child = std::make_unique<ChildWindow>(def, [this, id](Event e) { return post(id, std::move(e)); });
  auto* sub = new SubWindow;
  w.sub = sub;
  w.owner = owner;
  sub->setWidget(w.child->canvas());
  sub->setAttribute(Qt::WA_DeleteOnClose, false);
  Qt::WindowFlags flags = Qt::SubWindow;
  if (def.frameless) {
    flags |= Qt::FramelessWindowHint;
  } else {
    flags |= Qt::WindowTitleHint;
    if (def.systemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (def.maximizeBox) flags |= Qt::WindowMinMaxButtonsHint;
  }
  sub->setWindowFlags(flags);
  sub->setWindowTitle(qs(def.caption));
  sub->setWindowIcon(qt::drawIcon("TREE"));
  sub->setObjectName(qs(def.procedure));
  sub->onClose = [this, id] {
    Event e;
    e.kind = EventKind::CloseWindow;
    post(id, e);
  };
  sub->onPlacement = [this, id] { childPlacement(id); };
  mdi->addSubWindow(sub, flags);
  sub->resize(sub->sizeHint());
  if (def.centered) {
    QSize area = mdi->viewport()->size();
    sub->move(std::max(0, (area.width() - sub->width()) / 2),
              std::max(0, (area.height() - sub->height()) / 2));
  } else if (def.x != kDefaultPosition && def.y != kDefaultPosition) {
    const DialogBase& b = w.child->base();
    sub->move(freePlace(id, def.procedure, QPoint(b.px(def.x), b.py(def.y))));
  } else if (Win* o = win(owner)) {
    // A form or select list opens just below and right of the window it works for.
    const int step = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
    sub->move(freePlace(id, def.procedure, o->sub->pos() + QPoint(step, step)));
  }
  wins[id] = std::move(w);
  order.push_back(id);
  if (owner) hold(owner, +1);
  sub->show();
  // Never exactly over another window (a second copy of a browse), and whole in sight.
  sub->move(freePlace(id, {}, sub->pos()));
  fitInside(sub);
  mdi->setActiveSubWindow(sub);
  // A window opens with the keyboard in its first field, not in a text box to read (those
  // are in the Tab order, but a window does not start there).
  QWidget* canvas = win(id)->child->canvas();
  if (QWidget* f = QApplication::focusWidget();
      f && canvas->isAncestorOf(f) && dynamic_cast<qt::ReadOnlyText*>(f)) {
    for (QWidget* n = f->nextInFocusChain(); n && n != f; n = n->nextInFocusChain())
      if (canvas->isAncestorOf(n) && n->isVisible() && n->isEnabled() &&
          (n->focusPolicy() & Qt::TabFocus) && !dynamic_cast<qt::ReadOnlyText*>(n)) {
        n->setFocus(Qt::OtherFocusReason);
        break;
      }
  }
  Win* placed = win(id);
  placed->placed = true;
  childPlacement(id);
}

QPoint QtScreen::Impl::freePlace(WindowId id, const std::string& procedure, QPoint p) const {
  // A second window of a kind comes offset by a title bar, never exactly over the first.
  const int step = frame ? frame->style()->pixelMetric(QStyle::PM_TitleBarHeight) : 20;
  for (bool taken = true; taken;) {
    taken = false;
    for (const auto& [other, w] : wins)
      if (other != id && w.sub && w.sub->pos() == p &&
          (procedure.empty() || w.child->def().procedure == procedure)) {
        p += QPoint(step, step);
        taken = true;
      }
  }
  return p;
}

void QtScreen::Impl::placeChild(Win& w, const PlacementState& p) {
  if (p.maximized) {
    w.sub->showMaximized();
  } else if (p.minimized) {
    w.sub->showMinimized();
  } else {
    const DialogBase& b = w.child->base();
    if (w.sub->isMaximized() || w.sub->isMinimized()) w.sub->showNormal();
    if (p.x != kDefaultPosition && p.y != kDefaultPosition)
      w.sub->move(freePlace(idOf(w.sub), w.child->def().procedure, QPoint(b.px(p.x), b.py(p.y))));
    if (p.width > 0 && p.height > 0 && w.child->def().resizable) {
      QSize extra = w.sub->size() - w.child->canvas()->size();
      if (w.sub->widget() && !w.sub->widget()->isVisible())
        extra = w.sub->sizeHint() - w.child->canvas()->sizeHint();
      w.sub->resize(QSize(b.px(p.width), b.py(p.height)).expandedTo(w.child->leastSize()) +
                    extra);
    }
    if (w.sub->isVisible()) fitInside(w.sub);
  }
}

void QtScreen::Impl::closeChild(WindowId id) {
  Win* w = win(id);
  if (!w) return;
  WindowId owner = w->owner;
  w->owner = 0;  // it holds nothing while it goes: activations during its removal stay put
  SubWindow* sub = w->sub;
  // The status text of the control that had the focus goes with its window.
  if (!status.empty())
    if (const std::string* t = w->child->statusTextOf(QApplication::focusWidget());
        t && status[0]->text() == qs(*t))
      status[0]->clear();
  sub->allowClose = true;
  sub->onPlacement = nullptr;
  sub->onClose = nullptr;
  mdi->removeSubWindow(sub);
  delete sub;  // the controls go with it, before the window that feeds them
  wins.erase(id);
  order.erase(std::remove(order.begin(), order.end(), id), order.end());
  toolStates.erase(id);
  if (activeGui == id) activated(mdi->activeSubWindow());
  if (owner) {
    hold(owner, -1);
    if (Win* o = win(owner)) {
      mdi->setActiveSubWindow(o->sub);
      // The keyboard goes back to the control that had it before the nested window (the
      // owner lost its focus while disabled): mnemonics and keys work at once again.
      if (o->refocus)
        o->refocus->setFocus(Qt::OtherFocusReason);
      else if (QWidget* area = o->sub->widget())
        area->setFocus(Qt::OtherFocusReason);
    }
  }
  if (frameClosed && wins.empty()) frame->hide();
}

void QtScreen::Impl::showBox(WindowId window, const base::ShownMessage& m,
                             std::function<void(base::Answer)> done) {
  ensureFrame();
  auto* box = new QMessageBox(frame);
  box->setWindowTitle(qs(m.title));
  box->setTextFormat(Qt::PlainText);
  box->setText(qs(m.text));
  switch (m.level) {
    case base::Level::User:
      box->setIcon(QMessageBox::Question);
      break;
    case base::Level::Program:
    case base::Level::Fatal:
      box->setIcon(QMessageBox::Critical);
      break;
    case base::Level::Notify:
      box->setIcon(QMessageBox::Warning);
      break;
    default:
      box->setIcon(QMessageBox::Information);
  }
  if (m.number == static_cast<int>(base::Msg::Stop)) box->setIcon(QMessageBox::Critical);
  auto answers = std::make_shared<std::map<QAbstractButton*, base::Answer>>();
  auto add = [&](const char* text, QMessageBox::ButtonRole role, base::Answer a) {
    QPushButton* b = box->addButton(QString::fromUtf8(text), role);
    (*answers)[b] = a;
    if (a == m.defaultAnswer) box->setDefaultButton(b);
    return b;
  };
  QAbstractButton* escape = nullptr;
  switch (m.buttons) {
    case base::Buttons::Ok:
      escape = add("OK", QMessageBox::AcceptRole, base::Answer::Ok);
      break;
    case base::Buttons::YesNo:
      add("&Yes", QMessageBox::YesRole, base::Answer::Yes);
      escape = add("&No", QMessageBox::NoRole, base::Answer::No);
      break;
    case base::Buttons::YesNoCancel:
      add("&Yes", QMessageBox::YesRole, base::Answer::Yes);
      add("&No", QMessageBox::NoRole, base::Answer::No);
      escape = add("Cancel", QMessageBox::RejectRole, base::Answer::Cancel);
      break;
    case base::Buttons::AbortIgnore:
      // One role for both keeps the order of adding, "&Abort" left of "&Ignore", whatever
      // the style's habit; the answers come from the map, not from the roles.
      add("&Abort", QMessageBox::ActionRole, base::Answer::Abort);
      escape = add("&Ignore", QMessageBox::ActionRole, base::Answer::Ignore);
      break;
  }
  box->setEscapeButton(escape);
  // Window-modal to the asking window only: that window is held while the box is up, and
  // the other windows of the frame stay usable. Without a window, the frame is held.
  bool held = window != frameId && win(window) != nullptr;
  if (held) {
    hold(window, +1);
    box->setWindowModality(Qt::NonModal);
  } else {
    box->setWindowModality(Qt::WindowModal);
  }
  base::Answer fallback = m.defaultAnswer;
  QObject::connect(box, &QMessageBox::finished, box,
                   [this, box, answers, held, window, fallback, done] {
                     auto it = answers->find(box->clickedButton());
                     base::Answer a = it != answers->end() ? it->second : fallback;
                     if (held) {
                       // The window that asked comes back to the front, not whichever
                       // window the area would activate next.
                       if (Win* w = win(window)) mdi->setActiveSubWindow(w->sub);
                       hold(window, -1);
                     }
                     box->deleteLater();
                     done(a);
                   });
  box->show();
  box->raise();
  box->activateWindow();
}

// The extension that a filter such as "CSV (*.csv)" names, without its dot ("csv").
static QString suffixOf(const QString& filter) {
  const qsizetype star = filter.indexOf(QStringLiteral("*."));
  if (star < 0) return {};
  qsizetype end = star + 2;
  while (end < filter.size() && filter[end].isLetterOrNumber()) ++end;
  return filter.mid(star + 2, end - star - 2);
}

void QtScreen::Impl::showSaveBox(WindowId window, const std::string& title,
                                 const std::string& suggested,
                                 const std::vector<std::string>& filters,
                                 std::function<void(std::optional<SaveFileChoice>)> done,
                                 bool forOpen) {
  auto* box = new QFileDialog(frame, qs(title));
  box->setAcceptMode(forOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  box->setFileMode(forOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  QStringList names;
  for (const std::string& f : filters) names << qs(f);
  box->setNameFilters(names);
  if (!forOpen) {
    // A name typed without an extension gets the one of the filter chosen.
    if (!names.isEmpty()) box->setDefaultSuffix(suffixOf(names.front()));
    QObject::connect(box, &QFileDialog::filterSelected, box,
                     [box](const QString& f) { box->setDefaultSuffix(suffixOf(f)); });
    box->selectFile(qs(suggested));
  }
  // Held like a message box: the asking window waits, the other windows stay usable.
  const bool held = window != frameId && win(window) != nullptr;
  if (held) hold(window, +1);
  box->setWindowModality(held ? Qt::NonModal : Qt::WindowModal);
  QObject::connect(box, &QDialog::finished, box, [this, box, names, held, window, done](int r) {
    std::optional<SaveFileChoice> choice;
    const QStringList chosen = box->selectedFiles();
    if (r == QDialog::Accepted && !chosen.isEmpty())
      choice =
          SaveFileChoice{qt::u8(chosen.front()),
                         int(std::max<qsizetype>(0, names.indexOf(box->selectedNameFilter())))};
    if (held) {
      if (Win* w = win(window)) mdi->setActiveSubWindow(w->sub);
      hold(window, -1);
    }
    box->deleteLater();
    done(choice);
  });
  box->show();
  box->raise();
  box->activateWindow();
}

QtScreen::QtScreen() : d_(std::make_unique<Impl>()) {
  qt::registerWindowFonts();
  QObject::connect(qApp, &QApplication::focusChanged, &d_->gui, [this](QWidget* old, QWidget* now) {
    for (auto& [id, w] : d_->wins) w.child->focusChanged(old, now);
    // A control's status text shows while it has the focus ("Browsing Records" of lists).
    if (d_->status.empty()) return;
    QLabel* first = d_->status[0];
    for (auto& [id, w] : d_->wins)
      if (const std::string* t = w.child->statusTextOf(old); t && first->text() == qs(*t))
        first->clear();
    for (auto& [id, w] : d_->wins)
      if (const std::string* t = w.child->statusTextOf(now)) first->setText(qs(*t));
  });
}

QtScreen::~QtScreen() {
  {
    std::lock_guard lock(d_->boxMutex);
    for (auto& p : d_->pending)
      if (!p->done) {
        p->done = true;
        p->promise.set_value(p->fallback);
      }
    for (auto& p : d_->pendingSaves)
      if (!p->done) {
        p->done = true;
        p->promise.set_value(std::nullopt);
      }
  }
  {
    std::lock_guard lock(d_->mutex);
    d_->queues.clear();
    d_->active = {0, nullptr};
  }
  d_->tearingDown = true;
  for (auto& [id, w] : d_->wins) {
    w.sub->allowClose = true;
    w.sub->onPlacement = nullptr;
    delete w.sub;
  }
  d_->wins.clear();
  if (d_->frame) {
    d_->frame->onPlacement = nullptr;
    d_->frame->allowClose = true;
    delete d_->frame;
  }
}

WindowId QtScreen::openFrame(const FrameDef& frame, EventQueue& events) {
  WindowId id = d_->nextId++;
  {
    std::lock_guard lock(d_->mutex);
    d_->queues[id] = &events;
    d_->frameQueue = id;
  }
  d_->run([this, id, frame] {
    if (d_->frame) {
      // A second frame replaces the bare one that a child window made before it.
      d_->frame->allowClose = true;
      d_->frame->onPlacement = nullptr;
      delete d_->frame;
      d_->frame = nullptr;
      d_->tools.clear();
      d_->status.clear();
      d_->windowMenu = nullptr;
      d_->windowListActions.clear();
    }
    d_->frameId = id;
    d_->frameClosed = false;
    d_->buildFrame(frame);
    d_->framePlacement();
  });
  return id;
}

WindowId QtScreen::open(const WindowDef& window, EventQueue& events, WindowId owner) {
  WindowId id = d_->nextId++;
  {
    std::lock_guard lock(d_->mutex);
    d_->queues[id] = &events;
    d_->owners[id] = owner;
  }
  d_->run([this, id, window, owner] { d_->openChild(id, window, owner); });
  return id;
}

void QtScreen::close(WindowId window) {
  {
    // From here on no event reaches the window's queue, which may go away with its thread.
    std::lock_guard lock(d_->mutex);
    d_->queues.erase(window);
    if (d_->active.first == window) d_->active = {0, nullptr};
    // The last child window gone: the frame hears of it (an ending program waits for it).
    if (d_->owners.erase(window) && d_->owners.empty())
      if (auto f = d_->queues.find(d_->frameQueue); f != d_->queues.end()) {
        Event e;
        e.kind = EventKind::ChildrenClosed;
        e.window = d_->frameQueue;
        f->second->post(e);
      }
  }
  d_->run([this, window] {
    if (window == d_->frameId && d_->frame) {
      // The frame's procedure has ended; the frame stays up while child windows close.
      d_->frameClosed = true;
      d_->frame->allowClose = true;
      if (d_->wins.empty()) d_->frame->hide();
      return;
    }
    d_->closeChild(window);
  });
}

void QtScreen::setCaption(WindowId window, const std::string& caption) {
  d_->run([this, window, caption] {
    if (window == d_->frameId && d_->frame) return d_->frame->setWindowTitle(qs(caption));
    if (Impl::Win* w = d_->win(window)) w->sub->setWindowTitle(qs(caption));
  });
}

void QtScreen::setPlacement(WindowId window, const PlacementState& p) {
  d_->run([this, window, p] {
    if (window == d_->frameId && d_->frame) {
      FrameWindow* f = d_->frame;
      const DialogBase& b = d_->frameBase;
      if (p.maximized) {
        // The normal place first, so that restoring the window brings it back there.
        f->showNormal();
        f->move(b.px(p.x), b.py(p.y));
        if (p.width > 0 && p.height > 0) f->resize(b.px(p.width), b.py(p.height));
        f->showMaximized();
      } else if (p.minimized) {
        f->showMinimized();
      } else {
        f->showNormal();
        f->move(b.px(p.x), b.py(p.y));
        if (p.width > 0 && p.height > 0) f->resize(b.px(p.width), b.py(p.height));
        // At its designed size (no size of the user's own kept), the frame holds its
        // largest window where the screen allows.
        if (p.width == d_->frameDef.window.width && p.height == d_->frameDef.window.height)
          d_->holdLargest();
      }
      return;
    }
    if (Impl::Win* w = d_->win(window)) d_->placeChild(*w, p);
  });
}

void QtScreen::setText(WindowId window, int control, const std::string& text) {
  d_->run([this, window, control, text] {
    if (ChildWindow* c = d_->child(window)) c->setText(control, text);
  });
}

void QtScreen::setEnabled(WindowId window, int control, bool enabled) {
  d_->run([this, window, control, enabled] {
    if (ChildWindow* c = d_->child(window)) c->setEnabled(control, enabled);
  });
}

void QtScreen::selectTreeEntry(WindowId window, int control, int selected) {
  d_->run([this, window, control, selected] {
    if (ChildWindow* c = d_->child(window)) c->selectTreeEntry(control, selected);
  });
}

void QtScreen::revealTreeEntry(WindowId window, int control, int entry) {
  d_->run([this, window, control, entry] {
    if (ChildWindow* c = d_->child(window)) c->revealTreeEntry(control, entry);
  });
}

void QtScreen::setTextLinks(WindowId window, int control, const std::vector<TextLink>& links) {
  d_->run([this, window, control, links] {
    if (ChildWindow* c = d_->child(window)) c->setTextLinks(control, links);
  });
}

void QtScreen::setDiagram(WindowId window, int control,
                          std::shared_ptr<const platform::DiagramView> view) {
  d_->run([this, window, control, view] {
    if (ChildWindow* c = d_->child(window)) c->setDiagram(control, view);
  });
}

void QtScreen::setPopupChecked(WindowId window, int control, const std::string& name,
                               bool checked) {
  d_->run([this, window, control, name, checked] {
    if (ChildWindow* c = d_->child(window)) c->setPopupChecked(control, name, checked);
  });
}

void QtScreen::setPopupEnabled(WindowId window, int control, const std::string& name,
                               bool enabled) {
  d_->run([this, window, control, name, enabled] {
    if (ChildWindow* c = d_->child(window)) c->setPopupEnabled(control, name, enabled);
  });
}

void QtScreen::setVisible(WindowId window, int control, bool visible) {
  d_->run([this, window, control, visible] {
    if (ChildWindow* c = d_->child(window)) c->setVisible(control, visible);
  });
}

void QtScreen::setFocus(WindowId window, int control) {
  d_->run([this, window, control] {
    if (ChildWindow* c = d_->child(window)) c->setFocus(control);
  });
}

void QtScreen::selectTab(WindowId window, int sheet, int tab) {
  d_->run([this, window, sheet, tab] {
    if (ChildWindow* c = d_->child(window)) c->selectTab(sheet, tab);
  });
}

void QtScreen::showList(WindowId window, int control,
                        const std::vector<std::vector<std::string>>& rows, int selected) {
  d_->run([this, window, control, rows, selected] {
    if (ChildWindow* c = d_->child(window)) c->showList(control, rows, selected);
  });
}

void QtScreen::setListThumb(WindowId window, int control, int thumb) {
  d_->run([this, window, control, thumb] {
    if (ChildWindow* c = d_->child(window)) c->setListThumb(control, thumb);
  });
}

void QtScreen::updateTree(WindowId window, int control, std::shared_ptr<const TreeUpdate> update) {
  d_->run([this, window, control, update = std::move(update)] {
    if (ChildWindow* c = d_->child(window)) c->updateTree(control, *update);
    // A list that lost many rows (Collapse All after Explode All, a window closing its
    // trees) has freed them, and its procedure the nodes behind them, before this update
    // came: the allocator is asked to give that memory back rather than keep it for a
    // tree that may never grow again.
    if (update->removed - int(update->rows.size()) >= kTrimAfterRemovedRows) malloc_trim(0);
  });
}

void QtScreen::setTimer(WindowId window, int hundredths) {
  d_->run([this, window, hundredths] {
    if (ChildWindow* c = d_->child(window)) c->setTimer(hundredths);
  });
}

void QtScreen::setWaitCursor(WindowId window, bool wait) {
  d_->run([this, window, wait] {
    QWidget* w = window == d_->frameId ? static_cast<QWidget*>(d_->frame)
                                       : (d_->win(window) ? d_->win(window)->sub : nullptr);
    if (!w) return;
    if (wait)
      w->setCursor(Qt::WaitCursor);
    else
      w->unsetCursor();
  });
}

void QtScreen::beginBusy(WindowId window, CancelFlag cancel) {
  setWaitCursor(window, true);
  d_->run([this, window, cancel = std::move(cancel)] {
    if (ChildWindow* c = d_->child(window)) c->setCancel(cancel);
  });
}

void QtScreen::idle(WindowId window) {
  uint64_t taken = 0;
  {
    std::lock_guard lock(d_->mutex);
    auto it = d_->queues.find(window);
    if (it == d_->queues.end()) return;
    taken = it->second->taken();
  }
  d_->run([this, window, taken] {
    if (ChildWindow* c = d_->child(window)) c->idle(taken);
  });
}

void QtScreen::endBusy(WindowId window) {
  d_->run([this, window] {
    if (ChildWindow* c = d_->child(window)) c->setCancel(nullptr);
  });
  setWaitCursor(window, false);
}

void QtScreen::setStatus(int section, const std::string& text) {
  d_->run([this, section, text] {
    if (section >= 0 && size_t(section) < d_->status.size())
      d_->status[size_t(section)]->setText(qs(text));
  });
}

void QtScreen::setToolEnabled(WindowId window, int control, bool enabled) {
  d_->run([this, window, control, enabled] {
    WindowId id = window == d_->frameId ? 0 : window;
    if (id && !d_->win(id)) return;
    d_->toolStates[id][control].enabled = enabled;
    if (id == d_->activeGui) d_->applyTools(id);
  });
}

void QtScreen::setToolVisible(WindowId window, int control, bool visible) {
  d_->run([this, window, control, visible] {
    WindowId id = window == d_->frameId ? 0 : window;
    if (id && !d_->win(id)) return;
    d_->toolStates[id][control].visible = visible;
    if (id == d_->activeGui) d_->applyTools(id);
  });
}

void QtScreen::setToolTip(WindowId window, int control, const std::string& tip) {
  d_->run([this, window, control, tip] {
    WindowId id = window == d_->frameId ? 0 : window;
    if (id && !d_->win(id)) return;
    d_->toolStates[id][control].tip = tip;
    if (id == d_->activeGui) d_->applyTools(id);
  });
}

std::pair<WindowId, EventQueue*> QtScreen::activeChild() {
  std::lock_guard lock(d_->mutex);
  return d_->active;
}

bool QtScreen::postToActiveChild(Event event) {
  std::lock_guard lock(d_->mutex);
  if (!d_->active.second) return false;
  event.window = d_->active.first;
  d_->active.second->post(std::move(event));
  return true;
}

int QtScreen::closeChildren() {
  int open = 0;
  {
    std::lock_guard lock(d_->mutex);
    open = int(d_->owners.size());
  }
  d_->run([this] {
    // What the user typed and has not left yet goes first, so that a form asks "Save Record"
    // about it instead of dropping it.
    for (auto& [id, w] : d_->wins) w.child->flushEdit();
    std::lock_guard lock(d_->mutex);
    for (const auto& [id, owner] : d_->owners) {
      bool held = false;
      for (const auto& [other, o] : d_->owners) held = held || o == id;
      auto queue = d_->queues.find(id);
      if (held || queue == d_->queues.end()) continue;
      Event e;
      e.kind = EventKind::CloseWindow;
      e.window = id;
      e.key = kCloseEnding;
      queue->second->post(e);
    }
  });
  return open;
}

void QtScreen::closeRefused(WindowId) {
  std::lock_guard lock(d_->mutex);
  if (auto f = d_->queues.find(d_->frameQueue); f != d_->queues.end()) {
    Event e;
    e.kind = EventKind::CloseRefused;
    e.window = d_->frameQueue;
    f->second->post(e);
  }
}

base::Answer QtScreen::ask(WindowId window, const base::ShownMessage& message) {
  if (d_->onGui()) {
    // On the GUI thread itself: the box runs here, in a loop of its own.
    QEventLoop loop;
    base::Answer answer = message.defaultAnswer;
    bool finished = false;
    d_->showBox(window, message, [&](base::Answer a) {
      answer = a;
      finished = true;
      loop.quit();
    });
    if (!finished) loop.exec();
    return answer;
  }
  auto pending = std::make_shared<Impl::PendingBox>();
  pending->fallback = message.defaultAnswer;
  std::future<base::Answer> answer = pending->promise.get_future();
  {
    std::lock_guard lock(d_->boxMutex);
    d_->pending.push_back(pending);
  }
  Impl* d = d_.get();
  d_->run([d, window, message, pending] {
    d->showBox(window, message, [d, pending](base::Answer a) {
      std::lock_guard lock(d->boxMutex);
      d->pending.erase(std::remove(d->pending.begin(), d->pending.end(), pending),
                       d->pending.end());
      if (pending->done) return;
      pending->done = true;
      pending->promise.set_value(a);
    });
  });
  return answer.get();
}

std::optional<std::string> QtScreen::askOpenFile(WindowId window, const std::string& title,
                                                 const std::vector<std::string>& filters) {
  std::optional<SaveFileChoice> choice = askFile(window, title, {}, filters, true);
  if (!choice) return std::nullopt;
  return choice->path;
}

std::optional<SaveFileChoice> QtScreen::askSaveFile(WindowId window, const std::string& title,
                                                    const std::string& suggested,
                                                    const std::vector<std::string>& filters) {
  return askFile(window, title, suggested, filters, false);
}

std::optional<SaveFileChoice> QtScreen::askFile(WindowId window, const std::string& title,
                                                const std::string& suggested,
                                                const std::vector<std::string>& filters,
                                                bool forOpen) {
  if (d_->onGui()) {
    QEventLoop loop;
    std::optional<SaveFileChoice> choice;
    bool finished = false;
    d_->showSaveBox(
        window, title, suggested, filters,
        [&](std::optional<SaveFileChoice> c) {
          choice = std::move(c);
          finished = true;
          loop.quit();
        },
        forOpen);
    if (!finished) loop.exec();
    return choice;
  }
  auto pending = std::make_shared<Impl::PendingSave>();
  auto choice = pending->promise.get_future();
  {
    std::lock_guard lock(d_->boxMutex);
    d_->pendingSaves.push_back(pending);
  }
  Impl* d = d_.get();
  d_->run([d, window, title, suggested, filters, pending, forOpen] {
    d->showSaveBox(
        window, title, suggested, filters,
        [d, pending](std::optional<SaveFileChoice> c) {
          std::lock_guard lock(d->boxMutex);
          auto& all = d->pendingSaves;
          all.erase(std::remove(all.begin(), all.end(), pending), all.end());
          if (pending->done) return;
          pending->done = true;
          pending->promise.set_value(std::move(c));
        },
        forOpen);
  });
  return choice.get();
}

void QtScreen::printDocument(WindowId window, std::shared_ptr<const PrintDocument> document) {
  (void)window;  // the preview stands on its own: the document is a copy of the tree
  d_->run([this, document = std::move(document)] {
    if (d_->tearingDown || !document) return;
    d_->ensureFrame();
    qt::showPrintPreview(d_->frame, document, nullptr);
  });
}

void QtScreen::exec() {
  QEventLoop loop;
  d_->loop = &loop;
  if (!d_->quitRequested.exchange(false)) {
    loop.exec();
    d_->quitRequested = false;
  }
  d_->loop = nullptr;
}

void QtScreen::quit() {
  d_->quitRequested = true;
  d_->run([this] {
    if (d_->loop) d_->loop->quit();
  });
}

bool QtScreen::serveUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

QMainWindow* QtScreen::frameWidget() const {
  return d_->frame;
}

QMdiSubWindow* QtScreen::subWindow(WindowId window) const {
  Impl::Win* w = d_->win(window);
  return w ? w->sub : nullptr;
}

QWidget* QtScreen::content(WindowId window) const {
  Impl::Win* w = d_->win(window);
  return w ? w->child->canvas() : nullptr;
}

QWidget* QtScreen::controlWidget(WindowId window, int control) const {
  Impl::Win* w = d_->win(window);
  return w ? w->child->control(control) : nullptr;
}

QTimer* QtScreen::timer(WindowId window) const {
  Impl::Win* w = d_->win(window);
  return w ? w->child->timer() : nullptr;
}

std::vector<WindowId> QtScreen::childWindows() const {
  return d_->order;
}

struct QtApplication::Impl {
  std::unique_ptr<QApplication> app;
};

QtApplication::QtApplication(int& argc, char** argv) : d_(std::make_unique<Impl>()) {
  d_->app = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ormile"));
  QApplication::setWindowIcon(qt::drawIcon("TREE"));
  qt::registerWindowFonts();
}

QtApplication::~QtApplication() = default;

}  // namespace ormile::platform
