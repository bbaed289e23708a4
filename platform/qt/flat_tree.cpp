#include "platform/qt/flat_tree.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>

#include "platform/keys.h"
#include "platform/qt/qt_support.h"

namespace ormile::platform::qt {
namespace {

int absDepth(int d) {
  return d < 0 ? -d : d;
}

class FlatTreeDelegate : public QStyledItemDelegate {
 public:
  // Owned by its view.
  explicit FlatTreeDelegate(FlatTreeView* view) : QStyledItemDelegate(view), view_(view) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    int depth = index.data(FlatTreeModel::kDepthRole).toInt();
    uint64_t lines = index.data(FlatTreeModel::kLinesRole).toULongLong();
    int level = absDepth(depth);
    int step = view_->indentation();
    QRect r = option.rect;
    int mid = r.top() + r.height() / 2;
    p->save();
    if (option.state & QStyle::State_Selected) p->fillRect(r, option.palette.highlight());
    QPen pen(QColor(128, 128, 128));
    pen.setStyle(Qt::DotLine);
    p->setPen(pen);
    // The lines of the levels above, then this node's own elbow.
    for (int k = 1; k < level && k <= 64; ++k)
      if (lines & (uint64_t(1) << (k - 1))) {
        int x = r.left() + (k - 1) * step + step / 2;
        p->drawLine(x, r.top(), x, r.bottom());
      }
    int x = r.left() + (level - 1) * step + step / 2;
    bool more = level <= 64 && (lines & (uint64_t(1) << (level - 1)));
    if (level > 1 || more) p->drawLine(x, r.top(), x, more ? r.bottom() : mid);
    p->drawLine(x, mid, x + step / 2, mid);
    // The box of a node with children: "+" while collapsed, "-" while expanded.
    bool collapsed = depth < 0;
    QModelIndex next = index.sibling(index.row() + 1, 0);
    bool expanded = !collapsed && next.isValid() &&
                    absDepth(next.data(FlatTreeModel::kDepthRole).toInt()) > level;

    if (collapsed || expanded) {
      QRect box(x - 4, mid - 4, 8, 8);
      p->setPen(QPen(QColor(128, 128, 128)));
      p->fillRect(box, Qt::white);
      p->drawRect(box);
      p->setPen(QPen(Qt::black));
      p->drawLine(box.left() + 2, mid, box.right() - 2, mid);
      if (collapsed) p->drawLine(x, box.top() + 2, x, box.bottom() - 2);
    }
    p->restore();
    QStyleOptionViewItem text = option;
    text.rect = r.adjusted(level * step + 2, 0, 0, 0);
    text.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(p, text, index);
  }

  // As wide as the indentation and the whole text, so that fitting the column to its
  // contents shows the deepest rows in full.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    int level = absDepth(index.data(FlatTreeModel::kDepthRole).toInt());
    size.rwidth() += level * view_->indentation() + 2;
    return size;
  }

 private:
  const FlatTreeView* view_;
};

}  // namespace

void FlatTreeModel::apply(const TreeUpdate& update) {
  rows_.setTexts(update);
  const auto [at, count] = rows_.cut(update.first, update.removed);
  const int inserted = int(update.rows.size());
  const int n = int(rows_.size());
  if (n > 0 && count == n) {
    // The whole list: one reset rather than a removal and an insertion of everything.
    beginResetModel();
    rows_.replace(at, count, update.rows);
    computeLines();
    endResetModel();
    return;
  }
  // The rows both ranges share are overwritten; the rest are removed or inserted after them.
  if (count > inserted) {
    beginRemoveRows({}, at + inserted, at + count - 1);
    rows_.replace(at, count, update.rows);
    computeLines();
    endRemoveRows();
  } else if (inserted > count) {
    beginInsertRows({}, at + count, at + inserted - 1);
    rows_.replace(at, count, update.rows);
    computeLines();
    endInsertRows();
  } else {
    rows_.replace(at, count, update.rows);
    computeLines();
  }
  const int overwritten = std::min(count, inserted);
  if (overwritten > 0) emit dataChanged(index(at), index(at + overwritten - 1));
  // Lines and boxes of the rows above may have changed with the rows below them.
  if (at > 0) emit dataChanged(index(0), index(at - 1), {kLinesRole});
  if ((!update.texts.empty() || !update.cutLinks.empty() || !update.knots.empty()) &&
      rowCount() > 0)
    emit dataChanged(index(0), index(rowCount() - 1),
                     {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole});
}

