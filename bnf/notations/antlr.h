// ANTLR 4 grammars, combined or parser: each parser rule (its name starts with a lower-case
// letter) is a production "<name>"; token names, lexer rules and string literals are
// terminals and stay unbracketed. What describes the parser rather than the language is
// dropped: comments, options/tokens/channels blocks, imports, "@..." blocks, actions and
// predicates, arguments, returns/locals, labels ("x=", "x+="), alternative labels ("# x"),
// element options ("<...>") and "-> ..." commands.
#pragma once

#include <string>
#include <string_view>

#include "bnf/notations/grammar.h"

namespace ormile::bnf {

// Reads an ANTLR 4 grammar (UTF-8) into one clause named after the grammar, which is also
// the title. A lexer grammar, a text without "grammar Name;", an unterminated string or
// comment, an unbalanced brace or bracket, and a rule without its ";" leave `error` set
// ("line N: ...") and the grammar empty.
Grammar readAntlr(std::string_view utf8Text, std::string& error);

}  // namespace ormile::bnf
