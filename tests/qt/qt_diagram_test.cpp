// The Diagram control offscreen: a click on a name that names a production posts it as a
// link (and a click elsewhere posts nothing), the production's text as the name's tip, zoom by the
// keys and the wheel, the diagram laid out again to a new width, and Copy and Save as SVG and PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>
#include <memory>

#include "app/main_frame.h"
#include "bnf/expression.h"
#include "platform/qt/diagram_view.h"
#include "platform/qt/qt_screen.h"
#include "tests/qt/qt_helpers.h"

namespace ormile::platform {
namespace {

using testing::drain;
using testing::nextInput;

class QtDiagramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.openFrame(app::mainFrameDef(), frameQueue);
    drain(screen, frameQueue);
    WindowDef def;
    def.procedure = "Diagrams";
    def.caption = "Diagrams";
    def.width = 300;
    def.height = 200;
    diagramId = def.add(control("?Diagram", ControlKind::Diagram, "", 4, 4, 290, 190));
    window = screen.open(def, queue);
    drain(screen, queue);
    view = dynamic_cast<qt::DiagramView*>(screen.controlWidget(window, diagramId));
    ASSERT_NE(view, nullptr);
  }
  void show(const std::string& body, std::vector<DiagramLink> links) {
    auto d = std::make_shared<DiagramView>();
    d->production = "<list>";
    d->expression = bnf::readExpression(body).expression;
    d->links = std::move(links);
    screen.setDiagram(window, diagramId, d);
    drain(screen, queue);
  }
  // The index in the layout of the box labelled `text`.
  size_t boxOf(const std::string& text) const {
    for (size_t i = 0; i < view->layout().boxes.size(); ++i)
      if (view->layout().boxes[i].text == text) return i;
    ADD_FAILURE() << text << " is not drawn";
    return 0;
  }
  QWidget* canvas() const { return view->widget(); }
  QPoint onCanvas(size_t box) const { return canvas()->mapFrom(view, view->boxCentre(box)); }

  QtScreen screen;
  EventQueue frameQueue, queue;
  WindowId window = 0;
  int diagramId = 0;
  qt::DiagramView* view = nullptr;
};

TEST_F(QtDiagramTest, AClickOnANamePostsItAsALink) {
  show("<item> [ { <comma> <item> }... ] | EMPTY", {{"<item>", "<item> ::=\nA | B"}});
  ASSERT_EQ(view->layout().boxes.size(), 3u);  // one loop: <item>, <comma> on the way back
  const QPoint item = onCanvas(boxOf("<item>"));
  QTest::mouseMove(canvas(), item);
  drain(screen, queue);
  EXPECT_EQ(canvas()->cursor().shape(), Qt::PointingHandCursor);
  // Under the mouse, the production's text.
  QHelpEvent help(QEvent::ToolTip, item, canvas()->mapToGlobal(item));
  QApplication::sendEvent(canvas(), &help);
  EXPECT_EQ(QToolTip::text().toStdString(), "<item> ::=\nA | B");
  QTest::mouseClick(canvas(), Qt::LeftButton, {}, item);
  auto e = nextInput(screen, queue);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, EventKind::LinkClicked);
  EXPECT_EQ(e->control, diagramId);
  EXPECT_EQ(e->row, 0);
  EXPECT_EQ(e->text, "<item>");
  // <comma> names no production here, EMPTY is a terminal: no link, nothing posted.
  for (const char* other : {"<comma>", "EMPTY"}) {
    const QPoint at = onCanvas(boxOf(other));
    QTest::mouseMove(canvas(), at);
    drain(screen, queue);
    EXPECT_NE(canvas()->cursor().shape(), Qt::PointingHandCursor) << other;
    QTest::mouseClick(canvas(), Qt::LeftButton, {}, at);
    screen.serveUntil([] { return false; }, std::chrono::milliseconds(50));
    while (!queue.empty()) EXPECT_NE(queue.take().kind, EventKind::LinkClicked) << other;
  }
}

