// Reading W3C EBNF: tokens with their places in the text, so that a body keeps its
// author's layout.
#include "bnf/notations/w3c_ebnf.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "bnf/notations/reading.h"

namespace ormile::bnf {

using reading::isBlank;
using reading::isDigit;
using reading::isLetter;

namespace {

enum class Tok { Name, Assign, Quoted, Class, Comment, Other };

struct Token {
  Tok kind;
  size_t begin, end;  // the token's bytes in the text
  int line;
};

bool nameStart(unsigned char c) {
  return isLetter(char(c)) || c == '_' || reading::isHighLetter(c);
}
bool nameChar(unsigned char c) {
  return nameStart(c) || isDigit(char(c)) || c == '-' || c == '.';
}

// The tokens of the whole text; false with `error` for a comment, terminal or class that is
// never closed.
bool lex(const std::string& s, std::vector<Token>& out, std::string& error) {
  int line = 1;
  bool lineStart = true;  // only blanks so far on this line
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\n') {
      ++line;
      lineStart = true;
      ++i;
      continue;
    }
    if (isBlank(c)) {
      ++i;
      continue;
    }
    const size_t begin = i;
    const int at = line;
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t close = s.find("*/", i + 2);
      if (close == std::string::npos) {
        error = reading::atLine(at) + "the comment \"/*\" is never closed";
        return false;
      }
      for (size_t k = i; k < close; ++k) line += s[k] == '\n';
      i = close + 2;
      out.push_back({Tok::Comment, begin, i, at});
      lineStart = false;
      continue;
    }
    if (c == '/' && lineStart && i + 1 < s.size() && s[i + 1] == '/') {
      size_t eol = s.find('\n', i);
      i = eol == std::string::npos ? s.size() : eol;
      out.push_back({Tok::Comment, begin, i, at});
      continue;
    }
    lineStart = false;
    if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      size_t k = i + 1;
      while (k < s.size() && s[k] != close && s[k] != '\n') ++k;
      if (k >= s.size() || s[k] != close) {
        error = reading::atLine(at) +
                (c == '[' ? "the character class \"[\" is not closed on its line"
                          : std::string("the terminal ") + c + " is not closed on its line");
        return false;
      }
      i = k + 1;
      out.push_back({c == '[' ? Tok::Class : Tok::Quoted, begin, i, at});
      continue;
    }
    if (s.compare(i, 3, "::=") == 0) {
      i += 3;
      out.push_back({Tok::Assign, begin, i, at});
      continue;
    }
    if (nameStart((unsigned char)c)) {
      while (i < s.size() && nameChar((unsigned char)s[i])) ++i;
      out.push_back({Tok::Name, begin, i, at});
      continue;
    }
    if (c == '#' && i + 1 < s.size() && s[i + 1] == 'x') {
      i += 2;
      while (i < s.size() && (isDigit(s[i]) || isLetter(s[i]))) ++i;
      out.push_back({Tok::Other, begin, i, at});
      continue;
    }
    ++i;
    out.push_back({Tok::Other, begin, i, at});
  }
  return true;
}

// A "<" or ">" of the text that is no name of ours: the code page's angle quotation marks.
void appendHarmless(std::string& out, std::string_view text) {
  for (char c : text) out += c == '<' ? '\x8B' : c == '>' ? '\x9B' : c;
}

bool isRuleNumber(const std::string& s, const Token& t) {
  if (t.kind != Tok::Class || t.end - t.begin < 3) return false;
  for (size_t k = t.begin + 1; k + 1 < t.end; ++k)
    if (!isDigit(s[k])) return false;
  return true;
}

}  // namespace

