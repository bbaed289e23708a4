// The Diagram control: a production's railroad diagram (diagram/railroad.h) laid out with the
// widget's own text metrics to the width it is shown at, and drawn. A name that names a
// production is a link (hand cursor, its production's text as a tip, a click goes to
// onLink). Ctrl+wheel, Ctrl++, Ctrl+- and Ctrl+0 zoom; the pop-up menu copies the diagram
// (SVG and PNG on the clipboard) or saves it to an SVG or PNG file. GUI thread only.
#pragma once

#include <QScrollArea>
#include <functional>
#include <memory>
#include <string>

#include "diagram/railroad.h"
#include "platform/screen.h"

namespace ormile::platform::qt {

class DiagramCanvas;

class DiagramView : public QScrollArea {
 public:
  std::function<void(int index, const std::string& name)> onLink;

  DiagramView();
  void setDiagram(std::shared_ptr<const platform::DiagramView> view);
  std::shared_ptr<const platform::DiagramView> diagram() const { return view_; }
  const diagram::Layout& layout() const { return layout_; }
  double zoom() const { return zoom_; }
  void setZoom(double zoom);

  // The diagram as a standalone SVG document, and as an image at the zoom shown.
  std::string svg() const;
  QImage image() const;
  // Puts both on the clipboard.
  void copy() const;
  // Writes the diagram to `path` as SVG, or as PNG when the path ends in ".png"; false with
  // `error` set when it could not be written.
  bool save(const QString& path, QString& error) const;

  // The tip under `pos` (layout coordinates): a link's production text, or why a marked box
  // was not read; empty: none.
  QString tipAt(QPointF pos) const;
  // Where box `index` of the layout is drawn, in this widget's coordinates (tests click it).
  QPoint boxCentre(size_t index) const;
  // Lays the diagram out again for the width shown; how long it took to lay out and draw is
  // what the view is measured by.
  void relayout();

 protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  friend class DiagramCanvas;
  // The link box under `pos` (canvas coordinates): its index in the layout, -1 for none.
  int linkAt(QPointF pos) const;
  const platform::DiagramLink* linkOf(const diagram::Box& box) const;

  // Draws the boxes and rails that meet `clip` (layout coordinates); `hover` is the box
  // under the mouse (-1: none).
  void paint(QPainter& p, const QRectF& clip, int hover) const;
  void saveAs();

  DiagramCanvas* canvas_;
  std::shared_ptr<const platform::DiagramView> view_;
  diagram::Layout layout_;
  double zoom_ = 1.0;
  int hover_ = -1;
  double laidOutWidth_ = -1;
};

}  // namespace ormile::platform::qt
