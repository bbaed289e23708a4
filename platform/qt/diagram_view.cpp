// The Diagram control: layout with Qt's metrics, painting, links, zoom, copy and save.
#include "platform/qt/diagram_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <sstream>

#include "diagram/svg.h"

namespace ormile::platform::qt {
namespace {

// setZoom clamps to these bounds, and each wheel notch or key press multiplies or divides by the
// step. From 1.0, six steps up give about 3.81; the seventh would give 4.77 and is clamped to 4.0.
// Six steps down give about 0.262; the seventh is clamped to 0.25.
constexpr double kMinZoom = 0.25, kMaxZoom = 4.0, kZoomStep = 1.25;
// The SVG files are measured for the face and size their style asks for.
constexpr double kSvgPixels = 13;

// The length is passed along with the data, so a string_view with no terminating zero converts
// correctly.
QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A label as drawn: line breaks and tabs inside a name show as blanks.
QString label(const std::string& text) {
  // Every code point below 0x20, including '\n' and '\t', becomes a blank, so a multi-line name
  // draws on one line.
  QString s = qs(text);
  for (QChar& c : s)
    if (c.unicode() < 0x20) c = QLatin1Char(' ');
  return s;
}

// Gives layoutDiagram the widget's own font metrics. Prose boxes are measured in italic, which
// matches the italic font paint uses for them, so the measured widths fit the drawn text.
class QtMeasure : public diagram::TextMeasure {
 public:
  explicit QtMeasure(const QFont& font) : plain_(font), italic_(italicOf(font)) {}
  double width(std::string_view text, diagram::TextStyle style) const override {
    const QFontMetricsF& m = style == diagram::TextStyle::Prose ? italic_ : plain_;
    // Measures the label() form, so a tab counts as the blank that is actually drawn.
    return m.horizontalAdvance(label(std::string(text)));
  }
  double lineHeight() const override { return plain_.height(); }

 private:
  static QFont italicOf(QFont f) {
    f.setItalic(true);
    return f;
  }
  QFontMetricsF plain_, italic_;
};

}  // namespace

// The drawing itself, inside the scroll area.
class DiagramCanvas : public QWidget {
 public:
  // Mouse tracking delivers move events with no button held, which hover needs. The white
  // background is filled here because paint draws only rails and boxes.
  explicit DiagramCanvas(DiagramView* view) : view_(view) {
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The painter works in layout units, so the dirty rectangle is divided by the zoom. At zoom 2,
    // a dirty strip at x 200 that is 100 wide becomes layout x 100 to 150.
    p.scale(view_->zoom_, view_->zoom_);
    const QRectF clip(e->rect().x() / view_->zoom_, e->rect().y() / view_->zoom_,
                      e->rect().width() / view_->zoom_, e->rect().height() / view_->zoom_);
    view_->paint(p, clip, view_->hover_);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // The hover index is stored and repainted only when it changes, so moving within one box does
    // not cause repaints.
    const int at = view_->linkAt(e->position() / view_->zoom_);
    if (at != view_->hover_) {
      view_->hover_ = at;
      setCursor(at >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
      if (at < 0) QToolTip::hideText();
      update();
    }
  }
  void leaveEvent(QEvent*) override {
    if (view_->hover_ >= 0) {
      view_->hover_ = -1;
      unsetCursor();
      update();
    }
  }
  // A press is the diagram's own: it goes no further (to the window's client area, which
  // reports clicks on itself).
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  // Only a left release over a link box triggers the callback. The index handed to onLink is the
  // link's position in the diagram's links vector, found by pointer difference, because linkOf
  // returns a pointer into that vector.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    const int at = view_->linkAt(e->position() / view_->zoom_);
    if (at < 0 || !view_->onLink) return;
    const diagram::Box& box = view_->layout_.boxes[size_t(at)];
    const platform::DiagramLink* link = view_->linkOf(box);
    if (link) view_->onLink(int(link - view_->view_->links.data()), link->name);
  }
  // Returning true after showing or hiding the tip keeps QWidget's default tooltip handling out.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(e);
      const QString tip = view_->tipAt(QPointF(help->pos()) / view_->zoom_);
      if (tip.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(help->globalPos(), tip, this);
      return true;
    }
    return QWidget::event(e);
  }

 private:
  DiagramView* view_;
};

// The canvas is not resized by the scroll area. relayout sizes it to the layout times the zoom,
// and the scroll bars follow from that.
DiagramView::DiagramView() : canvas_(new DiagramCanvas(this)) {
  setWidget(canvas_);
  setWidgetResizable(false);
  setFocusPolicy(Qt::ClickFocus);
  setBackgroundRole(QPalette::Base);
}

