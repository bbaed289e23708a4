// W3C-style EBNF, read and written. Read: "name ::= expression", comments "/* ... */" and
// whole lines starting "//", terminals in '...' or "...", character classes "[...]", "#xN",
// "? * + | ( )". A bare name names a production when the text defines it and is a terminal
// word otherwise. Written: the productions the tables hold, names without brackets and with
// "_" for blanks, the standard's "[ ]", "{ }" and "..." as "( )?", "( )" and "+", terminals
// quoted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bnf/notations/grammar.h"

namespace ormile::bnf {

// Reads W3C EBNF (UTF-8) into one clause named `name` ("Productions" when empty), or into
// one clause per comment that is a numbered heading of its own ("/* 5.1 <SQL terminal
// character> */", as writeW3cEbnf writes them) before a production: each
// production's header is "<name>", its body the expression as written with each defined
// name in brackets, comments gone and every other "<" or ">" made harmless (nameSafeBody).
// Names are case-sensitive here but keys are not: a name equal to an earlier one but for
// letter case is skipped and listed in `skipped`. An unterminated comment, terminal or
// character class, or a "::=" with no name, leaves `error` set ("line N: ...").
Grammar readW3cEbnf(std::string_view utf8Text, std::string_view name, std::string& error);

// The W3C name of a header: "<SQL terminal character>" is "SQL_terminal_character"; a
// character that no name may hold is written ".xHH" (its code), and a name that would
// start with a digit, "-" or "." gets a "_" before it. A name read from W3C EBNF is its own
// W3C name. Pure function.
std::string w3cName(std::string_view cp1252Header);

struct W3cExport {
  std::string text;                   // UTF-8
  std::vector<std::string> problems;  // one line each: names that had to be changed
};

// The productions of `parts` (each a grammar whose title is the part's name) as W3C EBNF:
// a comment per part and per clause, then "name ::= expression" per production. Names are
// written by w3cName; a name in a body that equals a header but for letter case is written
// as that header is. Pure function.
W3cExport writeW3cEbnf(const std::vector<Grammar>& parts);

}  // namespace ormile::bnf
