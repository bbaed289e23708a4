// Loading a grammar, read from its text by one of the notations' readers (bnf/notations),
// into the tables: the grammar becomes one SQLParts row, each of its clauses a Clause, each
// production an X row of its clause, and the structure type "Contains" is added when XST
// lacks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "bnf/notations/bnf_text.h"
#include "bnf/notations/grammar.h"
#include "data/relations/session.h"

namespace ormile::tool {

// The model of a grammar is the notations' (bnf/notations/grammar.h); the tool's names for it.
using GrammarProduction = bnf::GrammarProduction;
using GrammarClause = bnf::GrammarClause;
using Grammar = bnf::Grammar;
constexpr size_t kClauseFunctionWidth = bnf::kClauseFunctionWidth;

// Bounds of a grammar text: far above a real grammar (SQL-99 has 137 KB in lines of at most
// 133 bytes), low enough that a wrong file (a device, a binary) is refused at once.
constexpr size_t kMaxGrammarBytes = 16 * 1024 * 1024;
constexpr size_t kMaxLineBytes = 64 * 1024;

// Reads a grammar text from `in` in bounded pieces. False, with `error` saying why, for a
// text over kMaxGrammarBytes, a line over kMaxLineBytes or a failed read.
bool readGrammarText(std::istream& in, std::string& text, std::string& error);

// Reads the structure of a BNF text with "--h2" headings (UTF-8); see bnf::readBnfText.
inline Grammar parseGrammar(std::string_view utf8Text) {
  return bnf::readBnfText(utf8Text);
}

struct ImportOptions {
  std::optional<std::string> partName;  // else the grammar's title
  std::string ansiNumber;
  std::string isoNumber;
  int32_t ratificationDate = 0;  // day number (base/dates.h), 0 for none
};

struct ImportReport {
  bool ok = false;
  std::string error;  // when !ok: nothing was written
  int32_t partId = 0;
  int clauses = 0;
  int productions = 0;
  bool addedStructureType = false;
  std::vector<std::string> skipped;   // productions refused, one line each
  std::vector<std::string> problems;  // texts stored cut or changed, one line each
};

// Writes `grammar` through the table handles of `session` (numbering, parent checks and
// all), in one transaction: a production whose header is taken is reported by the insert's
// message, listed in `skipped` and left out, beside the productions the reader skipped;
// any other failure rolls the whole import back. A grammar without productions is refused.
// Procedure thread only.
ImportReport importGrammar(data::Session& session, base::MessageService& messages,
                           const Grammar& grammar, const ImportOptions& options);

}  // namespace ormile::tool