// A box drawn with the mark says why under the mouse: where the reader gave up, or a name
// that the element scan does not find.
TEST_F(QtDiagramTest, MarkedBoxesSayWhyTheyWereNotRead) {
  const bnf::ReadExpression read = bnf::readExpression("<a><b> ] C");
  auto d = std::make_shared<DiagramView>();
  d->expression = read.expression;
  d->gaveUpAt = read.gaveUpAt;
  d->problem = read.problem;
  screen.setDiagram(window, diagramId, d);
  drain(screen, queue);
  auto tipOf = [&](const std::string& label) {
    const QPoint at = onCanvas(boxOf(label));
    QHelpEvent help(QEvent::ToolTip, at, canvas()->mapToGlobal(at));
    QApplication::sendEvent(canvas(), &help);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  };
  EXPECT_EQ(tipOf("<b>"),
            "Not an element: the element scan skips a name written right after another one");
  EXPECT_EQ(tipOf("]"), "Not read as grammar: the \"]\" at offset 7 closes nothing");
  EXPECT_EQ(tipOf("C"), "Not read as grammar: the \"]\" at offset 7 closes nothing");
  const diagram::Box& a = view->layout().boxes[boxOf("<a>")];
  EXPECT_TRUE(view->tipAt(QPointF(a.x + a.width / 2, a.y + a.height / 2)).isEmpty())
      << "a name that names no production here has no tip";
}

TEST_F(QtDiagramTest, ZoomsAndLaysOutAgainToTheWidthShown) {
  std::string body;
  for (int i = 0; i < 30; ++i) body += "<name " + std::to_string(i) + "> ";
  show(body, {});
  const double narrow = view->layout().height;
  // The keys as the view takes them once a click gave it the focus.
  auto key = [&](Qt::Key k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::ControlModifier);
    QApplication::sendEvent(view, &press);
  };
  key(Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(view->zoom(), 1.25);
  // Zoomed in, fewer boxes fit a row: the diagram is laid out again, taller.
  EXPECT_GT(view->layout().height, narrow);
  key(Qt::Key_Minus);
  key(Qt::Key_Minus);
  EXPECT_DOUBLE_EQ(view->zoom(), 0.8);
  key(Qt::Key_0);
  EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
  QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &wheel);  // where the wheel over the drawing lands
  EXPECT_DOUBLE_EQ(view->zoom(), 1.25);
  key(Qt::Key_0);
  // A wider view: fewer rows.
  view->resize(view->width() * 2, view->height());
  drain(screen, queue);
  EXPECT_LT(view->layout().height, narrow);
  for (const auto& b : view->layout().boxes) EXPECT_LE(b.x + b.width, view->layout().width);
}

TEST_F(QtDiagramTest, CopyAndSaveGiveSvgAndPng) {
  show("A <b> | [ C ]", {{"<b>", "<b> ::= x"}});
  view->copy();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  const QByteArray svg = data->data(QStringLiteral("image/svg+xml"));
  EXPECT_TRUE(svg.contains("data-production=\"&lt;list&gt;\"")) << svg.toStdString();
  EXPECT_TRUE(svg.contains("<g class=\"nonterminal\">"));
  EXPECT_FALSE(qvariant_cast<QImage>(data->imageData()).isNull());

  QTemporaryDir dir;
  QString error;
  ASSERT_TRUE(view->save(dir.filePath(QStringLiteral("d.svg")), error)) << error.toStdString();
  QFile file(dir.filePath(QStringLiteral("d.svg")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().startsWith("<?xml"));
  ASSERT_TRUE(view->save(dir.filePath(QStringLiteral("d.png")), error)) << error.toStdString();
  QImage png(dir.filePath(QStringLiteral("d.png")));
  EXPECT_EQ(png.width(), int(std::ceil(view->layout().width)));
  // A folder that does not exist: refused with a reason, nothing left.
  EXPECT_FALSE(view->save(dir.filePath(QStringLiteral("no/such/d.svg")), error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace ormile::platform
