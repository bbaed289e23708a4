/*
 * Builds a listing line for each tree entry on demand, reading production headers and BNF texts
 * through the XRecur buffer only. Any lookup that fails at the store keeps only the first such
 * failure and goes on. source() and definitions() return closures that capture this object, so it
 * must outlive the closures.
 */
#include "tree/listing_lines.h"

#include <cstdlib>

#include "base/text.h"
#include "data/tables/range_walk.h"
#include "tree/bom_levels.h"

namespace ormile::tree {

namespace fX = data::fld::X;

TreeListingLines::TreeListingLines(data::Session& session, const TreeList& tree,
                                   data::TreeKind kind)
    : session_(session), tree_(tree), kind_(kind) {}

// Only the first store failure is kept (error_ is still ok); a missing row only returns false and
// records nothing.
bool TreeListingLines::read(int32_t xid) {
  data::TableHandle& x = session_[data::Handle::XRecur];
  x.clear();
  x.setLong(fX::XId, xid);
  store::ErrorCode e = x.get(data::key::X::XIdPkey);
  if (data::isStoreFailure(e) && ok(error_)) {
    error_ = e;
    errorText_ = x.label() + " could not be read: " + x.errorText();
  }
  return ok(e);
}

ListingLine TreeListingLines::line(size_t entry) {
  const int i = int(entry);
  const ShownProduction shown = shownProduction(tree_, kind_, i);
  ListingLine l;
  // Depth may be negative in the entries; its absolute value is the line's level.
  l.number = long(entry) + 1;
  l.level = std::abs(tree_.entries()[entry].depth);
  l.xid = shown.xid;
  l.header = base::cp1252ToUtf8(tree_.text(i));
  if (shown.recursesInto != 0) {
    l.recursesIntoXid = shown.recursesInto;
    l.recursesInto = headerOf(shown.recursesInto);
  }
  return l;
}

// A production that is missing or cannot be read yields, for example, "production 42".
std::string TreeListingLines::headerOf(int32_t xid) {
  return read(xid) ? base::cp1252ToUtf8(
                         base::rtrim(session_[data::Handle::XRecur].getString(fX::BNF_Header)))
                   : "production " + std::to_string(xid);
}

// The count is taken now, and each line is made only when the closure is called with its index.
ListingSource TreeListingLines::source() {
  return {tree_.entries().size(), [this](size_t i) { return line(i); }};
}

DefinitionSource TreeListingLines::definitions() {
  return [this](int32_t xid) { return definition(xid); };
}

std::optional<Definition> TreeListingLines::definition(int32_t xid) {
  if (!read(xid)) return std::nullopt;
  data::TableHandle& x = session_[data::Handle::XRecur];
  return Definition{base::cp1252ToUtf8(base::rtrim(x.getString(fX::BNF_Header))),
                    base::cp1252ToUtf8(x.getMemo(fX::BNF_Text))};
}

}  // namespace ormile::tree
