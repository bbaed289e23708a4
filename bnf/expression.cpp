// The expression reader: the body cut into tokens around the element scan's stretches, then
// read by recursive descent with a bounded depth; what does not parse is kept as unread
// terminals.
#include "bnf/expression.h"

#include <cctype>

#include "base/text.h"
#include "bnf/element_scan.h"

namespace ormile::bnf {
namespace {

using Kind = Expression::Kind;

// Each token keeps the byte offset where it starts in the body, so parse failures and tree leaves
// can point back into the text. Name tokens come only from the element scan's spans, and Bare
// covers every other word.
struct Token {
  enum Type { Name, Bare, Open, Close, OpenBrace, CloseBrace, Bar, Ellipsis, Prose } type;
  size_t begin = 0;
  std::string text;         // Name, Bare, Prose (and the character of the others)
  bool pseudoName = false;  // a Bare "<...>" that the element scan does not find
};

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Works on a view, with no copy. A string of only blanks comes back empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Builds a node with no items. `unread` marks a terminal that was kept without being read as
// grammar, or a pseudo-name.
Expression leaf(Kind kind, std::string text, size_t offset, bool unread = false) {
  Expression e;
  e.kind = kind;
  e.text = std::move(text);
  e.offset = offset;
  e.unread = unread;
  return e;
}

// The tokens of a body, and the first token (if any) at which a "<" opens a name that is
// never closed: the scan finds no element from there on, so nothing after it reads as
// grammar.
struct Tokens {
  std::vector<Token> list;
  // SIZE_MAX means there is no unclosed name, so the whole list can be parsed.
  size_t unclosedName = SIZE_MAX;
};

Tokens tokenize(std::string_view body) {
  Tokens out;
  const std::vector<ElementSpan> spans = findElementSpans(body);
  // Where the scan stopped on a "<" with no ">" after it.
  size_t unmatched = std::string_view::npos;
  {
    const std::string_view scanned = base::rtrim(body);
    // The scan resumes at e + 2, and a span's end is e + 1, so end + 1 is where the scan looked
    // next. In "<a> x <b" the span is [0, 3), resume is 4, the '<' is found at 6 and 'b' keeps it
    // as a name. Only that first '<' is examined.
    const size_t resume = spans.empty() ? 0 : spans.back().end + 1;
    if (resume < scanned.size()) unmatched = scanned.find('<', resume);
    if (unmatched != std::string_view::npos &&
        !(unmatched + 1 < scanned.size() &&
          std::isalnum(static_cast<unsigned char>(scanned[unmatched + 1]))))
      unmatched = std::string_view::npos;  // "<", "<=": a terminal, not a name
  }
  size_t si = 0;
  // `si` only moves forward because `pos` only grows. The spans come in text order, so a single
  // pass over them is enough.
  auto spanAt = [&](size_t pos) {
    while (si < spans.size() && spans[si].begin < pos) ++si;
    return si < spans.size() && spans[si].begin == pos;
  };
  auto push = [&](Token::Type type, size_t begin, std::string text) {
    out.list.push_back(Token{type, begin, std::move(text), false});
  };
  size_t pos = 0;
  const size_t n = body.size();
  while (pos < n) {
    const char c = body[pos];
    if (isBlank(c)) {
      ++pos;
      continue;
    }
    // A span start is checked before every other rule, so "<a b>" is one Name, blanks included.
    if (spanAt(pos)) {
      push(Token::Name, pos, elementText(body, spans[si]));
      pos = spans[si].end;
      ++si;
      continue;
    }
    // "!! see <x> here" gives Prose "see", Name "<x>" and Prose "here". The line is split at each
    // element that starts inside it.
    if (c == '!' && pos + 1 < n && body[pos + 1] == '!') {
      // Prose to the end of the line; an element inside it is still a name.
      size_t lineEnd = body.find('\n', pos);
      if (lineEnd == std::string_view::npos) lineEnd = n;
      size_t from = pos + 2;
      while (from < lineEnd) {
        size_t next = lineEnd;
        // Spans that start before `from` are skipped. The first span at or after it, and before
        // the line end, bounds this piece of prose.
        for (size_t k = si; k < spans.size() && spans[k].begin < lineEnd; ++k)
          if (spans[k].begin >= from) {
            next = spans[k].begin;
            break;
          }
        std::string_view prose = trim(body.substr(from, next - from));
        if (!prose.empty()) push(Token::Prose, from, std::string(prose));
        if (next < lineEnd && spanAt(next)) {
          push(Token::Name, next, elementText(body, spans[si]));
          from = spans[si].end;
          ++si;
        } else {
          from = next;
        }
      }
      // An empty "!!" is prose all the same.
      if (out.list.empty() || out.list.back().begin < pos) push(Token::Prose, pos, "");
      // An element whose ">" lies past the newline leaves `from` beyond `lineEnd`. Taking the
      // larger value skips that whole span.
      pos = std::max(from, lineEnd);
      continue;
    }
    // Each bracket and bar is a token of its own, even when it touches a word. `continue` here
    // resumes the outer while loop.
    switch (c) {
      case '[':
        push(Token::Open, pos++, "[");
        continue;
      case ']':
        push(Token::Close, pos++, "]");
        continue;
      case '{':
        push(Token::OpenBrace, pos++, "{");
        continue;
      case '}':
        push(Token::CloseBrace, pos++, "}");
        continue;
      case '|':
        push(Token::Bar, pos++, "|");
        continue;
      default:
        break;
    }
    if (body.substr(pos, 3) == "...") {
      push(Token::Ellipsis, pos, "...");
      pos += 3;
      continue;
    }
    // A bracketed name that the scan does not find (written right after another element):
    // one terminal up to its ">", blanks and all, marked.
    if (c == '<' && pos + 1 < n && std::isalpha(static_cast<unsigned char>(body[pos + 1]))) {
      const size_t close = body.find_first_of("<>\n", pos + 1);
      if (close != std::string_view::npos && body[close] == '>') {
        push(Token::Bare, pos, std::string(body.substr(pos, close + 1 - pos)));
        out.list.back().pseudoName = true;
        pos = close + 1;
        continue;
      }
    }
    // A bare token: up to a blank, a bracket, a bar, an element or a "..." after it.
    const size_t begin = pos;
    while (pos < n) {
      const char d = body[pos];
      if (isBlank(d) || d == '[' || d == ']' || d == '{' || d == '}' || d == '|') break;
      // A span or "..." only ends the token after its first character. At the first character both
      // were already handled above, so "abc..." gives Bare "abc" and then an Ellipsis.
      if (pos > begin && (spanAt(pos) || body.substr(pos, 3) == "...")) break;
      ++pos;
    }
    std::string text(body.substr(begin, pos - begin));
    // A '<' with no '>' after it reaches this bare path. If it is the recorded unmatched '<', its
    // token index is kept.
    if (begin == unmatched) out.unclosedName = out.list.size();
    // This catches what the rule above skips, such as "<1>" written right after an element,
    // because a digit follows the '<'. "<>" is too short to count.
    const bool pseudo =
        text.size() > 2 && text.front() == '<' && text.find('>') != std::string::npos;
    push(Token::Bare, begin, std::move(text));
    out.list.back().pseudoName = pseudo;
  }
  return out;
}

// Recursive descent over tokens [0, limit). The parser either fails explicitly, recording a reason
// and the top-level item to blame, or stops quietly at a closer it cannot use, leaving at() below
// the limit.
class Parser {
 public:
  Parser(const std::vector<Token>& tokens, size_t limit) : t_(tokens), limit_(limit) {}

