// The structure run and its steps: root rows, child rows and the recursion checks.
#include "bnf/structure_rows.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace ormile::bnf {

using data::Handle;
using store::ErrorCode;
namespace fld = data::fld;
namespace key = data::key;

namespace {
constexpr int32_t kContains = 1;  // XS:XSTId of the rows the run makes
constexpr int32_t kCutPassive = 1;
}  // namespace

StructureRowMaker::StructureRowMaker(data::Session& session, base::MessageService& messages,
                                     Refresh refresh)
    : session_(session), messages_(messages), refresh_(std::move(refresh)) {}

void StructureRowMaker::show() const {
  if (refresh_) refresh_(XSRecordNbr);
}

bool StructureRowMaker::failed(data::TableHandle& h, ErrorCode e) {
  if (!data::isStoreFailure(e)) return false;
  if (ok(outcome_.error)) {
    outcome_.error = e;
    outcome_.errorText = h.errorText();
  }
  return true;
}

// The recursion checks rely on XSNoRecur holding this run's rows only, so a table that
// cannot be taken exclusively and emptied ends the run before anything is written.
bool StructureRowMaker::takeWorkingTable() {
  data::TableHandle& nr = session_[Handle::XSNoRecur];
  nr.close();
  base::Level l = nr.open(store::OpenMode::DenyAll);
  if (l == base::Level::Benign && nr.file().mode() == store::OpenMode::DenyAll) return true;
  outcome_.error = ok(nr.error()) ? ErrorCode::AccessDenied : nr.error();
  outcome_.errorText = ok(nr.error())
                           ? store::errorText(ErrorCode::AccessDenied,
                                              "the working table could only be opened for reading")
                           : nr.errorText();
  if (l == base::Level::Benign) nr.close();  // the read-only fallback is of no use here
  return false;
}

StructureRunOutcome StructureRowMaker::MakeStructureRows(int32_t sqlPartId) {
  outcome_ = {};
  XSRecordNbr = 0;
  data::TableHandle& nr = session_[Handle::XSNoRecur];
  if (!takeWorkingTable()) {
    // The user learns why nothing happened; either answer ends the run.
    std::string text = "XSNoRecur could not be taken for exclusive use (" + outcome_.errorText +
                       "). No structure rows were made.";
    outcome_.aborted = messages_.stop(text) == base::Answer::Abort;
    return outcome_;
  }
  // Every file the run touches joins the connection before the transaction starts. The
  // handles the run opened are closed when it ends: an alias left open on XSNoRecur would
  // keep other sessions from taking it exclusively.
  std::vector<data::TableHandle*> openedHere;
  struct CloseOnEnd {
    std::vector<data::TableHandle*>& handles;
    ~CloseOnEnd() {
      for (data::TableHandle* h : handles) h->close();
    }
  } closeOnEnd{openedHere};
  for (Handle h : {Handle::Clause, Handle::X, Handle::AXX, Handle::BNFElement, Handle::A_BNFElement,
                   Handle::XS, Handle::A_XSNoRecur, Handle::AA_XSNoRecur}) {
    if (!session_[h].isOpen()) openedHere.push_back(&session_[h]);
    if (!session_[h].ensureOpen()) {
      outcome_.error = session_[h].error();
      outcome_.errorText = session_[h].errorText();
      nr.close();
      return outcome_;
    }
  }
  RunTransaction tx(session_, {&session_[Handle::XS], &nr});
  if (!ok(tx.started())) {
    outcome_.error = tx.started();
    outcome_.errorText = tx.startErrorText();
    nr.close();
    return outcome_;
  }
  tx_ = &tx;
  ErrorCode emptied = nr.empty();
  if (!ok(emptied)) {
    tx.rollback();
    tx_ = nullptr;
    nr.close();
    outcome_.error = emptied;
    outcome_.errorText = nr.errorText();
    outcome_.aborted = messages_.stop("XSNoRecur could not be emptied (" + outcome_.errorText +
                                      "). No structure rows were made.") == base::Answer::Abort;
    return outcome_;
  }
  show();
  // The roots of earlier runs (another part's productions) keep their numbers: this run's
  // roots are numbered after the highest of them, so that they do not clash.
  RootSequence = 0;
  failed(session_[Handle::XS], highestRoot(RootSequence));
  TreeNumber = RootSequence;

  data::TableHandle& clause = session_[Handle::Clause];
  data::TableHandle& x = session_[Handle::X];
  data::TableHandle& el = session_[Handle::BNFElement];
  data::TableHandle& named = session_[Handle::A_BNFElement];
  auto eachProduction = [&](data::TableHandle&) {
    ++outcome_.productions;
    show();
    const int32_t xId = x.getLong(fld::X::XId);
    // Root test: does any element of any part name this header (padded to the element
    // width by the buffer)? Only "not found" makes a root.
    named.clear();
    named.setString(fld::BNFElement::BNFElement, x.getString(fld::X::BNF_Header));
    ErrorCode found = named.get(key::BNFElement::BNFElementNameKey);
    if (failed(named, found)) return data::Walk::Stop;
    if (found == ErrorCode::RecordNotFound) MakeRootRow(xId);
    if (stopped()) return data::Walk::Stop;
    ErrorCode e = data::forEachInRange(
        el, data::recordsWith(el, key::BNFElement::XFkey, fld::BNFElement::XId, xId),
        [&](data::TableHandle&) {
          MakeChildRow(xId, el.getString(fld::BNFElement::BNFElement),
                       el.getLong(fld::BNFElement::BNFElementSequence));
          return goOn();
        });
    failed(el, e);
    return goOn();
  };
  auto eachClause = [&](data::TableHandle&) {
    const int32_t clauseId = clause.getLong(fld::Clause::ClauseId);
    failed(x, data::forEachInRange(
                  x, data::recordsWith(x, key::X::ClauseFkey, fld::X::ClauseId, clauseId),
                  eachProduction));
    return goOn();
  };
  if (!stopped())
    failed(clause, data::forEachInRange(clause,
                                        data::recordsWith(clause, key::Clause::SQLPartFkey,
                                                          fld::Clause::SQLPartId, sqlPartId),
                                        eachClause));
  if (ok(outcome_.error)) {
    ErrorCode c = tx.commit();  // after an Abort, the stop message committed already
    if (!ok(c)) {
      outcome_.error = c;
      outcome_.errorText = tx.commitErrorText();
    }
  } else {
    tx.rollback();
  }
  tx_ = nullptr;
  if (!ok(outcome_.error)) outcome_.roots = outcome_.links = outcome_.cutLinks = 0;
  nr.close();
  outcome_.xsRecordNbr = XSRecordNbr;
  show();
  return outcome_;
}

