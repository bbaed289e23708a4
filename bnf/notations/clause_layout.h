// The standard's own clause layout, as the "Format" sections of its drafts are laid out:
// numbered headings in column 1 ("5.1     <SQL terminal character>"), a "Function" line with
// the clause's purpose after it, a "Format" line with its productions after it. A production
// starts with "<name> ::=" in column 1 and runs over every following line, blank lines and
// wrapped lines in column 1 included, until the next heading, "Function", "Format", rules
// section ("Syntax Rules", ...) or production start. The heading of the current clause
// repeated (a page's running head) is no new heading.
#pragma once

#include <string>
#include <string_view>

#include "bnf/notations/grammar.h"

namespace ormile::bnf {

// Reads a text in the clause layout (UTF-8): one clause per heading, a production to the
// clause of the last heading before it (productions before any heading to a clause "0").
// A "::=" with no name before it leaves `error` set ("line N: ...") and the grammar empty.
Grammar readClauseLayout(std::string_view utf8Text, std::string& error);

}  // namespace ormile::bnf
