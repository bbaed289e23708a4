// A tree list shown from its flat display list: one row per shown node, drawn with its
// indentation, tree lines and expand/collapse box from the node's signed depth, under a
// column header whose width the user sets; rows wider than the view scroll sideways. The
// list is kept as TreeRows (a text index and a depth per row, each text once) and changed by
// the procedure's updates, each replacing only the rows it names, so hundreds of thousands of
// nodes show at once and a change of one node costs about that node. A cut link shows the
// cut-link mark before its text and names its recursion target in its tool tip. Input
// carries the stamp of the list it was read from. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/screen.h"

namespace ormile::platform::qt {

class FlatTreeModel : public QAbstractListModel {
 public:
  static constexpr int kDepthRole = Qt::UserRole + 10;  // int: the signed depth
  static constexpr int kLinesRole = Qt::UserRole + 11;  // qulonglong: levels with a line below

  explicit FlatTreeModel(QString title = {}) : title_(std::move(title)) {}
  // Applies an update; the rows it replaces are announced as removed and inserted.
  void apply(const TreeUpdate& update);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  const TreeRows& rows() const { return rows_; }

 private:
  void computeLines();

  QString title_;
  TreeRows rows_;
  // Bit k of a row: a later node at depth k+1 follows before any shallower one, so the
  // vertical line of that level goes on below this row.
  std::vector<uint64_t> lines_;
  mutable QIcon cutLinkIcon_;  // drawn when a cut link is first shown
  mutable QIcon knotIcon_;     // drawn when a production in a knot is first shown
};

class FlatTreeView : public QTreeView {
 public:
  // `title`: the column's heading (none: no header); `width`: the column's width in pixels.
  explicit FlatTreeView(QWidget* parent = nullptr, const QString& title = {}, int width = 0);

  void apply(const TreeUpdate& update);
  void selectEntry(int selected);  // without a NewSelection of its own
  // Scrolls to the row, sideways too, widening the column when its text would be cut.
  void reveal(int row);
  int indentation() const { return indent_; }
  // The stamp of the list as shown; input about it carries this.
  uint64_t stamp() const { return model_.rows().stamp(); }
  // Where the row's box is drawn (in viewport coordinates), whether or not it has one.
  QRect boxRect(int row) const;

  // Up and down to the row only: sideways the list stays where the user has it, unless the
  // row's name is out of sight, which is then brought into view (rows deeper than the view
  // is wide show only their tree lines at the left edge).
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  // Type-ahead: the first row from the current one on whose text starts with what was
  // typed, letters of either case, the opening "<" of a name not needed.
  void keyboardSearch(const QString& search) override;

  // Callbacks to the owner, with the row (display index) concerned.
  std::function<void(int row)> onSelect, onExpand, onCollapse, onDoubleClick;
  std::function<void(int keyCode)> onKey;  // platform::keys codes the tree acts on

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool onBox(const QModelIndex& index, const QPoint& pos) const;
  // Where the row's name starts and ends, in the column's own coordinates.
  std::pair<int, int> nameSpan(int row) const;
  FlatTreeModel model_;
  int indent_ = 16;
  bool quiet_ = false;  // while the owner sets the selection
  QString typed_;       // type-ahead so far
  qint64 typedAt_ = 0;  // when its last key came (ms)
};

}  // namespace ormile::platform::qt
