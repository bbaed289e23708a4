// The model's helpers, the choice of a reader, and the rewriting of bodies for element
// extraction.
#include "bnf/notations/grammar.h"

#include <algorithm>

#include "base/text.h"
#include "bnf/notations/antlr.h"
#include "bnf/notations/bnf_text.h"
#include "bnf/notations/clause_layout.h"
#include "bnf/notations/reading.h"
#include "bnf/notations/w3c_ebnf.h"

namespace ormile::bnf {

namespace reading {

// Each "\n" ends a line, and one "\r" before it is dropped; each line is converted to CP1252, and
// `lossy` gets the 1-based number of every line the conversion could not keep whole. Because the
// loop runs while start <= size, an empty text gives one empty line, and "a\nb\n" gives "a", "b"
// and a final "".
Lines splitLines(std::string_view utf8Text) {
  Lines out;
  for (size_t start = 0; start <= utf8Text.size();) {
    size_t end = utf8Text.find('\n', start);
    if (end == std::string_view::npos) end = utf8Text.size();
    std::string_view l = utf8Text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    bool lossy = false;
    out.lines.push_back(base::utf8ToCp1252(l, &lossy));
    if (lossy) out.lossy.push_back(int(out.lines.size()));
    start = end + 1;
  }
  return out;
}

// Joins the converted lines again with "\n" alone, so "\r\n" endings come back as "\n". The
// reserve counts each line plus one separator.
Text toCp1252(std::string_view utf8Text) {
  Lines l = splitLines(utf8Text);
  Text t;
  size_t size = 0;
  for (const auto& line : l.lines) size += line.size() + 1;
  t.text.reserve(size);
  for (size_t i = 0; i < l.lines.size(); ++i) {
    if (i > 0) t.text += '\n';
    t.text += l.lines[i];
  }
  t.lossy = std::move(l.lossy);
  return t;
}

std::string_view trimBlanks(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && isBlank(s[b])) ++b;
  // The end never passes the start, so an all-blank string gives an empty view rather than a
  // reversed range.
  size_t e = s.size();
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string_view trimTrailing(std::string_view s) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string atLine(int line) {
  return "line " + std::to_string(line) + ": ";
}

// Drops blank lines and each line's trailing blanks. Only the first line kept loses its leading
// blanks, so later lines keep their indentation: "\n  a |\n    b  " becomes "a |\n    b".
std::string tidyBody(std::string_view text) {
  std::string out;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trimTrailing(text.substr(start, end - start));
    start = end + 1;
    if (trimBlanks(line).empty()) continue;
    if (out.empty()) {
      line = trimBlanks(line);
    } else {
      out += '\n';
    }
    out += line;
  }
  return out;
}

// "6.4 <value specification> and <target specification>": a number of digit groups joined
// by dots in column 1, blanks, and a title that starts with a letter or "<" (so that a
// wrapped line such as "0 | 1 | 2" is no heading).
bool splitHeading(std::string_view line, std::string_view& number, std::string_view& title) {
  size_t p = 0;
  // Reads digit groups. A dot joins two groups only when a digit follows it, so "4.1.2" is read
  // whole while "5." stops before its dot.
  while (true) {
    size_t digits = p;
    while (p < line.size() && isDigit(line[p])) ++p;
    if (p == digits) return false;
    if (p < line.size() && line[p] == '.' && p + 1 < line.size() && isDigit(line[p + 1])) {
      ++p;
      continue;
    }
    break;
  }
  number = line.substr(0, p);
  if (p < line.size() && line[p] == '.') ++p;  // "5. Lexical elements"
  // A blank must follow the number, so "4.1x" and a line that is only a number are no headings.
  if (p == line.size() || !isBlank(line[p])) return false;
  title = trimBlanks(line.substr(p));
  return !title.empty() && (isLetter(title[0]) || title[0] == '<');
}

}  // namespace reading

// The sum over all clauses; readGrammar refuses a grammar whose count is zero.
int Grammar::productionCount() const {
  int n = 0;
  for (const auto& c : clauses) n += int(c.productions.size());
  return n;
}

