// The SVG form of a laid-out diagram, the form that tools read. Its contract:
// - the <svg> carries the production's header in a `data-production` attribute;
// - every box is a <rect> inside a <g class="nonterminal">, <g class="terminal"> or
//   <g class="prose"> whose <text> is its label (an unread terminal's group also carries
//   data-unread="true");
// - a name that names a production sits inside <a href="#ID">, ID being what the caller's
//   link function gives for it; a name it gives nothing for is not linked;
// - elements are placed by coordinates only (no transform); the document is well-formed XML.
// Texts are UTF-8; characters that XML cannot hold (control characters) are written as
// blanks. No Qt. Thread-safe: pure functions.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "diagram/railroad.h"

namespace ormile::diagram {

struct SvgOptions {
  std::string production;  // the header, UTF-8
  // The fragment (without "#") a name links to; empty: the name is not linked.
  std::function<std::string(std::string_view name)> link;
  // A document of its own: the XML declaration and the style inside the <svg>. Off for an
  // SVG inside an HTML page that carries svgStyle() once.
  bool standalone = true;
  double fontPixels = 13;  // the size the layout was measured at
};

// The style rules of the diagrams' classes (for a page that holds many of them).
std::string svgStyle(double fontPixels = 13);

void writeSvg(std::ostream& out, const Layout& layout, const SvgOptions& options);

// Text made safe for XML character data and attribute values.
void writeXmlText(std::ostream& out, std::string_view text);

}  // namespace ormile::diagram
