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

constexpr size_t kHeaderWidth = 60;
constexpr size_t kClauseNumberWidth = 20;
constexpr size_t kClauseNameWidth = 120;
constexpr size_t kMemoLimit = 4096;

std::string_view trimBlanks(std::string_view s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::string_view trimTrailing(std::string_view s) {
  size_t e = s.find_last_not_of(" \t\r\n");
  return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}

// "<name> ::= rest": the header runs to the first ">", and only blanks may stand between
// it and the "::=".
bool splitProduction(std::string_view line, std::string& header, std::string_view& rest) {
  if (line.empty() || line[0] != '<') return false;
  size_t close = line.find('>');
  if (close == std::string_view::npos) return false;
  size_t at = line.find_first_not_of(" \t", close + 1);
  if (at == std::string_view::npos || line.substr(at, 3) != "::=") return false;
  header = std::string(line.substr(0, close + 1));
  rest = line.substr(at + 3);
  return true;
}

// The blanks of a heading, as a scan for words sees them.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
std::string_view trimBlanksAtEnd(std::string_view s) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The heading without a page reference "(p123)" at its end and the blanks before it.
std::string_view withoutPageReference(std::string_view t) {
  std::string_view s = trimBlanksAtEnd(t);
  if (s.empty() || s.back() != ')') return t;
  size_t digits = s.size() - 1;
  while (digits > 0 && isDigit(s[digits - 1])) --digits;
  if (digits == s.size() - 1 || digits < 2 || s.substr(digits - 2, 2) != "(p") return t;
  return trimBlanksAtEnd(s.substr(0, digits - 2));
}

// "4.1.2 Name", "4.1. Name" or "4.1": the number and the name after it; false when the
// heading does not start with a number so made. A single scan: headings come from the
// text as they are, of any length.
bool splitNumbered(std::string_view t, std::string_view& number, std::string_view& name) {
  auto digitsFrom = [&](size_t p) {
    while (p < t.size() && isDigit(t[p])) ++p;
    return p;
  };
  size_t end = digitsFrom(0);
  if (end == 0) return false;
  while (end < t.size() && t[end] == '.') {
    size_t more = digitsFrom(end + 1);
    if (more == end + 1) break;
    end = more;
  }
  number = t.substr(0, end);
  size_t p = end < t.size() && t[end] == '.' ? end + 1 : end;
  name = {};
  if (p == t.size()) return true;
  if (!isBlank(t[p])) return false;
  while (p < t.size() && isBlank(t[p])) ++p;
  name = t.substr(p);
  // A name runs to the end of its line.
  return name.find_first_of("\r\n") == std::string_view::npos;
}

void setHeading(GrammarClause& clause, std::string_view text, int ordinal) {
  const std::string_view t = withoutPageReference(trimBlanks(text));
  std::string_view number, name;
  if (splitNumbered(t, number, name)) {
    clause.number = std::string(number);
    clause.name = std::string(name);
  } else {
    clause.number = std::to_string(ordinal);
    clause.name = std::string(t);
  }
}

// The first sentence of a paragraph's plain lines, its blanks collapsed, cut at a word to
// kClauseFunctionWidth bytes ("..." marking a cut).
std::string firstSentence(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    for (char c : line) {
      if (isBlank(c)) {
        if (!text.empty() && text.back() != ' ') text += ' ';
      } else {
        text += c;
      }
    }
    if (!text.empty() && text.back() != ' ') text += ' ';
  }
  if (size_t end = text.find(". "); end != std::string::npos) text.resize(end + 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.size() > kClauseFunctionWidth) {
    size_t cut = text.rfind(' ', kClauseFunctionWidth - 3);
    text.resize(cut == std::string::npos || cut == 0 ? kClauseFunctionWidth - 3 : cut);
    text += "...";
  }
  return text;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) {
    if (!s.empty()) s += '\n';
    s += l;
  }
  return s;
}

}  // namespace

bool readGrammarText(std::istream& in, std::string& text, std::string& error) {
  text.clear();
  std::string piece(64 * 1024, '\0');
  size_t lineLength = 0;  // bytes of the line read so far
  int line = 1;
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
    if (text.size() + n > kMaxGrammarBytes) {
      error = "the text is longer than " + std::to_string(kMaxGrammarBytes) +
              " bytes: not a grammar text";
      return false;
    }
    text.append(piece, 0, n);
  }
  if (in.bad()) {
    error = "the text could not be read";
    return false;
  }
  return true;
}

int Grammar::productionCount() const {
  int n = 0;
  for (const auto& c : clauses) n += int(c.productions.size());
  return n;
}

