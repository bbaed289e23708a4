// Reading an ANTLR 4 grammar: tokens first (actions, arguments and strings are single
// tokens, so that nothing inside them is read as grammar), then the rules.
#include "bnf/notations/antlr.h"

#include <unordered_map>

#include "base/text.h"
#include "bnf/notations/reading.h"

namespace ormile::bnf {

using reading::isBlank;
using reading::isDigit;
using reading::isLetter;

namespace {

// Comment tokens are produced by lex only to be dropped by Reader's constructor. String tokens
// keep their quotes.
enum class Tok { Ident, String, Action, Argument, Comment, Punct };

struct Token {
  Tok kind;
  size_t begin, end;
  int line;
};

// The end of a block that opens at s[i] with `open` and closes with `close`, nested blocks
// and the strings of the target language inside it skipped; npos when it never closes.
size_t blockEnd(const std::string& s, size_t i, char open, char close, int& line) {
  // The character at s[i] is `open` itself, so depth is 1 after the first pass.
  int depth = 0;
  for (size_t k = i; k < s.size(); ++k) {
    const char c = s[k];
    if (c == '\n') ++line;
    // A backslash takes the next character with it, so "\}" closes nothing; a line break taken
    // this way is still counted.
    if (c == '\\' && k + 1 < s.size()) {
      line += s[++k] == '\n';
      continue;
    }
    if (c == '/' && open == '{' && k + 1 < s.size() && (s[k + 1] == '/' || s[k + 1] == '*')) {
      // A comment of the action's language: braces in it count for nothing.
      const size_t end = s[k + 1] == '/' ? s.find('\n', k) : s.find("*/", k + 2);
      if (end == std::string::npos) return std::string::npos;
      for (size_t q = k; q < end; ++q) line += s[q] == '\n';
      k = s[k + 1] == '/' ? end - 1 : end + 1;
      continue;
    }
    if ((c == '"' || c == '\'') && open == '{') {
      // A string of the action's language: to its closing quote on the same line.
      size_t q = k + 1;
      while (q < s.size() && s[q] != c && s[q] != '\n') q += s[q] == '\\' ? 2 : 1;
      // An unclosed string is not skipped: scanning resumes after the quote, so braces later on
      // its line still count.
      if (q < s.size() && s[q] == c) k = q;
      continue;
    }
    if (c == open) ++depth;
    // A character set "[...]" does not nest; an action does.
    if (c == close && (--depth == 0 || open == '[')) return k + 1;
  }
  return std::string::npos;
}

// Stops with a message at the first unclosed comment, single-quoted string or block, or at a stray
// "}". `line` counts line breaks as they pass, so each token records the line it starts on.
bool lex(const std::string& s, std::vector<Token>& out, std::string& error) {
  int line = 1;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\n') ++line;
    if (isBlank(c)) {
      ++i;
      continue;
    }
    const size_t begin = i;
    const int at = line;
    if (s.compare(i, 2, "//") == 0) {
      size_t eol = s.find('\n', i);
      i = eol == std::string::npos ? s.size() : eol;
      out.push_back({Tok::Comment, begin, i, at});
      continue;
    }
    if (s.compare(i, 2, "/*") == 0) {
      size_t close = s.find("*/", i + 2);
      if (close == std::string::npos) {
        error = reading::atLine(at) + "the comment \"/*\" is never closed";
        return false;
      }
      for (size_t k = i; k < close; ++k) line += s[k] == '\n';
      i = close + 2;
      out.push_back({Tok::Comment, begin, i, at});
      continue;
    }
    if (c == '\'') {
      size_t k = i + 1;
      while (k < s.size() && s[k] != '\'' && s[k] != '\n') k += s[k] == '\\' && k + 1 < s.size() && s[k + 1] != '\n' ? 2 : 1;
      if (k >= s.size() || s[k] != '\'') {
        error = reading::atLine(at) + "the string ' is not terminated on its line";
        return false;
      }
      i = k + 1;
      out.push_back({Tok::String, begin, i, at});
      continue;
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      size_t end = blockEnd(s, i, c, close, line);
      if (end == std::string::npos) {
        error = reading::atLine(at) + "the " + (c == '{' ? "brace" : "bracket") + " " + c +
                " is never closed";
        return false;
      }
      i = end;
      // The predicate's "?" joins the Action token, so body() drops the whole "{...}?" at once.
      if (c == '{' && i < s.size() && s[i] == '?') ++i;  // a predicate
      out.push_back({c == '{' ? Tok::Action : Tok::Argument, begin, i, at});
      continue;
    }
    if (c == '}') {
      error = reading::atLine(at) + "} closes no brace";
      return false;
    }
    if (isLetter(c) || c == '_') {
      while (i < s.size() && (isLetter(s[i]) || isDigit(s[i]) || s[i] == '_')) ++i;
      out.push_back({Tok::Ident, begin, i, at});
      continue;
    }
    // A two-character operator advances i once here and once below, making "->" or "::" a single
    // Punct token.
    for (std::string_view two : {"+=", "->", "::", ".."})
      if (s.compare(i, 2, two) == 0) i += 1;
    ++i;
    out.push_back({Tok::Punct, begin, i, at});
  }
  return true;
}

class Reader {
 public:
  Reader(const std::string& s, std::vector<Token> toks) : s_(s) {
    for (Token& t : toks)
      if (t.kind != Tok::Comment) t_.push_back(t);
  }

