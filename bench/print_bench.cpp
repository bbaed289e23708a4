// Print... of a whole exploded tree: the time the print preview takes to lay out its pages
// (the display waits that long), beside a baseline measured in the same run, the same lines
// drawn one drawText each with nothing measured, through the same preview. Also the memory
// the preview holds, and what is left of it once it has closed.
// Usage: print_bench LISTING   (LISTING: `ormile-tool listing --all` of a grammar, such as
// sql-99.bnf's explosion tree). Run with QT_QPA_PLATFORM=offscreen.
#include <malloc.h>

#include <QApplication>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "platform/qt/qt_print.h"
#include "platform/qt/qt_screen.h"

namespace {

using ormile::platform::PrintDocument;
using ormile::platform::TreeRow;
using ormile::platform::TreeUpdate;

long rssKiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

// The listing's lines ("depth text", the text indented) as a document.
PrintDocument documentOf(const char* path) {
  PrintDocument d;
  d.title = "Ormile: explosion tree";
  TreeUpdate u;
  std::map<std::string, uint32_t> index;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const int depth = std::stoi(line.substr(0, space));
    const std::string text = line.substr(line.find_first_not_of(' ', space));
    auto [it, added] = index.emplace(text, uint32_t(index.size() + 1));
    if (added) u.texts.emplace_back(it->second, text);
    u.rows.push_back({it->second, depth});
  }
  d.lines.apply(u);
  return d;
}

// The baseline: every line drawn as it comes, its depth as indentation, pages as needed.
void paintPlain(QPrinter& printer, const PrintDocument& d) {
  QPainter p(&printer);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSizeF(9);
  p.setFont(f);
  const QFontMetricsF fm(f, &printer);
  const double bottom = printer.pageRect(QPrinter::DevicePixel).height();
  double y = 0;
  for (size_t i = 0; i < d.lines.size(); ++i) {
    if (y + fm.lineSpacing() > bottom) {
      printer.newPage();
      y = 0;
    }
    p.drawText(QPointF(std::abs(d.lines.row(i).depth) * 20.0, y + fm.ascent()),
               QString::fromStdString(d.lines.text(i)));
    y += fm.lineSpacing();
  }
}

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Lays out a preview painted by `paint`; the seconds it took and its pages.
std::pair<double, int> preview(const std::function<void(QPrinter*)>& paint, long* heldKiB) {
  QPrinter printer(QPrinter::HighResolution);
  auto* widget = new QPrintPreviewWidget(&printer);
  QObject::connect(widget, &QPrintPreviewWidget::paintRequested, paint);
  const long before = rssKiB();
  const auto t0 = std::chrono::steady_clock::now();
  widget->updatePreview();
  const double s = seconds(t0);
  const int pages = widget->pageCount();
  if (heldKiB) *heldKiB = rssKiB() - before;
  delete widget;
  return {s, pages};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: print_bench LISTING\n");
    return 1;
  }
  ormile::platform::QtApplication app(argc, argv);
  const PrintDocument document = documentOf(argv[1]);
  std::printf("%zu lines\n", document.lines.size());
  const long start = rssKiB();
  long held = 0;
  double ours = 1e9, plain = 1e9;
  int pages = 0;
  for (int run = 0; run < 3; ++run) {
    auto [s, n] = preview(
        [&](QPrinter* to) { ormile::platform::qt::paintPrintDocument(*to, document); },
        run == 0 ? &held : nullptr);
    ours = std::min(ours, s);
    pages = n;
    plain = std::min(plain, preview([&](QPrinter* to) { paintPlain(*to, document); }, nullptr).first);
  }
  const long closed = rssKiB();
  malloc_trim(0);
  const long trimmed = rssKiB();
  std::printf("%-40s %8.3f s  %5d pages\n", "preview of the tree (ours)", ours, pages);
  std::printf("%-40s %8.3f s\n", "baseline: the lines drawn plainly", plain);
  std::printf("%-40s %8.2fx\n", "ours / baseline", ours / plain);
  std::printf("%-40s %8ld MiB\n", "held by the preview while open", held / 1024);
  std::printf("%-40s %8ld MiB\n", "left after it closed", (closed - start) / 1024);
  std::printf("%-40s %8ld MiB\n", "left after giving memory back", (trimmed - start) / 1024);
  return 0;
}