// Setting laidOutWidth_ to -1 makes relayout run even when the width is unchanged, since relayout
// returns early on an equal width. The new diagram is shown from its top-left corner.
void DiagramView::setDiagram(std::shared_ptr<const platform::DiagramView> view) {
  view_ = std::move(view);
  hover_ = -1;
  laidOutWidth_ = -1;
  relayout();
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
}

// The width is reset here because of the 100-unit floor in relayout. At that floor, the layout
// width can stay the same across zooms, yet the canvas must still be resized.
void DiagramView::setZoom(double zoom) {
  zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  if (zoom == zoom_) return;
  zoom_ = zoom;
  laidOutWidth_ = -1;
  relayout();
}

void DiagramView::relayout() {
  // The width the diagram may take: the view's, at the zoom shown, less a scroll bar's room.
  const double width =
      std::max(100.0, (viewport()->width() - verticalScrollBar()->sizeHint().width()) / zoom_);
  // A resize that changes only the height, or a zoom that keeps the same width, skips the layout.
  if (width == laidOutWidth_) return;
  laidOutWidth_ = width;
  if (view_) {
    const QtMeasure measure(font());
    layout_ = diagram::layoutDiagram(view_->expression, measure, width);
  } else {
    layout_ = {};
  }
  // Box indices belong to the old layout, so a stale hover index could point at another box.
  hover_ = -1;
  // The canvas size is rounded up, so the last fraction of a pixel of the drawing is not clipped.
  canvas_->resize(int(std::ceil(layout_.width * zoom_)), int(std::ceil(layout_.height * zoom_)));
  canvas_->update();
}

// Only nonterminal boxes can be links. The first link whose name equals the box text wins.
const platform::DiagramLink* DiagramView::linkOf(const diagram::Box& box) const {
  if (!view_ || box.kind != diagram::Box::Kind::Nonterminal) return nullptr;
  for (const platform::DiagramLink& link : view_->links)
    if (link.name == box.text) return &link;
  return nullptr;
}

// The first box containing the point decides the result. A link gets its tip. An unread box at or
// after the offset where reading gave up gets the problem text, and any other unread box gets the
// element-scan note. A plain box ends the search with no tip.
QString DiagramView::tipAt(QPointF pos) const {
  for (const diagram::Box& b : layout_.boxes) {
    if (!b.contains({pos.x(), pos.y()})) continue;
    if (const platform::DiagramLink* link = linkOf(b)) return qs(link->tip);
    if (!b.unread || !view_) return {};
    if (view_->gaveUpAt && b.offset >= *view_->gaveUpAt)
      return QStringLiteral("Not read as grammar: ") + qs(view_->problem);
    return QStringLiteral(
        "Not an element: the element scan skips a name written right after another one");
  }
  return {};
}

// As in tipAt, only the first box containing the point counts. A plain box there yields -1 even if
// a later box also contains the point.
int DiagramView::linkAt(QPointF pos) const {
  for (size_t i = 0; i < layout_.boxes.size(); ++i) {
    const diagram::Box& b = layout_.boxes[i];
    if (b.contains({pos.x(), pos.y()})) return linkOf(b) ? int(i) : -1;
  }
  return -1;
}

// An index out of range yields (0, 0). Mapping from the canvas to the view takes the current
// scroll position into account.
QPoint DiagramView::boxCentre(size_t index) const {
  if (index >= layout_.boxes.size()) return {};
  const diagram::Box& b = layout_.boxes[index];
  const QPointF inCanvas((b.x + b.width / 2) * zoom_, (b.y + b.height / 2) * zoom_);
  return canvas_->mapTo(this, inCanvas.toPoint());
}

