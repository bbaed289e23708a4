#include "platform/qt/qt_print.h"

#include <malloc.h>

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <unordered_map>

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
  // A grammar's tree shows a few thousand texts on tens of thousands of lines, at a few
  // dozen levels: each text, number and width is worked out once, not once a line.
  struct Shown {
    QString text, elided;
    double width = -1;
    double elidedFor = -1;
  };
  std::unordered_map<uint32_t, Shown> texts;
  std::vector<std::pair<QString, double>> numbers(size_t(deepest) + 1);
  for (int level = 1; level <= deepest; ++level) {
    const QString number = QString::number(level);
    numbers[size_t(level)] = {number, column - fm.horizontalAdvance(number)};
  }
  enum class Pen { None, Grey, Black, Cut } pen = Pen::None;
  const QFont* font = nullptr;
  auto use = [&](const QFont& f, Pen want) {
    if (font != &f) p.setFont(f);
    font = &f;
    if (pen != want) p.setPen(want == Pen::Grey ? grey : want == Pen::Cut ? cut : QColor(Qt::black));
    pen = want;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const int before = pages.page_;
    pages.need(height);
    if (pages.page_ != before) font = nullptr, pen = Pen::None;  // the head set its own
    const double base = pages.y_ + fm.ascent();
    const int level = std::abs(lines.row(i).depth);
    use(pages.body_, Pen::Grey);
    const auto& [number, numberX] = numbers[size_t(level)];
    p.drawText(QPointF(numberX, base), number);
    double x = textLeft + (level - 1) * step;
    const bool cutLink = lines.cutLink(i);
    if (cutLink) {
      drawCutLinkMark(p, QRectF(x, pages.y_ + (height - mark) / 2, mark, mark));
      font = nullptr, pen = Pen::None;
      x += mark + 0.8 * pages.mm_;
    }
    use(pages.body_, Pen::Black);
    Shown& shown = texts[lines.row(i).text];
    if (shown.width < 0) {
      shown.text = qs(lines.text(i));
      shown.width = fm.horizontalAdvance(shown.text);
    }
    if (shown.width <= width - x) {
      p.drawText(QPointF(x, base), shown.text);
    } else {
      if (shown.elidedFor != width - x) {
        shown.elided = fm.elidedText(shown.text, Qt::ElideRight, width - x);
        shown.elidedFor = width - x;
      }
      p.drawText(QPointF(x, base), shown.elided);
    }
    if (cutLink) {
      x += shown.width + 2 * pages.mm_;
      if (x < width) {
        use(pages.italic_, Pen::Cut);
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

QString plainFileName(const QString& title) {
  // Letters, digits and single blanks: no colon or slash that a file system refuses.
  QString plain;
  for (QChar c : title)
    plain += c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')
                 ? c
                 : QLatin1Char(' ');
  plain = plain.simplified();
  return plain.isEmpty() ? QStringLiteral("Ormile") : plain;
}

void showPrintPreview(QWidget* parent, std::shared_ptr<const PrintDocument> document,
                      std::function<void()> closed) {
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  // Printed to a file, the name proposed is a plain one in the data folder (the working
  // directory), where the program's other files are.
  const QString name = plainFileName(qs(document->title));
  printer->setDocName(name);
  printer->setOutputFileName(QDir::current().absoluteFilePath(name + QStringLiteral(".pdf")));
  auto* preview = new QPrintPreviewDialog(printer.get(), parent);
  preview->setAttribute(Qt::WA_DeleteOnClose);
  preview->setWindowTitle(QStringLiteral("Print: ") + qs(document->title));
  QObject::connect(preview, &QPrintPreviewDialog::paintRequested, preview,
                   [document](QPrinter* to) { paintPrintDocument(*to, *document); });
  QObject::connect(preview, &QDialog::finished, preview, [closed] {
    if (closed) closed();
  });
  // The printer lives as long as the preview that paints on it. The pages it laid out (tens
  // of megabytes for a whole grammar) are freed with it: the allocator is then asked to
  // give that memory back rather than keep it for another preview that may never come.
  QObject::connect(preview, &QObject::destroyed, [printer] {
    QTimer::singleShot(0, [] { malloc_trim(0); });
  });
  if (parent) preview->resize(parent->size() * 9 / 10);
  preview->show();
}

}  // namespace ormile::platform::qt
