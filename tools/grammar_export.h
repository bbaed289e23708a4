// Reading what the tables hold back into the model of a grammar, so that a writer of a
// notation (bnf/notations) can hand it to other tools.
#pragma once

#include <string>
#include <vector>

#include "bnf/notations/grammar.h"
#include "data/relations/session.h"

namespace ormile::tool {

struct StoredGrammars {
  std::vector<bnf::Grammar> parts;  // one per SQLParts row, in key order
  std::string error;                // a failure of the store; `parts` is then incomplete
};

// Every part with its clauses (in CLS:SQLPartFkey order) and their productions (in
// X:ClauseFkey order), headers and bodies as stored; a clause's function is its
// CLS:ClauseFunction. Reads in one burst. Procedure thread only.
StoredGrammars readStoredGrammars(data::Session& session);

}  // namespace ormile::tool
