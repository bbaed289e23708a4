#include "tree/print_tree.h"

#include <cstdlib>

#include "data/tables/range_walk.h"

namespace ormile::tree {

using data::Handle;
using store::ErrorCode;
namespace fT = data::fld::TreeOut;

PrintOutcome CreatePrintTree(data::Session& s, base::MessageService& messages, TreeList& tree,
                             const std::function<void(bool)>& waitCursor) {
  PrintOutcome outcome;
  data::TableHandle& out = s[Handle::TreeOut];
  bool inTransaction = false;
  bool cursorOn = false;
  // Ends the listing without keeping any of it: the rows of the last complete listing stay.
  auto stop = [&](const std::string& what, ErrorCode e, const std::string& text) {
    if (inTransaction) s.tables().rollback();
    inTransaction = false;
    if (cursorOn && waitCursor) waitCursor(false);
    cursorOn = false;
    outcome.failed = true;
    outcome.error = e;
    outcome.rows = 0;
    messages.stop(what + text);
  };
  auto finish = [&] {
    out.file().close();
    if (tree.selected() >= 0 && size_t(tree.selected()) < tree.entries().size())
      tree.visit(tree.selected());
    return outcome;
  };
  // A tree that could not be read whole would list only part of itself.
  if (!ok(tree.readError())) {
    stop("The tree could not be read: ", tree.readError(), tree.readErrorText());
    return finish();
  }
  // The listing is rebuilt under exclusive use, emptied and refilled inside one transaction
  // that commits only when complete. A file that is no listing at all (damaged, or of
  // another layout) holds nothing worth keeping and is made anew first.
  ErrorCode e = out.file().open(store::OpenMode::DenyAll);
  if (e == ErrorCode::InvalidDataFile || e == ErrorCode::KeyMustBeRebuilt) {
    e = out.create();
    if (ok(e)) e = out.file().open(store::OpenMode::DenyAll);
  }
  if (!ok(e)) {
    stop("File CREATE Error: ", e, out.errorText());
    return finish();
  }
  e = s.tables().logout(data::Session::kTransactionWaitSeconds, {&out});
  if (!ok(e)) {
    stop("File ADD Error: ", e, s.tables().connection().errorTextOf(e));
    return finish();
  }
  inTransaction = true;
  if (waitCursor) waitCursor(true);
  cursorOn = true;
  if (e = out.empty(); !ok(e)) {
    stop("File EMPTY Error: ", e, out.errorText());
    return finish();
  }
  data::TableHandle& x = s[Handle::X];
  data::TableHandle& clause = s[Handle::Clause];
  data::TableHandle& part = s[Handle::SQLParts];
  // A lookup that finds nothing leaves the buffer as it was; a failing one ends the listing.
  auto lookUp = [&](data::TableHandle& h, int key) {
    ErrorCode found = h.get(key);
    if (!data::isStoreFailure(found)) return true;
    stop("File GET Error: ", found, h.label() + ": " + h.errorText());
    return false;
  };
  const int n = int(tree.entries().size());
  for (int i = 0; i < n; ++i) {
    tree.visit(i);  // the entry's copies back in the XS and X buffers
    out.clear();
    out.setLong(fT::XId, x.getLong(data::fld::X::XId));
    clause.setLong(data::fld::Clause::ClauseId, x.getLong(data::fld::X::ClauseId));
    if (!lookUp(clause, data::key::Clause::ClausePkey)) return finish();
    part.setLong(data::fld::SQLParts::SQLPartId, clause.getLong(data::fld::Clause::SQLPartId));
    if (!lookUp(part, data::key::SQLParts::SQLPartPkey)) return finish();
    out.setString(fT::PartNumber, part.getString(data::fld::SQLParts::ISONumber));
    out.setString(fT::PartName, part.getString(data::fld::SQLParts::PartName));
    out.setString(fT::ClauseNumber, clause.getString(data::fld::Clause::ClauseNumber));
    out.setString(fT::ClauseName, clause.getString(data::fld::Clause::ClauseName));
    out.setString(fT::BNF_Header, x.getString(data::fld::X::BNF_Header));
    out.setMemo(fT::BNF_Body, x.getMemo(data::fld::X::BNF_Text));
    out.setMemo(fT::XText, x.getMemo(data::fld::X::XText));
    out.setLong(fT::Level, std::abs(tree.entries()[size_t(i)].depth));
    out.setLong(fT::ItemOutId, i + 1);
    if (e = out.add(); !ok(e)) {
      stop("File ADD Error: ", e, out.errorText());
      return finish();
    }
    ++outcome.rows;
  }
  inTransaction = false;
  if (e = s.tables().commit(); !ok(e)) {
    // The commit rolled everything back.
    stop("File ADD Error: ", e, s.tables().connection().errorTextOf(e));
    return finish();
  }
  if (waitCursor) waitCursor(false);
  return finish();
}

}  // namespace ormile::tree
