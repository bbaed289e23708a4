// Writing W3C EBNF: each stored body is read into a small expression first (the standard's
// BNF, and the W3C-like bodies the readers of W3C EBNF and ANTLR store), then written out.
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "bnf/notations/reading.h"
#include "bnf/notations/w3c_ebnf.h"

namespace ormile::bnf {

using reading::isBlank;
using reading::isDigit;
using reading::isLetter;

namespace {

// A production's body as an expression: what the standard's BNF and the bodies read from
// W3C EBNF or ANTLR are made of.
struct Node {
  enum Kind { Seq, Alt, Optional, Group, OneOrMore, ZeroOrMore, Name, Terminal, Written, Prose };
  Kind kind;
  std::string text;  // Name: the name with brackets; Terminal: the bare word; Written: as is
  std::vector<Node> items;
  bool postfixed = false;  // made by a "...", "?", "*" or "+" after an item
};

enum class BTok { Name, Terminal, Written, Prose, Open, Close, Bar, Ellipsis, Postfix };

struct BToken {
  BTok kind;
  std::string text;
  char bracket = 0;  // Open/Close: '[', '{' or '(' (the opening kind)
};

bool isNameAt(std::string_view s, size_t i, size_t& end) {
  if (s[i] != '<' || i + 1 >= s.size()) return false;
  unsigned char c = (unsigned char)s[i + 1];
  if (!(isLetter(char(c)) || isDigit(char(c)) || c == '_' || (c >= 0x80 && c != 0x8B && c != 0x9B)))
    return false;
  size_t j = i + 1;
  while (j < s.size() && s[j] != '>' && s[j] != '<') ++j;
  if (j >= s.size() || s[j] != '>') return false;
  end = j + 1;
  return true;
}

// A terminal in quotes at s[i]: to the same quote on the same line, not empty, holding no
// name (a name is a name wherever it is); its end, or npos.
size_t quotedAt(std::string_view s, size_t i) {
  const char q = s[i];
  if (q != '\'' && q != '"') return std::string_view::npos;
  size_t nameEnd;
  for (size_t k = i + 1; k < s.size() && s[k] != '\n'; ++k) {
    if (s[k] == q) return k > i + 1 ? k + 1 : std::string_view::npos;
    if (isNameAt(s, k, nameEnd)) break;
  }
  return std::string_view::npos;
}

bool stopsWord(std::string_view s, size_t i) {
  const char c = s[i];
  size_t end;
  return isBlank(c) || c == '|' || c == '[' || c == ']' || c == '{' || c == '}' || c == '(' ||
         c == ')' || s.compare(i, 3, "...") == 0 || isNameAt(s, i, end) ||
         quotedAt(s, i) != std::string_view::npos;
}

std::vector<BToken> lexBody(std::string_view s) {
  std::vector<BToken> out;
  size_t prevEnd = SIZE_MAX;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (isBlank(c)) {
      ++i;
      continue;
    }
    const bool attached = prevEnd == i && !out.empty() && out.back().kind != BTok::Open &&
                          out.back().kind != BTok::Bar;
    size_t end = i + 1;
    if (s.compare(i, 2, "!!") == 0) {
      // Prose, to the end of its line or to a name in it: a name is a name wherever it is.
      size_t nameEnd;
      end = i + 2;
      while (end < s.size() && s[end] != '\n' && !isNameAt(s, end, nameEnd)) ++end;
      out.push_back({BTok::Prose, std::string(reading::trimBlanks(s.substr(i + 2, end - i - 2)))});
    } else if (isNameAt(s, i, end)) {
      out.push_back({BTok::Name, std::string(s.substr(i, end - i))});
    } else if (quotedAt(s, i) != std::string_view::npos) {
      end = quotedAt(s, i);
      out.push_back({BTok::Written, std::string(s.substr(i, end - i))});
    } else if (c == '#' && i + 1 < s.size() && s[i + 1] == 'x') {
      end = i + 2;
      while (end < s.size() && (isDigit(s[end]) || isLetter(s[end]))) ++end;
      out.push_back({BTok::Written, std::string(s.substr(i, end - i))});
    } else if (c == '[' && i + 1 < s.size() && !isBlank(s[i + 1])) {
      // A character class "[a-z]" where the standard's "[ " always has a blank after it; one
      // that holds a name is an option written tightly.
      size_t close = s.find(']', i + 1);
      size_t eol = s.find('\n', i);
      size_t nameEnd;
      bool hasName = false;
      for (size_t k = i + 1; close != std::string_view::npos && k < close && !hasName; ++k)
        hasName = isNameAt(s, k, nameEnd);
      if (close != std::string_view::npos && close > i + 1 && close < eol && !hasName) {
        end = close + 1;
        out.push_back({BTok::Written, std::string(s.substr(i, end - i))});
      } else {
        out.push_back({BTok::Open, "[", '['});
      }
    } else if (c == '[' || c == '{' || c == '(') {
      out.push_back({BTok::Open, std::string(1, c), c});
    } else if (c == ']' || c == '}' || c == ')') {
      out.push_back({BTok::Close, std::string(1, c), c == ']' ? '[' : c == '}' ? '{' : '('});
    } else if (c == '|') {
      out.push_back({BTok::Bar, "|"});
    } else if (s.compare(i, 3, "...") == 0) {
      end = i + 3;
      out.push_back({BTok::Ellipsis, "..."});
    } else if ((c == '?' || c == '*' || c == '+') && attached) {
      out.push_back({BTok::Postfix, std::string(1, c)});
    } else {
      // A word; one made of letters, digits and "_" ends before a "?", "*" or "+" after it
      // (a token of ANTLR or W3C EBNF with its repetition: "COLUMN_?").
      bool identifier = true;
      while (end < s.size() && !stopsWord(s, end)) {
        const char w = s[end - 1];
        identifier = identifier && (isLetter(w) || isDigit(w) || w == '_');
        if (identifier && (s[end] == '?' || s[end] == '*' || s[end] == '+')) break;
        ++end;
      }
      out.push_back({BTok::Terminal, std::string(s.substr(i, end - i))});
    }
    i = end;
    prevEnd = end;
  }
  return out;
}

class BodyParser {
 public:
  explicit BodyParser(std::vector<BToken> toks) : t_(std::move(toks)), pair_(t_.size(), SIZE_MAX) {
    std::vector<size_t> open;
    for (size_t k = 0; k < t_.size(); ++k) {
      if (t_[k].kind == BTok::Open) {
        open.push_back(k);
      } else if (t_[k].kind == BTok::Close && !open.empty() &&
                 t_[open.back()].bracket == t_[k].bracket) {
        pair_[open.back()] = k;
        pair_[k] = open.back();
        open.pop_back();
      }
    }
  }
  Node parse() { return alternatives(0, t_.size()); }

