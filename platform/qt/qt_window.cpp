#include "platform/qt/qt_window.h"

#include <cctype>

#include <QMenu>
#include <QPlainTextEdit>

#include "platform/keys.h"
#include "platform/qt/diagram_view.h"
#include "platform/layout.h"
#include "platform/qt/flat_tree.h"
#include "platform/qt/read_only_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeView>
#include <QWheelEvent>

namespace ormile::platform::qt {
namespace {

namespace keys = platform::keys;

// The most characters an entry of this picture holds: "@s60" 60, "@n-14" 14, "@d4" a long
// date; 0 when the picture says nothing.
int maxCharacters(const std::string& picture) {
  if (picture.size() < 3 || picture[0] != '@') return 0;
  const char kind = char(std::tolower(static_cast<unsigned char>(picture[1])));
  if (kind == 'd') return 30;
  size_t i = 2;
  if (kind == 'n' && i < picture.size() && picture[i] == '-') ++i;
  int n = 0;
  for (; i < picture.size() && std::isdigit(static_cast<unsigned char>(picture[i])); ++i)
    n = n * 10 + (picture[i] - '0');
  return (kind == 's' || kind == 'n') ? n : 0;
}

Qt::Alignment alignmentOf(Align a) {
  switch (a) {
    case Align::Right:
      return Qt::AlignRight | Qt::AlignVCenter;
    case Align::Center:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case Align::Left:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// The client area: grey unless told otherwise; reports clicks on itself (the splash closes
// on them) and its resizes.
class Canvas : public QWidget {
 public:
  std::function<void(EventKind)> onMouse;
  std::function<void()> onResize;
  QSize hint;

  QSize sizeHint() const override { return hint.isValid() ? hint : QWidget::sizeHint(); }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (onMouse && e->button() == Qt::LeftButton) onMouse(EventKind::MouseLeft);
    if (onMouse && e->button() == Qt::RightButton) onMouse(EventKind::MouseRight);
    QWidget::mousePressEvent(e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (onMouse && e->button() == Qt::LeftButton) onMouse(EventKind::MouseDouble);
    QWidget::mouseDoubleClickEvent(e);
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (onResize) onResize();
  }
};

// A list's scroll bar. The list holds one page only, so the bar moves nothing itself: its
// thumb shows where the page stands (top, middle, bottom; disabled when everything fits) and
// the user's arrows, page areas, ends and drags become Scroll requests. The thumb stays where
// the procedure last put it until the procedure answers with a page and a new thumb.
class ThumbBar : public QScrollBar {
 public:
  std::function<void(int key)> onScroll;
  std::function<void(QWheelEvent*)> onWheel;

  ThumbBar() : QScrollBar(Qt::Vertical) {
    setRange(0, 100);
    setPageStep(25);
    // A drag asks once, when let go, and only for the ends or a page towards the thumb.
    setTracking(false);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    QObject::connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
      int key = 0;
      switch (action) {
        case SliderSingleStepSub:
          key = ScrollUp;
          break;
        case SliderSingleStepAdd:
          key = ScrollDown;
          break;
        case SliderPageStepSub:
          key = PageUp;
          break;
        case SliderPageStepAdd:
          key = PageDown;
          break;
        case SliderToMinimum:
          key = ScrollTop;
          break;
        case SliderToMaximum:
          key = ScrollBottom;
          break;
        case SliderMove: {
          const int at = sliderPosition();
          key = at <= minimum() ? ScrollTop
                : at >= maximum() ? ScrollBottom
                : at < shown_     ? PageUp
                : at > shown_     ? PageDown
                                  : 0;
          break;
        }
        default:
          break;
      }
      setSliderPosition(shown_);
      if (key && onScroll) onScroll(key);
    });
  }
  // 0, 50, 100, or -1 (everything fits: disabled).
  void setThumb(int thumb) {
    setEnabled(thumb >= 0);
    shown_ = std::clamp(thumb, 0, 100);
    if (!isSliderDown()) setValue(shown_);
  }

 protected:
  void wheelEvent(QWheelEvent* e) override {
    if (onWheel)
      onWheel(e);
    else
      e->ignore();
  }

 private:
  int shown_ = 0;
};

// A list shows one page; moving beyond its edges, paging and typing ask the procedure. It
// tells the procedure how many whole rows its height holds, so that a page fills it.
class ListView : public QTreeView {
 public:
  std::function<void(Event)> post;
  std::function<void()> onEnter;  // Enter presses the window's default button
  int control = 0;

  ListView() {
    // The view's own bar could only scroll within the page: it keeps its place at the right
    // (the header and the rows end left of it) but the thumb bar shows there instead.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->hide();
    thumb_ = new ThumbBar;
    thumb_->setObjectName(QStringLiteral("listThumb"));
    thumb_->onScroll = [this](int key) { scroll(key); };
    thumb_->onWheel = [this](QWheelEvent* e) { wheelEvent(e); };
    addScrollBarWidget(thumb_, Qt::AlignTop);
  }

  void setThumb(int thumb) { thumb_->setThumb(thumb); }

  // Posts ListRows when the count of whole rows that the rows' area holds is not the one
  // posted last.
  void countRows() {
    if (!post || counting_) return;
    // A layout still pending (the header's place above the rows, after a first show or a
    // new page) would change the height: settle it first, so that no passing count goes out.
    counting_ = true;
    executeDelayedItemsLayout();
    counting_ = false;
    const int rows = std::max(1, rowsHeight() / std::max(1, rowPixels()));
    if (rows == posted_) return;
    posted_ = rows;
    // A window held by a nested one does not take its own events; say it again once free.
    if (!isEnabled()) repost_ = true;
    postRows();
  }

