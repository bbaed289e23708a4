// The two sides of a comparison of grammar versions, read from a data directory (its X
// file, read from a copy so that the directory is never written) or from a grammar file in
// any notation the import reads (straight into the model, cut as the tables would hold it:
// nothing is written anywhere), and the comparison written as text, CSV or an HTML page.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/grammar_compare.h"
#include "base/messages.h"
#include "bnf/notations/grammar.h"

namespace ormile::tool {

// One version of a grammar: its productions (Windows-1252, as the tables hold them) and the
// links by which they contain one another (the names their bodies use).
struct CompareSide {
  bool ok = false;
  std::string error;  // when !ok: why the side could not be read
  std::string name;   // the path as given, for titles
  std::vector<analysis::ComparedProduction> productions;
  std::vector<analysis::GrammarLink> links;
};

// The productions of a grammar as an import would store them: headers cut to their field's
// width and right-trimmed, bodies cut to the memo limit, a header whose key an earlier one
// has left out. Pure function.
std::vector<analysis::ComparedProduction> storedProductions(const bnf::Grammar& grammar);

// The links of `productions`: each element of a body (bnf::findElements) that names a
// production, once per pair. Pure function.
std::vector<analysis::GrammarLink> containmentLinks(
    const std::vector<analysis::ComparedProduction>& productions);

// Reads `path`: a data directory or a grammar file. Neither is written; a data directory's
// X file is copied into a temporary directory that is removed before the call returns.
// Refuses a path that is neither, a directory without an X file, a text in no notation, and
// a side without productions. Messages of the store go to `messages`. Any thread; the
// directory side runs a session of its own on the calling thread.
CompareSide readCompareSide(const std::filesystem::path& path, base::MessageService& messages);

// readCompareSide for a caller without a console: the store's messages are kept and added
// to the error instead of shown, and a file that cannot be opened refuses the side instead
// of ending the program. Any thread.
CompareSide readCompareSideQuietly(const std::filesystem::path& path);

// The comparison's lines, "KIND<TAB>HEADER[<TAB>OTHER]" (UTF-8). False when the output
// could not be written.
bool writeCompareText(std::ostream& out, const analysis::GrammarComparison& comparison);
// "Change,Header,Other" and a row per change (RFC 4180, CRLF line ends, UTF-8).
bool writeCompareCsv(std::ostream& out, const analysis::GrammarComparison& comparison);
// One self-contained page: the counts, the four lists, and for each changed production both
// texts side by side with the changed words marked and what it reaches in NEW: how many
// productions contain it up to the roots, and the roots.
bool writeCompareHtml(std::ostream& out, const CompareSide& oldSide, const CompareSide& newSide,
                      const analysis::GrammarComparison& comparison);

}  // namespace ormile::tool