 private:
  Node alternatives(size_t lo, size_t hi) {
    Node alt{Node::Alt, {}, {}};
    size_t from = lo;
    for (size_t k = lo; k < hi; ++k) {
      if (t_[k].kind == BTok::Open && pair_[k] != SIZE_MAX) {
        k = pair_[k];
      } else if (t_[k].kind == BTok::Bar) {
        alt.items.push_back(sequence(from, k));
        from = k + 1;
      }
    }
    alt.items.push_back(sequence(from, hi));
    if (alt.items.size() == 1) return std::move(alt.items[0]);
    return alt;
  }

  Node sequence(size_t lo, size_t hi) {
    Node seq{Node::Seq, {}, {}};
    for (size_t k = lo; k < hi; ++k) {
      const BToken& tok = t_[k];
      switch (tok.kind) {
        case BTok::Name:
          seq.items.push_back({Node::Name, tok.text, {}});
          break;
        case BTok::Written:
          seq.items.push_back({Node::Written, tok.text, {}});
          break;
        case BTok::Prose:
          seq.items.push_back({Node::Prose, tok.text, {}});
          break;
        case BTok::Open:
          // Brackets nested deeper than any grammar nests them are read as words: the
          // reading stays within a small stack whatever the body.
          if (pair_[k] == SIZE_MAX || depth_ >= kMaxDepth) {
            seq.items.push_back({Node::Terminal, tok.text, {}});
          } else {
            ++depth_;
            Node inner = alternatives(k + 1, pair_[k]);
            --depth_;
            seq.items.push_back(
                {tok.bracket == '[' ? Node::Optional : Node::Group, {}, {std::move(inner)}});
            k = pair_[k];
          }
          break;
        case BTok::Ellipsis:
        case BTok::Postfix: {
          // One repetition or option to an item; a second one after it is a word.
          if (seq.items.empty() || seq.items.back().postfixed) {
            seq.items.push_back({Node::Terminal, tok.text, {}});
            break;
          }
          Node last = std::move(seq.items.back());
          Node::Kind kind = tok.text == "?"   ? Node::Optional
                            : tok.text == "*" ? Node::ZeroOrMore
                                              : Node::OneOrMore;
          seq.items.back() = {kind, {}, {std::move(last)}, true};
          break;
        }
        case BTok::Bar:  // split off by alternatives(); one here stands alone
        case BTok::Close:
        case BTok::Terminal:
          seq.items.push_back({Node::Terminal, tok.text, {}});
          break;
      }
    }
    if (seq.items.size() == 1) return std::move(seq.items[0]);
    return seq;
  }