  // choice = sequence ("|" sequence)*. A lone alternative is returned unwrapped, so no Choice ever
  // holds a single item.
  Expression parseChoice(int depth) {
    const size_t start = offsetAt(i_);
    std::vector<Expression> alternatives;
    alternatives.push_back(parseSequence(depth));
    while (!failed_ && i_ < limit_ && t_[i_].type == Token::Bar) {
      ++i_;
      alternatives.push_back(parseSequence(depth));
    }
    if (alternatives.size() == 1) return std::move(alternatives.front());
    Expression choice;
    choice.kind = Kind::Choice;
    choice.offset = start;
    choice.items = std::move(alternatives);
    return choice;
  }

  size_t at() const { return i_; }
  bool failed() const { return failed_; }
  size_t blame() const { return blame_; }
  const std::string& why() const { return why_; }

 private:
  // Past the last token, the offset is the end of that token's text, so an empty trailing sequence
  // still points after the text.
  size_t offsetAt(size_t i) const {
    if (i < t_.size()) return t_[i].begin;
    return t_.empty() ? 0 : t_.back().begin + t_.back().text.size();
  }

  // The blame falls on the top-level item, not the inner token, so the caller can reread
  // everything before that item.
  void fail(std::string why) {
    failed_ = true;
    blame_ = topItem_;
    why_ = std::move(why);
  }