// Rails are drawn first and boxes after, so box fills cover the rail ends that run into them.
void DiagramView::paint(QPainter& p, const QRectF& clip, int hover) const {
  QPen rail(QColor(0x33, 0x33, 0x33), 1.5);
  p.setPen(rail);
  p.setBrush(Qt::NoBrush);
  for (const diagram::Rail& r : layout_.rails) {
    // Only the rails that meet the area drawn: a production of hundreds of alternatives
    // draws one screenful, not all of them.
    double left = r.points.front().x, right = left, top = r.points.front().y, bottom = top;
    for (const diagram::Point& pt : r.points) {
      left = std::min(left, pt.x), right = std::max(right, pt.x);
      top = std::min(top, pt.y), bottom = std::max(bottom, pt.y);
    }
    // The 2-unit margin around the rail's bounding box keeps a stroke lying on the clip edge from
    // being skipped.
    if (!QRectF(left - 2, top - 2, right - left + 4, bottom - top + 4).intersects(clip)) continue;
    QPainterPath path;
    for (const diagram::PathCommand& c : diagram::roundedPath(r, layout_.radius)) {
      switch (c.kind) {
        case diagram::PathCommand::Kind::Move:
          path.moveTo(c.to.x, c.to.y);
          break;
        case diagram::PathCommand::Kind::Line:
          path.lineTo(c.to.x, c.to.y);
          break;
        case diagram::PathCommand::Kind::Quad:
          path.quadTo(c.control.x, c.control.y, c.to.x, c.to.y);
          break;
      }
    }
    p.drawPath(path);
  }
  QFont italic = font();
  italic.setItalic(true);
  // The hovered box gets a thicker border. A hovered nonterminal also gets the link colour for its
  // border.
  for (size_t i = 0; i < layout_.boxes.size(); ++i) {
    const diagram::Box& b = layout_.boxes[i];
    const QRectF r(b.x, b.y, b.width, b.height);
    if (!r.intersects(clip)) continue;
    const bool link = linkOf(b) != nullptr;
    QPen border(QColor(0x33, 0x33, 0x33), int(i) == hover ? 2.2 : 1.2);
    QColor fill;
    switch (b.kind) {
      case diagram::Box::Kind::Terminal:
        fill = QColor(0xee, 0xf6, 0xea);
        break;
      case diagram::Box::Kind::Nonterminal:
        fill = link ? QColor(0xd5, 0xe3, 0xfa) : QColor(0xe8, 0xef, 0xfa);
        if (int(i) == hover) border.setColor(QColor(0x14, 0x53, 0x9a));
        break;
      case diagram::Box::Kind::Prose:
        break;
    }
    // An unread box always gets the dashed red frame and pink fill, whatever its kind. This is
    // also the only case in which a prose box gets a frame.
    if (b.unread) {
      fill = QColor(0xfd, 0xec, 0xea);
      border.setColor(QColor(0xb3, 0x26, 0x1e));
      border.setStyle(Qt::DashLine);
    }
    if (b.kind != diagram::Box::Kind::Prose || b.unread) {
      p.setPen(border);
      p.setBrush(fill);
      // A radius of half the height turns each end of a terminal into a half circle.
      if (b.kind == diagram::Box::Kind::Terminal)
        p.drawRoundedRect(r, b.height / 2, b.height / 2);
      else
        p.drawRect(r);
    }
    p.setFont(b.kind == diagram::Box::Kind::Prose ? italic : font());
    p.setPen(link ? QColor(0x14, 0x53, 0x9a) : QColor(0x11, 0x11, 0x11));
    p.drawText(r, Qt::AlignCenter, label(b.text));
  }
}

// The layout is done again with a table of font widths at 13 px, not Qt's metrics, but to the same
// width as shown, so the file does not depend on the widget's font.
std::string DiagramView::svg() const {
  if (!view_) return {};
  const diagram::FontTableMeasure measure(kSvgPixels);
  diagram::SvgOptions options;
  options.production = view_->production;
  options.fontPixels = kSvgPixels;
  std::ostringstream out;
  diagram::writeSvg(out, diagram::layoutDiagram(view_->expression, measure, laidOutWidth_),
                    options);
  return out.str();
}

// The size is at least 1 × 1, so an empty layout still gives a valid image. The image is filled
// white because paint leaves the background alone.
QImage DiagramView::image() const {
  const QSize size(std::max(1, int(std::ceil(layout_.width * zoom_))),
                   std::max(1, int(std::ceil(layout_.height * zoom_))));
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(zoom_, zoom_);
  p.setFont(font());
  paint(p, QRectF(0, 0, layout_.width, layout_.height), -1);  // no link under the mouse
  return img;
}

// Both formats go into one QMimeData, so a pasting program picks the one it reads. The clipboard
// takes ownership of the data.
void DiagramView::copy() const {
  if (!view_) return;
  auto* data = new QMimeData;
  data->setData(QStringLiteral("image/svg+xml"), QByteArray::fromStdString(svg()));
  data->setImageData(image());
  QApplication::clipboard()->setMimeData(data);
}

