// The expression reader: a table of bodies and the expressions they read into (each
// construct, nesting, the list idioms, prose, the punctuation terminals, unbalanced and
// hostile text), and on every production of SQL-99 the rule that the names are exactly the
// elements.
#include "bnf/expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "bnf/element_scan.h"
#include "tools/grammar_import.h"

namespace ormile::test {
namespace {

using bnf::describe;
using bnf::readExpression;

struct ReadCase {
  const char* what;
  std::string body;
  std::string expression;          // describe() of what it reads into
  std::optional<size_t> gaveUpAt;  // where the reader gave up
};

TEST(Expression, ReadsEachConstruct) {
  const std::vector<ReadCase> cases = {
      {"empty body", "", "", {}},
      {"blanks only", "  \n\t ", "", {}},
      {"one name", "<a>", "<a>", {}},
      {"sequence", "<a> KEY <b>", "<a> 'KEY' <b>", {}},
      {"alternatives", "<a> | B | <c> D", "<a> | 'B' | <c> 'D'", {}},
      {"optional", "A [ <b> ]", "'A' [<b>]", {}},
      {"group with alternatives", "{ A | B } C", "{'A' | 'B'} 'C'", {}},
      {"repetition of a name", "<digit>...", "<digit>...", {}},
      {"repetition after a blank", "{ <a> <b> } ...", "{<a> <b>}...", {}},
      {"repetition of a repetition stays one", "<a>... ...", "<a>...", {}},
      {"nesting", "[ A [ B | { C D }... ] ]", "['A' ['B' | {'C' 'D'}...]]", {}},
      {"empty alternative and empty brackets", "A | | [ ]", "'A' |  | []", {}},
      {"list idiom", "<x> [ { <comma> <x> }... ]", "<x> [{<comma> <x>}...]", {}},
      {"prose to the end of its line",
       "!! See the Syntax Rules.\n| <a>",
       "!!\"See the Syntax Rules.\" | <a>",
       {}},
      {"prose after names",
       "<a><a> !! (See the Syntax Rules.)",
       "<a> ?'<a>' !!\"(See the Syntax Rules.)\"",
       {}},
      {"an element inside prose is a name", "!! see <b> here", "!!\"see\" <b> !!\"here\"", {}},
      {"line breaks inside a name", "<left\n paren> X", "<left\n paren> 'X'", {}},
      {"side by side: the second is no element",
       "<left paren><length><right paren>",
       "<left paren> ?'<length>' <right paren>",
       {}},
      {"side by side, a name of several words",
       "[ <introducer><character set specification> ]",
       "[<introducer> ?'<character set specification>']",
       {}},
      {"keywords with punctuation", "N'x' E+ 10", "'N'x'' 'E+' '10'", {}},
      {"a lone less-than is a terminal", "<", "'<'", {}},
      {"less-than-or-equals is a terminal", "<=", "'<='", {}},
      {"empty brackets are an element", "<>", "<>", {}},
      {"a lone bracket is a terminal", "[", "'['", {}},
      {"a lone closing brace is a terminal", "}", "'}'", {}},
      {"two bars are a terminal", "||", "'||'", {}},
      {"two dots are a terminal", "..", "'..'", {}},
      {"leading dots are a terminal", "... A", "'...' 'A'", {}},
      {"element with a second < inside", "<a <b> C", "<a <b> 'C'", {}},
      // Text that does not parse: what came before stays, the rest is unread.
      {"stray closing bracket", "A ] <b> C", "'A' ?']' <b> ?'C'", size_t{2}},
      {"unclosed bracket", "A [ <b> C", "'A' ?'[' <b> ?'C'", size_t{2}},
      {"unclosed bracket after alternatives", "A | B [ C", "'A' | 'B' ?'[' ?'C'", size_t{6}},
      {"mismatched closer", "A [ B } C", "'A' ?'[' ?'B' ?'}' ?'C'", size_t{2}},
      {"a name never closed", "<a> <b c d", "<a> ?'<b' ?'c' ?'d'", size_t{4}},
      {"a name never closed inside brackets", "[ <a> <b ]", "?'[' <a> ?'<b' ?']'", size_t{0}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    bnf::ReadExpression r = readExpression(c.body);
    EXPECT_EQ(describe(r.expression), c.expression);
    EXPECT_EQ(r.gaveUpAt, c.gaveUpAt);
    EXPECT_EQ(r.problem.empty(), !c.gaveUpAt.has_value()) << r.problem;
    EXPECT_EQ(bnf::namesOf(r.expression), bnf::findElements(c.body));
  }
}

TEST(Expression, SaysWhyItGaveUp) {
  EXPECT_EQ(readExpression("A ] B").problem, "the \"]\" at offset 2 closes nothing");
  EXPECT_EQ(readExpression("A { B").problem, "the \"{\" at offset 2 is never closed");
  EXPECT_EQ(readExpression("<a> <bc").problem,
            "the \"<\" at offset 4 opens a name that is never closed");
}

TEST(Expression, HostileBodiesAreReadWithinBounds) {
  // The longest body a production holds, all opening brackets, written together or apart:
  // no deep recursion, every bracket an unread terminal.
  for (const std::string& body : {std::string(4096, '['), [] {
                                    std::string spaced;
                                    for (int i = 0; i < 4096 / 2; ++i) spaced += "[ ";
                                    return spaced;
                                  }()}) {
    bnf::ReadExpression r = readExpression(body);
    EXPECT_EQ(r.gaveUpAt, size_t{0});
    EXPECT_EQ(r.problem, "the brackets nest deeper than 64");
    EXPECT_EQ(r.expression.items.size(), size_t(std::count(body.begin(), body.end(), '[')));
    for (const auto& item : r.expression.items) EXPECT_TRUE(item.unread && item.text == "[");
  }
  {
    // Nesting up to the limit is read.
    std::string body = std::string(64, '{') + "A" + std::string(64, '}');
    for (char& ch : body)
      if (ch == '{')
        ch = '[';
      else if (ch == '}')
        ch = ']';
    std::string spaced;
    for (char ch : body) (spaced += ch) += ' ';
    EXPECT_TRUE(readExpression(spaced).complete());
  }
  {
    // A name never closed, then a long tail: one unread terminal per token, no name.
    std::string body = "<name";
    for (int i = 0; i < 800; ++i) body += " x";
    bnf::ReadExpression r = readExpression(body);
    EXPECT_EQ(r.gaveUpAt, size_t{0});
    EXPECT_EQ(r.expression.items.size(), 801u);
    EXPECT_TRUE(bnf::namesOf(r.expression).empty());
  }
  {
    // Thousands of ellipses after one item: one repetition.
    std::string body = "<a>";
    for (int i = 0; i < 1300; ++i) body += "...";
    EXPECT_EQ(describe(readExpression(body).expression), "<a>...");
  }
}

TEST(Expression, OffsetsPointIntoTheBody) {
  const std::string body = "A [ <bee> ]... | C";
  bnf::ReadExpression r = readExpression(body);
  ASSERT_EQ(r.expression.kind, bnf::Expression::Kind::Choice);
  const auto& first = r.expression.items[0];
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.items[1].kind, bnf::Expression::Kind::Repeat);
  EXPECT_EQ(first.items[1].offset, 2u);
  const auto& name = first.items[1].items[0].items[0].items[0];
  EXPECT_EQ(name.text, "<bee>");
  EXPECT_EQ(body.substr(name.offset, 5), "<bee>");
}

// Every production of SQL-99: its names are exactly its elements, and it reads whole.
TEST(Expression, NamesAreTheElementsOnEveryProductionOfSql99) {
  std::ifstream in(ORMILE_SQL99_BNF, std::ios::binary);
  ASSERT_TRUE(in) << ORMILE_SQL99_BNF;
  std::stringstream text;
  text << in.rdbuf();
  tool::Grammar grammar = tool::parseGrammar(text.str());
  int productions = 0;
  for (const auto& clause : grammar.clauses)
    for (const auto& p : clause.productions) {
      ++productions;
      SCOPED_TRACE(p.header);
      bnf::ReadExpression r = readExpression(p.body);
      EXPECT_EQ(bnf::namesOf(r.expression), bnf::findElements(p.body));
      EXPECT_TRUE(r.complete()) << r.problem;
    }
  EXPECT_GT(productions, 1000);
}

}  // namespace
}  // namespace ormile::test
