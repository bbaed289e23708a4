// The run transaction.
#include "bnf/run_support.h"

namespace ormile::bnf {

using store::ErrorCode;

RunTransaction::RunTransaction(data::Session& session, std::vector<data::TableHandle*> writers)
    : session_(session),
      started_(session.tables().logout(data::Session::kTransactionWaitSeconds, writers)) {
  open_ = ok(started_);
  if (!open_) startText_ = store::errorText(started_);
}

RunTransaction::~RunTransaction() {
  rollback();
}

ErrorCode RunTransaction::commit() {
  if (!open_) return ErrorCode::None;
  open_ = false;
  return session_.tables().commit();
}

void RunTransaction::rollback() {
  if (!open_) return;
  open_ = false;
  session_.tables().rollback();
}

}  // namespace ormile::bnf