// QSaveFile writes to a temporary file and replaces `path` only on commit. On any failure,
// cancelWriting leaves an existing file untouched.
bool DiagramView::save(const QString& path, QString& error) const {
  if (!view_) {
    error = QStringLiteral("There is no diagram to save.");
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  bool written;
  // The extension check ignores case. Any other extension is written as SVG.
  if (path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
    written = image().save(&file, "PNG");
  } else {
    const std::string text = svg();
    written = file.write(text.data(), qint64(text.size())) == qint64(text.size());
  }
  if (!written || !file.commit()) {
    // image().save can fail with no file error set, so a generic message takes its place.
    error = file.errorString().isEmpty() ? QStringLiteral("The file could not be written.")
                                         : file.errorString();
    file.cancelWriting();
    return false;
  }
  return true;
}

// For example, "<query expression>" becomes "query-expression". Symbols are dropped, and a run of
// blanks gives a single hyphen.
void DiagramView::saveAs() {
  if (!view_) return;
  // A file name from the header: its letters and digits, blanks as hyphens.
  QString name;
  for (QChar c : qs(view_->production))
    if (c.isLetterOrNumber())
      name += c;
    else if (c == QLatin1Char(' ') && !name.endsWith(QLatin1Char('-')))
      name += QLatin1Char('-');
  if (name.isEmpty()) name = QStringLiteral("diagram");
  QString filter;
  QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Diagram"),
                                              name + QStringLiteral(".svg"),
                                              QStringLiteral("SVG (*.svg);;PNG (*.png)"), &filter);
  if (path.isEmpty()) return;
  // A name with neither extension gets the one for the filter the user picked, so that save writes
  // the format that was chosen.
  if (!path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive) &&
      !path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
    path +=
        filter.startsWith(QStringLiteral("PNG")) ? QStringLiteral(".png") : QStringLiteral(".svg");
  QString error;
  if (!save(path, error))
    QMessageBox::warning(this, QStringLiteral("Save Diagram"),
                         QStringLiteral("%1 could not be saved: %2").arg(path, error));
}

void DiagramView::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  relayout();
}

// Only the sign of the vertical delta counts: each event is one zoom step, however large the
// delta. Accepting the event keeps the area from scrolling.
void DiagramView::wheelEvent(QWheelEvent* e) {
  if (e->modifiers() & Qt::ControlModifier) {
    const int dy = e->angleDelta().y();
    if (dy > 0) setZoom(zoom_ * kZoomStep);
    if (dy < 0) setZoom(zoom_ / kZoomStep);
    e->accept();
    return;
  }
  QScrollArea::wheelEvent(e);
}

// The zoom keys: Ctrl++ (or Ctrl+=), Ctrl+- and Ctrl+0; 0 for any other key.
static int zoomKey(const QKeyEvent* e) {
  // Each zoom key's own key code is nonzero (Key_0 included), so the result can be tested as a
  // flag.
  if (!(e->modifiers() & Qt::ControlModifier)) return 0;
  switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus:
    case Qt::Key_0:
      return e->key();
    default:
      return 0;
  }
}

bool DiagramView::event(QEvent* e) {
  // The zoom keys are the view's before any shortcut of the window or the frame.
  if (e->type() == QEvent::ShortcutOverride && zoomKey(static_cast<QKeyEvent*>(e))) {
    e->accept();
    return true;
  }
  return QScrollArea::event(e);
}

void DiagramView::keyPressEvent(QKeyEvent* e) {
  if (zoomKey(e)) {
    switch (e->key()) {
      case Qt::Key_Plus:
      case Qt::Key_Equal:
        setZoom(zoom_ * kZoomStep);
        return;
      case Qt::Key_Minus:
        setZoom(zoom_ / kZoomStep);
        return;
      // Ctrl+0 returns to the unscaled size, within the clamp.
      case Qt::Key_0:
        setZoom(1.0);
        return;
      default:
        break;
    }
  }
  QScrollArea::keyPressEvent(e);
}

void DiagramView::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  QAction* copyAction = menu.addAction(QStringLiteral("Copy Diagram"));
  QAction* saveAction = menu.addAction(QStringLiteral("Save Diagram..."));
  // Without a diagram, both actions stay in the menu but are disabled. exec blocks and returns
  // null when the menu is dismissed.
  copyAction->setEnabled(view_ != nullptr);
  saveAction->setEnabled(view_ != nullptr);
  QAction* chosen = menu.exec(e->globalPos());
  if (chosen == copyAction) copy();
  if (chosen == saveAction) saveAs();
}

}  // namespace ormile::platform::qt