  // The first loop skips everything up to the declaration. `kind` holds a "lexer" or "parser" word
  // only while the next token is "grammar"; any other token clears it.
  bool read(Grammar& g, std::string& error) {
    std::string kind, name;
    size_t k = 0;
    // The declaration: "lexer grammar X;", "parser grammar X;" or "grammar X;".
    for (; k < t_.size() && name.empty(); ++k) {
      if (is(k, "lexer") || is(k, "parser")) {
        kind = text(k);
        continue;
      }
      if (is(k, "grammar") && k + 2 < t_.size() && t_[k + 1].kind == Tok::Ident &&
          is(k + 2, ";")) {
        name = text(k + 1);
        // Together with the loop's ++k, this leaves k just past the ";".
        k += 2;
      } else {
        kind.clear();
      }
    }
    if (name.empty()) {
      error = "no \"grammar Name;\" declaration: not an ANTLR 4 grammar";
      return false;
    }
    if (kind == "lexer") {
      error = "\"" + base::cp1252ToUtf8(name) +
              "\" is a lexer grammar: it makes tokens, not productions; import the parser "
              "grammar that uses it";
      return false;
    }
    // Every parser rule goes into this one clause, which is added to g only if it holds any
    // production.
    GrammarClause clause{"1", name, name, {}};
    g.title = name;
    // The parser rules' names, so that a reference can be told from a token.
    std::unordered_map<std::string, std::pair<std::string, int>> byKey;
    while (k < t_.size()) {
      // Prequel and handler syntax is passed over: options, tokens and channels with their brace
      // block; import and mode up to past their ";"; "@" actions up to past their block; catch and
      // finally with their arguments and actions.
      if ((is(k, "options") || is(k, "tokens") || is(k, "channels")) && k + 1 < t_.size() &&
          t_[k + 1].kind == Tok::Action) {
        k += 2;
      } else if (is(k, "import") || is(k, "mode")) {
        while (k < t_.size() && !is(k, ";")) ++k;
        ++k;
      } else if (is(k, "@")) {
        while (k < t_.size() && t_[k].kind != Tok::Action) ++k;
        ++k;
      } else if (is(k, "catch") || is(k, "finally")) {
        ++k;
        while (k < t_.size() && (t_[k].kind == Tok::Argument || t_[k].kind == Tok::Action)) ++k;
      } else if (t_[k].kind == Tok::Ident) {
        const bool fragment = is(k, "fragment");
        if (fragment) ++k;
        if (k >= t_.size()) break;
        const size_t start = k;
        // Semicolons inside actions, arguments and strings sit inside single tokens that is()
        // rejects, so the first ";" found after the ":" ends the rule.
        const size_t colon = find(k, ":");
        const size_t end = colon == SIZE_MAX ? SIZE_MAX : find(colon, ";");
        if (colon == SIZE_MAX || end == SIZE_MAX) {
          error = reading::atLine(t_[start].line) + "the rule " +
                  base::cp1252ToUtf8(text(start)) + " has no " +
                  (colon == SIZE_MAX ? "\":\"" : "\";\" at its end");
          return false;
        }
        k = end + 1;
        const std::string rule = text(start);
        // Lexer rules and fragments are still read through, so that k passes them, but they make
        // no production.
        if (fragment || !isParserRule(rule)) continue;
        auto [it, fresh] = byKey.emplace(headerKey(rule), std::make_pair(rule, t_[start].line));
        // The first definition wins; a later one is listed in g.skipped, citing the line of the
        // first.
        if (!fresh) {
          g.skipped.push_back(
              reading::atLine(t_[start].line) + "<" + base::cp1252ToUtf8(rule) + "> " +
              (it->second.first == rule ? "is defined again"
                                        : "differs from <" + base::cp1252ToUtf8(it->second.first) +
                                              "> only in letter case, which keys ignore") +
              " (line " + std::to_string(it->second.second) + "); skipped");
          continue;
        }
        GrammarProduction p;
        p.line = t_[start].line;
        p.header = "<" + rule + ">";
        p.body = nameSafeBody(body(colon + 1, end));
        clause.productions.push_back(std::move(p));
      } else {
        ++k;  // anything else between rules says nothing of the language
      }
    }
    if (!clause.productions.empty()) g.clauses.push_back(std::move(clause));
    return true;
  }

