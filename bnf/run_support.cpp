// The run transaction.
#include "bnf/run_support.h"

namespace ormile::bnf {

using store::ErrorCode;

// The transaction counts as open only when logout returned no error. Otherwise commit() and
// rollback() do nothing, and the engine's text for the failure is kept for startErrorText().
RunTransaction::RunTransaction(data::Session& session, std::vector<data::TableHandle*> writers)
    : session_(session),
      started_(session.tables().logout(data::Session::kTransactionWaitSeconds, writers)) {
  open_ = ok(started_);
  if (!open_) startText_ = session.tables().connection().errorTextOf(started_);
}

RunTransaction::~RunTransaction() {
  rollback();
}

ErrorCode RunTransaction::commit() {
  if (!open_) return ErrorCode::None;
  // This is cleared before committing, so a failed commit is not rolled back a second time by
  // rollback() or the destructor.
  open_ = false;
  ErrorCode e = session_.tables().commit();
  commitText_ = ok(e) ? std::string() : session_.tables().connection().errorTextOf(e);
  return e;
}

void RunTransaction::rollback() {
  if (!open_) return;
  open_ = false;
  session_.tables().rollback();
}

}  // namespace ormile::bnf
