// The where-used tree with each knot collapsed into one node: the condensed graph of the
// grammar's links (analysis/knots.h) turned upside down and held in memory. A node stands for
// a knot ("Knot 1 (212 productions): <first header>") or a lone production (its header); its
// children are the nodes that use it, so that every walk up ends at the statements, the
// productions that nothing uses. The top level has every knot and every lone production
// that another node uses; siblings are in the order of the headers they are named after
// (a knot's first header), as keys compare.
//
// No store is read here: the items are built from what the analysis holds. Thread-safe: pure
// functions of their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/knots.h"
#include "tree/tree_list.h"

namespace ormile::tree {

// The text of knot `number` of `size` productions whose first header is `first`.
std::string knotNodeText(uint32_t number, size_t size, std::string_view first);

// The items of the condensed where-used tree of productions `headers` (Windows-1252), whose
// X:XIds are `xids`, as `structure` condenses them (analyzeStructure over the same headers).
// Item p stands for the node whose first member is production p (other items are empty), so
// an item keeps its number as long as the productions are read in the same order; its key is
// that production's X:XId, and a knot's item is also named by every member's header.
MemoryItems condensedWhereUsedItems(const std::vector<std::string>& headers,
                                    const std::vector<int32_t>& xids,
                                    const analysis::GrammarStructure& structure);

// The one level of that tree, reading `items` as they are at each operation; a node selected
// puts its production into the AXUR buffer, with no structure row (AXS, AXMas) beside it,
// as a top node of the where-used tree does.
std::vector<LevelDef> condensedWhereUsedLevels(std::function<const MemoryItems*()> items);

}  // namespace ormile::tree