 protected:
  bool viewportEvent(QEvent* e) override {
    if (e->type() == QEvent::Resize) countRows();
    return QTreeView::viewportEvent(e);
  }
  void updateGeometries() override {
    QTreeView::updateGeometries();
    countRows();
  }
  void changeEvent(QEvent* e) override {
    QTreeView::changeEvent(e);
    if (e->type() == QEvent::EnabledChange && isEnabled() && repost_) {
      repost_ = false;
      postRows();
    }
  }
  void keyPressEvent(QKeyEvent* e) override {
    int row = currentIndex().isValid() ? currentIndex().row() : -1;
    int rows = model() ? model()->rowCount() : 0;
    switch (e->key()) {
      case Qt::Key_Up:
        if (row <= 0) return scroll(ScrollUp);
        break;
      case Qt::Key_Down:
        if (row < 0 || row >= rows - 1) return scroll(ScrollDown);
        break;
      case Qt::Key_PageUp:
        return scroll(PageUp);
      case Qt::Key_PageDown:
        return scroll(PageDown);
      case Qt::Key_Home:
        return scroll(ScrollTop);
      case Qt::Key_End:
        return scroll(ScrollBottom);
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (onEnter) return onEnter();
        break;
      default:
        if (!e->text().isEmpty() && e->text()[0].isPrint() &&
            !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
          Event ev;
          ev.kind = EventKind::Locate;
          ev.control = control;
          ev.text = u8(e->text());
          post(ev);
          return;
        }
    }
    QTreeView::keyPressEvent(e);
  }
  // A click below the last row (or beside the rows) selects nothing and keeps the row that
  // is highlighted: what a Delete or Change acts on is always the row the user sees.
  void mousePressEvent(QMouseEvent* e) override {
    if (!indexAt(e->pos()).isValid()) {
      setFocus(Qt::MouseFocusReason);
      e->accept();
      return;
    }
    QTreeView::mousePressEvent(e);
  }
  void wheelEvent(QWheelEvent* e) override {
    // The list holds one page only, so the wheel asks for the rows beyond it.
    int steps = e->angleDelta().y() / 120;
    for (int i = 0; i < (steps < 0 ? -steps : steps); ++i) {
      Event ev;
      ev.kind = EventKind::Scroll;
      ev.control = control;
      ev.key = steps > 0 ? ScrollUp : ScrollDown;
      post(ev);
    }
    e->accept();
  }

 private:
  void scroll(int key) {
    Event ev;
    ev.kind = EventKind::Scroll;
    ev.control = control;
    ev.key = key;
    post(ev);
  }
  void postRows() {
    Event ev;
    ev.kind = EventKind::ListRows;
    ev.control = control;
    ev.row = posted_;
    post(ev);
  }
  // The height of the rows' area. The horizontal bar shows or hides a moment after its range
  // changes (columns wider than the view, or no longer): count with the height it will leave.
  int rowsHeight() const {
    int height = viewport()->height();
    const QScrollBar* bar = horizontalScrollBar();
    if (horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded) {
      const bool needed = bar->maximum() > bar->minimum();
      const bool shown = bar->isVisibleTo(this);
      if (needed && !shown) height -= bar->sizeHint().height();
      if (!needed && shown) height += bar->sizeHint().height();
    }
    return height;
  }
  // The height of a row as the view draws it: of the first row shown, else of a line of text
  // in the view's font as the delegate would size it.
  int rowPixels() {
    if (model() && model()->rowCount() > 0)
      if (int h = rowHeight(model()->index(0, 0)); h > 0) return h;
    QStyleOptionViewItem o;
    initViewItemOption(&o);
    o.features |= QStyleOptionViewItem::HasDisplay;
    o.text = QStringLiteral("Xg");
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &o, QSize(), this).height();
  }

  ThumbBar* thumb_ = nullptr;
  int posted_ = 0;         // the count of rows posted last; 0: none yet
  bool repost_ = false;    // posted while the window was held
  bool counting_ = false;  // countRows() is settling the layout
};

// Column indents in dialog units, drawn as a margin on the aligned side of the cell.
class IndentDelegate : public QStyledItemDelegate {
 public:
  IndentDelegate(std::vector<int> indents, std::vector<Align> aligns, QObject* parent)
      : QStyledItemDelegate(parent), indents_(std::move(indents)), aligns_(std::move(aligns)) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem o(option);
    size_t c = size_t(index.column());
    if (c < indents_.size()) {
      if (aligns_[c] == Align::Right)
        o.rect.adjust(0, 0, -indents_[c], 0);
      else if (aligns_[c] == Align::Left)
        o.rect.adjust(indents_[c], 0, 0, 0);
    }
    QStyledItemDelegate::paint(p, o, index);
  }

 private:
  std::vector<int> indents_;
  std::vector<Align> aligns_;
};

// The focus box: yellow with a black outline, behind the focused control.
class HighlightBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 255, 0));
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

// An entry: posts its key 2DEh (Ctrl with the quote key, the history key) and presses the
// window's default button on Enter. One that takes its own keys (onOwnKey set) gives Enter,
// Escape, F3 and Shift+F3 to it instead, Escape before the window's shortcut sees it.
class Entry : public QLineEdit {
 public:
  std::function<void(int key)> onKey;
  std::function<void()> onEnter;
  std::function<void(int key)> onOwnKey;

 protected:
  bool event(QEvent* e) override {
    if (onOwnKey && e->type() == QEvent::ShortcutOverride) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Escape && !(k->modifiers() & ~Qt::KeypadModifier)) {
        e->accept();
        return true;
      }
    }
    return QLineEdit::event(e);
  }
  // A field of its own keys (a find field) comes back with its text selected, so that what
  // is typed next replaces it.
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    if (onOwnKey && e->reason() != Qt::MouseFocusReason) selectAll();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (onOwnKey) {
      const bool shift = e->modifiers() & Qt::ShiftModifier;
      int own = 0;
      switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
          own = keys::Enter;
          break;
        case Qt::Key_Escape:
          own = keys::Escape;
          break;
        case Qt::Key_F3:
          own = shift ? keys::Shift | keys::F3 : keys::F3;
          break;
        default:
          break;
      }
      if (own) {
        onOwnKey(own);
        return;
      }
    }
    if ((e->modifiers() & Qt::ControlModifier) &&
        (e->key() == Qt::Key_Apostrophe || e->key() == Qt::Key_QuoteDbl)) {
      if (onKey) onKey(0x2DE);
      return;
    }
    bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    QLineEdit::keyPressEvent(e);
    if (enter && onEnter) onEnter();
  }
};

