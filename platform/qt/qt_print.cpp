#include "platform/qt/qt_print.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextLayout>
#include <algorithm>
#include <cstdlib>

#include "platform/qt/qt_support.h"

namespace ormile::platform::qt {
namespace {

// Where the next line goes: pages are started as lines need them, each with its head.
class Pages {
 public:
  Pages(QPainter& p, QPrinter& printer, const QString& title)
      : p_(p), printer_(printer), title_(title) {
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    area_ = QRectF(0, 0, page.width(), page.height());
    mm_ = printer.resolution() / 25.4;
    body_ = QFont(QStringLiteral("DejaVu Sans"));
    body_.setPointSizeF(9);
    bold_ = body_;
    bold_.setBold(true);
    italic_ = body_;
    italic_.setItalic(true);
    mono_ = QFont(QStringLiteral("DejaVu Sans Mono"));
    mono_.setPointSizeF(8);
  }

  // Starts a page when less than `height` is left on this one (or none is started yet).
  void need(double height) {
    if (page_ > 0 && y_ + height <= area_.bottom()) return;
    if (page_ > 0) printer_.newPage();
    ++page_;
    const QFontMetricsF head(bold_, &printer_);
    p_.setPen(Qt::black);
    p_.setFont(bold_);
    const QString number = QStringLiteral("Page %1").arg(page_);
    const double numberWidth = head.horizontalAdvance(number);
    p_.drawText(QPointF(0, head.ascent()),
                head.elidedText(title_, Qt::ElideRight, area_.width() - numberWidth - 4 * mm_));
    p_.drawText(QPointF(area_.width() - numberWidth, head.ascent()), number);
    const double rule = head.height() + 1 * mm_;
    p_.setPen(QPen(QColor(128, 128, 128), 0.2 * mm_));
    p_.drawLine(QPointF(0, rule), QPointF(area_.width(), rule));
    y_ = rule + 3 * mm_;
  }