std::string_view notationName(Notation n) {
  switch (n) {
    case Notation::BnfText:
      return "iso";
    case Notation::ClauseLayout:
      return "clauses";
    case Notation::W3cEbnf:
      return "w3c";
    case Notation::Antlr4:
      return "antlr";
  }
  // Reached only by a value outside the four enumerators.
  return "iso";
}

// Inverts notationName by trying each of the four names; the match is exact and case-sensitive,
// and an unknown name gives nullopt.
std::optional<Notation> notationNamed(std::string_view name) {
  for (Notation n : {Notation::BnfText, Notation::ClauseLayout, Notation::W3cEbnf,
                     Notation::Antlr4})
    if (notationName(n) == name) return n;
  return std::nullopt;
}

std::string expectedNotations() {
  return "a BNF text (\"<name> ::= ...\" lines, \"--h2\" headings), the standard's clause layout "
         "(numbered headings, \"Function\", \"Format\", \"<name> ::= ...\"), W3C EBNF "
         "(\"name ::= expression\") or an ANTLR 4 grammar (\"grammar Name;\")";
}

namespace {

using reading::isBlank;
using reading::isDigit;
using reading::isLetter;

// A byte that may follow "<" to open a name: an ASCII letter, a digit, "_" or any byte from 0x80
// up, except the two bytes that nameSafeBody writes in place of a stray "<" and ">".
bool startsName(unsigned char c) {
  return isLetter(char(c)) || isDigit(char(c)) || c == '_' || (c >= 0x80 && c != 0x8B && c != 0x9B);
}

// What a text shows of each notation, counted over its lines.
struct Evidence {
  bool antlrGrammar = false;  // a "grammar Name;" declaration
  int bracketed = 0;          // "<name> ::=" at the start of a line
  int bare = 0;               // "name ::=" at the start of a line
  int markup = 0;             // "--h2", "--h3", "--p" lines
  int layout = 0;             // "Function", "Format" lines and numbered headings
};

// Skips an optional "lexer " or "parser " and then needs "grammar", a blank, a name of letters,
// digits and underscores, and ";" after any blanks. "parser grammar Sql;" passes; "grammar;" fails
// the length test. A lexer grammar passes as well, so detection sends it to the ANTLR reader.
bool isAntlrDeclaration(std::string_view line) {
  line = reading::trimBlanks(line);
  for (std::string_view kind : {"lexer ", "parser "})
    if (line.substr(0, kind.size()) == kind) line = reading::trimBlanks(line.substr(kind.size()));
  if (line.substr(0, 7) != "grammar" || line.size() < 9 || !isBlank(line[7])) return false;
  line = reading::trimBlanks(line.substr(7));
  size_t n = 0;
  while (n < line.size() && (isLetter(line[n]) || isDigit(line[n]) || line[n] == '_')) ++n;
  return n > 0 && reading::trimBlanks(line.substr(n)).substr(0, 1) == ";";
}

Evidence gather(std::string_view text) {
  Evidence e;
  bool inComment = false;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view t = reading::trimBlanks(line);
    // Inside a block comment nothing counts: the licence of a grammar is prose.
    if (inComment) {
      if (t.find("*/") != std::string_view::npos) inComment = false;
      continue;
    }
    if (t.substr(0, 2) == "/*" && t.find("*/", 2) == std::string_view::npos) {
      inComment = true;
      continue;
    }
    if (!e.antlrGrammar && isAntlrDeclaration(line)) e.antlrGrammar = true;
    if (t.substr(0, 4) == "--h2" || t.substr(0, 4) == "--h3" || t == "--p") ++e.markup;
    if (t == "Function" || t == "Format") ++e.layout;
    // A looser test than splitHeading: any run of digits and dots, a blank, and a title that
    // starts with a letter or "<".
    if (!line.empty() && isDigit(line[0])) {
      size_t p = 0;
      while (p < line.size() && (isDigit(line[p]) || line[p] == '.')) ++p;
      if (p < line.size() && isBlank(line[p])) {
        std::string_view title = reading::trimBlanks(line.substr(p));
        if (!title.empty() && (isLetter(title[0]) || title[0] == '<')) ++e.layout;
      }
    }
    // Only the first "::=" on a line counts; the text before it decides whether the rule is
    // bracketed or bare.
    size_t assign = line.find("::=");
    if (assign == std::string_view::npos) continue;
    std::string_view head = reading::trimBlanks(line.substr(0, assign));
    if (head.size() > 2 && head.front() == '<' && head.back() == '>') {
      ++e.bracketed;
    } else if (!head.empty()) {
      // "[12] name ::=" numbers its rules, as the W3C's own grammars do.
      if (head.front() == '[') {
        size_t close = head.find(']');
        if (close != std::string_view::npos) head = reading::trimBlanks(head.substr(close + 1));
      }
      // A bare head starts with a letter or "_" and holds no blank or angle bracket. So "[12] Expr
      // ::=" counts as bare, "<a b> ::=" as bracketed, and "a b ::=" as neither.
      bool word = !head.empty() && (isLetter(head[0]) || head[0] == '_');
      for (char c : head) word = word && !isBlank(c) && c != '<' && c != '>';
      if (word) ++e.bare;
    }
  }
  return e;
}

