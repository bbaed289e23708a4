// The grammar of the data files read for its diagrams: one production's expression for
// `ormile-tool diagram`, and the whole grammar book (diagram/book.h) for `ormile-tool book`:
// parts in key order, their clauses in key order (SQLPartFkey), the productions of each
// clause in key order (ClauseFkey), then any production outside them.
//
// A name names the production whose header equals it as the keys compare, cut to the
// header's width (the lookup of the structure run); "Referenced by" follows the element rows,
// as the trees do. Texts come out as UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bnf/expression.h"
#include "data/relations/session.h"
#include "diagram/book.h"

namespace ormile::tool {

struct ProductionDiagram {
  std::string header;              // UTF-8
  bnf::ReadExpression expression;  // its texts UTF-8
};

// The production whose header is `headerUtf8`; nullopt with `error` empty when there is none,
// with `error` set when the files could not be read. Procedure thread only.
std::optional<ProductionDiagram> readProductionDiagram(data::Session& session,
                                                       const std::string& headerUtf8,
                                                       std::string& error);

// The whole book; `error` set (and the book incomplete) when the files could not be read.
// Procedure thread only.
diagram::Book readGrammarBook(data::Session& session, std::string& error);

}  // namespace ormile::tool
