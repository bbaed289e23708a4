// Reading the grammar for its diagrams: X once in key order, the clauses of each part, and
// the element rows through the grammar graph.
#include "tools/grammar_book.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "bnf/element_scan.h"
#include "bnf/grammar_study.h"
#include "data/tables/range_walk.h"

namespace ormile::tool {

using data::Handle;
using store::ErrorCode;
namespace fld = data::fld;
namespace key = data::key;

namespace {

// Width of X:BNF_Header, read from the X table's schema on each call.
size_t headerWidth() {
  return size_t(data::tableDef(data::Table::X).schema.columns[fld::X::BNF_Header].width);
}

// A header or an element as the header key compares it: cut to the header's width, without
// trailing blanks, upper-cased (Windows-1252).
std::string keyOf(std::string_view text) {
  // Cuts first and trims after. With a width of 4, "ABC  D" is cut to "ABC " and trimmed to "ABC",
  // so a longer element can still match a header.
  std::string k(base::rtrim(text.substr(0, std::min(text.size(), headerWidth()))));
  // Upper-cases byte by byte through the Windows-1252 table, so two texts that differ only in case
  // give the same key.
  for (char& c : k) c = char(base::upper1252(static_cast<unsigned char>(c)));
  return k;
}

// Parses the stored Windows-1252 body first, then converts only the texts of the resulting
// expression to UTF-8.
bnf::ReadExpression readUtf8(std::string_view body) {
  bnf::ReadExpression r = bnf::readExpression(body);
  bnf::mapTexts(r.expression, [](std::string_view t) { return base::cp1252ToUtf8(t); });
  return r;
}

}  // namespace

std::optional<ProductionDiagram> readProductionDiagram(data::Session& session,
                                                       const std::string& headerUtf8,
                                                       std::string& error) {
  error.clear();
  // A header that cannot be written in Windows-1252 cannot equal a stored one. Such a header gives
  // nullopt with error left empty, just as a header that is not found.
  if (!base::fitsCp1252(headerUtf8)) return std::nullopt;
  data::TableHandle& x = session[Handle::X];
  if (!x.ensureOpen()) {
    error = x.label() + " could not be opened: " + x.errorText();
    return std::nullopt;
  }
  x.clear();
  x.setString(fld::X::BNF_Header, base::utf8ToCp1252(headerUtf8));
  ErrorCode e = x.get(key::X::BNFHeaderKey);
  // RecordNotFound is a plain miss. Any other code that is not ok counts as a read failure and
  // sets error.
  if (e == ErrorCode::RecordNotFound) return std::nullopt;
  if (!ok(e)) {
    error = x.label() + " could not be read: " + x.errorText();
    return std::nullopt;
  }
  ProductionDiagram d;
  d.header = base::cp1252ToUtf8(x.getString(fld::X::BNF_Header));
  d.expression = readUtf8(x.getMemo(fld::X::BNF_Text));
  return d;
}

diagram::Book readGrammarBook(data::Session& session, std::string& error) {
  error.clear();
  diagram::Book book;
  // The graph supplies, for each production, the productions its elements name. These feed
  // referencedBy below.
  bnf::GrammarGraph graph = bnf::readGrammarGraph(session);
  if (!graph.ok()) {
    error = graph.errorText;
    return book;
  }
  for (Handle h : {Handle::SQLParts, Handle::Clause, Handle::X}) {
    if (!session[h].ensureOpen()) {
      error = session[h].label() + " could not be opened: " + session[h].errorText();
      return book;
    }
  }
  // The burst object lives until the function returns, so every walk below runs inside it.
  data::ReadBurst burst(session.tables());

  // Who names whom, from the element rows.
  std::unordered_map<int32_t, std::vector<int32_t>> referencedBy;
  // byKey maps a header's key to its XId; emplace keeps the first production when two headers
  // share a key. referencedBy gets one entry in the named production's list for each entry in a
  // production's names.
  std::unordered_map<std::string, int32_t> byKey;
  for (const auto& p : graph.productions) {
    byKey.emplace(keyOf(p.header), p.xid);
    for (uint32_t n : p.names) referencedBy[graph.productions[n].xid].push_back(p.xid);
  }
  // Yields 0 for an element that names no production. The same 0 marks the plain text pieces
  // below.
  auto target = [&](std::string_view element) {
    auto it = byKey.find(keyOf(element));
    return it == byKey.end() ? 0 : it->second;
  };

  struct Row {
    int32_t clauseId;
    std::string header, body;
  };
  std::unordered_map<int32_t, Row> rows;
  std::vector<int32_t> order;  // XId order, for the productions outside every clause
  data::TableHandle& x = session[Handle::X];
  // The first walk, in XIdPkey order, keeps every X row by XId and records that order. The order
  // is used later for productions that no clause takes.
  ErrorCode e = data::forEachInRange(x, {key::X::XIdPkey, false, {}}, [&](data::TableHandle&) {
    const int32_t xid = x.getLong(fld::X::XId);
    rows.emplace(xid, Row{x.getLong(fld::X::ClauseId), std::string(x.getString(fld::X::BNF_Header)),
                          x.getMemo(fld::X::BNF_Text)});
    order.push_back(xid);
    return data::Walk::Next;
  });
  // Only a store failure stops the book. Any other code that ends the walk is taken as its end.
  if (data::isStoreFailure(e)) {
    error = x.label() + " could not be read: " + x.errorText();
    return book;
  }
  std::unordered_map<int32_t, std::vector<int32_t>> ofClause;  // in ClauseFkey order
  // The second walk over the same handle, in ClauseFkey order, groups XIds by clause. Each group's
  // order becomes the order of those productions in the book.
  e = data::forEachInRange(x, {key::X::ClauseFkey, false, {}}, [&](data::TableHandle&) {
    ofClause[x.getLong(fld::X::ClauseId)].push_back(x.getLong(fld::X::XId));
    return data::Walk::Next;
  });
  if (data::isStoreFailure(e)) {
    error = x.label() + " could not be read: " + x.errorText();
    return book;
  }

  // Builds one book production. The body is split into alternating pieces: plain text with target
  // 0 between element spans, and each span with the XId it names, ending with any text after the
  // last span.
  auto production = [&](int32_t xid) {
    const Row& row = rows.at(xid);
    diagram::BookProduction p;
    p.xid = xid;
    p.header = base::cp1252ToUtf8(row.header);
    bnf::ReadExpression r = readUtf8(row.body);
    p.expression = std::move(r.expression);
    size_t at = 0;
    // Pieces are cut from the Windows-1252 body and converted one at a time, so the span offsets
    // stay byte offsets into the stored text.
    for (const bnf::ElementSpan& span : bnf::findElementSpans(row.body)) {
      if (span.begin > at)
        p.text.push_back(
            {base::cp1252ToUtf8(std::string_view(row.body).substr(at, span.begin - at)), 0});
      const std::string element = bnf::elementText(row.body, span);
      const int32_t to = target(element);
      // nameTargets gets one entry per span in body order, 0 included for a name that matches no
      // header.
      p.nameTargets.push_back(to);
      p.text.push_back(
          {base::cp1252ToUtf8(std::string_view(row.body).substr(span.begin, span.end - span.begin)),
           to});
      at = span.end;
    }
    if (at < row.body.size())
      p.text.push_back({base::cp1252ToUtf8(std::string_view(row.body).substr(at)), 0});
    auto refs = referencedBy.find(xid);
    if (refs != referencedBy.end()) p.referencedBy = refs->second;
    return p;
  };

  // placed holds the XIds already given to a clause. A production therefore appears once, under
  // the first clause in part-then-clause order that lists it.
  std::unordered_set<int32_t> placed;
  std::string partNames;
  data::TableHandle& part = session[Handle::SQLParts];
  data::TableHandle& clause = session[Handle::Clause];
  std::vector<std::pair<int32_t, std::string>> parts;
  // Parts are first read into a list. The loop below then walks the clause handle once per listed
  // part, restricted to that part's SQLPartId.
  e = data::forEachInRange(part, {key::SQLParts::SQLPartPkey, false, {}}, [&](data::TableHandle&) {
    parts.emplace_back(part.getLong(fld::SQLParts::SQLPartId),
                       std::string(part.getString(fld::SQLParts::PartName)));
    return data::Walk::Next;
  });
  if (data::isStoreFailure(e)) {
    error = part.label() + " could not be read: " + part.errorText();
    return book;
  }
  for (const auto& [partId, name] : parts) {
    // Part names are joined with ", " for the title. A part with an empty name is left out of the
    // title, but its clauses still enter the book.
    if (!name.empty()) partNames += (partNames.empty() ? "" : ", ") + base::cp1252ToUtf8(name);
    e = data::forEachInRange(
        clause, data::recordsWith(clause, key::Clause::SQLPartFkey, fld::Clause::SQLPartId, partId),
        [&](data::TableHandle&) {
          diagram::BookClause c;
          std::string number(clause.getString(fld::Clause::ClauseNumber));
          // The heading is the clause number, a blank and the name, or the name alone when the
          // number is empty.
          std::string heading = number.empty() ? "" : number + " ";
          heading += clause.getString(fld::Clause::ClauseName);
          c.heading = base::cp1252ToUtf8(heading);
          auto of = ofClause.find(clause.getLong(fld::Clause::ClauseId));
          if (of != ofClause.end())
            for (int32_t xid : of->second)
              if (placed.insert(xid).second) c.productions.push_back(production(xid));
          // Each clause becomes a section, even one that took no production.
          book.clauses.push_back(std::move(c));
          return data::Walk::Next;
        });
    if (data::isStoreFailure(e)) {
      error = clause.label() + " could not be read: " + clause.errorText();
      return book;
    }
  }
  diagram::BookClause others;
  others.heading = "Productions outside the clauses";
  // Productions that no clause placed follow in XId order, under their own heading. That section
  // is added only when it has at least one production.
  for (int32_t xid : order)
    if (!placed.count(xid)) others.productions.push_back(production(xid));
  if (!others.productions.empty()) book.clauses.push_back(std::move(others));
  // With no part name at all, the title is plain "Grammar".
  book.title = partNames.empty() ? "Grammar" : "Grammar: " + partNames;
  return book;
}

}  // namespace ormile::tool