// Editors on Windows start UTF-8 files with a byte order mark; it is no part of the text.
std::string_view withoutByteOrderMark(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

// Lower-cases ASCII and drops one leading dot, so ".G4" and "g4" both give Antlr4.
std::optional<Notation> byExtension(std::string_view ext) {
  std::string e;
  for (char c : ext) e += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  if (e == "g4") return Notation::Antlr4;
  if (e == "ebnf" || e == "w3c") return Notation::W3cEbnf;
  if (e == "bnf") return Notation::BnfText;
  if (e == "txt") return Notation::ClauseLayout;
  return std::nullopt;
}

}  // namespace

// Rules in order: an ANTLR declaration wins outright. With no "::=" rule of either kind there is
// no notation. A majority of bare rules gives W3C, and a tie goes to W3C only with a W3C
// extension. Otherwise the headings choose between the two bracketed layouts, then the extension
// decides, then markup >= layout does. Example: with 10 bracketed rules, 3 layout lines and 2
// markup lines, ".bnf" gives BnfText; with no extension, 2 >= 3 fails, giving ClauseLayout.
std::optional<Notation> detectNotation(std::string_view utf8Text, std::string_view extension) {
  const Evidence e = gather(withoutByteOrderMark(utf8Text));
  const std::optional<Notation> ext = byExtension(extension);
  if (e.antlrGrammar) return Notation::Antlr4;
  if (e.bracketed == 0 && e.bare == 0) return std::nullopt;
  if (e.bare > e.bracketed) return Notation::W3cEbnf;
  if (e.bare == e.bracketed && ext == Notation::W3cEbnf) return Notation::W3cEbnf;
  // The standard's BNF either way: the headings say which layout holds it.
  if (e.layout > 0 && e.markup == 0) return Notation::ClauseLayout;
  if (e.markup > 0 && e.layout == 0) return Notation::BnfText;
  if (ext == Notation::ClauseLayout || ext == Notation::BnfText) return ext;
  return e.markup >= e.layout ? Notation::BnfText : Notation::ClauseLayout;
}