void FlatTreeModel::computeLines() {
  if (lines_.capacity() > 2 * rows_.size()) std::vector<uint64_t>().swap(lines_);
  lines_.assign(rows_.size(), 0);
  // From the end: `seen` holds, per level, whether a node of that level follows below
  // before a shallower one; a shallower node starts a new stretch for the deeper levels.
  uint64_t seen = 0;
  for (size_t i = lines_.size(); i-- > 0;) {
    int d = absDepth(rows_.row(i).depth);
    if (d > 64 || d < 1) continue;
    uint64_t upTo = d >= 64 ? ~uint64_t(0) : ((uint64_t(1) << d) - 1);
    lines_[i] = seen & upTo;
    seen = (seen & (upTo >> 1)) | (uint64_t(1) << (d - 1));
  }
}

int FlatTreeModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant FlatTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
  const size_t row = size_t(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(rows_.text(row));
    case kDepthRole:
      return rows_.row(row).depth;
    case kLinesRole:
      return qulonglong(lines_[row]);
    case Qt::DecorationRole:
      if (rows_.cutLink(row)) {
        if (cutLinkIcon_.isNull()) cutLinkIcon_ = qt::drawIcon("CUTLINK");
        return cutLinkIcon_;
      }
      if (rows_.knot(row)) {
        if (knotIcon_.isNull()) knotIcon_ = qt::drawIcon("KNOT");
        return knotIcon_;
      }
      return {};
    case Qt::ToolTipRole:
      if (rows_.cutLink(row)) return QString::fromStdString(rows_.cutLinkTip(row));
      if (rows_.knot(row)) return QString::fromStdString(rows_.knotTip(row));
      return {};
    default:
      return {};
  }
}

QVariant FlatTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) return title_;
  return {};
}

FlatTreeView::FlatTreeView(QWidget* parent, const QString& title, int width)
    : QTreeView(parent), model_(title) {
  setModel(&model_);
  setItemDelegate(new FlatTreeDelegate(this));
  // A flat list to the view: the delegate draws the tree, and rows of one height need no
  // layout pass over every row.
  setRootIsDecorated(false);
  setIndentation(0);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The cut-link mark before a node's text, no taller than the rows of the list's font.
  setIconSize(QSize(12, 12));
  // One column as wide as the definition says, resized by the user (a double click on its
  // edge fits it to the rows); rows wider than the view scroll sideways.
  setHeaderHidden(title.isEmpty());
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setSectionResizeMode(0, QHeaderView::Interactive);
  if (width > 0) header()->resizeSection(0, width);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& now, const QModelIndex&) {
            if (!quiet_ && now.isValid() && onSelect) onSelect(now.row());
          });
}

void FlatTreeView::apply(const TreeUpdate& update) {
  quiet_ = true;
  const int top = indexAt(QPoint(2, 2)).row();
  const bool whole = update.first == 0 && size_t(update.removed) >= model_.rows().size();
  const int horizontal = horizontalScrollBar()->value();
  model_.apply(update);
  // Sideways the list stays where the user has it (scrollTo keeps it so).
  horizontalScrollBar()->setValue(horizontal);
  const int n = model_.rowCount();
  if (update.selected >= 0 && update.selected < n) {
    QModelIndex i = model_.index(update.selected);
    setCurrentIndex(i);
    // A list loaded anew keeps the place the user was looking at, as far as it goes.
    if (whole && top >= 0 && top < n) scrollTo(model_.index(top), PositionAtTop);
    scrollTo(i);
  } else {
    selectionModel()->clearCurrentIndex();
    clearSelection();
    horizontalScrollBar()->setValue(horizontal);
  }
  quiet_ = false;
}

