// Reading the standard's clause layout line by line.
#include "bnf/notations/clause_layout.h"

#include "bnf/notations/reading.h"

namespace ormile::bnf {

using reading::isBlank;
using reading::isDigit;
using reading::isLetter;
using reading::trimBlanks;
using reading::trimTrailing;

namespace {

// A section of a clause that holds rules in prose: it ends the production before it.
bool isRulesHeading(std::string_view t) {
  for (std::string_view h : {"Syntax Rules", "Access Rules", "General Rules", "Conformance Rules",
                             "Leveling Rules"})
    if (t == h) return true;
  return false;
}

// "<name> ::= rest" in column 1; `header` the name with its brackets.
bool splitProduction(std::string_view line, std::string& header, std::string_view& rest) {
  if (line.empty() || line[0] != '<') return false;
  size_t close = line.find('>');
  if (close == std::string_view::npos) return false;
  size_t at = close + 1;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (line.substr(at, 3) != "::=") return false;
  header = std::string(line.substr(0, close + 1));
  rest = line.substr(at + 3);
  return true;
}

// A name alone on its line in column 1, its "::=" starting the next line (a long header
// wrapped before the "::=").
bool isLoneName(std::string_view line) {
  std::string_view t = trimTrailing(line);
  return t.size() > 2 && t.front() == '<' && t.back() == '>' &&
         t.find('>') == t.size() - 1 && t.find('<', 1) == std::string_view::npos;
}

std::string_view afterAssign(std::string_view line) {
  std::string_view t = trimBlanks(line);
  return t.substr(0, 3) == "::=" ? t.substr(3) : std::string_view();
}

}  // namespace

Grammar readClauseLayout(std::string_view utf8Text, std::string& error) {
  Grammar g;
  reading::Lines text = reading::splitLines(utf8Text);
  const std::vector<std::string>& lines = text.lines;
  g.lossyLines = std::move(text.lossy);

  enum class State { Prose, Function, Format, Production };
  State state = State::Prose;
  std::string function;  // the Function paragraph of the current clause
  std::vector<std::string> body;
  bool sawHeading = false;
  auto finishProduction = [&] {
    if (state != State::Production) return;
    std::string joined;
    for (const auto& l : body) {
      if (!joined.empty()) joined += '\n';
      joined += l;
    }
    g.clauses.back().productions.back().body = nameSafeBody(trimTrailing(joined));
    body.clear();
    state = State::Format;
  };
  auto finishClause = [&] {
    finishProduction();
    if (g.clauses.empty()) return;
    GrammarClause& c = g.clauses.back();
    c.function = function.empty() ? c.name : function;
    function.clear();
  };

  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int lineNo = int(i + 1);
    const std::string_view t = trimBlanks(line);
    std::string_view number, title, rest;
    std::string header;
    if (reading::splitHeading(line, number, title)) {
      // The heading of the clause again, as the running head of a page of the text taken
      // from a printed draft: no new clause, and the production goes on.
      if (!g.clauses.empty() && g.clauses.back().number == number &&
          g.clauses.back().name == title)
        continue;
      finishClause();
      g.clauses.push_back({std::string(number), std::string(title), {}, {}});
      state = State::Prose;
      sawHeading = true;
      continue;
    }
    if (t == "Function" || t == "Format" || isRulesHeading(t)) {
      finishProduction();
      state = t == "Function" ? State::Function : t == "Format" ? State::Format : State::Prose;
      continue;
    }
    bool starts = splitProduction(line, header, rest);
    if (!starts && isLoneName(line) && i + 1 < lines.size() &&
        trimBlanks(lines[i + 1]).substr(0, 3) == "::=") {
      header = std::string(trimTrailing(line));
      rest = afterAssign(lines[++i]);
      starts = true;
    }
    if (starts) {
      if (header == "<>" || trimBlanks(std::string_view(header).substr(1, header.size() - 2))
                                .empty()) {
        error = reading::atLine(lineNo) + "\"::=\" with no name before it";
        return {};
      }
      finishProduction();
      if (g.clauses.empty())
        g.clauses.push_back({"0", "Productions before the first heading", {}, {}});
      GrammarProduction p;
      p.line = lineNo;
      p.header = std::move(header);
      g.clauses.back().productions.push_back(std::move(p));
      state = State::Production;
      // The body begins after the "::=", or on the next line when nothing follows it.
      if (!trimBlanks(rest).empty()) body.emplace_back(trimBlanks(rest));
      continue;
    }
    if (t.substr(0, 3) == "::=") {
      error = reading::atLine(lineNo) + "\"::=\" with no name before it";
      return {};
    }
    switch (state) {
      case State::Production:
        if (body.empty() && t.empty()) break;
        body.push_back(line);
        break;
      case State::Function:
        if (!t.empty()) {
          if (!function.empty()) function += ' ';
          function += t;
        }
        break;
      case State::Prose:
        // The first words of the text, before any heading, name the grammar.
        if (!sawHeading && g.title.empty() && g.clauses.empty() && !t.empty())
          g.title = std::string(t);
        break;
      case State::Format:
        break;
    }
  }
  finishClause();
  return g;
}

}  // namespace ormile::bnf
