// The levels of the two bill-of-materials trees: the explosion tree over the structure rows
// joined to their contained production, and the where-used tree over every used production
// and, above it, the structure rows joined to their containing production.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "data/relations/relations.h"
#include "tree/tree_list.h"

namespace ormile::tree {

// `structureType` gives the current type (the XST row named "Contains"; 0 when missing).
std::vector<LevelDef> explosionLevels(std::function<int32_t()> structureType);
std::vector<LevelDef> whereUsedLevels(std::function<int32_t()> structureType);

// What entry `entry` of a tree of `kind` (built from the levels above) shows, read from the
// node's copies: the production (an explosion node's contained production; a where-used top
// node's production, or a use's containing production), and for a cut link the production
// it would have recursed into (its structure row's RecurPassiveId; 0 for every other node).
struct ShownProduction {
  int32_t xid = 0;
  int32_t recursesInto = 0;
};
ShownProduction shownProduction(const TreeList& tree, data::TreeKind kind, int entry);

// The structure type named "Contains", read through the session's XST handle; 0 when the
// row is missing (both trees are then empty) or could not be read (then `failure`, when
// given, says why).
int32_t containsType(data::Session& session, std::string* failure = nullptr);

}  // namespace ormile::tree