// An entry of several lines (a memo): Tab moves on, Enter starts a new line; the text is
// posted when the user leaves it after an edit, and it has the history key too.
class TextEntry : public QPlainTextEdit {
 public:
  std::function<void(int key)> onKey;
  std::function<void()> onLeave;
  int maxLength = 0;  // 0: no limit

  TextEntry() {
    // Typed or pasted text past the field's length is taken back at once, as a line entry
    // refuses it.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
      if (maxLength <= 0 || document()->characterCount() - 1 <= maxLength) return;
      QTextCursor c = textCursor();
      c.movePosition(QTextCursor::End);
      c.setPosition(maxLength, QTextCursor::KeepAnchor);
      c.removeSelectedText();
      QApplication::beep();
    });
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->modifiers() & Qt::ControlModifier) &&
        (e->key() == Qt::Key_Apostrophe || e->key() == Qt::Key_QuoteDbl)) {
      if (onKey) onKey(0x2DE);
      return;
    }
    QPlainTextEdit::keyPressEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    QPlainTextEdit::focusOutEvent(e);
    if (onLeave) onLeave();
  }
};

// The key sequence of a platform::keys code: a letter, an arrow or F1-F12, with modifiers;
// empty for any other key.
QKeySequence sequenceOf(int code) {
  const int vk = code & 0xFF;
  int key = 0;
  if (vk >= 'A' && vk <= 'Z')
    key = Qt::Key_A + (vk - 'A');
  else if (vk >= 0x70 && vk <= 0x7B)
    key = Qt::Key_F1 + (vk - 0x70);
  else if (vk == keys::Left)
    key = Qt::Key_Left;
  else if (vk == keys::Right)
    key = Qt::Key_Right;
  else if (vk == keys::Up)
    key = Qt::Key_Up;
  else if (vk == keys::Down)
    key = Qt::Key_Down;
  if (!key) return {};
  Qt::KeyboardModifiers mods;
  if (code & keys::Shift) mods |= Qt::ShiftModifier;
  if (code & keys::Ctrl) mods |= Qt::ControlModifier;
  if (code & keys::Alt) mods |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(mods, Qt::Key(key)));
}

// Sees every key event of the application first; the window decides which to hold.
class KeyHold : public QObject {
 public:
  using QObject::QObject;
  std::function<bool(QObject*, QEvent*)> filter;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override { return filter && filter(o, e); }
};

}  // namespace

ChildWindow::ChildWindow(const WindowDef& def, PostEvent poster)
    : def_(def), post_(std::move(poster)), font_(fontOf(def.font)), base_(dialogBaseOf(font_)) {
  auto* canvas = new Canvas;
  canvas_ = canvas;
  canvas->setFont(font_);
  canvas->setAutoFillBackground(true);
  if (def_.grey) {
    QPalette pal = canvas->palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    canvas->setPalette(pal);
  }
  canvas->hint = designedSize();
  canvas->onMouse = [this](EventKind k) {
    Event e;
    e.kind = k;
    post(e);
  };
  canvas->onResize = [this] { relayout(); };
  // Escape closes the window as its close box does, after the edit in hand is posted, so a
  // form asks "Save Record" about what was typed. While a long operation runs, its
  // procedure thread takes no events: Escape then stops the operation through its flag.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), canvas);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(escape, &QShortcut::activated, canvas, [this] {
    if (cancel_) {
      cancel_->store(true);
      return;
    }
    if (!def_.escapeCloses) return;
    flushEdit();
    Event e;
    e.kind = EventKind::CloseWindow;
    post(e);
  });
  // The window's own keys, wherever its focus is.
  for (int code : def_.keys) {
    const QKeySequence sequence = sequenceOf(code);
    if (sequence.isEmpty()) continue;
    auto* key = new QShortcut(sequence, canvas);
    key->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(key, &QShortcut::activated, canvas, [this, code] {
      if (cancel_) return;  // a long operation runs: its thread takes no keys
      postKey(0, code);
    });
  }
  if (!def_.resizable) canvas->setFixedSize(designedSize());

  box_ = new HighlightBox(canvas);
  box_->setObjectName(QStringLiteral("focusBox"));
  box_->hide();
  marker_ = new QLabel(QString(QChar(0x00BB)), canvas);
  QPalette mp = marker_->palette();
  mp.setColor(QPalette::WindowText, QColor(128, 128, 128));
  marker_->setPalette(mp);
  marker_->setObjectName(QStringLiteral("focusMarker"));
  marker_->hide();

  controls_.reserve(def_.controls.size());
  for (const ControlDef& c : def_.controls) build(c);
  // A window may be made smaller than designed where it must fit the frame's area: its
  // lists and text boxes give up the room, down to a good part of their size.
  if (def_.resizable) canvas->setMinimumSize(leastSize());
  // Sheets and panels are backgrounds: every other control shows above them, whatever the
  // order of the definition; among themselves the first defined is the lowest.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if (it->widget && (it->def.kind == ControlKind::Sheet || it->def.kind == ControlKind::Panel))
      it->widget->lower();
  applyVisibility();

  auto* hold = new KeyHold(canvas);
  hold->filter = [this](QObject* o, QEvent* e) { return holdKey(o, e); };
  qApp->installEventFilter(hold);
  keyFilter_ = hold;

  timer_ = new QTimer(canvas);
  QObject::connect(timer_, &QTimer::timeout, canvas, [this] {
    Event e;
    e.kind = EventKind::Timer;
    post(e);
  });
}

