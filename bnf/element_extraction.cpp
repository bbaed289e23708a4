// The element scan and the two element runs.
#include "bnf/element_extraction.h"

#include "base/text.h"

namespace ormile::bnf {

using data::Handle;
using store::ErrorCode;
namespace fld = data::fld;
namespace key = data::key;

ScanOutcome ScanProductionText(data::Session& session, int32_t xId, std::string_view bodyText) {
  ScanOutcome outcome;
  data::TableHandle& el = session[Handle::BNFElement];
  auto failed = [&](ErrorCode e) {
    if (!data::isStoreFailure(e)) return false;
    outcome.error = e;
    outcome.errorText = el.errorText();
    return true;
  };
  int32_t sequence = 0;
  for (const std::string& element : findElements(bodyText)) {
    ++outcome.found;
    ++sequence;
    // The row is numbered and written in one step, its parent checked first; a refusal has
    // shown its message.
    el.clear();
    el.setLong(fld::BNFElement::XId, xId);
    el.setString(fld::BNFElement::BNFElement, element);
    el.setLong(fld::BNFElement::BNFElementSequence, sequence);
    if (el.insertAutoNumbered() == base::Level::Benign)
      ++outcome.inserted;
    else if (failed(el.error()))
      break;
  }
  return outcome;
}

namespace {

void refreshWindow(const Refresh& refresh) {
  if (refresh) refresh(0);
}

// Opens, before the transaction starts, every handle the element runs use.
bool openForElements(data::Session& session, ElementRunOutcome& outcome) {
  for (Handle h : {Handle::Clause, Handle::X, Handle::BNFElement}) {
    if (!session[h].ensureOpen()) {
      outcome.error = session[h].error();
      outcome.errorText = session[h].errorText();
      return false;
    }
  }
  return true;
}

// Keeps the first failure of the run.
void noteFailure(ElementRunOutcome& outcome, ErrorCode e, const std::string& text) {
  if (ok(e) || !ok(outcome.error)) return;
  outcome.error = e;
  outcome.errorText = text;
}

// Commits a run that met no failure; else, or when the commit fails, keeps nothing.
void endRun(RunTransaction& tx, ElementRunOutcome& outcome) {
  if (ok(outcome.error)) {
    ErrorCode c = tx.commit();
    if (ok(c)) return;
    noteFailure(outcome, c, tx.commitErrorText());
  } else {
    tx.rollback();
  }
  outcome.inserted = 0;
}

// Adds a production's scan to the run; false when it ended on a store failure.
bool addScan(ElementRunOutcome& outcome, const ScanOutcome& s) {
  outcome.found += s.found;
  outcome.inserted += s.inserted;
  noteFailure(outcome, s.error, s.errorText);
  return ok(s.error);
}

}  // namespace

ElementRunOutcome MakeBNFElementsForPart(data::Session& session, base::MessageService& messages,
                                         int32_t sqlPartId, const Refresh& refresh) {
  ElementRunOutcome outcome;
  // Asked before anything is written: Abort ends the program with nothing to keep.
  if (messages.stop("at 0") == base::Answer::Abort) {
    outcome.aborted = true;
    return outcome;
  }
  if (!openForElements(session, outcome)) return outcome;
  data::TableHandle& clause = session[Handle::Clause];
  data::TableHandle& x = session[Handle::X];
  RunTransaction tx(session, {&session[Handle::BNFElement]});
  if (!ok(tx.started())) {
    outcome.error = tx.started();
    outcome.errorText = tx.startErrorText();
    return outcome;
  }
  refreshWindow(refresh);
  auto eachProduction = [&](data::TableHandle&) {
    ++outcome.productions;
    // The insert's parent check borrows the X buffer; the scan works on a copy.
    const std::string body = x.getMemo(fld::X::BNF_Text);
    bool goOn = addScan(outcome, ScanProductionText(session, x.getLong(fld::X::XId), body));
    refreshWindow(refresh);
    return goOn ? data::Walk::Next : data::Walk::Stop;
  };
  auto eachClause = [&](data::TableHandle&) {
    const int32_t clauseId = clause.getLong(fld::Clause::ClauseId);
    ErrorCode e = data::forEachInRange(
        x, data::recordsWith(x, key::X::ClauseFkey, fld::X::ClauseId, clauseId), eachProduction);
    noteFailure(outcome, e, x.errorText());
    return ok(outcome.error) ? data::Walk::Next : data::Walk::Stop;
  };
  ErrorCode e = data::forEachInRange(
      clause,
      data::recordsWith(clause, key::Clause::SQLPartFkey, fld::Clause::SQLPartId, sqlPartId),
      eachClause);
  noteFailure(outcome, e, clause.errorText());
  endRun(tx, outcome);
  return outcome;
}

ElementRunOutcome MakeBNFElementsForProduction(data::Session& session) {
  ElementRunOutcome outcome;
  if (!openForElements(session, outcome)) return outcome;
  data::TableHandle& x = session[Handle::X];
  const int32_t xId = x.getLong(fld::X::XId);
  const std::string body = x.getMemo(fld::X::BNF_Text);
  RunTransaction tx(session, {&session[Handle::BNFElement]});
  if (!ok(tx.started())) {
    outcome.error = tx.started();
    outcome.errorText = tx.startErrorText();
    return outcome;
  }
  outcome.productions = 1;
  addScan(outcome, ScanProductionText(session, xId, body));
  endRun(tx, outcome);
  return outcome;
}

}  // namespace ormile::bnf