ErrorCode StructureRowMaker::highestRoot(int32_t& seq) {
  data::TableHandle& xs = session_[Handle::XS];
  xs.clear();
  xs.setLong(fld::XS::XSTId, kContains);
  xs.setLong(fld::XS::ActiveId, 0);
  xs.setLong(fld::XS::Seq, std::numeric_limits<int32_t>::max());
  ErrorCode e = xs.setFrom(key::XS::ActiveSubsetKey);
  if (ok(e)) e = xs.previous();
  seq = 0;
  if (ok(e) && xs.getLong(fld::XS::XSTId) == kContains && xs.getLong(fld::XS::ActiveId) == 0)
    seq = std::max(xs.getLong(fld::XS::Seq), 0);
  xs.clear();
  return e == ErrorCode::RecordNotAvailable ? ErrorCode::None : e;
}

void StructureRowMaker::MakeRootRow(int32_t xId) {
  ++RootSequence;
  ++TreeNumber;
  data::TableHandle& xs = session_[Handle::XS];
  xs.clear();
  xs.setLong(fld::XS::ActiveId, 0);
  xs.setLong(fld::XS::PassiveId, xId);
  xs.setLong(fld::XS::Seq, RootSequence);
  xs.setLong(fld::XS::XSTId, kContains);
  xs.setLong(fld::XS::TreeId, TreeNumber);
  ++XSRecordNbr;
  show();
  ErrorCode added = xs.add();
  if (ok(added)) {
    ++outcome_.roots;
  } else if (failed(xs, added)) {
    return;
  } else {
    ++outcome_.refused;
    if (messages_.stop(xs.errorText(), tx_->commitBeforeEnd()) == base::Answer::Abort) {
      outcome_.aborted = true;
      return;
    }
  }
  show();
  data::TableHandle& nr = session_[Handle::XSNoRecur];
  nr.setLong(fld::XSNoRecur::ActiveId, 0);
  nr.setLong(fld::XSNoRecur::PassiveId, xId);
  nr.setLong(fld::XSNoRecur::TreeId, TreeNumber);
  failed(nr, nr.add());
}

