// Studies of a grammar as its element rows name its productions, for `ormile-tool names` and
// `ormile-tool paths`: the names that no production defines, the productions that no element
// names (the roots), and the chains by which one production contains another.
//
// An element names the production whose header equals the element's text cut to the 60
// characters of X:BNF_Header, as the keys compare (letter case and trailing blanks ignored):
// the lookup of the structure run. The study follows the elements, not the structure rows,
// so a use that the structure run cut (to keep the trees finite) is a use all the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/relations/session.h"

namespace ormile::bnf {

// The productions of the data files and the productions their elements name, read once.
struct GrammarGraph {
  struct Production {
    int32_t xid = 0;
    std::string header;  // X:BNF_Header, Windows-1252, without trailing blanks
    // The productions its elements name (indices into `productions`), each once, in the order
    // of the elements that first name them: by BNFEL:BNFElementSequence, then as added.
    std::vector<uint32_t> names;
    int namedBy = 0;  // elements (of any production) that name it
  };
  // A name that elements use and no production defines.
  struct Undefined {
    std::string name;  // the element text cut as the lookup cuts it (Windows-1252)
    int uses = 0;      // the elements that use it
  };

  std::vector<Production> productions;  // in X:XId order
  std::vector<Undefined> undefined;     // in key order of the names
  // A failure of the store while reading (the graph is then incomplete), with its text.
  store::ErrorCode error = store::ErrorCode::None;
  std::string errorText;
  bool ok() const { return error == store::ErrorCode::None; }

  // The production whose header equals `header` (Windows-1252) as the keys compare, after
  // the cut to the header's width; nullopt when none.
  std::optional<uint32_t> find(std::string_view header) const;
};

// Reads X and BNFElement through the handles of `session` in one read transaction; writes
// nothing. Procedure thread only.
GrammarGraph readGrammarGraph(data::Session& session);

// The productions that no element names, in key order of their headers (Windows-1252).
std::vector<std::string> rootHeaders(const GrammarGraph& graph);

// How far a search of chains may go.
struct ChainSearch {
  size_t maxChains = 20;
  // The steps (productions and element links looked at) after which the search gives up:
  // a grammar can hold more chains between two productions than any machine can list, and
  // each further chain costs a search of its own.
  uint64_t stepLimit = 200'000'000;  // about a second on a desktop
};

struct ChainResult {
  // Each chain as indices into GrammarGraph::productions, FROM first and TO last.
  std::vector<std::vector<uint32_t>> chains;
  bool stepLimitHit = false;  // more chains may exist; those found are still the first ones
  uint64_t steps = 0;
};

// The chains by which production `from` contains production `to`: sequences of productions,
// each named by an element of the one before, none twice (but for from == to, below). They
// come shortest first; chains of one length in the order of the elements, comparing the
// first step where two chains part by the place of its element in the production's body.
// At most `search.maxChains` of them.
//
// For from == to the chains are the recursions through the production: it starts and ends
// each chain and appears nowhere between (a production that names itself gives "A > A").
//
// The k shortest chains are found one after another, each by one shortest-path search per
// production of the chain before (deviations from the chains found): the work grows with
// the chains asked for, never with the number of chains the grammar holds.
ChainResult findChains(const GrammarGraph& graph, uint32_t from, uint32_t to,
                       const ChainSearch& search = {});

}  // namespace ormile::bnf