  Expression parseSequence(int depth) {
    Expression seq;
    seq.offset = offsetAt(i_);
    while (!failed_ && i_ < limit_) {
      const Token& tok = t_[i_];
      // Bars and closers are left unconsumed. The enclosing choice or bracket decides whether they
      // are welcome.
      if (tok.type == Token::Bar || tok.type == Token::Close || tok.type == Token::CloseBrace)
        break;
      // The index is only recorded at depth 0, so a failure deep inside brackets blames the
      // outermost bracket's token.
      if (depth == 0) topItem_ = i_;
      switch (tok.type) {
        // A leading "..." is a plain terminal. "a ... ..." gives a single Repeat(a), because a
        // further "..." after a Repeat is consumed without change.
        case Token::Ellipsis:
          if (seq.items.empty()) {
            seq.items.push_back(leaf(Kind::Terminal, tok.text, tok.begin));
          } else if (seq.items.back().kind != Kind::Repeat) {
            // Once or more of once or more is once or more: no deeper nesting.
            Expression repeat;
            repeat.kind = Kind::Repeat;
            repeat.offset = seq.items.back().offset;
            repeat.items.push_back(std::move(seq.items.back()));
            seq.items.back() = std::move(repeat);
          }
          ++i_;
          break;
        case Token::Open:
        case Token::OpenBrace: {
          // Depth counts the enclosing brackets, with 0 at top level.
          if (depth + 1 > kMaxNesting) {
            fail("the brackets nest deeper than " + std::to_string(kMaxNesting));
            break;
          }
          const bool optional = tok.type == Token::Open;
          const size_t open = i_++;
          Expression inner = parseChoice(depth + 1);
          if (failed_) break;
          const Token::Type closer = optional ? Token::Close : Token::CloseBrace;
          // The inner choice stopped at the end of the tokens or at a token other than the
          // matching closer. For example, "[ a }" stops at "}", which is not "]".
          if (i_ >= limit_ || t_[i_].type != closer) {
            fail(std::string("the \"") + (optional ? "[" : "{") + "\" at offset " +
                 std::to_string(t_[open].begin) + " is never closed");
            break;
          }
          ++i_;
          Expression wrap;
          wrap.kind = optional ? Kind::Optional : Kind::Group;
          wrap.offset = t_[open].begin;
          wrap.items.push_back(std::move(inner));
          seq.items.push_back(std::move(wrap));
          break;
        }
        case Token::Name:
          seq.items.push_back(leaf(Kind::Name, tok.text, tok.begin));
          ++i_;
          break;
        case Token::Prose:
          seq.items.push_back(leaf(Kind::Prose, tok.text, tok.begin));
          ++i_;
          break;
        // Only Bare tokens reach this case. A pseudo-name becomes an unread terminal.
        default:
          seq.items.push_back(leaf(Kind::Terminal, tok.text, tok.begin, tok.pseudoName));
          ++i_;
          break;
      }
    }
    return seq;
  }

  const std::vector<Token>& t_;
  size_t limit_;
  size_t i_ = 0;
  size_t topItem_ = 0;  // the first token of the top-level item being read
  bool failed_ = false;
  size_t blame_ = 0;
  std::string why_;
};

// Three characters at most, only brackets, bars and dots: the body is one terminal ("<left bracket>
// ::= [",
// "<concatenation operator> ::= ||", "<double period> ::= ..").
bool isPunctuationTerminal(std::string_view body) {
  // "||" is accepted. "[ ]" is rejected because the blank inside it is not one of the allowed
  // characters.
  std::string_view t = trim(body);
  if (t.empty() || t.size() > 3) return false;
  for (char c : t)
    if (c != '[' && c != ']' && c != '{' && c != '}' && c != '|' && c != '.') return false;
  return true;
}

}  // namespace

// Offsets and the unread flag are ignored, so the same structure at different positions compares
// equal.
bool Expression::sameAs(const Expression& other) const {
  if (kind != other.kind || text != other.text || items.size() != other.items.size()) return false;
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i].sameAs(other.items[i])) return false;
  return true;
}