ReadOutcome readGrammar(std::string_view utf8Text, std::optional<Notation> forced,
                        std::string_view fileName) {
  ReadOutcome out;
  utf8Text = withoutByteOrderMark(utf8Text);
  // When there is no "/", npos + 1 wraps to 0 and the whole name is the base. For "dir/sql.bnf"
  // the base is "sql.bnf", the stem "sql" and the extension ".bnf". A base such as ".bnf" keeps
  // itself as stem but still yields ".bnf" as its extension.
  std::string_view base = fileName.substr(fileName.find_last_of('/') + 1);
  const size_t dot = base.find_last_of('.');
  const std::string_view stem = dot == 0 || dot == std::string_view::npos ? base : base.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : base.substr(dot);
  // A forced notation skips detection, and so skips the check that the text has any "::=" at all.
  std::optional<Notation> n = forced ? forced : detectNotation(utf8Text, extension);
  if (!n) {
    out.error = "the text holds no production in a notation known here; expected " + expectedNotations();
    return out;
  }
  out.notation = *n;
  std::string error;
  switch (*n) {
    case Notation::BnfText:
      out.grammar = readBnfText(utf8Text);
      break;
    case Notation::ClauseLayout:
      out.grammar = readClauseLayout(utf8Text, error);
      // This reader takes its title only from the text's first words, so the file's stem,
      // converted to CP1252, stands in when it found none.
      if (out.grammar.title.empty()) out.grammar.title = base::utf8ToCp1252(stem);
      break;
    case Notation::W3cEbnf:
      out.grammar = readW3cEbnf(utf8Text, stem, error);
      break;
    case Notation::Antlr4:
      out.grammar = readAntlr(utf8Text, error);
      break;
  }
  // Any reader error empties the grammar, so a failed read never returns partial clauses.
  if (!error.empty()) {
    out.error = std::move(error);
    out.grammar = {};
    return out;
  }
  if (out.grammar.productionCount() == 0) {
    // With a forced notation the message names what that notation needs; after detection it lists
    // every notation.
    out.error = std::string("the text holds no production in the ") +
                std::string(notationName(*n)) + " notation; expected " +
                (forced ? std::string(*n == Notation::Antlr4   ? "parser rules (\"name : ... ;\")"
                                      : *n == Notation::W3cEbnf ? "\"name ::= expression\""
                                                                : "\"<name> ::= ...\" lines")
                        : expectedNotations());
    out.grammar = {};
    return out;
  }
  out.ok = true;
  return out;
}

// A "<" is kept as a name's bracket when a name byte follows it and a ">" comes before any other
// "<". Line breaks inside such a name collapse, with the blanks around them, into one blank.
// "<a><b>" becomes "<a> <b>".
std::string nameSafeBody(std::string_view body) {
  std::string out;
  out.reserve(body.size() + 8);
  const size_t lastGt = body.rfind('>');
  bool tokenNeutralized = false;  // the bare token being written has a "<" made harmless
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (isBlank(c)) tokenNeutralized = false;
    if (c == '<') {
      size_t j = i + 1;
      if (j < body.size() && startsName((unsigned char)body[j])) {
        while (j < body.size() && body[j] != '>' && body[j] != '<') ++j;
        if (j < body.size() && body[j] == '>') {
          out += '<';
          std::string_view inside = body.substr(i + 1, j - i - 1);
          // A name broken over lines is one name: its line break and indentation one blank.
          for (size_t k = 0; k < inside.size(); ++k) {
            if (inside[k] == '\n' || inside[k] == '\r') {
              while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
              while (k + 1 < inside.size() && isBlank(inside[k + 1])) ++k;
              out += ' ';
            } else {
              out += inside[k];
            }
          }
          out += '>';
          if (j + 1 < body.size() && body[j + 1] == '<') out += ' ';
          i = j;
          continue;
        }
      }
      // A "<" that opens no name is replaced only when some ">" follows it later in the body.
      // After that, a ">" is replaced only within the same blank-free token, so in "<= x >" the
      // "<" is replaced and the ">" is kept.
      if (lastGt != std::string_view::npos && lastGt > i) {
        out += '\x8B';
        tokenNeutralized = true;
        continue;
      }
    } else if (c == '>' && tokenNeutralized) {
      out += '\x9B';
      continue;
    }
    out += c;
  }
  return out;
}

// A comparison key: each byte is upper-cased through upper1252 and trailing spaces (not tabs) are
// dropped, so "<abc> " and "<ABC>" give the same key.
std::string headerKey(std::string_view cp1252) {
  std::string k;
  k.reserve(cp1252.size());
  for (char c : cp1252) k += char(base::upper1252((unsigned char)c));
  while (!k.empty() && k.back() == ' ') k.pop_back();
  return k;
}

}  // namespace ormile::bnf