void FlatTreeView::selectEntry(int selected) {
  if (selected < 0 || selected >= model_.rowCount()) return;
  quiet_ = true;
  setCurrentIndex(model_.index(selected));
  scrollTo(model_.index(selected));
  quiet_ = false;
}

std::pair<int, int> FlatTreeView::nameSpan(int row) const {
  const QModelIndex i = model_.index(row);
  const int level = absDepth(model_.rows().row(size_t(row)).depth);
  const int left = level * indent_ + 2;
  return {left, left + fontMetrics().horizontalAdvance(i.data().toString())};
}

void FlatTreeView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // The view's own scrollTo goes back to the column's start whenever the column is wider
  // than the view: only its vertical part is kept.
  const int horizontal = horizontalScrollBar()->value();
  QTreeView::scrollTo(index, hint);
  horizontalScrollBar()->setValue(horizontal);
  if (!index.isValid() || index.row() >= model_.rowCount()) return;
  const auto [left, right] = nameSpan(index.row());
  // A row deeper than the column is wide shows only its tree lines: moved to by the user,
  // the column widens to show the start of its name (as the user would widen it; a double
  // click on the header's edge fits it to every row). A node found or followed is revealed
  // whole (reveal()).
  const int least =
      std::min(right - left, fontMetrics().horizontalAdvance(QStringLiteral("<MMMMMM")));
  if (!quiet_ && header()->sectionSize(0) < left + least) {
    header()->resizeSection(0, left + least + indent_);
    updateGeometries();
  }
  const int width = viewport()->width();
  const int offset = horizontalScrollBar()->value();
  // Some of the name in sight is enough; none of it, and its start is brought in.
  if (right > offset && left < offset + width) return;
  horizontalScrollBar()->setValue(std::max(0, left - 2 * indent_));
}

void FlatTreeView::keyboardSearch(const QString& search) {
  const int n = model_.rowCount();
  if (search.isEmpty() || n == 0) return;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const bool goesOn =
      !typed_.isEmpty() && now - typedAt_ < QApplication::keyboardInputInterval();
  typedAt_ = now;
  // The same letter again moves on to the next match; more letters narrow the one in hand.
  const bool repeat = goesOn && typed_.size() == 1 && search == typed_;
  typed_ = goesOn && !repeat ? typed_ + search : search;
  QString want = typed_;
  const bool bracket = want.startsWith(QLatin1Char('<'));
  const int current = std::max(0, currentIndex().row());
  const int start = goesOn && !repeat ? current : current + 1;
  for (int k = 0; k < n; ++k) {
    const int row = (start + k) % n;
    QString text = QString::fromStdString(model_.rows().text(size_t(row)));
    if (!bracket && text.startsWith(QLatin1Char('<'))) text.remove(0, 1);
    if (text.startsWith(want, Qt::CaseInsensitive)) {
      const QModelIndex i = model_.index(row);
      setCurrentIndex(i);
      scrollTo(i);
      return;
    }
  }
}

void FlatTreeView::reveal(int row) {
  if (row < 0 || row >= model_.rowCount()) return;
  const QModelIndex i = model_.index(row);
  scrollTo(i);
  // In the column's own coordinates: where the row's box starts and its text ends.
  const int offset = horizontalOffset();
  const int left = boxRect(row).left() + offset;
  const int right = left + 2 * indent_ + fontMetrics().horizontalAdvance(i.data().toString());
  if (header()->sectionSize(0) < right) header()->resizeSection(0, right);
  updateGeometries();
  const int width = viewport()->width();
  if (left < offset || right > offset + width)
    horizontalScrollBar()->setValue(std::max(0, std::min(left - 2 * indent_, right - width)));
}