Grammar parseGrammar(std::string_view utf8Text) {
  Grammar g;
  std::vector<std::string> lines;
  for (size_t start = 0; start <= utf8Text.size();) {
    size_t end = utf8Text.find('\n', start);
    if (end == std::string_view::npos) end = utf8Text.size();
    std::string_view l = utf8Text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    bool lossy = false;
    lines.push_back(base::utf8ToCp1252(l, &lossy));
    if (lossy) g.lossyLines.push_back(int(lines.size()));
    start = end + 1;
  }
  if (!lines.empty()) g.firstLine = std::string(trimBlanks(lines[0]));

  int headings = 0;
  bool inParagraph = false;
  std::vector<std::string> paragraph;
  std::vector<std::string> plainLines;  // the paragraph's lines that are not markup
  std::optional<std::string> pendingNote;  // the last paragraph, until a production takes it
  GrammarProduction* open = nullptr;       // the production whose body is still being read
  std::vector<std::string> body;
  auto finishBody = [&] {
    if (!open) return;
    open->body = std::string(trimTrailing(joinLines(body)));
    open = nullptr;
    body.clear();
  };

  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::string header;
    std::string_view rest;
    if (line.rfind("--", 0) == 0) {
      finishBody();
      std::string_view markup = std::string_view(line).substr(2);
      size_t space = markup.find_first_of(" \t");
      std::string_view tag = markup.substr(0, space);
      std::string_view text =
          space == std::string_view::npos ? std::string_view() : trimBlanks(markup.substr(space));
      if (tag == "h2" || tag == "h3") {
        g.clauses.emplace_back();
        setHeading(g.clauses.back(), text, ++headings);
        pendingNote.reset();
      } else if (tag == "p") {
        inParagraph = true;
        paragraph.clear();
        plainLines.clear();
      } else if (tag == "/p") {
        if (inParagraph) {
          pendingNote = joinLines(paragraph);
          // The paragraph that opens a clause says what the clause is for.
          if (!g.clauses.empty() && g.clauses.back().productions.empty() &&
              g.clauses.back().function.empty())
            g.clauses.back().function = firstSentence(plainLines);
        }
        inParagraph = false;
      } else if (inParagraph && tag != "##" && !text.empty()) {
        paragraph.emplace_back(text);  // "--i Some words": the words are commentary
      }
    } else if (splitProduction(line, header, rest)) {
      finishBody();
      inParagraph = false;
      if (g.clauses.empty()) {
        g.clauses.push_back({"0", "Productions before the first heading", {}, {}});
      }
      GrammarProduction p;
      p.line = int(i + 1);
      p.header = header;
      if (pendingNote) p.note = *pendingNote;
      pendingNote.reset();
      g.clauses.back().productions.push_back(std::move(p));
      open = &g.clauses.back().productions.back();
      // The body begins after the "::=", or on the next line when nothing follows it.
      std::string_view first = trimBlanks(rest);
      if (!first.empty()) body.emplace_back(rest.substr(rest.find_first_not_of(" \t")));
    } else if (inParagraph) {
      paragraph.push_back(line);
      plainLines.push_back(line);
    } else if (open) {
      if (body.empty() && trimBlanks(line).empty()) continue;
      body.push_back(line);
    }
  }
  finishBody();
  return g;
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
  for (int line : grammar.lossyLines)
    report.problems.push_back("line " + std::to_string(line) +
                              ": characters without a single-byte form were stored as \"?\"");
  ErrorCode e = session.tables().logout(data::Session::kTransactionWaitSeconds,
                                        {&session[Handle::SQLParts], &session[Handle::Clause],
                                         &session[Handle::X], &session[Handle::XST]});
  if (!ok(e)) {
    report.error = "the data files are in use elsewhere (" + store::errorText(e) + ")";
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
    return data::isStoreFailure(h.error())
               ? h.label() + " could not number " + numbering + ": " + h.errorText()
               : row + " could not be added: " + h.errorText();
  };
  data::TableHandle& part = session[Handle::SQLParts];
  part.clear();
  // The part's name is its field's width by definition: no report for the cut.
  const std::string name = options.partName ? *options.partName : grammar.firstLine;
  part.setString(fld::SQLParts::PartName, name);
  part.setString(fld::SQLParts::ANSINumber, options.ansiNumber);
  part.setString(fld::SQLParts::ISONumber, options.isoNumber);
  part.setLong(fld::SQLParts::RatificationDate, options.ratificationDate);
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
  if (!ensureContains(session, report)) return fail(report.error);
  e = session.tables().commit();
  if (!ok(e)) {
    report = {};
    report.error =
        "the import could not be committed (" + store::errorText(e) + "); nothing was imported";
    return report;
  }
  report.ok = true;
  return report;
}

}  // namespace ormile::tool