Grammar readW3cEbnf(std::string_view utf8Text, std::string_view name, std::string& error) {
  Grammar g;
  reading::Text text = reading::toCp1252(utf8Text);
  const std::string& s = text.text;
  g.lossyLines = std::move(text.lossy);
  std::vector<Token> toks;
  if (!lex(s, toks, error)) return {};

  // The starts of the productions: a name whose next token (comments aside) is "::=".
  std::vector<size_t> starts;
  size_t lastReal = SIZE_MAX;  // the last token that is no comment
  for (size_t k = 0; k < toks.size(); ++k) {
    if (toks[k].kind == Tok::Comment) continue;
    if (toks[k].kind == Tok::Assign) {
      if (lastReal == SIZE_MAX || toks[lastReal].kind != Tok::Name ||
          (!starts.empty() && starts.back() == lastReal)) {
        error = reading::atLine(toks[k].line) + "\"::=\" with no name before it";
        return {};
      }
      starts.push_back(lastReal);
    }
    lastReal = k;
  }
  std::unordered_set<std::string> defined;
  for (size_t k : starts) defined.emplace(s.substr(toks[k].begin, toks[k].end - toks[k].begin));

  // One clause, named after the text; or, where comments of their own number headings
  // ("/* 5.1 <SQL terminal character> */", as the export writes them), one per heading.
  const std::string textName = name.empty() ? "Productions" : base::utf8ToCp1252(name);
  g.title = name.empty() ? std::string() : textName;
  auto headingAt = [&](const Token& t, std::string_view& number, std::string_view& title) {
    if (t.kind != Tok::Comment || s.compare(t.begin, 2, "/*") != 0) return false;
    std::string_view inside(s.data() + t.begin + 2, t.end - t.begin - 4);
    return inside.find('\n') == std::string_view::npos &&
           reading::splitHeading(reading::trimBlanks(inside), number, title);
  };
  // Where what goes with the production starting at token `start` begins: the comments and
  // the rule number ("[12]") just before it, not before `floor`.
  auto leadOf = [&](size_t start, size_t floor) {
    size_t k = start;
    bool numbered = false;
    // A rule number stands on the line of its rule ("[0]" at the end of a body is a class).
    while (k > floor && (toks[k - 1].kind == Tok::Comment ||
                         (!numbered && start < toks.size() && isRuleNumber(s, toks[k - 1]) &&
                          toks[k - 1].line == toks[start].line))) {
      numbered = numbered || toks[k - 1].kind != Tok::Comment;
      --k;
    }
    return k;
  };
  auto openClauses = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      std::string_view number, title;
      if (headingAt(toks[k], number, title))
        g.clauses.push_back({std::string(number), std::string(title), std::string(title), {}});
    }
  };
  std::unordered_map<std::string, std::pair<std::string, int>> byKey;  // key: name, line
  for (size_t n = 0; n < starts.size(); ++n) {
    const Token& head = toks[starts[n]];
    const std::string nm = s.substr(head.begin, head.end - head.begin);
    // The comments just before the production: each heading among them opens a clause.
    openClauses(leadOf(starts[n], 0), starts[n]);
    if (g.clauses.empty()) g.clauses.push_back({"1", textName, textName, {}});
    // The body: from after the "::=" to the next production's name (and its rule number).
    size_t assign = starts[n] + 1;
    while (toks[assign].kind != Tok::Assign) ++assign;
    const size_t from = assign + 1;
    size_t to = n + 1 < starts.size() ? starts[n + 1] : toks.size();
    const size_t stopAt = std::max(from, leadOf(to, from));
    if (n == 0) {
      for (size_t k = 0; k < starts[0]; ++k)
        if (k < leadOf(starts[0], 0) && toks[k].kind != Tok::Comment) {
          g.problems.push_back(reading::atLine(toks[k].line) +
                               "text before the first production is no production; not read");
          break;
        }
    }
    const std::string key = headerKey(nm);
    auto [it, fresh] = byKey.emplace(key, std::make_pair(nm, head.line));
    if (!fresh) {
      g.skipped.push_back(
          reading::atLine(head.line) + "<" + base::cp1252ToUtf8(nm) + "> " +
          (it->second.first == nm ? "is defined again"
                                  : "differs from <" + base::cp1252ToUtf8(it->second.first) +
                                        "> only in letter case, which keys ignore") +
          " (line " + std::to_string(it->second.second) + "); skipped");
      continue;
    }
    std::string body;
    size_t copied = toks[assign].end;
    for (size_t k = from; k < stopAt; ++k) {
      const Token& t = toks[k];
      body.append(s, copied, t.begin - copied);
      std::string_view word(s.data() + t.begin, t.end - t.begin);
      if (t.kind == Tok::Comment) {
        // A comment goes; the line breaks in it stay, so that the lines around keep theirs.
        for (char c : word)
          if (c == '\n') body += '\n';
      } else if (t.kind == Tok::Name && defined.count(std::string(word))) {
        body += '<';
        body += word;
        body += '>';
      } else {
        appendHarmless(body, word);
      }
      copied = t.end;
    }
    GrammarProduction p;
    p.line = head.line;
    p.header = "<" + nm + ">";
    p.body = nameSafeBody(reading::tidyBody(body));
    g.clauses.back().productions.push_back(std::move(p));
  }
  // Headings after the last production: clauses without productions.
  size_t tail = toks.size();
  while (tail > 0 && toks[tail - 1].kind == Tok::Comment) --tail;
  if (!starts.empty()) openClauses(tail, toks.size());
  return g;
}

}  // namespace ormile::bnf