void StructureRowMaker::MakeChildRow(int32_t parentId, std::string_view element, int32_t sequence) {
  // The header key is 60 wide: the buffer cuts the element to it.
  data::TableHandle& child = session_[Handle::AXX];
  child.clear();
  child.setString(fld::X::BNF_Header, element);
  ErrorCode found = child.get(key::X::BNFHeaderKey);
  if (failed(child, found)) return;
  if (!ok(found)) {
    // No production has this header: a link to it would point at nothing.
    ++outcome_.unnamed;
    return;
  }
  const int32_t childId = child.getLong(fld::X::XId);
  data::TableHandle& xs = session_[Handle::XS];
  xs.clear();
  xs.setLong(fld::XS::ActiveId, parentId);
  xs.setLong(fld::XS::PassiveId, childId);
  xs.setLong(fld::XS::RecurPassiveId, childId);
  xs.setLong(fld::XS::Seq, sequence);
  xs.setLong(fld::XS::XSTId, kContains);
  xs.setLong(fld::XS::TreeId, TreeNumber);
  data::TableHandle& nr = session_[Handle::XSNoRecur];
  nr.setLong(fld::XSNoRecur::ActiveId, parentId);
  nr.setLong(fld::XSNoRecur::PassiveId, childId);
  nr.setLong(fld::XSNoRecur::TreeId, TreeNumber);
  CheckRecursion(parentId, childId);
  if (stopped()) return;
  const bool cut = bothFlags();
  if (cut) {
    xs.setLong(fld::XS::PassiveId, kCutPassive);
  } else {
    xs.setLong(fld::XS::RecurPassiveId, 0);
    if (failed(nr, nr.add())) return;
  }
  ++XSRecordNbr;
  show();
  ErrorCode added = xs.add();
  if (ok(added))
    ++(cut ? outcome_.cutLinks : outcome_.links);
  else if (!failed(xs, added))
    ++outcome_.refused;  // a link that exists already, or a second cut link: no message
  show();
}

void StructureRowMaker::CheckRecursion(int32_t parentId, int32_t childId) {
  RecurFlag1 = RecurFlag2 = false;
  CheckSelfLink(parentId, childId);
  if (bothFlags()) return;
  RecurFlag1 = RecurFlag2 = false;
  CheckBackLink(parentId, childId);
  if (bothFlags()) return;
  RecurFlag1 = RecurFlag2 = false;
  CheckSecondLevel(childId);
}

void StructureRowMaker::CheckSelfLink(int32_t parentId, int32_t childId) {
  if (childId == parentId) RecurFlag1 = RecurFlag2 = true;
}

void StructureRowMaker::CheckBackLink(int32_t parentId, int32_t childId) {
  data::TableHandle& from = session_[Handle::A_XSNoRecur];
  ErrorCode e = data::forEachInRange(
      from,
      data::recordsWith(from, key::XSNoRecur::NoRecursionActiveKey, fld::XSNoRecur::ActiveId,
                        childId),
      [&](data::TableHandle&) {
        RecurFlag1 = true;
        if (from.getLong(fld::XSNoRecur::PassiveId) == parentId) RecurFlag2 = true;
        return data::Walk::Next;
      });
  failed(from, e);
}

void StructureRowMaker::CheckSecondLevel(int32_t childId) {
  // The window's counter counts this check's reads, the one that ends the scan included.
  XSRecordNbr = 0;
  data::TableHandle& from = session_[Handle::A_XSNoRecur];
  data::TableHandle& below = session_[Handle::AA_XSNoRecur];
  ErrorCode e = data::forEachInRange(
      from,
      data::recordsWith(from, key::XSNoRecur::NoRecursionActiveKey, fld::XSNoRecur::ActiveId,
                        childId),
      [&](data::TableHandle&) {
        ++XSRecordNbr;
        RecurFlag1 = true;
        below.clear();
        below.setLong(fld::XSNoRecur::ActiveId, from.getLong(fld::XSNoRecur::PassiveId));
        ErrorCode found = below.get(key::XSNoRecur::NoRecursionActiveKey);
        if (failed(below, found)) return data::Walk::Stop;
        if (ok(found)) RecurFlag2 = true;
        return data::Walk::Next;
      });
  if (!failed(from, e)) ++XSRecordNbr;
}

StructureRunOutcome MakeStructureRows(data::Session& session, base::MessageService& messages,
                                      int32_t sqlPartId, const Refresh& refresh) {
  StructureRowMaker maker(session, messages, refresh);
  return maker.MakeStructureRows(sqlPartId);
}

}  // namespace ormile::bnf
