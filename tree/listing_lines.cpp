#include "tree/listing_lines.h"

#include <cstdlib>

#include "base/text.h"
#include "data/tables/range_walk.h"

namespace ormile::tree {

namespace fX = data::fld::X;

TreeListingLines::TreeListingLines(data::Session& session, const TreeList& tree)
    : session_(session), tree_(tree) {}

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
  ListingLine l;
  l.number = long(entry) + 1;
  l.level = std::abs(tree_.entries()[entry].depth);
  l.xid = tree_.productionOf(i);
  l.header = base::cp1252ToUtf8(tree_.text(i));
  // A structure row that was cut keeps the production it would have recursed into.
  const LevelDef& level = tree_.levelOf(i);
  if (data::handleDef(level.primary).table == data::Table::XS) {
    const int32_t recur =
        tree_.pool().row(tree_.node(i).primary).getLong(data::fld::XS::RecurPassiveId);
    if (recur != 0) {
      l.recursesIntoXid = recur;
      l.recursesInto =
          read(recur) ? base::cp1252ToUtf8(session_[data::Handle::XRecur].getString(fX::BNF_Header))
                      : "production " + std::to_string(recur);
    }
  }
  return l;
}

ListingSource TreeListingLines::source() {
  return {tree_.entries().size(), [this](size_t i) { return line(i); }};
}

DefinitionSource TreeListingLines::definitions() {
  return [this](int32_t xid) -> std::optional<Definition> {
    if (!read(xid)) return std::nullopt;
    data::TableHandle& x = session_[data::Handle::XRecur];
    return Definition{base::cp1252ToUtf8(x.getString(fX::BNF_Header)),
                      base::cp1252ToUtf8(x.getMemo(fX::BNF_Text))};
  };
}

}  // namespace ormile::tree
