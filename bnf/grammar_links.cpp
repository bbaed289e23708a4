// One walk of X, one of BNFElement, the elements looked up in a map of the header keys
// (the key form of X:BNFHeaderKey), not one read of the key per element.
#include "bnf/grammar_links.h"

#include <unordered_map>

#include "data/tables/range_walk.h"

namespace ormile::bnf {

using data::Handle;
using store::ErrorCode;
namespace fld = data::fld;
namespace key = data::key;

// Productions are read first, so that element rows can be resolved in the second walk. indexOf
// maps an XId to the production's index, which is the link's source. byKey maps the header's
// lookup key, cut to headerWidth, to that index, which is the link's target. Each element row that
// resolves both ways adds one link of weight 1, so two rows naming the same pair give two links.
GrammarLinks readGrammarLinks(data::Session& session, bool bodies) {
  GrammarLinks r;
  r.grammar.headerWidth =
      size_t(data::tableDef(data::Table::X).schema.columns[fld::X::BNF_Header].width);
  for (Handle h : {Handle::X, Handle::BNFElement}) {
    // Both tables must open before anything is read. An open refusal that is not a store failure
    // is reported as AccessDenied, and the result comes back with an empty grammar.
    if (!session[h].ensureOpen()) {
      r.error = session[h].error();
      if (!data::isStoreFailure(r.error)) r.error = ErrorCode::AccessDenied;
      r.errorText = session[h].label() + " could not be opened: " + session[h].errorText();
      return r;
    }
  }
  data::ReadBurst burst(session.tables());
  // Only store failures count here; other codes returned by the walk leave the result untouched
  // and the read goes on.
  auto failed = [&](data::TableHandle& h, ErrorCode e) {
    if (!data::isStoreFailure(e)) return false;
    r.error = e;
    r.errorText = h.label() + " could not be read: " + h.errorText();
    return true;
  };

  data::TableHandle& x = session[Handle::X];
  analysis::LinkGraph& graph = r.grammar.graph;
  std::unordered_map<int32_t, uint32_t> indexOf;
  std::unordered_map<std::string, uint32_t> byKey;
  ErrorCode e = data::forEachInRange(x, {key::X::XIdPkey, false, {}}, [&](data::TableHandle&) {
    const auto index = uint32_t(graph.headers.size());
    indexOf.emplace(x.getLong(fld::X::XId), index);
    r.xids.push_back(x.getLong(fld::X::XId));
    graph.headers.emplace_back(x.getString(fld::X::BNF_Header));
    // emplace keeps an existing entry, so when two headers share a key, the first in XId order is
    // the one elements link to.
    byKey.emplace(analysis::lookupKey(graph.headers.back(), r.grammar.headerWidth), index);
    r.grammar.bodies.push_back(bodies ? x.getMemo(fld::X::BNF_Text) : std::string());
    return data::Walk::Next;
  });
  if (failed(x, e)) return r;

  data::TableHandle& el = session[Handle::BNFElement];
  e = data::forEachInRange(el, {}, [&](data::TableHandle&) {
    auto from = indexOf.find(el.getLong(fld::BNFElement::XId));
    if (from == indexOf.end()) return data::Walk::Next;
    auto to = byKey.find(
        analysis::lookupKey(el.getString(fld::BNFElement::BNFElement), r.grammar.headerWidth));
    if (to != byKey.end()) graph.links.push_back({from->second, to->second, 1});
    return data::Walk::Next;
  });
  // A failure in the element walk is recorded, but the productions and the links gathered so far
  // are still returned.
  failed(el, e);
  return r;
}

}  // namespace ormile::bnf