 private:
  std::string text(size_t k) const { return s_.substr(t_[k].begin, t_[k].end - t_[k].begin); }
  bool is(size_t k, std::string_view what) const {
    return k < t_.size() && t_[k].end - t_[k].begin == what.size() &&
           s_.compare(t_[k].begin, what.size(), what) == 0 &&
           (t_[k].kind == Tok::Ident || t_[k].kind == Tok::Punct);
  }
  size_t find(size_t k, std::string_view what) const {
    for (; k < t_.size(); ++k)
      if (is(k, what)) return k;
    return SIZE_MAX;
  }
  // A rule name comes from an Ident token, so it has at least one character; only a lowercase
  // ASCII first letter marks a parser rule.
  static bool isParserRule(const std::string& name) { return name[0] >= 'a' && name[0] <= 'z'; }

  // The body from token `lo` to `hi` (the ";"), as written, less what is dropped.
  std::string body(size_t lo, size_t hi) const {
    // The first pass marks the tokens to drop; the second copies the kept tokens with the blanks
    // between them.
    std::vector<bool> keep(hi - lo, true);
    for (size_t k = lo; k < hi; ++k) {
      const Tok kind = t_[k].kind;
      if (kind == Tok::Action || kind == Tok::Argument) {
        keep[k - lo] = false;
      } else if (kind == Tok::Ident && (is(k + 1, "=") || is(k + 1, "+="))) {
        // For "x=y" or "x+=y" the label and its operator go, and the labelled element y stays.
        keep[k - lo] = keep[k + 1 - lo] = false;  // a label
        ++k;
      } else if ((is(k, "?") || is(k, "*") || is(k, "+")) && is(k + 1, "?") &&
                 t_[k + 1].begin == t_[k].end) {
        // "+?", "*?", "??": the same language, matched non-greedily.
        keep[++k - lo] = false;
      } else if (is(k, "#")) {
        keep[k - lo] = false;  // an alternative's label
        if (k + 1 < hi && t_[k + 1].kind == Tok::Ident) keep[++k - lo] = false;
      } else if (is(k, "<")) {
        // Element options "<assoc=right>".
        size_t close = k;
        while (close < hi && !is(close, ">")) ++close;
        // Everything from "<" to the matching ">" goes; if no ">" comes before the ";", the rest
        // of the body goes.
        for (size_t d = k; d < close && d < hi; ++d) keep[d - lo] = false;
        if (close < hi) keep[close - lo] = false;
        k = close;
      } else if (is(k, "->")) {
        // A command, to the end of its alternative.
        int depth = 0;
        for (; k < hi; ++k) {
          if (is(k, "(")) ++depth;
          if (is(k, ")") && --depth < 0) break;
          if (depth == 0 && is(k, "|")) break;
          keep[k - lo] = false;
        }
        // The loop stopped on the "|" or ")" that ends the command, or on hi; stepping back lets
        // the outer ++k visit that token again, so it is kept.
        --k;
      }
    }
    std::string out;
    // Token lo-1 is the ":", so copying starts right after it.
    size_t copied = t_[lo - 1].end;
    for (size_t k = lo; k < hi; ++k) {
      // Between tokens only blanks and comments stand: the blanks and line breaks stay.
      for (size_t c = copied; c < t_[k].begin; ++c) {
        const char ch = s_[c];
        if (ch == '\n' || ch == ' ' || ch == '\t') {
          // A comment's text goes; its line breaks stay.
          out += ch;
        }
      }
      copied = t_[k].end;
      if (!keep[k - lo]) continue;
      std::string_view word(s_.data() + t_[k].begin, t_[k].end - t_[k].begin);
      // Parser-rule references become names "<rule>". Every other kept token has its "<" and ">"
      // replaced by other bytes, so no literal can open or close a name.
      if (t_[k].kind == Tok::Ident && isParserRule(std::string(word))) {
        out += '<';
        out += word;
        out += '>';
      } else {
        for (char c : word) out += c == '<' ? '\x8B' : c == '>' ? '\x9B' : c;
      }
    }
    return reading::tidyBody(collapseBlanks(out));
  }

  // Runs of blanks inside a line, left where dropped things stood, as one blank; the
  // line's indentation stays.
  static std::string collapseBlanks(const std::string& text) {
    // Blanks before a line's first other character are all kept; after it, runs collapse, so "  a
    // b" becomes "  a b".
    std::string out;
    bool lineStart = true;
    for (char c : text) {
      if (c == '\n') {
        lineStart = true;
        out += c;
        continue;
      }
      const bool blank = c == ' ' || c == '\t';
      if (!blank) lineStart = false;
      if (blank && !lineStart && !out.empty() && (out.back() == ' ' || out.back() == '\t')) continue;
      out += c;
    }
    return out;
  }

  const std::string& s_;
  std::vector<Token> t_;
};

}  // namespace

// The text is converted to Windows-1252 before lexing, so all offsets and texts are in that
// encoding. On a lex or read error, an empty Grammar is returned, without its lossy lines, and
// `error` holds the message.
Grammar readAntlr(std::string_view utf8Text, std::string& error) {
  Grammar g;
  reading::Text text = reading::toCp1252(utf8Text);
  g.lossyLines = std::move(text.lossy);
  std::vector<Token> toks;
  if (!lex(text.text, toks, error)) return {};
  Reader reader(text.text, std::move(toks));
  if (!reader.read(g, error)) return {};
  return g;
}

}  // namespace ormile::bnf
