// The lines of a tree list as the exports of tree_export.h take them: one per entry, with
// its depth, the production it shows and the header shown, and for a line whose structure
// row is a cut link (XS:RecurPassiveId set) the production it would have recursed into.
// Lines are made when asked for, from the entries the tree holds, so a listing of hundreds
// of thousands of lines is never held as text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "data/relations/relations.h"
#include "tree/tree_export.h"
#include "tree/tree_list.h"

namespace ormile::tree {

// Procedure thread only: reads through the session of the tree's thread (XRecur, for the
// headers and texts of productions). The tree must outlive this and stay unchanged while
// lines are taken.
class TreeListingLines {
 public:
  TreeListingLines(data::Session& session, const TreeList& tree, data::TreeKind kind);

  // Line `entry` (numbered entry + 1), texts in UTF-8.
  ListingLine line(size_t entry);
  // Every entry of the tree, through line().
  ListingSource source();
  // A production's header and BNF text; nullopt when it is missing or cannot be read.
  DefinitionSource definitions();
  std::optional<Definition> definition(int32_t xid);
  // A production's header; "production N" when it is missing or cannot be read.
  std::string headerOf(int32_t xid);

  // The first failure of the store met by a lookup (lines and definitions go on without
  // what it would have read), with its text.
  store::ErrorCode error() const { return error_; }
  const std::string& errorText() const { return errorText_; }

 private:
  // Reads production `xid` into the XRecur buffer; false when missing or failing.
  bool read(int32_t xid);

  data::Session& session_;
  const TreeList& tree_;
  data::TreeKind kind_;
  store::ErrorCode error_ = store::ErrorCode::None;
  std::string errorText_;
};

}  // namespace ormile::tree