QRect FlatTreeView::boxRect(int row) const {
  QModelIndex i = model_.index(row);
  int level = absDepth(model_.rows().row(size_t(row)).depth);
  QRect r = visualRect(i);
  int x = r.left() + (level - 1) * indent_;
  return QRect(x, r.top(), indent_, r.height());
}

bool FlatTreeView::onBox(const QModelIndex& index, const QPoint& pos) const {
  return boxRect(index.row()).contains(pos);
}

void FlatTreeView::mousePressEvent(QMouseEvent* e) {
  QModelIndex i = indexAt(e->pos());
  if (i.isValid() && onBox(i, e->pos())) {
    const size_t row = size_t(i.row());
    if (model_.rows().row(row).depth < 0 && onExpand) return onExpand(i.row());
    if (model_.rows().expanded(row) && onCollapse) return onCollapse(i.row());
  }
  QTreeView::mousePressEvent(e);
}

void FlatTreeView::mouseDoubleClickEvent(QMouseEvent* e) {
  QModelIndex i = indexAt(e->pos());
  if (i.isValid() && !onBox(i, e->pos()) && onDoubleClick) onDoubleClick(i.row());
  QTreeView::mouseDoubleClickEvent(e);
}

void FlatTreeView::keyPressEvent(QKeyEvent* e) {
  // A key that types nothing ends the type-ahead in hand.
  if (e->text().isEmpty() || !e->text().at(0).isPrint()) typed_.clear();
  int vk = 0;
  switch (e->key()) {
    case Qt::Key_Up:
      vk = keys::Up;
      break;
    case Qt::Key_Down:
      vk = keys::Down;
      break;
    case Qt::Key_Left:
      vk = keys::Left;
      break;
    case Qt::Key_Right:
      vk = keys::Right;
      break;
    case Qt::Key_PageUp:
      vk = keys::PageUp;
      break;
    case Qt::Key_PageDown:
      vk = keys::PageDown;
      break;
    case Qt::Key_Insert:
      vk = keys::Insert;
      break;
    case Qt::Key_Delete:
      vk = keys::Delete;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      vk = keys::Enter;
      break;
    case Qt::Key_F3:
      vk = keys::F3;
      break;
    case Qt::Key_F:
      vk = keys::F;
      break;
    case Qt::Key_Plus:
      if (e->modifiers() & Qt::KeypadModifier) vk = keys::Add;
      break;
    case Qt::Key_Minus:
      if (e->modifiers() & Qt::KeypadModifier) vk = keys::Subtract;
      break;
    default:
      break;
  }
  int mods = 0;
  if (e->modifiers() & Qt::ShiftModifier) mods |= keys::Shift;
  if (e->modifiers() & Qt::ControlModifier) mods |= keys::Ctrl;
  if (e->modifiers() & Qt::AltModifier) mods |= keys::Alt;
  // The tree's own keys go to its procedure: those with Ctrl, Shift or Alt, and the plain
  // keys that open, close and move through the tree (Left, Right, Enter, the pad's + and -)
  // or act on it (Insert, Delete, F3). Plain Up, Down and the page keys stay the list's
  // movement, and a letter typed (F or Shift+F among them) the list's search by text.
  const bool plain = vk == keys::Insert || vk == keys::Delete || vk == keys::Left ||
                     vk == keys::Right || vk == keys::Enter || vk == keys::Add ||
                     vk == keys::Subtract || vk == keys::F3;
  const bool ours = vk == keys::F ? mods == keys::Ctrl : vk && (mods || plain);
  if (ours && onKey) {
    onKey(mods | vk);
    return;
  }
  QTreeView::keyPressEvent(e);
}

}  // namespace ormile::platform::qt
