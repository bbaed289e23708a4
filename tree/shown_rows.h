// The rows of a tree list as a front end is sent them (platform::TreeUpdate): each entry's
// text index and depth, the texts that the front end does not hold yet, and the tips of the
// cut links among them. A text is sent with the first update that needs it, and again when it
// was read changed. A cut link gets a text index of its own, that of the copy of its
// structure row, so that its mark goes with that row and not with every row that shows the
// same production.
//
// Procedure thread only, as the tree it reads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/relations/relations.h"
#include "platform/tree_rows.h"
#include "tree/tree_list.h"

namespace ormile::tree {

// The tip of a cut link that would recurse into the production headed `header` (UTF-8).
std::string cutLinkTip(const std::string& header);
// The tip of a production in knot `number` of `size` productions.
std::string knotTip(uint32_t number, size_t size);

class ShownRows {
 public:
  // The header (UTF-8) of production `xid`, for the tip of a cut link that would recurse
  // into it.
  using HeaderOf = std::function<std::string(int32_t xid)>;
  // The knot tip of production `xid` (empty: it is in no knot).
  using KnotTipOf = std::function<std::string(int32_t xid)>;

  // Entries [first, first + count) of `tree`, a tree of `kind`, as rows appended to
  // `update`, with the texts, cut-link tips and knot tips that were not sent before.
  void add(const TreeList& tree, data::TreeKind kind, int first, int count,
           const HeaderOf& headerOf, platform::TreeUpdate& update,
           const KnotTipOf& knotTipOf = {});

  bool started = false;  // the front end has had its first update

 private:
  std::vector<std::optional<std::string>> texts_;          // by index, Windows-1252 as read
  std::unordered_map<uint32_t, std::string> cutLinkTips_;  // by text index
  std::unordered_map<uint32_t, std::string> knotTips_;     // by text index
};

}  // namespace ormile::tree
