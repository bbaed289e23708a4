// The scan of a production's body for its elements, as a pure function of the text: where
// every stretch from a "<" to the next ">" stands. The element runs (element_extraction.h)
// store what it finds; the expression reader (expression.h) draws exactly those stretches as
// names, so that a diagram names what the trees name and nothing else. No store, no Qt.
// Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ormile::bnf {

// Element texts are stored cut to the width of BNFEL:BNFElement.
constexpr size_t kElementWidth = 120;

// Where one element stands in the body: bytes [begin, end) of the text, the "<" and the ">"
// included. The element's text is that stretch cut to kElementWidth.
struct ElementSpan {
  size_t begin = 0;
  size_t end = 0;
};

// The elements of a body in text order. The body counts without its trailing blanks. The
// scan resumes two characters after each ">", so an element whose "<" follows the previous
// ">" directly is not found; an unmatched "<" ends the scan.
std::vector<ElementSpan> findElementSpans(std::string_view bodyText);

// The text of an element as stored: its stretch cut to kElementWidth.
std::string elementText(std::string_view bodyText, const ElementSpan& span);

// The elements of a body in text order, each cut to kElementWidth.
std::vector<std::string> findElements(std::string_view bodyText);

}  // namespace ormile::bnf