// For "a ] b", the first parse stops at "]" without failing, so the limit becomes 1. The reparse
// reads "a", and "]" and "b" are appended as unread terminals, with gaveUpAt set to 2.
ReadExpression readExpression(std::string_view body) {
  ReadExpression result;
  if (isPunctuationTerminal(body)) {
    const size_t at = body.find_first_not_of(" \t\r\n\f\v");
    result.expression.items.push_back(leaf(Kind::Terminal, std::string(trim(body)), at));
    result.expression.offset = at;
    return result;
  }
  const Tokens tokens = tokenize(body);
  const size_t all = tokens.list.size();
  // Tokens from the unclosed name onward are never parsed, only appended.
  size_t limit = std::min(all, tokens.unclosedName);
  std::string why;
  if (tokens.unclosedName < all)
    why = "the \"<\" at offset " + std::to_string(tokens.list[tokens.unclosedName].begin) +
          " opens a name that is never closed";
  {
    Parser first(tokens.list, limit);
    Expression whole = first.parseChoice(0);
    // Success needs both no failure and every token up to the limit consumed, because a stray
    // closer ends the parse quietly.
    if (!first.failed() && first.at() >= limit) {
      result.expression = std::move(whole);
    } else {
      if (first.failed()) {
        limit = first.blame();
        why = first.why();
      } else {
        // A Bar would have been consumed by parseChoice, so the token at at() is a "]" or "}".
        limit = first.at();
        why = "the \"" + tokens.list[limit].text + "\" at offset " +
              std::to_string(tokens.list[limit].begin) + " closes nothing";
      }
      // Everything before the top-level item that failed reads as usual.
      Parser again(tokens.list, limit);
      result.expression = again.parseChoice(0);
    }
  }
  // If the first parse succeeded, the limit is still the unclosed name and the reason is the one
  // set above.
  if (limit < all) {
    result.gaveUpAt = tokens.list[limit].begin;
    result.problem = why;
    Expression* tail = &result.expression;
    // The unread tail goes into the last alternative, so it follows where reading stopped.
    if (tail->kind == Kind::Choice) tail = &tail->items.back();
    for (size_t i = limit; i < all; ++i) {
      const Token& tok = tokens.list[i];
      // Names and prose keep their kind. Everything else, brackets and bars included, becomes an
      // unread terminal.
      if (tok.type == Token::Name)
        tail->items.push_back(leaf(Kind::Name, tok.text, tok.begin));
      else if (tok.type == Token::Prose)
        tail->items.push_back(leaf(Kind::Prose, tok.text, tok.begin));
      else
        tail->items.push_back(leaf(Kind::Terminal, tok.text, tok.begin, true));
    }
  }
  return result;
}

namespace {

void collectNames(const Expression& e, std::vector<std::string>& out) {
  // Pre-order, so names come in text order, with duplicates kept.
  if (e.kind == Kind::Name) out.push_back(e.text);
  for (const Expression& item : e.items) collectNames(item, out);
}

std::string describeItem(const Expression& e);

// A sequence without parentheses, alternatives joined by " | ".
std::string describeBody(const Expression& e) {
  std::string s;
  if (e.kind == Kind::Choice) {
    for (size_t i = 0; i < e.items.size(); ++i) {
      if (i) s += " | ";
      s += describeBody(e.items[i]);
    }
    return s;
  }
  // Any node other than a sequence or a choice is described as a single item.
  if (e.kind != Kind::Sequence) return describeItem(e);
  for (size_t i = 0; i < e.items.size(); ++i) {
    if (i) s += ' ';
    s += describeItem(e.items[i]);
  }
  return s;
}

// `body` between `open` and `close` (appended, not inserted before: GCC 12 warns of an
// overlap that cannot happen in a literal + string at -O3).
std::string enclosed(const char* open, const std::string& body, const char* close) {
  std::string s(open);
  s += body;
  s += close;
  return s;
}

// For example, Optional(Sequence(<a>, ",")) gives "[<a> ',']", and an unread terminal x gives
// "?'x'".
std::string describeItem(const Expression& e) {
  switch (e.kind) {
    case Kind::Name:
      return e.text;
    case Kind::Terminal:
      return enclosed(e.unread ? "?'" : "'", e.text, "'");
    case Kind::Prose:
      return enclosed("!!\"", e.text, "\"");
    case Kind::Sequence:
      // A one-item sequence is unwrapped so that it gets no parentheses of its own.
      if (e.items.size() == 1) return describeItem(e.items.front());
      return enclosed("(", describeBody(e), ")");
    case Kind::Choice:
      return enclosed("(", describeBody(e), ")");
    case Kind::Optional:
      return enclosed("[", e.items.empty() ? std::string() : describeBody(e.items.front()), "]");
    case Kind::Group:
      return enclosed("{", e.items.empty() ? std::string() : describeBody(e.items.front()), "}");
    case Kind::Repeat:
      return (e.items.empty() ? std::string() : describeItem(e.items.front())) + "...";
  }
  return {};
}

}  // namespace

std::vector<std::string> namesOf(const Expression& e) {
  std::vector<std::string> names;
  collectNames(e, names);
  return names;
}

// Only nodes for which isLeaf() holds have their text converted. The tree's shape and offsets stay
// as they are.
void mapTexts(Expression& e, const std::function<std::string(std::string_view)>& convert) {
  if (e.isLeaf()) e.text = convert(e.text);
  for (Expression& item : e.items) mapTexts(item, convert);
}

// The top level is written without outer parentheses, so a choice of a and b reads "a | b".
std::string describe(const Expression& e) {
  return describeBody(e);
}

}  // namespace ormile::bnf
