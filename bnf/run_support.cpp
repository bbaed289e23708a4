// The run transaction and the insert of primed rows.
#include "bnf/run_support.h"

namespace ormile::bnf {

using store::ErrorCode;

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

ErrorCode insertPrimed(data::TableHandle& handle, base::MessageService& messages,
                       std::string* errorText) {
  ErrorCode why = ErrorCode::RecordNotFound;
  if (handle.validateRecord() == base::Level::Benign) {
    why = handle.put();
    if (ok(why)) return why;
    base::MessageArgs args;
    args.file = handle.label();
    args.errorText = handle.errorText();
    if (errorText) *errorText = args.errorText;
    if (why == ErrorCode::DuplicateKey) {
      int key = handle.file().duplicateKey();
      args.message = handle.keyDescription(key < 0 ? 0 : key);
      messages.show(base::Msg::DuplicateKey, args);
    } else {
      messages.show(base::Msg::AddFailed, args);
    }
  }
  handle.erase();
  return why;
}

}  // namespace ormile::bnf
