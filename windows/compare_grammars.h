// "Compare Grammars": the open files (NEW) compared with a grammar file or a data directory
// the user names or picks (OLD; a data file picked stands for its directory). The changes are listed as ormile-tool compare prints them, filtered
// by kind (one tab each) and by a find field; a selected change shows the old and the new
// text with the changed words marked ([-removed-], {+added+}), and "Where Used" opens the
// production in the where-used tree of the tree window. The comparison runs on the window's
// own thread with its progress shown; Escape stops it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "analysis/grammar_compare.h"
#include "windows/session.h"

namespace ormile::windows {

// What a reader of OLD gives back: its productions (Windows-1252), or why it could not be
// read.
struct GrammarVersionRead {
  bool ok = false;
  std::string error;
  std::vector<analysis::ComparedProduction> productions;
};

struct CompareGrammarsServices {
  // Reads OLD from a path (UTF-8): a grammar file in any notation or a data directory; never
  // writes it. Called on the window's thread.
  std::function<GrammarVersionRead(const std::string& path)> readOld;
  // Opens production `header` (Windows-1252) in the where-used tree; empty: the button is
  // not offered.
  std::function<void(Session& session, const std::string& header)> openWhereUsed;
};

// The window procedure; returns when its window has closed. Procedure thread only.
void CompareGrammars(Session& session, const CompareGrammarsServices& services);

// The marked text of one side of a changed production: words the other side lacks in
// "[-...-]" (OLD) or "{+...+}" (NEW). Pure function; Windows-1252 in and out.
std::string markedSide(const std::vector<analysis::WordPiece>& pieces, bool newSide);

}  // namespace ormile::windows
