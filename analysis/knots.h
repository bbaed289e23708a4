// The knots of a grammar and what a bill of materials says of it, over the links that the
// elements make:
//
// - a link P -> C is an element of P that names C; its multiplicity is the number of such
//   elements (a production's link to itself counts);
// - a knot is a set of two or more productions that all reach each other by links, or one
//   production linked to itself; knots are numbered 1, 2, ... by size, largest first, ties by
//   the first header among their members as keys compare; a production in no knot has 0;
// - the condensed graph has one node per knot or lone production, and an edge A -> B (A != B)
//   weighted by the sum of the multiplicities of the links from members of A to members of B;
// - the low-level code (LLC) of a node is 0 when no edge enters it, else 1 + the largest LLC
//   of the nodes with an edge into it; a production has its node's;
// - fan-in and fan-out: the distinct productions linking to it, and linked from it (itself
//   included when it links to itself);
// - the summarized bill of a production T: every production other than T that T reaches,
//   each with its quantity (the paths from T's node to its node in the condensed graph, each
//   weighted by the product of its edges' weights; every member of a knot has its knot's
//   quantity) and its depth (the longest such path). The other members of T's own knot are
//   in it at depth 0 with quantity 1.
//
// Headers are Windows-1252, as the record buffers hold them; "as keys compare" is
// base::compareKeyText. No store, no Qt. Thread-safe: pure functions of their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/quantity.h"

namespace ormile::analysis {

struct Link {
  uint32_t from = 0;  // index into LinkGraph::headers
  uint32_t to = 0;
  uint64_t multiplicity = 1;  // links of one pair given more than once add up
};

struct LinkGraph {
  std::vector<std::string> headers;  // one per production
  std::vector<Link> links;           // links with an end outside `headers` are ignored
};

struct GrammarStructure {
  struct Node {
    std::vector<uint32_t> members;  // productions, in key order of their headers
    uint32_t knot = 0;              // its number, 0 for a lone production without self link
    uint32_t llc = 0;
    // Edges of the condensed graph: (node, weight), by node index.
    std::vector<std::pair<uint32_t, uint64_t>> out, in;
  };
  // The nodes in a topological order: every edge goes from a lower index to a higher one.
  std::vector<Node> nodes;
  // Per production.
  std::vector<uint32_t> nodeOf, knotOf, llc, fanIn, fanOut;
  // Per knot number k, knots[k - 1] is its node.
  std::vector<uint32_t> knots;

  size_t knotSize(uint32_t knot) const {
    return knot == 0 || knot > knots.size() ? 0 : nodes[knots[knot - 1]].members.size();
  }
};

// Knots, condensed graph, low-level codes, fan-in and fan-out. Linear in productions and
// links (the order of members and knots aside); no recursion, so a chain of any length is
// fine.
GrammarStructure analyzeStructure(const LinkGraph& graph);

struct BillLine {
  uint32_t production = 0;
  Quantity quantity;
  uint32_t depth = 0;
};

// The summarized bill of production `top`, sorted by depth, then header as keys compare.
// Empty for a production that reaches nothing (or an index out of range).
std::vector<BillLine> summarizedBill(const LinkGraph& graph, const GrammarStructure& structure,
                                     uint32_t top);

// Sorts production indices by their headers as keys compare (stable).
void sortByHeader(const LinkGraph& graph, std::vector<uint32_t>& productions);

}  // namespace ormile::analysis