  static constexpr int kMaxDepth = 100;
  std::vector<BToken> t_;
  std::vector<size_t> pair_;  // the matching bracket of each paired Open/Close
  int depth_ = 0;
};

class Writer {
 public:
  explicit Writer(const std::unordered_map<std::string, std::string>& names) : names_(names) {}

  std::string write(const Node& n) {
    switch (n.kind) {
      case Node::Name: {
        auto it = names_.find(headerKey(n.text));
        return it != names_.end() ? it->second : w3cName(n.text);
      }
      case Node::Terminal:
        return quote(n.text);
      case Node::Written:
        return restored(n.text);
      case Node::Prose:
        return comment("!! " + n.text);
      case Node::Seq: {
        std::string s;
        for (const Node& item : n.items) {
          if (!s.empty()) s += ' ';
          s += item.kind == Node::Alt ? "( " + write(item) + " )" : write(item);
        }
        return s.empty() ? comment("empty") : s;
      }
      case Node::Alt: {
        std::string s;
        for (const Node& item : n.items) {
          if (!s.empty()) s += " | ";
          s += write(item);
        }
        return s;
      }
      case Node::Group:
        return single(n.items[0]) ? write(n.items[0]) : "( " + write(n.items[0]) + " )";
      case Node::Optional:
        // "[ { x }... ]" and "[ x... ]": zero or more.
        if (n.items[0].kind == Node::OneOrMore) return postfixed(n.items[0].items[0], '*');
        return postfixed(n.items[0], '?');
      case Node::OneOrMore:
        return postfixed(n.items[0], '+');
      case Node::ZeroOrMore:
        return postfixed(n.items[0], '*');
    }
    return {};
  }

  // The top level of a body: long alternatives on lines of about 90 characters, each line
  // after the first starting with its "|" (as compact as the standard's own layout, so
  // that a long list of keywords still fits a memo when read back).
  std::string writeBody(const Node& n) {
    std::string flat = write(n);
    if (n.kind != Node::Alt || flat.size() <= 90) return flat;
    std::string s;
    size_t lineStart = 0;
    for (const Node& item : n.items) {
      std::string alt = write(item);
      if (s.empty()) {
        s = alt;
      } else if (s.size() - lineStart + alt.size() + 3 > 90) {
        s += "\n  | ";
        lineStart = s.size() - 4;
        s += alt;
      } else {
        s += " | " + alt;
      }
    }
    return s;
  }

  static std::string comment(std::string text) {
    for (size_t at; (at = text.find("*/")) != std::string::npos;) text.replace(at, 2, "* /");
    return "/* " + text + " */";
  }