  QPainter& p_;
  QPrinter& printer_;
  QString title_;
  QRectF area_;
  double mm_ = 1;
  double y_ = 0;
  int page_ = 0;
  QFont body_, bold_, italic_, mono_;
};

void paintLines(Pages& pages, const TreeRows& lines) {
  QPainter& p = pages.p_;
  const QFontMetricsF fm(pages.body_, &pages.printer_);
  const QFontMetricsF it(pages.italic_, &pages.printer_);
  const double height = fm.lineSpacing();
  const double width = pages.area_.width();
  if (lines.size() == 0) {
    pages.need(height);
    p.setFont(pages.italic_);
    p.drawText(QPointF(0, pages.y_ + fm.ascent()), QStringLiteral("The tree is empty."));
    pages.y_ += height;
    return;
  }
  int deepest = 1;
  for (size_t i = 0; i < lines.size(); ++i)
    deepest = std::max(deepest, std::abs(lines.row(i).depth));
  // The level's number in a column of its own, so that deep lines stay readable when their
  // indentation has to be narrow.
  const double column = fm.horizontalAdvance(QStringLiteral("00000"));
  const double textLeft = column + 2 * pages.mm_;
  const double step = std::min(3.5 * pages.mm_, 0.45 * (width - textLeft) / deepest);
  const double mark = fm.ascent();
  const QColor grey(110, 110, 110), cut(138, 43, 18);
  for (size_t i = 0; i < lines.size(); ++i) {
    pages.need(height);
    const double base = pages.y_ + fm.ascent();
    const int level = std::abs(lines.row(i).depth);
    p.setFont(pages.body_);
    p.setPen(grey);
    const QString number = QString::number(level);
    p.drawText(QPointF(column - fm.horizontalAdvance(number), base), number);
    double x = textLeft + (level - 1) * step;
    p.setPen(Qt::black);
    if (lines.cutLink(i)) {
      drawCutLinkMark(p, QRectF(x, pages.y_ + (height - mark) / 2, mark, mark));
      x += mark + 0.8 * pages.mm_;
    }
    const QString text = qs(lines.text(i));
    p.drawText(QPointF(x, base), fm.elidedText(text, Qt::ElideRight, width - x));
    if (lines.cutLink(i)) {
      x += fm.horizontalAdvance(text) + 2 * pages.mm_;
      if (x < width) {
        p.setFont(pages.italic_);
        p.setPen(cut);
        p.drawText(QPointF(x, base),
                   it.elidedText(qs(lines.cutLinkTip(i)), Qt::ElideRight, width - x));
      }
    }
    pages.y_ += height;
  }
}

void paintDefinitions(Pages& pages, const std::vector<PrintDocument::Definition>& definitions) {
  if (definitions.empty()) return;
  QPainter& p = pages.p_;
  const QFontMetricsF bold(pages.bold_, &pages.printer_);
  const QFontMetricsF mono(pages.mono_, &pages.printer_);
  const double width = pages.area_.width();
  const double indent = 6 * pages.mm_;
  // A page of their own, headed.
  pages.y_ = pages.area_.bottom() + 1;
  pages.need(0);
  QFont heading = pages.bold_;
  heading.setPointSizeF(12);
  const QFontMetricsF hm(heading, &pages.printer_);
  p.setFont(heading);
  p.setPen(Qt::black);
  p.drawText(QPointF(0, pages.y_ + hm.ascent()), QStringLiteral("Definitions"));
  pages.y_ += hm.lineSpacing() + 2 * pages.mm_;
  for (const PrintDocument::Definition& d : definitions) {
    // The header stays with the first line of its text.
    pages.need(bold.lineSpacing() + mono.lineSpacing() + 1.5 * pages.mm_);
    pages.y_ += 1.5 * pages.mm_;
    p.setFont(pages.bold_);
    p.setPen(Qt::black);
    p.drawText(QPointF(0, pages.y_ + bold.ascent()),
               bold.elidedText(qs(d.header) + QStringLiteral(" ::="), Qt::ElideRight, width));
    pages.y_ += bold.lineSpacing();
    p.setFont(pages.mono_);
    // The grammar's texts line their alternatives up with tabs: four columns each here.
    QString text = qs(d.text);
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
      QTextLayout layout(paragraph, pages.mono_, &pages.printer_);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width - indent);
      layout.endLayout();
      const int count = std::max(1, layout.lineCount());
      for (int l = 0; l < count; ++l) {
        pages.need(mono.lineSpacing());
        if (l < layout.lineCount()) {
          const QTextLine line = layout.lineAt(l);
          p.drawText(QPointF(indent, pages.y_ + mono.ascent()),
                     paragraph.mid(line.textStart(), line.textLength()));
        }
        pages.y_ += mono.lineSpacing();
      }
    }
  }
}

}  // namespace

int paintPrintDocument(QPrinter& printer, const PrintDocument& document) {
  QPainter p;
  if (!p.begin(&printer)) return 0;
  Pages pages(p, printer, qs(document.title));
  paintLines(pages, document.lines);
  paintDefinitions(pages, document.definitions);
  p.end();
  return pages.page_;
}

void showPrintPreview(QWidget* parent, std::shared_ptr<const PrintDocument> document,
                      std::function<void()> closed) {
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setDocName(qs(document->title));
  auto* preview = new QPrintPreviewDialog(printer.get(), parent);
  preview->setAttribute(Qt::WA_DeleteOnClose);
  preview->setWindowTitle(QStringLiteral("Print: ") + qs(document->title));
  QObject::connect(preview, &QPrintPreviewDialog::paintRequested, preview,
                   [document](QPrinter* to) { paintPrintDocument(*to, *document); });
  QObject::connect(preview, &QDialog::finished, preview, [closed] {
    if (closed) closed();
  });
  // The printer lives as long as the preview that paints on it.
  QObject::connect(preview, &QObject::destroyed, [printer] {});
  if (parent) preview->resize(parent->size() * 9 / 10);
  preview->show();
}

}  // namespace ormile::platform::qt
