// The health checks of a grammar, as parser tools make them, over its links and bodies:
//
// - unreachable: not reachable by links from any production that no link enters (those
//   start the explosion tree), or, with a start, not reachable from the start;
// - unproductive: derives no finite text: no alternative whose names are all productive,
//   optional parts and prose counting as productive, a name that no production defines as
//   not;
// - nullable: derives the empty text (prose and terminals are never empty);
// - left-recursive: can begin with itself, directly or through other productions, past
//   nullable prefixes;
// - duplicate: two productions with equal bodies, white space aside (every blank, tab and
//   line break left out before the comparison);
// - prose: a body that is only "!!" prose.
//
// A name of a body (bnf/expression.h) names the production whose header equals it as the
// keys compare, after the cut to the header's width: the lookup of the structure run.
// Texts are Windows-1252, as the record buffers hold them. No store, no Qt. Thread-safe:
// pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/knots.h"

namespace ormile::analysis {

// The width of X:BNF_Header, to which a name is cut before it is looked up.
constexpr size_t kHeaderWidth = 60;

// A grammar as the analysis reads it: the productions with their links, and their bodies.
struct Grammar {
  LinkGraph graph;                  // headers and the links that the element rows make
  std::vector<std::string> bodies;  // per production, its BNF text (missing: empty)
  size_t headerWidth = kHeaderWidth;
};

// A grammar whose links are the elements of its bodies, as the element run would store them
// (bnf/element_scan.h) and the structure run would look them up. For productions given as
// (header, body).
Grammar grammarFromBodies(const std::vector<std::pair<std::string, std::string>>& productions,
                          size_t headerWidth = kHeaderWidth);

// The key under which a header or a name is looked up: cut to `width`, without trailing
// blanks, upper-cased as the keys compare.
std::string lookupKey(std::string_view text, size_t width);

struct HealthFindings {
  // Productions, each list in key order of the headers.
  std::vector<uint32_t> unreachable, unproductive, nullable, leftRecursive, prose;
  // (first, other): per group of equal bodies, the first member in key order with each
  // other member; in key order of the first, then the other.
  std::vector<std::pair<uint32_t, uint32_t>> duplicates;
};

// All checks. `start`: the production the unreachable check starts from (nullopt: from every
// production that no link enters). Linear in the size of the grammar for the reach and the
// duplicates; the fixpoints re-read a body once for each production it names that changes.
HealthFindings checkHealth(const Grammar& grammar, std::optional<uint32_t> start = std::nullopt);

}  // namespace ormile::analysis