 private:
  static bool single(const Node& n) {
    return n.kind == Node::Name || n.kind == Node::Terminal || n.kind == Node::Written ||
           (n.kind == Node::Group && single(n.items[0]));
  }
  std::string primary(const Node& n) {
    if (single(n) || n.kind == Node::Group) return write(n);
    if (n.kind == Node::Seq && n.items.empty()) return comment("empty");
    return "( " + write(n) + " )";
  }
  std::string postfixed(const Node& n, char op) { return primary(n) + op; }

  // A terminal made harmless when it was read gets its "<" and ">" back.
  static std::string restored(std::string_view text) {
    std::string s;
    for (char c : text) s += c == '\x8B' ? '<' : c == '\x9B' ? '>' : c;
    return s;
  }
  // A bare word of the standard's BNF as a W3C terminal: in '...', or in "..." where it
  // holds a "'", or in pieces where it holds both.
  static std::string quote(std::string_view word) {
    std::string text = restored(word), s;
    size_t i = 0;
    while (i < text.size()) {
      const bool apostrophes = text[i] == '\'';
      size_t j = i;
      while (j < text.size() && (text[j] == '\'') == apostrophes) ++j;
      if (!s.empty()) s += ' ';
      const char q = apostrophes ? '"' : '\'';
      s += q + text.substr(i, j - i) + q;
      i = j;
    }
    return s;
  }

  const std::unordered_map<std::string, std::string>& names_;
};

}  // namespace

std::string w3cName(std::string_view header) {
  std::string_view n = reading::trimBlanks(header);
  if (n.size() >= 2 && n.front() == '<' && n.back() == '>') n = reading::trimBlanks(n.substr(1, n.size() - 2));
  std::string out;
  bool blank = false;
  for (char ch : n) {
    const unsigned char c = (unsigned char)ch;
    if (isBlank(ch)) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += '_';
    blank = false;
    if (isLetter(ch) || isDigit(ch) || ch == '_' || ch == '-' || ch == '.' ||
        reading::isHighLetter(c)) {
      out += ch;
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += ".x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (!out.empty() && !isDigit(out[0]) && out[0] != '-' && out[0] != '.') return out;
  std::string prefixed(1, '_');
  prefixed += out;
  return prefixed;
}

W3cExport writeW3cEbnf(const std::vector<Grammar>& parts) {
  W3cExport ex;
  // Every header's W3C name, by key; a name taken already gets a number after it.
  std::unordered_map<std::string, std::string> names;
  std::unordered_set<std::string> taken;  // key forms of the names given
  for (const Grammar& part : parts)
    for (const GrammarClause& c : part.clauses)
      for (const GrammarProduction& p : c.productions) {
        const std::string key = headerKey(p.header);
        if (names.count(key)) continue;
        std::string name = w3cName(p.header);
        if (!taken.insert(headerKey(name)).second) {
          std::string base = name;
          for (int k = 2; !taken.insert(headerKey(name = base + "__" + std::to_string(k))).second;)
            ++k;
          ex.problems.push_back(base::cp1252ToUtf8(p.header) + " is written " +
                                base::cp1252ToUtf8(name) + ": " + base::cp1252ToUtf8(base) +
                                " names another production");
        }
        names.emplace(key, std::move(name));
      }
  Writer writer(names);
  std::string out;
  std::unordered_set<std::string> written;
  for (const Grammar& part : parts) {
    out += Writer::comment(part.title) + "\n";
    for (const GrammarClause& c : part.clauses) {
      std::string heading = c.number;
      if (!c.name.empty()) {
        if (!heading.empty()) heading += ' ';
        heading += c.name;
      }
      out += '\n';
      out += Writer::comment(heading);
      out += "\n\n";
      for (const GrammarProduction& p : c.productions) {
        if (!written.insert(headerKey(p.header)).second) continue;
        Node body = BodyParser(lexBody(p.body)).parse();
        out += names.at(headerKey(p.header)) + " ::= " + writer.writeBody(body) + "\n";
      }
    }
    out += "\n";
  }
  ex.text = base::cp1252ToUtf8(out);
  return ex;
}

}  // namespace ormile::bnf
