// Reading a BNF text line by line.
#include "bnf/notations/bnf_text.h"

#include <optional>

#include "bnf/notations/reading.h"

namespace ormile::bnf {

using reading::isBlank;
using reading::isDigit;
using reading::trimBlanks;
using reading::trimTrailing;

namespace {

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
  clause.function = clause.name;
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

Grammar readBnfText(std::string_view utf8Text) {
  Grammar g;
  reading::Lines text = reading::splitLines(utf8Text);
  const std::vector<std::string>& lines = text.lines;
  g.lossyLines = std::move(text.lossy);
  if (!lines.empty()) g.title = std::string(trimBlanks(lines[0]));

  int headings = 0;
  bool inParagraph = false;
  std::vector<std::string> paragraph;
  std::vector<std::string> plainLines;  // the paragraph's lines that are not markup
  std::optional<std::string> pendingNote;  // the last paragraph, until a production takes it
  GrammarProduction* open = nullptr;       // the production whose body is still being read
  std::vector<std::string> body;
  auto finishBody = [&] {
    if (!open) return;
    open->body = nameSafeBody(trimTrailing(joinLines(body)));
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
      std::string_view words =
          space == std::string_view::npos ? std::string_view() : trimBlanks(markup.substr(space));
      if (tag == "h2" || tag == "h3") {
        g.clauses.emplace_back();
        setHeading(g.clauses.back(), words, ++headings);
        pendingNote.reset();
      } else if (tag == "p") {
        inParagraph = true;
        paragraph.clear();
        plainLines.clear();
      } else if (tag == "/p") {
        if (inParagraph) {
          pendingNote = joinLines(paragraph);
          // The paragraph that opens a clause says what the clause is for, in its own words.
          GrammarClause* c = g.clauses.empty() ? nullptr : &g.clauses.back();
          if (c && c->productions.empty() && c->function == c->name) {
            std::string words = firstSentence(plainLines);
            if (!words.empty()) c->function = std::move(words);
          }
        }
        inParagraph = false;
      } else if (inParagraph && tag != "##" && !words.empty()) {
        paragraph.emplace_back(words);  // "--i Some words": the words are commentary
      }
    } else if (splitProduction(line, header, rest)) {
      finishBody();
      inParagraph = false;
      if (g.clauses.empty()) {
        g.clauses.push_back({"0", "Productions before the first heading",
                             "Productions before the first heading", {}});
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

}  // namespace ormile::bnf
