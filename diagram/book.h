// The grammar book: one self-contained HTML page of a whole grammar. Clause headings in the
// order given; under each, every production's section (id "x<XId>", as the listing pages
// link): its header, its diagram as inline SVG (svg.h), its BNF text with the names that name
// productions linked, and "Referenced by:" with the productions whose elements name it.
// The caller reads the grammar; this writes it. Texts are UTF-8. No Qt. Thread-safe: pure
// functions.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bnf/expression.h"
#include "diagram/railroad.h"

namespace ormile::diagram {

// A stretch of a BNF text: plain, or an element naming production `target` (0: none).
struct TextPiece {
  std::string text;
  int32_t target = 0;
};

struct BookProduction {
  int32_t xid = 0;
  std::string header;
  std::vector<TextPiece> text;  // the BNF text, cut at its elements
  bnf::Expression expression;   // its texts UTF-8
  // The production each name of the expression names (0: none), in the order of namesOf.
  std::vector<int32_t> nameTargets;
  std::vector<int32_t> referencedBy;  // the productions whose elements name it, each once
};

struct BookClause {
  std::string heading;
  std::vector<BookProduction> productions;
};

struct Book {
  std::string title;
  std::vector<BookClause> clauses;
};

// Writes the page; false when the stream failed. Every diagram is laid out with `measure`
// no wider than `width` pixels.
bool writeBook(std::ostream& out, const Book& book, const TextMeasure& measure, double width);

}  // namespace ormile::diagram
