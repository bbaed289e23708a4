// Walking SQLParts, Clause and X in the order the derivations visit them.
#include "tools/grammar_export.h"

#include "data/tables/range_walk.h"

namespace ormile::tool {

using data::Handle;
namespace fld = data::fld;
namespace key = data::key;

// Nests three range walks: each SQLParts row in key order, then the Clause rows whose SQLPartId
// matches it, then the X rows whose ClauseId matches each clause. A part's grammar is pushed even
// when its clause walk failed, so `parts` can end with an incomplete grammar beside `error`.
StoredGrammars readStoredGrammars(data::Session& session) {
  StoredGrammars out;
  data::TableHandle& part = session[Handle::SQLParts];
  data::TableHandle& clause = session[Handle::Clause];
  data::TableHandle& x = session[Handle::X];
  // The burst lives until the function returns, so it covers all three nested walks.
  data::ReadBurst burst(session.tables());
  // Keeps only the first failure. Once `error` is set, every later call returns true, whatever its
  // own code. So a failed X walk in one clause stops the clause walk, and then the part walk.
  auto failed = [&](data::TableHandle& h, store::ErrorCode e) {
    if (ok(e) || !out.error.empty()) return !out.error.empty();
    out.error = h.label() + " could not be read: " + h.errorText();
    return true;
  };
  store::ErrorCode e = data::forEachInRange(
      part, {key::SQLParts::SQLPartPkey, false, {}}, [&](data::TableHandle&) {
        bnf::Grammar g;
        g.title = std::string(part.getString(fld::SQLParts::PartName));
        const int32_t partId = part.getLong(fld::SQLParts::SQLPartId);
        store::ErrorCode ce = data::forEachInRange(
            clause, data::recordsWith(clause, key::Clause::SQLPartFkey, fld::Clause::SQLPartId, partId),
            [&](data::TableHandle&) {
              bnf::GrammarClause c;
              c.number = std::string(clause.getString(fld::Clause::ClauseNumber));
              c.name = std::string(clause.getString(fld::Clause::ClauseName));
              c.function = std::string(clause.getString(fld::Clause::ClauseFunction));
              const int32_t clauseId = clause.getLong(fld::Clause::ClauseId);
              store::ErrorCode xe = data::forEachInRange(
                  x, data::recordsWith(x, key::X::ClauseFkey, fld::X::ClauseId, clauseId),
                  [&](data::TableHandle&) {
                    bnf::GrammarProduction p;
                    p.header = std::string(x.getString(fld::X::BNF_Header));
                    p.body = x.getMemo(fld::X::BNF_Text);
                    p.note = x.getMemo(fld::X::XText);
                    c.productions.push_back(std::move(p));
                    return data::Walk::Next;
                  });
              // The clause is kept even when its X walk failed; the failure is checked afterwards,
              // to stop the walk.
              g.clauses.push_back(std::move(c));
              return failed(x, xe) ? data::Walk::Stop : data::Walk::Next;
            });
        out.parts.push_back(std::move(g));
        return failed(clause, ce) ? data::Walk::Stop : data::Walk::Next;
      });
  // Checks the part walk's own code; an earlier failure already recorded is not overwritten.
  failed(part, e);
  return out;
}

}  // namespace ormile::tool
