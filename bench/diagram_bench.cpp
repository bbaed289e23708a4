// Diagram benchmark on the real SQL-99 grammar (1 257 productions), two figures, each beside a
// baseline measured in the same run:
//  1. `ormile-tool book` against `ormile-tool listing --all --format html` on the same data
//     files: the grammar book must cost no more than the explosion listing's page.
//  2. The tree window's Diagram control showing the largest production of the grammar (the
//     non-reserved words, hundreds of alternatives): laid out with Qt's metrics and drawn
//     whole, against drawing the same production's text in the same image. The goal is
//     under 50 ms.
// The data (import, elements, structure rows) is made once in a temporary directory, by the
// tool, as a user makes it.
//
//   diagram_bench [path/to/ormile-tool [path/to/sql-99.bnf]]
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "bench/bench_timing.h"
#include "bnf/expression.h"
#include "platform/qt/diagram_view.h"
#include "tools/grammar_import.h"

namespace {

namespace fs = std::filesystem;
using ormile::bench::bestOf;
using ormile::bench::Clock;
using ormile::bench::seconds;

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = argc > 1 ? argv[1] : ORMILE_TOOL;
  const std::string grammarPath = argc > 2 ? argv[2] : ORMILE_SQL99_BNF;
  const fs::path dir =
      fs::temp_directory_path() / ("ormile-diagram-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const std::string& step :
       {"import '" + grammarPath + "' >/dev/null", std::string("elements 1 >/dev/null 2>&1"),
        std::string("structure 1 >/dev/null 2>&1")})
    bestOf(1, dir, "'" + tool + "' " + step);

  const int runs = 5;
  const double book = bestOf(runs, dir, "'" + tool + "' book >/dev/null");
  const double listing = bestOf(runs, dir, "'" + tool + "' listing --all --format html >/dev/null");
  std::printf("book of the grammar                         %8.1f ms\n", book * 1000);
  std::printf("listing --all --format html (baseline)      %8.1f ms\n", listing * 1000);
  std::printf("ratio book / listing                        %8.2f  (goal: at most 1)\n",
              book / listing);

  // The largest production: the one with the most alternatives at its top.
  std::ifstream in(grammarPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const ormile::tool::Grammar grammar = ormile::tool::parseGrammar(text.str());
  const ormile::tool::GrammarProduction* largest = nullptr;
  size_t most = 0;
  for (const auto& clause : grammar.clauses)
    for (const auto& p : clause.productions) {
      const auto e = ormile::bnf::readExpression(p.body).expression;
      const size_t n = e.kind == ormile::bnf::Expression::Kind::Choice ? e.items.size() : 1;
      if (n > most) most = n, largest = &p;
    }
  if (!largest) return 1;

  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  auto shown = std::make_shared<ormile::platform::DiagramView>();
  shown->production = largest->header;
  shown->expression = ormile::bnf::readExpression(largest->body).expression;
  ormile::platform::qt::DiagramView view;
  view.resize(420, 380);
  view.show();
  // What the window does when the production is selected: lay it out for the view's width
  // and draw what the view shows; and, for Copy Diagram, the whole drawing as an image. The
  // baseline draws the production's text into an image of the view's size, as its text box
  // would.
  double shownDraw = 1e9, wholeDraw = 1e9, baseline = 1e9;
  QSize whole;
  for (int i = 0; i < 10; ++i) {
    auto start = Clock::now();
    view.setDiagram(shown);      // lays out anew
    QPixmap seen = view.grab();  // draws what the view shows
    shownDraw = std::min(shownDraw, seconds(start));
    start = Clock::now();
    QImage image = view.image();  // every box and rail
    wholeDraw = std::min(wholeDraw, seconds(start));
    whole = image.size();
    start = Clock::now();
    QImage plain(view.size(), QImage::Format_ARGB32_Premultiplied);
    plain.fill(Qt::white);
    {
      QPainter p(&plain);
      p.setFont(view.font());
      p.drawText(plain.rect(), Qt::TextWordWrap, QString::fromUtf8(largest->body.c_str()));
    }
    baseline = std::min(baseline, seconds(start));
  }
  std::printf("diagram of %s (%zu alternatives, %dx%d px in all)\n", largest->header.c_str(), most,
              whole.width(), whole.height());
  std::printf("laid out and shown in a %dx%d view              %8.2f ms  (goal: under 50 ms)\n",
              view.width(), view.height(), shownDraw * 1000);
  std::printf("its text drawn in an image of the view's size (baseline) %8.2f ms\n",
              baseline * 1000);
  std::printf("ratio diagram / text                            %8.2f\n", shownDraw / baseline);
  std::printf("the whole drawing as an image (Copy Diagram)    %8.2f ms\n", wholeDraw * 1000);
  fs::remove_all(dir);
  return 0;
}
