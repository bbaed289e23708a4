// The SVG writer: rails first (under the boxes), then one group per box.
#include "diagram/svg.h"

#include <cmath>
#include <cstdio>

namespace ormile::diagram {
namespace {

// A coordinate with at most one decimal.
std::string num(double v) {
  char buf[32];
  // Rounds to tenths: 12.34 becomes 123.4, rounds to 123, giving 12.3; 7.96 becomes 79.6, rounds
  // to 80, giving 8.0, which equals its floor and so prints as "8" rather than "8.0".
  const double rounded = std::round(v * 10) / 10;
  if (rounded == std::floor(rounded))
    std::snprintf(buf, sizeof buf, "%.0f", rounded);
  else
    std::snprintf(buf, sizeof buf, "%.1f", rounded);
  return buf;
}

// Maps a box kind to the class name that svgStyle's selectors use; Terminal, and any value no case
// matches, yields "terminal".
const char* className(Box::Kind kind) {
  switch (kind) {
    case Box::Kind::Nonterminal:
      return "nonterminal";
    case Box::Kind::Prose:
      return "prose";
    case Box::Kind::Terminal:
      break;
  }
  return "terminal";
}

}  // namespace

void writeXmlText(std::ostream& out, std::string_view text) {
  for (char ch : text) {
    // The unsigned copy keeps UTF-8 bytes of 0x80 and above, which are negative where char is
    // signed, from passing the 0x20 test and turning into blanks.
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&':
        out << "&amp;";
        break;
      case '<':
        out << "&lt;";
        break;
      case '>':
        out << "&gt;";
        break;
      case '"':
        out << "&quot;";
        break;
      case '\'':
        out << "&#39;";
        break;
      default:
        // XML holds no control characters but tab and line breaks; those show as blanks.
        out << (c < 0x20 ? ' ' : ch);
    }
  }
}

// The rules select on the class names className emits and on the data-unread attribute writeSvg
// adds; only the font size varies between calls.
std::string svgStyle(double fontPixels) {
  return "svg.railroad{background:#fff}"
         "svg.railroad path{fill:none;stroke:#333;stroke-width:1.5}"
         "svg.railroad rect{stroke:#333;stroke-width:1.2}"
         "svg.railroad text{font-family:'DejaVu Sans',Verdana,sans-serif;font-size:" +
         num(fontPixels) +
         "px;text-anchor:middle;dominant-baseline:central;fill:#111}"
         "svg.railroad .terminal rect{fill:#eef6ea}"
         "svg.railroad .nonterminal rect{fill:#e8effa}"
         "svg.railroad .prose rect{fill:none;stroke:none}"
         "svg.railroad .prose text{font-style:italic}"
         "svg.railroad [data-unread] rect{fill:#fdecea;stroke:#b3261e;stroke-dasharray:4 2}"
         "svg.railroad a .nonterminal rect{fill:#d5e3fa}"
         "svg.railroad a:hover rect{stroke:#14539a;stroke-width:2}";
}

void writeSvg(std::ostream& out, const Layout& layout, const SvgOptions& options) {
  if (options.standalone) out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Width and height are rounded up so the canvas covers the layout's fractional extent, and the
  // viewBox uses the same numbers so one user unit is one pixel.
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"railroad\" width=\""
      << num(std::ceil(layout.width)) << "\" height=\"" << num(std::ceil(layout.height))
      << "\" viewBox=\"0 0 " << num(std::ceil(layout.width)) << ' ' << num(std::ceil(layout.height))
      << "\" data-production=\"";
  writeXmlText(out, options.production);
  out << "\">\n";
  if (options.standalone) out << "<style>" << svgStyle(options.fontPixels) << "</style>\n";
  // Rails are written before boxes because SVG paints in document order, so the boxes cover the
  // rail ends beneath them.
  for (const Rail& rail : layout.rails) {
    out << "<path d=\"";
    for (const PathCommand& c : roundedPath(rail, layout.radius)) {
      switch (c.kind) {
        case PathCommand::Kind::Move:
          out << 'M' << num(c.to.x) << ' ' << num(c.to.y);
          break;
        case PathCommand::Kind::Line:
          out << 'L' << num(c.to.x) << ' ' << num(c.to.y);
          break;
        // SVG's Q takes the control point before the end point.
        case PathCommand::Kind::Quad:
          out << 'Q' << num(c.control.x) << ' ' << num(c.control.y) << ' ' << num(c.to.x) << ' '
              << num(c.to.y);
          break;
      }
    }
    out << "\"/>\n";
  }
  for (const Box& box : layout.boxes) {
    std::string target;
    // Only nonterminals are offered to the link function; an unset function or an empty result
    // leaves the box unlinked.
    if (box.kind == Box::Kind::Nonterminal && options.link) target = options.link(box.text);
    if (!target.empty()) {
      out << "<a href=\"#";
      writeXmlText(out, target);
      out << "\">";
    }
    // The <a> wraps the whole group, which is what the "a .nonterminal rect" and "a:hover rect"
    // rules select on.
    out << "<g class=\"" << className(box.kind) << '"';
    if (box.unread) out << " data-unread=\"true\"";
    out << "><rect x=\"" << num(box.x) << "\" y=\"" << num(box.y) << "\" width=\"" << num(box.width)
        << "\" height=\"" << num(box.height) << '"';
    // An rx of half the height turns both ends of a terminal into full semicircles.
    if (box.kind == Box::Kind::Terminal) out << " rx=\"" << num(box.height / 2) << '"';
    // The label is placed at the box centre; the style's text-anchor:middle and
    // dominant-baseline:central align the text on that point.
    out << "/><text x=\"" << num(box.x + box.width / 2) << "\" y=\"" << num(box.y + box.height / 2)
        << "\">";
    writeXmlText(out, box.text);
    out << "</text></g>";
    if (!target.empty()) out << "</a>";
    out << '\n';
  }
  out << "</svg>\n";
}

}  // namespace ormile::diagram
