// One model of a grammar, whatever notation it was written in: a part's clauses, each with
// its productions, ready to be written into SQLParts, Clause and X. The readers of the
// notations (bnf_text.h, clause_layout.h, w3c_ebnf.h, antlr.h) fill it; readGrammar picks
// the reader. Texts in the model are Windows-1252, as the record buffers hold them. No Qt,
// no store: pure functions, usable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormile::bnf {

struct GrammarProduction {
  int line = 0;        // 1-based line where the production starts in its text
  std::string header;  // "<name>", as the production is known to the tables
  // The production's body, written so that element extraction finds exactly the names of
  // the productions it uses (see nameSafeBody), trailing blanks gone.
  std::string body;
  std::string note;  // commentary that goes with the production (X:XText), may be empty
};

struct GrammarClause {
  std::string number;
  std::string name;
  // What the clause is for: the clause's own text where the notation has one (the
  // paragraph after "Function" in the standard's layout, the first sentence of the
  // paragraph that opens a clause of the BNF text), else its name.
  std::string function;
  std::vector<GrammarProduction> productions;
  const std::string& functionOrName() const { return function.empty() ? name : function; }
};

// How much of a first sentence the BNF text's reader keeps as a clause's function.
constexpr size_t kClauseFunctionWidth = 120;

struct Grammar {
  // The text's own name for the grammar (its first line, an ANTLR grammar's name); empty
  // when the notation has none, and the caller names the part.
  std::string title;
  std::vector<GrammarClause> clauses;
  // Lines whose characters have no single-byte form (stored as "?").
  std::vector<int> lossyLines;
  // Productions the reader left out, one line each (a name that differs from an earlier one
  // only in letter case: the tables' keys ignore case).
  std::vector<std::string> skipped;
  // What the reader changed or could not read, one line each.
  std::vector<std::string> problems;
  int productionCount() const;
};

// The notations a grammar text can be written in.
enum class Notation {
  BnfText,       // "iso": the BNF with "--h2" headings, "<name> ::= body"
  ClauseLayout,  // "clauses": the standard's numbered clauses with Function and Format
  W3cEbnf,       // "w3c": "name ::= expression", quoted terminals
  Antlr4,        // "antlr": ANTLR 4 combined or parser grammars
};

// The notation's name on the command line ("iso", "clauses", "w3c", "antlr"), and back.
std::string_view notationName(Notation n);
std::optional<Notation> notationNamed(std::string_view name);
// What the notations are, for a message that says what was expected.
std::string expectedNotations();

// The notation that the text itself shows, the file's extension (".g4", ".ebnf", ...)
// breaking a tie; nothing when the text shows none. Pure function.
std::optional<Notation> detectNotation(std::string_view utf8Text, std::string_view extension);

struct ReadOutcome {
  bool ok = false;
  std::string error;  // when !ok: why the text was refused, with its line where there is one
  Notation notation = Notation::BnfText;
  Grammar grammar;
};

// Reads a UTF-8 grammar text in `forced` notation, or in the one the text shows (the
// extension of `fileName` breaking a tie). Refuses a text in no notation it knows, a text
// whose notation has no production, and the faults each reader names (an unterminated
// string, an unbalanced brace, a "::=" with no name). A notation without a name of its own
// for the grammar (W3C EBNF, a clause layout without a first line) takes the file's stem.
ReadOutcome readGrammar(std::string_view utf8Text, std::optional<Notation> forced,
                        std::string_view fileName = {});

// The body rewritten so that element extraction (a "<" to the next ">", resumed two
// characters after it) finds exactly its names: a name broken over lines is joined with a
// blank, a blank goes between two names written side by side, and a "<" or ">" that starts
// or ends no name is written as the single angle quotation mark of the code page
// ("\x8B", "\x9B") where extraction would otherwise read a name from it. A name is a "<"
// followed by a letter, digit, "_" or a character above 127, up to the next ">", with no
// "<" inside. Pure function.
std::string nameSafeBody(std::string_view body);

// The key form of a Windows-1252 text: letters upper-cased, trailing blanks dropped; two
// headers with the same key form are one production to the tables.
std::string headerKey(std::string_view cp1252);

}  // namespace ormile::bnf
