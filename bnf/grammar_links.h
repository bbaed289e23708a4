// The grammar of the data files as the analysis reads it (analysis/health.h): every
// production of X with its header and body, and one link per element row of BNFElement to
// the production its text names, cut to the header's width as the structure run looks it
// up. An element that names no production, or whose production is missing, makes no link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/health.h"
#include "data/relations/session.h"

namespace ormile::bnf {

struct GrammarLinks {
  analysis::Grammar grammar;  // texts Windows-1252; productions in X:XId order
  std::vector<int32_t> xids;  // per production, its X:XId
  // A failure of the store while reading (the grammar is then incomplete), with its text.
  store::ErrorCode error = store::ErrorCode::None;
  std::string errorText;
  bool ok() const { return error == store::ErrorCode::None; }
};

// Reads X and BNFElement through the handles of `session` in one read transaction; writes
// nothing. Without `bodies` the bodies stay empty (the knots and bills need none).
// Procedure thread only.
GrammarLinks readGrammarLinks(data::Session& session, bool bodies = true);

}  // namespace ormile::bnf
