// Railroad (syntax) diagrams of a production's expression (bnf/expression.h): terminals in
// rounded boxes, names in square boxes, prose in italics without a border; a sequence left to
// right, wrapped onto several rows when wider than the width given; alternatives stacked; an
// optional part with a bypass above it; a repetition with a loop back below it, carrying
// the separator of the list idioms ("x [ { <comma> x }... ]" is x once or more, <comma> on
// the way back).
//
// The layout runs in two passes: sizes bottom-up from the text's metrics (TextMeasure), then
// positions top-down. Its result is plain geometry (boxes and rail paths) that the SVG
// writer (svg.h) and the Qt view both draw. No Qt. Thread-safe: pure functions; a
// TextMeasure is used from the caller's thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bnf/expression.h"

namespace ormile::diagram {

enum class TextStyle { Terminal, Name, Prose };

// Measures a text as it will be drawn (UTF-8), in pixels.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  virtual double width(std::string_view text, TextStyle style) const = 0;
  // The height of one line of text.
  virtual double lineHeight() const = 0;
};

// Metrics without a font engine: the advance widths of DejaVu Sans (the face the SVG pages
// ask for first, metric-compatible with Verdana's proportions) at `pixelSize`; characters
// outside ASCII count as a wide letter. What the files and the headless tests measure with.
class FontTableMeasure : public TextMeasure {
 public:
  explicit FontTableMeasure(double pixelSize = 13) : pixels_(pixelSize) {}
  double width(std::string_view text, TextStyle style) const override;
  double lineHeight() const override { return pixels_ * 1.17; }
  double pixelSize() const { return pixels_; }

 private:
  double pixels_;
};

// Spacing of a diagram, in pixels.
struct Style {
  double padX = 8;        // text to box side
  double padY = 4;        // text to box top and bottom
  double gapX = 10;       // rail between two items of a row
  double gapY = 10;       // between two stacked alternatives, a loop and its item
  double radius = 8;      // the rails' curves; a stack's rails take 2 * radius on each side
  double margin = 10;     // around the drawing
  double endLength = 16;  // the rail between the start (or end) mark and the expression
};

struct Point {
  double x = 0, y = 0;
};

struct Box {
  enum class Kind { Terminal, Nonterminal, Prose };
  Kind kind = Kind::Terminal;
  std::string text;  // its label: a name's element text, a terminal, a line of prose
  double x = 0, y = 0, width = 0, height = 0;
  bool unread = false;  // text the reader could not read as grammar: drawn with a mark
  size_t offset = 0;    // where the text stands in the body
  bool contains(Point p) const {
    return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height;
  }
};

// A rail: a polyline whose corners are drawn rounded (see roundedPath).
struct Rail {
  std::vector<Point> points;
};

struct Layout {
  double width = 0, height = 0;  // the drawing, margins included; every box lies inside
  std::vector<Box> boxes;        // in text order of the expression, as drawn
  std::vector<Rail> rails;       // the lines, the start and end marks included
  double radius = 8;             // the corner radius the rails are drawn with
};

// Lays `expression` out no wider than `maxWidth` where it can: rows wrap to fit, but a box
// wider than the width (a long name) widens the drawing instead.
Layout layoutDiagram(const bnf::Expression& expression, const TextMeasure& measure, double maxWidth,
                     const Style& style = {});

// A rail as drawing commands: move to the first point, then lines, and at each corner a
// quadratic curve through the corner point, cut back by at most `radius` (and by no more
// than half of either segment).
struct PathCommand {
  enum class Kind { Move, Line, Quad } kind = Kind::Line;
  Point to;
  Point control;  // Quad: the corner
};
std::vector<PathCommand> roundedPath(const Rail& rail, double radius);

}  // namespace ormile::diagram
