// The BNF text with "--h2" headings (the plain-text form of the SQL-99 grammar and texts
// like it): each "--h2"/"--h3" heading a clause, each "<name> ::= body" a production of the
// current clause, a "--p" paragraph the note of the production after it.
#pragma once

#include <string_view>

#include "bnf/notations/grammar.h"

namespace ormile::bnf {

// Reads the structure of a BNF text (UTF-8); never refuses. The title is the text's first
// line. Productions before the first heading go into a clause of their own, numbered "0".
Grammar readBnfText(std::string_view utf8Text);

}  // namespace ormile::bnf