ChildWindow::~ChildWindow() {
  // The canvas belongs to whoever shows it; our callbacks must not outlive us.
  if (canvas_) {
    auto* canvas = static_cast<Canvas*>(canvas_.data());
    canvas->onMouse = nullptr;
    canvas->onResize = nullptr;
    if (auto* hold = static_cast<KeyHold*>(keyFilter_)) hold->filter = nullptr;
  }
}

void ChildWindow::post(Event e) {
  const uint64_t n = post_(std::move(e));
  if (n && def_.typeAhead) awaitUntil_ = std::max(awaitUntil_, n);
}

bool ChildWindow::holdKey(QObject* target, QEvent* e) {
  const QEvent::Type type = e->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
    return false;
  if (replaying_ || (!holding() && held_.empty())) return false;
  auto* w = qobject_cast<QWidget*>(target);
  if (!w || !canvas_ || (w != canvas_ && !canvas_->isAncestorOf(w))) return false;
  if (type == QEvent::ShortcutOverride) {
    e->accept();  // no shortcut fires now: the key comes as a press, to be held
    return true;
  }
  if (type == QEvent::KeyRelease) return true;
  auto* k = static_cast<QKeyEvent*>(e);
  if (k->key() == Qt::Key_Escape && !(k->modifiers() & ~Qt::KeypadModifier) && cancel_) {
    cancel_->store(true);  // Escape stops the work rather than wait for its end
    return true;
  }
  switch (k->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
      return true;
    default:
      break;
  }
  held_.push_back({k->key(), k->modifiers(), k->text()});
  return true;
}

void ChildWindow::idle(uint64_t taken) {
  handled_ = std::max(handled_, taken);
  replayKeys();
}

void ChildWindow::replayKeys() {
  while (!held_.empty() && !holding() && canvas_) {
    const HeldKey k = held_.front();
    held_.pop_front();
    QWidget* target = QApplication::focusWidget();
    if (!target || !canvas_->isAncestorOf(target)) target = canvas_;
    replaying_ = true;
    // As the key would have gone then: a control that takes it for itself (an entry, the
    // find field's Escape), else a shortcut of the window (its keys, a button's mnemonic),
    // else the control with the focus.
    QKeyEvent over(QEvent::ShortcutOverride, k.key, k.modifiers, k.text);
    over.setAccepted(false);
    QApplication::sendEvent(target, &over);
    const QKeySequence sequence(QKeyCombination(k.modifiers & ~Qt::KeypadModifier, Qt::Key(k.key)));
    if (over.isAccepted() || !replayShortcut(sequence)) {
      QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.text);
      QApplication::sendEvent(target, &press);
      QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers, k.text);
      QApplication::sendEvent(target, &release);
    }
    replaying_ = false;
  }
}

bool ChildWindow::replayShortcut(const QKeySequence& sequence) {
  if (!canvas_) return false;
  for (QShortcut* s : canvas_->findChildren<QShortcut*>())
    if (s->isEnabled() && s->key() == sequence) {
      emit s->activated();
      return true;
    }
  for (QAbstractButton* b : canvas_->findChildren<QAbstractButton*>())
    if (b->isVisible() && b->isEnabled() && !b->text().isEmpty() &&
        QKeySequence::mnemonic(b->text()) == sequence) {
      b->click();
      return true;
    }
  return false;
}

QSize ChildWindow::designedSize() const {
  return QSize(base_.px(def_.width > 0 ? def_.width : 200),
               base_.py(def_.height > 0 ? def_.height : 100));
}

ChildWindow::Control* ChildWindow::find(int id) {
  for (auto& c : controls_)
    if (c.def.id == id) return &c;
  return nullptr;
}

const ChildWindow::Control* ChildWindow::owning(const QWidget* w) const {
  for (; w && w != canvas_; w = w->parentWidget())
    for (const auto& c : controls_)
      if (c.widget == w) return &c;
  return nullptr;
}

const std::string* ChildWindow::statusTextOf(const QWidget* w) const {
  const Control* c = owning(w);
  return c && !c->def.statusText.empty() ? &c->def.statusText : nullptr;
}

QWidget* ChildWindow::control(int id) const {
  for (const auto& c : controls_)
    if (c.def.id == id) return c.widget;
  return nullptr;
}

QRect ChildWindow::designedRect(const ControlDef& c, QWidget* w) const {
  QSize natural = w->sizeHint();
  int width = c.width == kNatural ? natural.width() : base_.px(c.width);
  // A button of natural width ends inside its window: the style's least width for a button
  // would push one placed near the right edge ("Close" of the tree window) partly out of it.
  // It keeps room for its caption.
  if (c.width == kNatural && c.kind == ControlKind::Button) {
    const int room = designedSize().width() - base_.px(c.x) - base_.px(2);
    const int caption =
        w->fontMetrics().horizontalAdvance(withoutMnemonic(qs(c.text))) + base_.px(8);
    width = std::max(std::min(width, room), caption);
  }
  int height = c.height == kNatural ? natural.height() : base_.py(c.height);
  return QRect(base_.px(c.x), base_.py(c.y), width, height);
}

