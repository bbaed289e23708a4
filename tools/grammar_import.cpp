// Reading a grammar text line by line, and writing what it holds through the table handles.
#include "tools/grammar_import.h"

#include <istream>

#include "base/text.h"
#include "bnf/run_support.h"
#include "data/tables/range_walk.h"

namespace ormile::tool {

using data::Handle;
using store::ErrorCode;
namespace fld = data::fld;
namespace key = data::key;

namespace {

// These limits are used only by noteCut, to report texts longer than their fields. Nothing here
// shortens a text; it is set whole.
constexpr size_t kHeaderWidth = 60;
constexpr size_t kClauseNumberWidth = 20;
constexpr size_t kClauseNameWidth = 120;
constexpr size_t kMemoLimit = 4096;

}  // namespace

bool readGrammarText(std::istream& in, std::string& text, std::string& error) {
  text.clear();
  std::string piece(64 * 1024, '\0');
  size_t lineLength = 0;  // bytes of the line read so far
  int line = 1;
  // The last read hits end of file, which sets failbit with a short gcount; those bytes are still
  // counted and appended before the loop ends.
  while (in) {
    in.read(piece.data(), std::streamsize(piece.size()));
    const size_t n = size_t(in.gcount());
    for (size_t i = 0; i < n; ++i) {
      if (piece[i] == '\n') {
        ++line;
        lineLength = 0;
      } else if (++lineLength > kMaxLineBytes) {
        error = "line " + std::to_string(line) + " is longer than " +
                std::to_string(kMaxLineBytes) + " bytes: not a grammar text";
        return false;
      }
    }
    // The whole piece is checked before it is appended, so `text` never grows past
    // kMaxGrammarBytes; exactly the maximum is accepted.
    if (text.size() + n > kMaxGrammarBytes) {
      error = "the text is longer than " + std::to_string(kMaxGrammarBytes) +
              " bytes: not a grammar text";
      return false;
    }
    text.append(piece, 0, n);
  }
  // End of file sets failbit too, so only badbit counts as a failed read.
  if (in.bad()) {
    error = "the text could not be read";
    return false;
  }
  return true;
}

namespace {

// Adds the structure type row "Contains" (id 1) when XST lacks it.
bool ensureContains(data::Session& session, ImportReport& report) {
  data::TableHandle& xst = session[Handle::XST];
  xst.clear();
  xst.setLong(fld::XST::XSTId, 1);
  ErrorCode e = xst.get(key::XST::XSTPkey);
  if (ok(e)) {
    if (base::compareKeyText(xst.getString(fld::XST::XSTName), "Contains") != 0)
      report.problems.push_back("XST row 1 is named \"" +
                                base::cp1252ToUtf8(xst.getString(fld::XST::XSTName)) +
                                "\", not \"Contains\"; the trees look the type up by name");
    return true;
  }
  if (e != ErrorCode::RecordNotFound) {
    report.error = "XST could not be read: " + xst.errorText();
    return false;
  }
  // The buffer is cleared again after the failed get, so the new row holds only id 1 and the name.
  xst.clear();
  xst.setLong(fld::XST::XSTId, 1);
  xst.setString(fld::XST::XSTName, "Contains");
  e = xst.add();
  if (ok(e)) {
    report.addedStructureType = true;
  } else if (e == ErrorCode::DuplicateKey) {
    report.problems.push_back("XST has \"Contains\" under another id than 1; not added");
  } else {
    report.error = "XST row 1 \"Contains\" could not be added: " + xst.errorText();
    return false;
  }
  return true;
}

// Lengths are bytes of Windows-1252 text, one per character. For example, a 75-byte header against
// 60 reports "has 75 characters; stored cut to 60".
void noteCut(ImportReport& report, const std::string& what, size_t length, size_t limit) {
  if (length > limit)
    report.problems.push_back(what + " has " + std::to_string(length) +
                              " characters; stored cut to " + std::to_string(limit));
}

std::string where(const GrammarProduction& p) {
  return "line " + std::to_string(p.line) + " " + base::cp1252ToUtf8(p.header);
}

}  // namespace

ImportReport importGrammar(data::Session& session, base::MessageService& messages,
                           const Grammar& grammar, const ImportOptions& options) {
  // The handles show their messages through the session's own service, which is this one.
  (void)messages;
  ImportReport report;
  // Refused before any table is opened or locked.
  if (grammar.productionCount() == 0) {
    report.error = "the text holds no production (\"<name> ::= ...\"); nothing was imported";
    return report;
  }
  for (Handle h : {Handle::SQLParts, Handle::Clause, Handle::X, Handle::XST}) {
    if (!session[h].ensureOpen()) {
      report.error = session[h].label() + " could not be opened: " + session[h].errorText();
      return report;
    }
  }
  // The reader's own skips and problems come first; a later fail resets the report and drops them.
  report.skipped = grammar.skipped;
  report.problems = grammar.problems;
  for (int line : grammar.lossyLines)
    report.problems.push_back("line " + std::to_string(line) +
                              ": characters without a single-byte form were stored as \"?\"");
  // Takes the four tables into one transaction, waiting up to the session's limit for them; from
  // here on, every exit must either commit or roll back.
  ErrorCode e = session.tables().logout(data::Session::kTransactionWaitSeconds,
                                        {&session[Handle::SQLParts], &session[Handle::Clause],
                                         &session[Handle::X], &session[Handle::XST]});
  if (!ok(e)) {
    // The reason says which: another program holds them, or they are read-only.
    report.error = "the data files could not be written (" +
                   session.tables().connection().errorTextOf(e) + ")";
    return report;
  }
  // Any failure but a taken header undoes the whole import: half a grammar is worse than none.
  auto fail = [&](std::string why) {
    session.tables().rollback();
    report = {};
    report.error = std::move(why);
    return report;
  };

  // Each row is numbered and written in one step, its parent checked first. A refusal has
  // shown its message; the failure of a numbering is named as such.
  auto refused = [](data::TableHandle& h, const std::string& numbering, const std::string& row) {
    // A store failure during numbering is worded as such. Any other refusal has already shown its
    // message through the handle.
    return data::isStoreFailure(h.error())
               ? h.label() + " could not number " + numbering + ": " + h.errorText()
               : row + " could not be added: " + h.errorText();
  };
  data::TableHandle& part = session[Handle::SQLParts];
  part.clear();
  // The part's name is its field's width by definition: no report for the cut.
  const std::string name = options.partName ? *options.partName : grammar.title;
  part.setString(fld::SQLParts::PartName, name);
  part.setString(fld::SQLParts::ANSINumber, options.ansiNumber);
  part.setString(fld::SQLParts::ISONumber, options.isoNumber);
  part.setLong(fld::SQLParts::RatificationDate, options.ratificationDate);
  // Anything but Benign fails the import. The id that numbering assigned is read back from the
  // buffer and becomes the clauses' parent.
  if (part.insertAutoNumbered() != base::Level::Benign)
    return fail(refused(part, "a new part", "the part"));
  report.partId = part.getLong(fld::SQLParts::SQLPartId);

  data::TableHandle& clause = session[Handle::Clause];
  data::TableHandle& x = session[Handle::X];
  for (const GrammarClause& c : grammar.clauses) {
    clause.clear();
    noteCut(report, "clause number \"" + base::cp1252ToUtf8(c.number) + "\"", c.number.size(),
            kClauseNumberWidth);
    noteCut(report, "clause name \"" + base::cp1252ToUtf8(c.name) + "\"", c.name.size(),
            kClauseNameWidth);
    clause.setLong(fld::Clause::SQLPartId, report.partId);
    clause.setString(fld::Clause::ClauseNumber, c.number);
    clause.setString(fld::Clause::ClauseName, c.name);
    // The clause form asks for a function: an imported clause has one from the start.
    clause.setString(fld::Clause::ClauseFunction, c.functionOrName());
    if (clause.insertAutoNumbered() != base::Level::Benign)
      return fail(refused(clause, "a new clause", "clause \"" + base::cp1252ToUtf8(c.name) + "\""));
    const int32_t clauseId = clause.getLong(fld::Clause::ClauseId);
    ++report.clauses;
    for (const GrammarProduction& p : c.productions) {
      x.clear();
      noteCut(report, where(p) + ": the header", p.header.size(), kHeaderWidth);
      noteCut(report, where(p) + ": the body", p.body.size(), kMemoLimit);
      noteCut(report, where(p) + ": the note", p.note.size(), kMemoLimit);
      x.setLong(fld::X::ClauseId, clauseId);
      x.setString(fld::X::BNF_Header, p.header);
      x.setMemo(fld::X::BNF_Text, p.body);
      x.setMemo(fld::X::XText, p.note);
      // A taken header skips only this production. The transaction stays open and `productions` is
      // not counted; every other refusal undoes everything.
      if (x.insertAutoNumbered() != base::Level::Benign) {
        if (x.error() == ErrorCode::DuplicateKey) {
          report.skipped.push_back(where(p) + ": the header is already taken");
          continue;
        }
        return fail(refused(x, "a new production", where(p)));
      }
      ++report.productions;
    }
  }
  // Runs inside the transaction, so a "Contains" row it adds is rolled back with the rest. `why`
  // copies the error before fail clears the report.
  if (!ensureContains(session, report)) return fail(report.error);
  e = session.tables().commit();
  // A failed commit empties the report the same way, dropping the counts of what was not kept.
  if (!ok(e)) {
    report = {};
    report.error = "the import could not be committed (" +
                   session.tables().connection().errorTextOf(e) + "); nothing was imported";
    return report;
  }
  report.ok = true;
  return report;
}

}  // namespace ormile::tool
