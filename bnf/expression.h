// A production's body (the text of X:BNF_Text) read into an expression: sequences,
// alternatives "|", optional parts "[ ... ]", groups "{ ... }", repetition "..." after an item
// or a group (one or more), names "<...>", terminals (keywords, other bare tokens, single
// characters) and prose "!! ..." (to the end of its line).
//
// The names of an expression are exactly the production's elements: the stretches that the
// element scan (element_scan.h) finds in the same text, in the same order, with the same
// texts. A bracketed word that the scan does not find (one written right after another
// name, "<a><b>") is a terminal, marked as not read.
//
// Reading never fails. Where the text does not parse (an unbalanced bracket, a stray "]",
// brackets nested deeper than kMaxNesting, a "<" that opens a name never closed) the reader
// gives up: what came before is read as usual, the rest becomes plain terminals marked as
// not read (its names still names), and the result says where and why.
//
// Texts are kept in the body's own encoding (the record buffers hold Windows-1252); see
// mapTexts to convert them. No store, no Qt. Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormile::bnf {

struct Expression {
  enum class Kind {
    Sequence,  // `items` one after another (none: the empty body, an empty alternative)
    Choice,    // `items` are the alternatives (two or more), each a Sequence
    Optional,  // "[ ... ]": items[0], a Sequence or a Choice
    Group,     // "{ ... }": items[0], a Sequence or a Choice
    Repeat,    // "x...": items[0] once or more
    Name,      // an element: `text` is the element's text, "<" and ">" included
    Terminal,  // a bare token: `text` as written
    Prose,     // "!! ...": `text` is the line after the "!!", blanks trimmed
  };
  Kind kind = Kind::Sequence;
  std::string text;               // Name, Terminal, Prose
  std::vector<Expression> items;  // Sequence, Choice, Optional, Group, Repeat
  // A Terminal that stands for text the reader could not read as grammar (drawn with a mark).
  bool unread = false;
  size_t offset = 0;  // byte offset in the body where the node's text begins

  bool isLeaf() const {
    return kind == Kind::Name || kind == Kind::Terminal || kind == Kind::Prose;
  }
  // Same shape and texts (offsets and marks aside).
  bool sameAs(const Expression& other) const;
};

// Deepest nesting of brackets read; deeper text is given up (a hostile body of thousands of
// "[" must not exhaust a thread's stack).
constexpr int kMaxNesting = 64;

struct ReadExpression {
  // The whole body: a Sequence, or a Choice when "|" separates alternatives at the top.
  Expression expression;
  // Byte offset where the reader gave up, the rest drawn as unread terminals; nullopt when
  // the whole text was read.
  std::optional<size_t> gaveUpAt;
  std::string problem;  // why it gave up, in words (empty when it did not)
  bool complete() const { return !gaveUpAt.has_value(); }
};

// Reads a body. Never fails; see the top of this file.
ReadExpression readExpression(std::string_view body);

// The names of `e` in text order (each Name's text): equal to findElements of its body.
std::vector<std::string> namesOf(const Expression& e);

// Replaces every text of `e` (names, terminals, prose) by `convert` of it (Windows-1252 to
// UTF-8 for the screen and the files).
void mapTexts(Expression& e, const std::function<std::string(std::string_view)>& convert);

// A compact, unambiguous rendering for tests and messages: names as written, terminals in
// single quotes (an unread one behind "?"), prose as !!"...", a sequence of several items in
// parentheses (the top one without), "[...]", "{...}", "x...", alternatives joined by " | ".
std::string describe(const Expression& e);

}  // namespace ormile::bnf