void ChildWindow::build(const ControlDef& c) {
  Control ctl;
  ctl.def = c;
  ctl.shown = !c.hidden;
  QWidget* w = nullptr;
  const int id = c.id;
  switch (c.kind) {
    case ControlKind::Button: {
      auto* b = new QPushButton(qs(c.text), canvas_);
      b->setDefault(c.defaultButton);
      b->setAutoDefault(false);
      QObject::connect(b, &QPushButton::clicked, b, [this, id] {
        flushEdit();
        Event e;
        e.control = id;
        post(e);
      });
      w = b;
      break;
    }
    case ControlKind::Display:
      if (c.multiline) {
        // A text box: several lines, read-only, scrolled rather than cut. The user selects
        // and copies from it.
        auto* t = new ReadOnlyText;
        t->setParent(canvas_);
        t->setReadOnly(true);
        t->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        t->setPlainText(qs(c.text));
        t->setVerticalScrollBarPolicy(c.vscroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        t->setTabChangesFocus(true);
        t->onLink = [this, id](int index, const std::string& name) {
          Event e;
          e.kind = EventKind::LinkClicked;
          e.control = id;
          e.row = index;
          e.text = name;
          post(e);
        };
        w = t;
        break;
      }
      [[fallthrough]];
    case ControlKind::Prompt: {
      auto* l = new QLabel(c.kind == ControlKind::Prompt ? withoutMnemonic(qs(c.text)) : qs(c.text),
                           canvas_);
      l->setTextFormat(Qt::PlainText);
      l->setAlignment((alignmentOf(c.align) & ~Qt::AlignVCenter) | Qt::AlignTop);
      if (c.indent) l->setIndent(base_.px(c.indent));
      w = l;
      break;
    }
    case ControlKind::Entry: {
      if (c.multiline) {
        auto* t = new TextEntry;
        t->setParent(canvas_);
        t->maxLength = maxCharacters(c.picture);
        t->setPlainText(qs(c.text));
        t->setTabChangesFocus(true);
        t->setVerticalScrollBarPolicy(c.vscroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        t->document()->setModified(false);
        t->onLeave = [this, t, id] {
          if (!t->document()->isModified()) return;
          t->document()->setModified(false);
          postText(id, u8(t->toPlainText()));
        };
        t->onKey = [this, id](int key) { postKey(id, key); };
        w = t;
        break;
      }
      auto* e = new Entry;
      e->setParent(canvas_);
      e->setText(qs(c.text));
      e->setAlignment(alignmentOf(c.align));
      // An entry holds what its field keeps, never more to be cut without a word.
      if (int most = maxCharacters(c.picture)) e->setMaxLength(most);
      const bool always = c.acceptAlways;
      if (c.eachChange)
        // Every change the user makes goes as it is made, and leaves the entry unmodified:
        // leaving it then posts nothing.
        QObject::connect(e, &QLineEdit::textEdited, e, [this, e, id](const QString& text) {
          e->setModified(false);
          Event ev;
          ev.kind = EventKind::TextChanged;
          ev.control = id;
          ev.text = u8(text);
          post(std::move(ev));
        });
      QObject::connect(e, &QLineEdit::editingFinished, e, [this, e, id, always] {
        // An entry that is accepted whenever it is left: left for another field of the
        // window, that is; a button pressed next (OK, Cancel) does its own checking.
        QWidget* next = QApplication::focusWidget();
        bool leftForField = always && next && next != e && canvas_ &&
                            canvas_->isAncestorOf(next) && !qobject_cast<QPushButton*>(next);
        if (!e->isModified() && !leftForField) return;
        e->setModified(false);
        postText(id, u8(e->text()));
      });
      e->onKey = [this, id](int key) { postKey(id, key); };
      e->onEnter = [this] { pressDefaultButton(); };
      if (c.ownKeys)
        e->onOwnKey = [this, id](int key) {
          // While a long operation runs, Escape stops it, as anywhere in the window.
          if (key == keys::Escape && cancel_) return cancel_->store(true);
          postKey(id, key);
        };
      w = e;
      break;
    }
    case ControlKind::Diagram: {
      auto* d = new DiagramView;
      d->setParent(canvas_);
      d->onLink = [this, id](int index, const std::string& name) {
        Event e;
        e.kind = EventKind::LinkClicked;
        e.control = id;
        e.row = index;
        e.text = name;
        post(e);
      };
      w = d;
      break;
    }
    case ControlKind::Tree: {
      // The tree is drawn from the procedure's display list as it stands: no item per node.
      // Its column is headed and sized as the definition's first column says.
      const Column* column = c.columns.empty() ? nullptr : &c.columns.front();
      auto* v = new FlatTreeView(canvas_, column ? qs(column->title) : QString(),
                                 column ? base_.px(column->width) : 0);
      auto send = [this, id, v](EventKind kind, int row, int key) {
        if (quiet_) return;
        Event e;
        e.kind = kind;
        e.control = id;
        e.row = row;
        e.key = key;
        e.stamp = v->stamp();
        post(e);
      };
      v->onSelect = [send](int row) { send(EventKind::NewSelection, row, 0); };
      v->onExpand = [send](int row) { send(EventKind::Expanded, row, 0); };
      v->onCollapse = [send](int row) { send(EventKind::Contracted, row, 0); };
      v->onDoubleClick = [send](int row) { send(EventKind::DoubleClick, row, 0); };
      v->onKey = [send](int key) { send(EventKind::Key, -1, key); };
      if (!c.popup.empty()) {
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(v, &QWidget::customContextMenuRequested, v, [this, v, id](QPoint at) {
          popupMenu(id, v->viewport()->mapToGlobal(at));
        });
      }
      w = v;
      break;
    }
    case ControlKind::List: {
      auto* v = new ListView;
      v->setParent(canvas_);
      v->post = post_;
      v->control = id;
      v->onEnter = [this] { pressDefaultButton(); };
      auto* model = new QStandardItemModel(v);
      ctl.model = model;
      v->setModel(model);
      v->setSelectionMode(QAbstractItemView::SingleSelection);
      v->setSelectionBehavior(QAbstractItemView::SelectRows);
      v->setEditTriggers(QAbstractItemView::NoEditTriggers);
      v->setRootIsDecorated(false);
      v->setItemsExpandable(false);
      v->setUniformRowHeights(true);
      std::vector<int> indents;
      std::vector<Align> aligns;
      model->setColumnCount(int(c.columns.size()));
      for (size_t i = 0; i < c.columns.size(); ++i) {
        auto* head = new QStandardItem(qs(c.columns[i].title));
        head->setTextAlignment(alignmentOf(c.columns[i].titleAlign));
        model->setHorizontalHeaderItem(int(i), head);
        indents.push_back(base_.px(c.columns[i].indent));
        aligns.push_back(c.columns[i].align);
      }
      v->setItemDelegate(new IndentDelegate(indents, aligns, v));
      v->header()->setStretchLastSection(false);
      v->header()->setSectionsMovable(false);
      for (size_t i = 0; i < c.columns.size(); ++i)
        v->header()->resizeSection(int(i), base_.px(c.columns[i].width));
      if (c.columns.empty()) v->setHeaderHidden(true);
      QObject::connect(v->selectionModel(), &QItemSelectionModel::currentChanged, v,
                       [this, id](const QModelIndex& now, const QModelIndex&) {
                         if (quiet_ || !now.isValid()) return;
                         Event e;
                         e.kind = EventKind::NewSelection;
                         e.control = id;
                         e.row = now.row();
                         post(e);
                       });
      QObject::connect(v, &QTreeView::doubleClicked, v, [this, id](const QModelIndex& i) {
        Event e;
        e.kind = EventKind::DoubleClick;
        e.control = id;
        e.row = i.row();
        post(e);
      });
      w = v;
      break;
    }
    case ControlKind::Sheet: {
      auto* t = new QTabWidget(canvas_);
      QObject::connect(t, &QTabWidget::currentChanged, t, [this, id](int index) {
        applyVisibility();
        if (quiet_) return;
        // The focus never stays in a field the user can no longer see: it goes to the first
        // field of the tab now shown (typing then lands where the user looks).
        focusFirstOnTab(id);
        Event e;
        e.kind = EventKind::TabChanged;
        e.control = id;
        e.row = index;
        post(e);
      });
      w = t;
      break;
    }
    case ControlKind::Tab: {
      // The page of the last sheet before it. The tab's controls are window-positioned, so
      // they stay children of the client area and are shown while their tab is current.
      for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
        if (it->def.kind == ControlKind::Sheet) {
          auto* sheet = static_cast<QTabWidget*>(it->widget);
          ctl.sheet = it->def.id;
          quiet_ = true;
          ctl.tabIndex = sheet->addTab(new QWidget, qs(c.text));
          quiet_ = false;
          break;
        }
      controls_.push_back(ctl);
      return;
    }
    case ControlKind::Panel: {
      auto* f = new QFrame(canvas_);
      QRect mine = base_.rect(c.x, c.y, c.width, c.height);
      bool inner = false;
      for (const auto& other : controls_)
        if (other.def.kind == ControlKind::Panel && designed_.count(other.def.id) &&
            designed_.at(other.def.id).contains(mine))
          inner = true;
      f->setFrameStyle(QFrame::Panel | (inner ? QFrame::Sunken : QFrame::Raised));
      f->setLineWidth(inner ? 1 : 2);
      w = f;
      break;
    }
  }
  if (c.font.family.size() || c.font.points || c.font.bold) w->setFont(fontOf(c.font, def_.font));
  // Texts with tabs (the grammar's alternatives, "\t|\t<...>" under "\t\t<...>") keep their
  // columns with stops four characters apart, not Qt's wide default, which pushes a
  // production's text into the next lines.
  if (auto* text = qobject_cast<QPlainTextEdit*>(w))
    text->setTabStopDistance(4 * QFontMetricsF(text->font()).averageCharWidth());
  w->setEnabled(!c.disabled);
  if (c.skip) w->setFocusPolicy(Qt::ClickFocus);
  // Decorations and one-line displays let clicks through; a text box takes them, to select.
  if (c.kind == ControlKind::Panel || c.kind == ControlKind::Prompt ||
      (c.kind == ControlKind::Display && !c.multiline))
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  w->setObjectName(qs(c.label));
  QRect r = designedRect(c, w);
  designed_[c.id] = r;
  w->setGeometry(r);
  ctl.widget = w;
  controls_.push_back(ctl);
}

bool ChildWindow::onCurrentTab(const Control& c) const {
  if (c.def.parent == 0) return true;
  for (const auto& tab : controls_) {
    if (tab.def.id != c.def.parent || tab.def.kind != ControlKind::Tab) continue;
    for (const auto& sheet : controls_)
      if (sheet.def.id == tab.sheet) {
        auto* t = static_cast<QTabWidget*>(sheet.widget);
        return sheet.shown && t->currentIndex() == tab.tabIndex;
      }
  }
  return true;
}

void ChildWindow::applyVisibility() {
  for (auto& c : controls_) {
    if (!c.widget) continue;
    c.widget->setVisible(c.shown && onCurrentTab(c));
  }
  if (highlighted_ && !highlighted_->widget->isVisible()) highlight(nullptr);
}

void ChildWindow::setText(int control, const std::string& text) {
  Control* c = find(control);
  if (!c) return;
  QString t = qs(text);
  if (auto* e = qobject_cast<QLineEdit*>(c->widget)) {
    e->setText(t);
    e->setModified(false);
  } else if (auto* b = qobject_cast<QPushButton*>(c->widget)) {
    b->setText(t);
  } else if (auto* l = qobject_cast<QLabel*>(c->widget)) {
    l->setText(c->def.kind == ControlKind::Prompt ? withoutMnemonic(t) : t);
  } else if (auto* box = qobject_cast<QPlainTextEdit*>(c->widget)) {
    if (auto* shown = dynamic_cast<ReadOnlyText*>(box))
      shown->showText(t);
    else if (box->toPlainText() != t)
      box->setPlainText(t);
    box->document()->setModified(false);
  } else if (c->def.kind == ControlKind::Tab) {
    for (auto& s : controls_)
      if (s.def.id == c->sheet) static_cast<QTabWidget*>(s.widget)->setTabText(c->tabIndex, t);
  }
  if (c->widget && (c->def.width == kNatural || c->def.height == kNatural)) {
    designed_[control] = designedRect(c->def, c->widget);
    relayout();
  }
}

void ChildWindow::setEnabled(int control, bool enabled) {
  Control* c = find(control);
  if (!c) return;
  if (c->widget) c->widget->setEnabled(enabled);
  if (c->def.kind == ControlKind::Tab)
    for (auto& s : controls_)
      if (s.def.id == c->sheet)
        static_cast<QTabWidget*>(s.widget)->setTabEnabled(c->tabIndex, enabled);
}

void ChildWindow::setVisible(int control, bool visible) {
  Control* c = find(control);
  if (!c) return;
  c->shown = visible;
  if (c->def.kind == ControlKind::Tab)
    for (auto& s : controls_)
      if (s.def.id == c->sheet)
        static_cast<QTabWidget*>(s.widget)->setTabVisible(c->tabIndex, visible);
  applyVisibility();
}

void ChildWindow::setFocus(int control) {
  Control* c = find(control);
  if (!c || !c->widget) return;
  // A control on a tab not shown: its tab comes to the front, so the user sees where the
  // cursor went (a form's check stopping at a field of the other tab).
  if (!onCurrentTab(*c)) {
    for (const auto& tab : controls_)
      if (tab.def.id == c->def.parent && tab.def.kind == ControlKind::Tab) selectTab(tab.sheet, tab.tabIndex);
  }
  c->widget->setFocus(Qt::OtherFocusReason);
}

void ChildWindow::focusFirstOnTab(int sheet) {
  // A field of the window itself (a list beside the sheet) keeps the focus; anything else
  // (a field hidden with its tab, the button Qt moved the focus to) gives it up.
  if (const Control* now = owning(QApplication::focusWidget()))
    if (now->widget->isVisible() &&
        (now->def.kind == ControlKind::Entry || now->def.kind == ControlKind::List ||
         now->def.kind == ControlKind::Tree)) {
      if (now->def.parent == 0) return;
      const Control* tab = find(now->def.parent);
      if (tab && tab->sheet == sheet && onCurrentTab(*now)) return;
    }
  for (const auto& c : controls_) {
    if (!c.widget || c.def.parent == 0 || !c.widget->isVisible() || !c.widget->isEnabled())
      continue;
    const Control* tab = find(c.def.parent);
    if (!tab || tab->sheet != sheet) continue;
    if (c.def.kind == ControlKind::Entry || c.def.kind == ControlKind::List ||
        c.def.kind == ControlKind::Tree) {
      c.widget->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void ChildWindow::selectTab(int sheet, int tab) {
  Control* s = find(sheet);
  if (!s || s->def.kind != ControlKind::Sheet) return;
  quiet_ = true;
  static_cast<QTabWidget*>(s->widget)->setCurrentIndex(tab);
  quiet_ = false;
  applyVisibility();
}

void ChildWindow::showList(int control, const std::vector<std::vector<std::string>>& rows,
                           int selected) {
  Control* c = find(control);
  if (!c || !c->model) return;
  quiet_ = true;
  auto* view = static_cast<QTreeView*>(c->widget);
  QStandardItemModel* m = c->model;
  int columns = std::max<int>(1, int(c->def.columns.size()));
  m->setRowCount(int(rows.size()));
  if (m->columnCount() < columns) m->setColumnCount(columns);
  for (size_t r = 0; r < rows.size(); ++r)
    for (int col = 0; col < m->columnCount(); ++col) {
      auto* item =
          new QStandardItem(size_t(col) < rows[r].size() ? qs(rows[r][size_t(col)]) : QString());
      if (size_t(col) < c->def.columns.size())
        item->setTextAlignment(alignmentOf(c->def.columns[size_t(col)].align));
      m->setItem(int(r), col, item);
    }
  if (selected >= 0 && selected < int(rows.size()))
    view->setCurrentIndex(m->index(selected, 0));
  else
    view->selectionModel()->clearCurrentIndex(), view->clearSelection();
  quiet_ = false;
  // The first rows give the real row height, which may hold another count of rows.
  static_cast<ListView*>(view)->countRows();
}

void ChildWindow::setListThumb(int control, int thumb) {
  Control* c = find(control);
  if (c && c->def.kind == ControlKind::List) static_cast<ListView*>(c->widget)->setThumb(thumb);
}

void ChildWindow::setTextLinks(int control, const std::vector<TextLink>& links) {
  Control* c = find(control);
  if (auto* box = c ? dynamic_cast<ReadOnlyText*>(c->widget) : nullptr) box->setLinks(links);
}

void ChildWindow::setDiagram(int control, std::shared_ptr<const platform::DiagramView> view) {
  Control* c = find(control);
  if (auto* d = c ? dynamic_cast<DiagramView*>(c->widget) : nullptr) d->setDiagram(std::move(view));
}

void ChildWindow::revealTreeEntry(int control, int entry) {
  Control* c = find(control);
  if (!c || c->def.kind != ControlKind::Tree) return;
  static_cast<FlatTreeView*>(c->widget)->reveal(entry);
}

void ChildWindow::selectTreeEntry(int control, int selected) {
  Control* c = find(control);
  if (!c || c->def.kind != ControlKind::Tree) return;
  quiet_ = true;
  static_cast<FlatTreeView*>(c->widget)->selectEntry(selected);
  quiet_ = false;
}

void ChildWindow::setPopupEnabled(int control, const std::string& name, bool enabled) {
  if (Control* c = find(control)) c->popupEnabled[name] = enabled;
}

void ChildWindow::setPopupChecked(int control, const std::string& name, bool checked) {
  if (Control* c = find(control)) c->popupChecked[name] = checked;
}

void ChildWindow::popupMenu(int control, QPoint at) {
  Control* c = find(control);
  if (!c) return;
  QMenu menu;
  for (const PopupItem& item : c->def.popup) {
    if (item.text.empty()) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(qs(item.text));
    auto it = c->popupEnabled.find(item.name);
    a->setEnabled(it == c->popupEnabled.end() || it->second);
    if (item.checkable) {
      a->setCheckable(true);
      auto checked = c->popupChecked.find(item.name);
      a->setChecked(checked != c->popupChecked.end() && checked->second);
    }
    a->setData(qs(item.name));
  }
  if (QAction* chosen = menu.exec(at)) {
    Event e;
    e.control = control;
    e.text = u8(chosen->data().toString());
    post(e);
  }
}

void ChildWindow::updateTree(int control, const TreeUpdate& update) {
  Control* c = find(control);
  if (!c || c->def.kind != ControlKind::Tree) return;
  quiet_ = true;
  static_cast<FlatTreeView*>(c->widget)->apply(update);
  quiet_ = false;
}

void ChildWindow::setTimer(int hundredths) {
  if (hundredths <= 0) {
    timer_->stop();
    return;
  }
  timer_->start(hundredths * 10);
}

void ChildWindow::postText(int control, std::string text) {
  Event ev;
  ev.control = control;
  ev.text = std::move(text);
  post(std::move(ev));
}

void ChildWindow::postKey(int control, int key) {
  Event ev;
  ev.kind = EventKind::Key;
  ev.control = control;
  ev.key = key;
  post(std::move(ev));
}

void ChildWindow::pressDefaultButton() {
  for (const auto& other : controls_)
    if (other.def.kind == ControlKind::Button && other.def.defaultButton &&
        other.widget->isVisible() && other.widget->isEnabled()) {
      flushEdit();
      Event ev;
      ev.control = other.def.id;
      post(ev);
      return;
    }
}

void ChildWindow::flushEdit() {
  QWidget* focus = QApplication::focusWidget();
  const Control* c = owning(focus);
  if (!c || c->def.kind != ControlKind::Entry) return;
  if (auto* t = qobject_cast<QPlainTextEdit*>(c->widget)) {
    if (!t->document()->isModified()) return;
    t->document()->setModified(false);
    return postText(c->def.id, u8(t->toPlainText()));
  }
  auto* e = static_cast<QLineEdit*>(c->widget);
  if (!e->isModified() || c->def.eachChange) return;
  e->setModified(false);
  postText(c->def.id, u8(e->text()));
}

void ChildWindow::focusChanged(QWidget* old, QWidget* now) {
  (void)old;
  if (!def_.focusHighlight) return;
  const Control* c = owning(now);
  if (c && (c->def.kind == ControlKind::Entry || c->def.kind == ControlKind::List ||
            c->def.kind == ControlKind::Tree)) {
    highlight(c);
  } else if (now && canvas_ && (now == canvas_ || canvas_->isAncestorOf(now))) {
    highlight(nullptr);  // focus moved to a button, a sheet... of this window
  } else if (!now || !canvas_ || !canvas_->window()->isAncestorOf(now)) {
    // Focus left for another application or nowhere: keep the highlight for its return.
  } else {
    highlight(nullptr);  // another window of the frame took the focus
  }
}

void ChildWindow::highlight(const Control* c) {
  if (highlighted_ == c) return;
  if (highlighted_ && highlighted_->def.kind == ControlKind::Entry) {
    highlighted_->widget->setPalette(savedPalette_);
    highlighted_->widget->setFont(savedFont_);
  }
  highlighted_ = c;
  if (!c) {
    box_->hide();
    marker_->hide();
    return;
  }
  QWidget* w = c->widget;
  placeHighlight();
  if (c->def.kind == ControlKind::Entry) {
    savedPalette_ = w->palette();
    savedFont_ = w->font();
    QPalette p = savedPalette_;
    p.setColor(QPalette::Base, QColor(255, 255, 0));
    w->setPalette(p);
    QFont f = savedFont_;
    f.setBold(true);
    w->setFont(f);
  }
}

void ChildWindow::placeHighlight() {
  if (!highlighted_) return;
  QWidget* w = highlighted_->widget;
  QRect g = w->geometry();
  int mx = base_.px(2), my = base_.py(2);
  box_->setGeometry(g.adjusted(-mx, -my, mx, my));
  box_->stackUnder(w);
  box_->show();
  marker_->adjustSize();
  marker_->move(g.x() - base_.px(8), g.y() + (g.height() - marker_->height()) / 2);
  marker_->show();
  marker_->raise();
}

std::vector<LayoutBox> ChildWindow::layoutBoxesOf(std::vector<Control*>* order) {
  std::vector<LayoutBox> boxes;
  for (auto& c : controls_) {
    if (!c.widget || !designed_.count(c.def.id)) continue;
    const QRect r = designed_.at(c.def.id);
    // Lists, sheets, trees, panels and text boxes take the room; single-line controls keep
    // their size and their corner.
    const bool grows = c.def.kind == ControlKind::List || c.def.kind == ControlKind::Tree ||
                       c.def.kind == ControlKind::Sheet || c.def.kind == ControlKind::Panel ||
                       c.def.kind == ControlKind::Diagram || c.def.multiline;
    boxes.push_back({r.x(), r.y(), r.width(), r.height(), grows});
    if (order) order->push_back(&c);
  }
  return boxes;
}

QSize ChildWindow::leastSize() {
  const QSize designed = designedSize();
  if (!def_.resizable) return designed;
  const LayoutSize least =
      platform::leastSize(layoutBoxesOf(nullptr), {designed.width(), designed.height()},
                          base_.px(kRowGap));
  return QSize(least.width, least.height);
}

void ChildWindow::relayout() {
  if (!canvas_) return;
  const QSize designed = designedSize();
  const QSize now = def_.resizable ? canvas_->size() : designed;
  std::vector<Control*> order;
  const std::vector<LayoutBox> boxes = layoutBoxesOf(&order);
  const std::vector<LayoutBox> placed =
      layoutBoxes(boxes, {designed.width(), designed.height()}, {now.width(), now.height()},
                  base_.px(kRowGap));
  for (size_t i = 0; i < order.size(); ++i)
    order[i]->widget->setGeometry(placed[i].x, placed[i].y, placed[i].width, placed[i].height);
  placeHighlight();
}

}  // namespace ormile::platform::qt
