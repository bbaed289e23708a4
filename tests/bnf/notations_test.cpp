// The readers of the grammar notations and the W3C EBNF writer, on small texts of each
// notation: what becomes a clause, a production and a body, what is dropped, and what is
// refused. Every body is checked through element extraction itself: its elements must be
// exactly the names the production uses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <map>

#include "bnf/element_extraction.h"
#include "bnf/notations/antlr.h"
#include "bnf/notations/clause_layout.h"
#include "bnf/notations/grammar.h"
#include "bnf/notations/w3c_ebnf.h"

namespace ormile::test {
namespace {

using bnf::Notation;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each production's header, with the elements that extraction finds in its body.
std::map<std::string, std::vector<std::string>> elementsByHeader(const bnf::Grammar& g) {
  // A header that occurs twice keeps the elements of its last occurrence, since both write to the
  // same map key.
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& c : g.clauses)
    for (const auto& p : c.productions) out[p.header] = bnf::findElements(p.body);
  return out;
}

// Compares headers exactly, letter case included, and returns the first match, or nullptr if there
// is none.
const bnf::GrammarProduction* find(const bnf::Grammar& g, std::string_view header) {
  for (const auto& c : g.clauses)
    for (const auto& p : c.productions)
      if (p.header == header) return &p;
  return nullptr;
}

// Reads with the notation given rather than detected, under a fixed file name.
bnf::ReadOutcome read(std::string_view text, Notation n) {
  return bnf::readGrammar(text, n, "fixture.txt");
}

// ---- Recognising the notation ----

TEST(Notations, TheTextSaysWhichNotationItIs) {
  struct Case {
    const char* what;
    const char* text;
    const char* extension;
    // nullopt where no notation is recognised at all.
    std::optional<Notation> expected;
  } cases[] = {
      {"ANTLR", "/* grammar x; */\nparser grammar P;\nr : A ;\n", "", Notation::Antlr4},
      {"ANTLR lexer", "lexer grammar L;\nA : 'a' ;\n", ".txt", Notation::Antlr4},
      {"ANTLR with a byte order mark and CRLF", "\xEF\xBB\xBFgrammar G;\r\nr : A ;\r\n", "",
       Notation::Antlr4},
      {"W3C with a byte order mark", "\xEF\xBB\xBF" "a ::= 'x'\n", "", Notation::W3cEbnf},
      {"W3C", "a ::= b c\nb ::= 'b'\nc ::= [0-9]\n", ".bnf", Notation::W3cEbnf},
      {"W3C numbered", "[1] a ::= 'x'\n", "", Notation::W3cEbnf},
      {"BNF with headings", "G\n--h2 5 Lexical\n<a> ::= b\n", ".txt", Notation::BnfText},
      {"clause layout", "5.1 <a>\nFunction\nSay.\nFormat\n<a> ::= b\n", ".bnf",
       Notation::ClauseLayout},
      {"plain BNF", "<a> ::= b\n", "", Notation::BnfText},
      {"plain BNF, .txt", "<a> ::= b\n", ".txt", Notation::ClauseLayout},
      {"a tie of bare and bracketed, .ebnf", "<a> ::= b\nb ::= 'b'\n", ".EBNF", Notation::W3cEbnf},
      {"a tie of bare and bracketed", "<a> ::= b\nb ::= 'b'\n", "", Notation::BnfText},
      {"prose", "Just some words\nabout nothing.\n", ".g4", std::nullopt},
      {"binary", std::string_view("\x7f" "ELF\x02\x01\x01\0\0\0", 10).data(), "", std::nullopt},
  };
  // The extension breaks ties. Plain BNF reads as BnfText with no extension but as ClauseLayout
  // under ".txt". A tie of bare and bracketed rules goes to W3C EBNF under ".EBNF". ".g4" alone
  // does not make prose count as ANTLR.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bnf::detectNotation(c.text, c.extension), c.expected);
  }
  // Read with detection, the byte order mark and the carriage returns leave no lossy line and no
  // "\r" at the end of the body.
  bnf::ReadOutcome marked = bnf::readGrammar("\xEF\xBB\xBFgrammar G;\r\nr : A ;\r\n", std::nullopt);
  ASSERT_TRUE(marked.ok) << marked.error;
  EXPECT_THAT(marked.grammar.lossyLines, IsEmpty());
  EXPECT_EQ(marked.grammar.clauses[0].productions[0].body, "A");
  // A refusal names the notations it tried, ANTLR 4 among them.
  bnf::ReadOutcome prose = bnf::readGrammar("Just some words.\n", std::nullopt, "x.g4");
  EXPECT_FALSE(prose.ok);
  EXPECT_THAT(prose.error, HasSubstr("holds no production in a notation known here; expected"));
  EXPECT_THAT(prose.error, HasSubstr("ANTLR 4 grammar"));
}

// ---- Bodies fit for element extraction, in every notation ----

TEST(Notations, BodiesGiveExtractionExactlyTheirNames) {
  struct Case {
    const char* body;
    const char* written;
    std::vector<std::string> elements;
  } cases[] = {
      {"<a> <b>", "<a> <b>", {"<a>", "<b>"}},
      {"<a><b> <c>", "<a> <b> <c>", {"<a>", "<b>", "<c>"}},  // side by side: a blank between
      {"<insert column\n      list>", "<insert column list>", {"<insert column list>"}},
      {"<>", "\x8B\x9B", {}},                              // the not-equals terminal
      {"<left paren> <> <right paren>", "<left paren> \x8B\x9B <right paren>",
       {"<left paren>", "<right paren>"}},
      {"'<=' <x>", "'\x8B=' <x>", {"<x>"}},
      {"'<' <a> '>'", "'\x8B' <a> '>'", {"<a>"}},
      {"<", "<", {}},                                      // nothing after it to close it
      {"< <a>", "\x8B <a>", {"<a>"}},
      {"<a <b>", "\x8B" "a <b>", {"<b>"}},
      {"-> <a>", "-> <a>", {"<a>"}},
      {"<1987> | <Part (n)>", "<1987> | <Part (n)>", {"<1987>", "<Part (n)>"}},
      {"", "", {}},
  };
  // nameSafeBody rewrites angle brackets that would otherwise pair into a false element into the
  // other bytes shown, so findElements sees exactly the intended names. A name broken over lines
  // is joined with one blank, and names written side by side get a blank between them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string written = bnf::nameSafeBody(c.body);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(bnf::findElements(written), c.elements);
  }
  // Hostile bodies: long runs of brackets are written in one pass.
  std::string opens(100000, '<');
  EXPECT_THAT(bnf::findElements(bnf::nameSafeBody(opens + ">")), IsEmpty());
  // With no closer anywhere, the openers are left as they are.
  EXPECT_EQ(bnf::nameSafeBody(opens), opens);
  std::string pairs;
  // "<a><" repeated gives "<a><<a><...": each "<a>" survives as an element between the stray
  // openers, 20000 in all.
  for (int i = 0; i < 20000; ++i) pairs += "<a><";
  EXPECT_EQ(bnf::findElements(bnf::nameSafeBody(pairs)).size(), 20000u);
}

// ---- The standard's clause layout ----

const char* const kClauses =
    "Database Language SQL, Part 2: Foundation (draft)\n"
    "\n"
    "5 Lexical elements\n"
    "\n"
    "This clause is about the terminal symbols. It names the <prose name> in passing,\n"
    "  <prose name> ::= indented: no production starts here.\n"
    "\n"
    "5.1     <SQL terminal character>\n"
    "\n"
    "Function\n"
    "\n"
    "Define the terminal symbols of the SQL language\n"
    "and the elements of strings.\n"
    "\n"
    "Format\n"
    "\n"
    "<SQL terminal character> ::=\n"
    "      <SQL language character>\n"
    "\n"
    "<SQL language character> ::=\n"
    "      <simple Latin letter>\n"
    "    | <digit>\n"
    "5.1 <SQL terminal character>\n"
    "\n"
    "    | <SQL special character>\n"
    "\n"
    "Syntax Rules\n"
    "\n"
    "1) A <digit> here is prose of the rules.\n"
    "\n"
    "6.4 <value specification> and <target specification>\n"
    "Format\n"
    "<value specification> ::= <literal> | <general value specification>\n"
    "<insert column list> ::= <column name\n"
    "list>\n"
    "<simple value specification> ::=\n"
    "      <literal>\n"
    "    | <host parameter name> !! See the Syntax\n"
    "Rules.\n"
    "<not equals operator> ::= <>\n"
    "<a name long enough to be wrapped before its assignment>\n"
    "    ::= <literal> <left paren><right paren>\n"
    "<digit> ::= 9 |\n"
    "0 | 1 | 2\n"
    "Function\n"
    "Late words on what the clause is for.\n"
    "12.3 Late heading\n";

TEST(ClauseLayout, HeadingsFunctionsAndProductions) {
  bnf::ReadOutcome r = read(kClauses, Notation::ClauseLayout);
  ASSERT_TRUE(r.ok) << r.error;
  const bnf::Grammar& g = r.grammar;
  EXPECT_EQ(g.title, "Database Language SQL, Part 2: Foundation (draft)");
  // There are four clauses: the two numbered headings with Format sections, plus the opening "5"
  // and the closing "12.3", which hold no production. The repeat of "5.1 <SQL terminal character>"
  // inside a production does not open a fifth.
  ASSERT_EQ(g.clauses.size(), 4u);
  struct Clause {
    const char* number;
    const char* name;
    const char* function;
    size_t productions;
  } clauses[] = {
      {"5", "Lexical elements", "Lexical elements", 0},
      {"5.1", "<SQL terminal character>",
       "Define the terminal symbols of the SQL language and the elements of strings.", 2},
      {"6.4", "<value specification> and <target specification>",
       "Late words on what the clause is for.", 6},
      {"12.3", "Late heading", "Late heading", 0},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(clauses[i].number);
    EXPECT_EQ(g.clauses[i].number, clauses[i].number);
    EXPECT_EQ(g.clauses[i].name, clauses[i].name);
    // Clauses without a Function paragraph take their name as their function. Clause 6.4 takes the
    // paragraph that follows its productions.
    EXPECT_EQ(g.clauses[i].function, clauses[i].function);
    EXPECT_EQ(g.clauses[i].productions.size(), clauses[i].productions);
  }
  // The indented "<prose name> ::=" in clause 5's prose and the "<digit>" in the Syntax Rules give
  // no production.
  const auto elements = elementsByHeader(g);
  using E = std::vector<std::string>;
  const std::map<std::string, E> expected = {
      {"<SQL terminal character>", {"<SQL language character>"}},
      // The blank line inside belongs to the production; the rules after it do not.
      {"<SQL language character>", {"<simple Latin letter>", "<digit>", "<SQL special character>"}},
      {"<value specification>", {"<literal>", "<general value specification>"}},
      {"<insert column list>", {"<column name list>"}},
      {"<simple value specification>", {"<literal>", "<host parameter name>"}},
      {"<not equals operator>", {}},
      {"<a name long enough to be wrapped before its assignment>",
       {"<literal>", "<left paren>", "<right paren>"}},
      {"<digit>", {}},
  };
  EXPECT_EQ(elements, expected);
  // The repeated heading is dropped from the body, but the blank line after it stays.
  EXPECT_EQ(find(g, "<SQL language character>")->body,
            "      <simple Latin letter>\n    | <digit>\n\n    | <SQL special character>");
  // The "!!" remark and its continuation at the left margin stay in the body.
  EXPECT_EQ(find(g, "<simple value specification>")->body,
            "      <literal>\n    | <host parameter name> !! See the Syntax\nRules.");
  // The header is the 17th line of the text, counting the title as the first.
  EXPECT_EQ(find(g, "<SQL terminal character>")->line, 17);
  // The continuation "0 | 1 | 2" at the left margin stays in the body, and the body ends at the
  // "Function" line.
  EXPECT_EQ(find(g, "<digit>")->body, "9 |\n0 | 1 | 2");
}

TEST(ClauseLayout, AssignmentWithoutANameIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"5 A\nFormat\n<a> ::= b\n::= c\n", "line 4: \"::=\" with no name before it"},
      {"5 A\nFormat\n<> ::= b\n", "line 3: \"::=\" with no name before it"},
      {"<a> ::= b\n<  > ::= c\n", "line 2: \"::=\" with no name before it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bnf::ReadOutcome r = read(c.text, Notation::ClauseLayout);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    // A refused text keeps no production, not even those before the fault.
    EXPECT_EQ(r.grammar.productionCount(), 0);
  }
}

// ---- W3C EBNF ----

const char* const kW3c =
    "/* A small expression grammar, with <angle> words in its comments */\n"
    "// a hand-made line comment\n"
    "Expr   ::= Term ( ( '+' | '-' ) Term )*   /* sums */\n"
    "Term   ::= Factor\n"
    "           ( [*/] Factor )*\n"
    "Factor ::= Number | '(' Expr ')' | \"<=\" Factor\n"
    "         | Word | [^<>] Factor\n"
    "Number ::= [0-9]+ ( '.' [0-9]+ )?\n"
    "[5] Word ::= [a-zA-Z]+ #x2D? Ident\n"
    "expr   ::= Expr\n"
    "Term   ::= 'again'\n";

TEST(W3cEbnf, NamesBracketedTheRestAsWritten) {
  // No notation is given, so the ".ebnf" extension and the text decide it. The title and the
  // single clause take the file name without its directory or extension.
  bnf::ReadOutcome r = bnf::readGrammar(kW3c, std::nullopt, "dir/calc.ebnf");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.notation, Notation::W3cEbnf);
  const bnf::Grammar& g = r.grammar;
  EXPECT_EQ(g.title, "calc");
  ASSERT_EQ(g.clauses.size(), 1u);
  EXPECT_EQ(g.clauses[0].name, "calc");
  EXPECT_EQ(g.clauses[0].function, "calc");
  // Each name that a rule defines is bracketed. Quoted terminals, groups and operators stay, and
  // the trailing comment goes.
  EXPECT_EQ(find(g, "<Expr>")->body, "<Term> ( ( '+' | '-' ) <Term> )*");
  EXPECT_EQ(find(g, "<Term>")->body, "<Factor>\n           ( [*/] <Factor> )*");
  EXPECT_EQ(find(g, "<Factor>")->body,
            "<Number> | '(' <Expr> ')' | \"\x8B=\" <Factor>\n         | <Word> | [^\x8B\x9B] <Factor>");
  EXPECT_EQ(find(g, "<Number>")->body, "[0-9]+ ( '.' [0-9]+ )?");
  // The rule number goes; a name no rule defines is a terminal word.
  EXPECT_EQ(find(g, "<Word>")->body, "[a-zA-Z]+ #x2D? Ident");
  // The rule number "[5]" does not change the count: <Word> stands on the 9th line.
  EXPECT_EQ(find(g, "<Word>")->line, 9);
  // The later of two headers that differ only in letter case is skipped, as is a header defined
  // again. Each skip is reported with both lines.
  EXPECT_EQ(find(g, "<expr>"), nullptr);
  EXPECT_THAT(g.skipped,
              ElementsAre("line 10: <expr> differs from <Expr> only in letter case, which keys "
                          "ignore (line 3); skipped",
                          "line 11: <Term> is defined again (line 4); skipped"));
  const auto elements = elementsByHeader(g);
  // Elements come in body order, with repeats kept.
  EXPECT_THAT(elements.at("<Factor>"),
              ElementsAre("<Number>", "<Expr>", "<Factor>", "<Word>", "<Factor>"));
  EXPECT_THAT(elements.at("<Word>"), IsEmpty());
}

TEST(W3cEbnf, HeadingCommentsBeforeProductionsOpenClauses) {
  bnf::ReadOutcome r = read(
      "/* Calc */\n/* 1 Expressions */\ne ::= t\n/* 2 Terms */\n/* 2.1 <empty> */\n"
      "[7] /* 3 Factors */ t ::= 'x' /* 9 Inside a body */ 'y'\nd ::= [0]\n[8] z ::= [1]\n"
      "/* 4 Trailing */\n",
      Notation::W3cEbnf);
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::tuple<std::string, std::string, std::string, size_t>> clauses;
  for (const auto& c : r.grammar.clauses)
    clauses.emplace_back(c.number, c.name, c.function, c.productions.size());
  using C = std::tuple<std::string, std::string, std::string, size_t>;
  EXPECT_THAT(clauses, ElementsAre(C{"1", "Expressions", "Expressions", 1}, C{"2", "Terms", "Terms", 0},
                                   C{"2.1", "<empty>", "<empty>", 0},
                                   C{"3", "Factors", "Factors", 3},
                                   C{"4", "Trailing", "Trailing", 0}));
  EXPECT_EQ(find(r.grammar, "<e>")->body, "<t>");
  // The comment inside the body is dropped, leaving both blanks that stood around it.
  EXPECT_EQ(find(r.grammar, "<t>")->body, "'x'  'y'");
  EXPECT_EQ(find(r.grammar, "<d>")->body, "[0]");  // a class, not the number of the next rule
  // "[8]" before a name is a rule number, while "[1]" after "::=" is a class.
  EXPECT_EQ(find(r.grammar, "<z>")->body, "[1]");
}

TEST(W3cEbnf, FaultsAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"a ::= 'b\n", "line 1: the terminal ' is not closed on its line"},
      {"a ::= b\nb ::= \"c\n\"\n", "line 2: the terminal \" is not closed on its line"},
      {"a ::= [a-\nz]\n", "line 1: the character class \"[\" is not closed on its line"},
      {"a ::= b\n\n/* open\n", "line 3: the comment \"/*\" is never closed"},
      {"::= b\n", "line 1: \"::=\" with no name before it"},
      {"a ::= b\n  'c' ::= d\n", "line 2: \"::=\" with no name before it"},
      {"a ::= ::= b\n", "line 1: \"::=\" with no name before it"},
  };
  // Unclosed terminals and classes are faults of their own line, and an unclosed comment is
  // reported at the line where it opens.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bnf::ReadOutcome r = read(c.text, Notation::W3cEbnf);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  // A comment that looks like a rule is a comment; a "//" inside a line is no comment.
  bnf::ReadOutcome r = read("a ::= b // c\n/* d ::= e */\nb ::= 'x'\n", Notation::W3cEbnf);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.grammar.productionCount(), 2);
  // Only a "//" at the start of a line is a comment, so "// c" stays in <a>'s body, while "b" is
  // bracketed as a name the text defines.
  EXPECT_EQ(find(r.grammar, "<a>")->body, "<b> // c");
}

// ---- ANTLR 4 ----

const char* const kAntlr =
    "/* Licence: words with grammar Fake; in them */\n"
    "grammar Calc;\n"
    "options { language = Java; superClass = Base; }\n"
    "tokens { INDENT, DEDENT }\n"
    "channels { COMMENTS }\n"
    "import Common, Other;\n"
    "@header { package x; import java.util.*; }\n"
    "@parser::members { int depth = 0; String s = \"}\"; /* } */ // }\n char c = '}'; }\n"
    "\n"
    "// The whole input.\n"
    "prog : stat+? EOF ;\n"
    "\n"
    "stat returns [int v] locals [int n]\n"
    "    @init { n = 0; }\n"
    "    : e=expr NEWLINE                      # printExpr\n"
    "    | ids+=ID '=' expr NEWLINE { System.out.println(\"}\"); }   # assign\n"
    "    | {depth > 0}? NEWLINE                # blank\n"
    "    ;\n"
    "catch [RecognitionException e] { throw e; }\n"
    "finally { depth = 0; }\n"
    "\n"
    "expr[int p]\n"
    "    : <assoc=right> expr '^' expr\n"
    "    | expr op=('*'|'/') expr\n"
    "    | expr ('<=' | '>') expr\n"
    "    | INT | ID | '(' expr[0] ')' | ~';' | .\n"
    "    | expr '->' expr -> channel(HIDDEN)\n"
    "    ;\n"
    "ID  : [a-zA-Z]+ ;\n"
    "INT : [0-9]+ -> type(NUMBER) ;\n"
    "fragment DIGIT : [0-9\\]] ;\n"
    "NEWLINE : '\\r'? '\\n' ;\n"
    "WS : [ \\t]+ -> skip ;\n";

TEST(Antlr, ParserRulesBecomeProductionsAndTheRestIsDropped) {
  // The notation is detected from the text, and the "grammar Fake;" inside the licence comment is
  // ignored.
  bnf::ReadOutcome r = bnf::readGrammar(kAntlr, std::nullopt, "Calc.g4");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.notation, Notation::Antlr4);
  const bnf::Grammar& g = r.grammar;
  EXPECT_EQ(g.title, "Calc");
  ASSERT_EQ(g.clauses.size(), 1u);
  EXPECT_EQ(g.clauses[0].name, "Calc");
  EXPECT_EQ(g.clauses[0].function, "Calc");
  // Only the parser rules prog, stat and expr become productions. The lexer rules, the fragment,
  // and the options, tokens, channels, import and action blocks are all dropped, even with braces
  // inside their strings and comments.
  ASSERT_EQ(g.productionCount(), 3);
  EXPECT_EQ(g.clauses[0].productions[0].header, "<prog>");
  // The non-greedy "?" after "+" and the closing ";" go.
  EXPECT_EQ(g.clauses[0].productions[0].body, "<stat>+ EOF");
  // The members action holds a "\n" in its text, so it spans two lines and prog stands on the
  // 12th.
  EXPECT_EQ(g.clauses[0].productions[0].line, 12);
  // Labels, actions, the predicate, alternative labels, returns, locals, @init, catch and finally
  // all go, while the alternatives keep their layout.
  EXPECT_EQ(find(g, "<stat>")->body,
            "<expr> NEWLINE\n    | ID '=' <expr> NEWLINE\n    | NEWLINE");
  // The assoc option, the op= label, the argument [0] and the lexer command after "->" go. The
  // "->" inside quotes stays, with its ">" rewritten.
  EXPECT_EQ(find(g, "<expr>")->body,
            "<expr> '^' <expr>\n"
            "    | <expr> ('*'|'/') <expr>\n"
            "    | <expr> ('\x8B=' | '\x9B') <expr>\n"
            "    | INT | ID | '(' <expr> ')' | ~';' | .\n"
            "    | <expr> '-\x9B' <expr>");
  // There are nine uses of <expr> over the five alternatives, with the one that has an argument
  // counted once.
  EXPECT_THAT(elementsByHeader(g).at("<expr>"),
              ElementsAreArray(std::vector<std::string>(9, "<expr>")));
}

TEST(Antlr, FaultsAndLexerGrammarsAreRefused) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"lexer grammar L;\nA : 'a' ;\n", "\"L\" is a lexer grammar"},
      {"grammar G;\na : b {\n  c ;\n", "line 2: the brace { is never closed"},
      {"grammar G;\na : b } ;\n", "line 2: } closes no brace"},
      {"grammar G;\n\na : 'b ;\n", "line 3: the string ' is not terminated on its line"},
      {"grammar G;\na : b ;\n/* open\n", "line 3: the comment \"/*\" is never closed"},
      {"grammar G;\na : b [\n", "line 2: the bracket [ is never closed"},
      {"grammar G;\na : b ;\nc : d\n", "line 3: the rule c has no \";\" at its end"},
      {"grammar G;\na b c\n", "line 2: the rule a has no \":\""},
      {"a : b ;\n", "no \"grammar Name;\" declaration: not an ANTLR 4 grammar"},
  };
  // Each fault is refused with its line where it has one, and the match is on a substring of the
  // error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bnf::ReadOutcome r = read(c.text, Notation::Antlr4);
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.error, HasSubstr(c.error));
  }
  // A grammar of lexer rules only is refused as holding no production.
  bnf::ReadOutcome lexerOnly = read("grammar G;\nA : 'a' ;\n", Notation::Antlr4);
  EXPECT_FALSE(lexerOnly.ok);
  EXPECT_THAT(lexerOnly.error, HasSubstr("holds no production"));
  // A letter case clash is not a refusal: the first rule is kept, and the second is skipped and
  // reported.
  bnf::ReadOutcome clash = read("grammar G;\nselectStmt : A ;\nselectstmt : B ;\n", Notation::Antlr4);
  ASSERT_TRUE(clash.ok);
  EXPECT_EQ(clash.grammar.productionCount(), 1);
  EXPECT_THAT(clash.grammar.skipped, ElementsAre(HasSubstr("line 3: <selectstmt> differs from "
                                                           "<selectStmt> only in letter case")));
}

// ---- Writing W3C EBNF ----

bnf::Grammar oneClause(std::vector<std::pair<std::string, std::string>> productions) {
  // Builds a one-clause grammar titled "Part", numbered 5.1, holding the given headers and bodies.
  bnf::Grammar g;
  g.title = "Part";
  g.clauses.push_back({"5.1", "<clause>", "", {}});
  for (auto& [h, b] : productions) g.clauses[0].productions.push_back({0, h, b, ""});
  return g;
}

TEST(W3cWriter, TheStandardsBnfBecomesW3cEbnf) {
  struct Case {
    const char* body;
    const char* written;
  } cases[] = {
      {"<a> <b c>", "a b_c"},
      {"SELECT <a> FROM", "'SELECT' a 'FROM'"},
      {"[ <a> ]", "a?"},
      {"[ <a> <b c> ]", "( a b_c )?"},
      {"{ <a> | <b c> }", "( a | b_c )"},
      {"<a>...", "a+"},
      {"{ <a> <b c> }...", "( a b_c )+"},
      {"<a> [ { <comma> <a> }... ]", "a ( comma a )*"},
      {"[ <a>... ]", "a*"},
      {"<a>\n\t|\t<b c>", "a | b_c"},
      {"'", "\"'\""},
      {"\"", "'\"'"},
      {"( <a> )", "a"},
      {"( <a> | <comma> ) <a>", "( a | comma ) a"},
      {"(", "'('"},
      {"<a> ]", "a ']'"},
      {"\x8B\x9B", "'<>'"},
      {"'\x8B=' <a>", "'<=' a"},
      {"[^\x8B] #x20", "[^<] #x20"},
      {"<a>* ( <a> )+ 'x'?", "a* a+ 'x'?"},
      {"COLUMN_? STAR* A_1+ C++ ?", "'COLUMN_'? 'STAR'* 'A_1'+ 'C'+ '+' '?'"},
      {"!! See the */ Syntax Rules.", "/* !! See the * / Syntax Rules. */"},
      {"", "/* empty */"},
      {"<undefined name> | <1987>", "undefined_name | _1987"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    bnf::W3cExport ex = bnf::writeW3cEbnf(
        {oneClause({{"<x>", c.body}, {"<a>", "a"}, {"<b c>", "b"}, {"<comma>", ","}, {"<1987>", "y"}})});
    // The rule must stand on one line between newlines, so a body written over several lines comes
    // out joined.
    const std::string line = "\nx ::= " + std::string(c.written) + "\n";
    EXPECT_THAT(ex.text, HasSubstr(line)) << ex.text;
  }
}

TEST(W3cWriter, NamesStayApartAndFollowTheirHeaders) {
  struct Case {
    const char* header;
    const char* name;
  } cases[] = {
      {"<SQL terminal character>", "SQL_terminal_character"},
      {"<SQL-client module name>", "SQL-client_module_name"},
      {"<PL/I host identifier>", "PL.x2FI_host_identifier"},
      {"<a.b>", "a.b"},
      {"<.b>", "_.b"},
      {"<Part (n) yes>", "Part_.x28n.x29_yes"},
      {"<1989 base>", "_1989_base"},
      {"<caf\xE9>", "caf\xE9"},
  };
  // Blanks become "_", and a character not allowed in a name is written as ".x" followed by its
  // hex code. A name that starts with a digit or "." gets a leading "_".
  for (const Case& c : cases) EXPECT_EQ(bnf::w3cName(c.header), c.name) << c.header;
  // Two headers that would be written alike, and a body that names one in another case.
  bnf::W3cExport ex = bnf::writeW3cEbnf(
      {oneClause({{"<a b>", "<A B> <a_b>"}, {"<a_b>", "x"}, {"<long>", std::string(40, 'w')}})});
  // <a b> and <A B> are both written a_b. <a_b>, which would be written the same, is renamed
  // a_b__2 and reported.
  EXPECT_THAT(ex.text, HasSubstr("\na_b ::= a_b a_b__2\n"));
  EXPECT_THAT(ex.text, HasSubstr("\na_b__2 ::= 'x'\n"));
  EXPECT_THAT(ex.problems, ElementsAre("<a_b> is written a_b__2: a_b names another production"));
  // The title and the clause heading are written as comments, each followed by a blank line.
  EXPECT_THAT(ex.text, HasSubstr("/* Part */\n\n/* 5.1 <clause> */\n\n"));
}

TEST(W3cWriter, HostileBodiesAreWrittenWithinAStack) {
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "[ { ( ";
  deep += "<a>";
  for (int i = 0; i < 2000; ++i) deep += " ) } ]";
  // The bodies are 2000 nested groups and runs of 4096 of a single character.
  for (const std::string& body : {deep, std::string(4096, '['), std::string(4096, '<'),
                                  std::string(4096, '|'), std::string(4096, '.')}) {
    bnf::W3cExport ex = bnf::writeW3cEbnf({oneClause({{"<x>", body}, {"<a>", "a"}})});
    // What was written reads back, with the same names.
    bnf::ReadOutcome back = bnf::readGrammar(ex.text, Notation::W3cEbnf);
    // The written text must read back as W3C EBNF, and <x> must name what nameSafeBody of the
    // original body names.
    ASSERT_TRUE(back.ok) << back.error << "\n" << ex.text.substr(0, 400);
    EXPECT_EQ(bnf::findElements(find(back.grammar, "<x>")->body),
              bnf::findElements(bnf::nameSafeBody(body)));
  }
}

}  // namespace
}  // namespace ormile::test

namespace ormile::test {
namespace {

std::string w3cHeader(const std::string& header) {
  // Brackets the W3C name, so a header can be compared with the headers the W3C reader gives back.
  return "<" + bnf::w3cName(header) + ">";
}

// Texts made at random of the characters grammars are made of: no reader fails other than
// by its message, every element of a W3C body is a name the text defines, and the W3C
// export of what was read reads back with the same links (elements that name a production).
TEST(Notations, RandomTextsAreReadOrRefusedAndExportedBack) {
  // The pieces come from every notation, with UTF-8 letters and a control byte among them.
  const std::string alphabet[] = {"a", "b", "Ab", "x_1", " ", " ", "\n", "::=", "<", ">", "'a'",
                                  "\"b\"", "'", "a ::= ", "<b> ::= ", "b : ", " a ", " <a> ",
                                  "\n<a> ::= ", "\nb ::= ", "\nr : a ;\n", "\"",
                                  "[", "]", "{", "}", "(", ")", "|", "?", "*", "+", "...", "/*",
                                  "*/", "//", "#x41", "!!", ";", ":", "=", "grammar G;", "5.1 T",
                                  "Format", "--h2 1 H", "\t", "\xC3\xA9", "\xE2\x82\xAC", "\x01"};
  // The seed is fixed, so a failing round comes back the same on every run.
  std::mt19937 random(18);
  int read = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const int pieces = int(random() % 80);
    for (int i = 0; i < pieces; ++i) text += alphabet[random() % std::size(alphabet)];
    for (Notation n : {Notation::BnfText, Notation::ClauseLayout, Notation::W3cEbnf,
                       Notation::Antlr4}) {
      SCOPED_TRACE(testing::Message() << bnf::notationName(n) << ": " << text);
      // Every notation is forced on every text, so each reader also meets texts written in the
      // others.
      bnf::ReadOutcome r = bnf::readGrammar(text, n);
      if (!r.ok) {
        EXPECT_FALSE(r.error.empty());
        continue;
      }
      ++read;
      std::set<std::string> keys;
      for (const auto& c : r.grammar.clauses)
        for (const auto& p : c.productions) keys.insert(bnf::headerKey(p.header));
      std::map<std::string, std::vector<std::string>> before;
      // Each production's key starts with an empty list, so a production without links is still
      // compared.
      for (const auto& key : keys) before[bnf::headerKey(w3cHeader(key))];
      std::set<std::string> seen;  // a header again is one the tables refuse: not exported
      for (const auto& c : r.grammar.clauses)
        for (const auto& p : c.productions) {
          if (!seen.insert(bnf::headerKey(p.header)).second) continue;
          for (const auto& e : bnf::findElements(p.body)) {
            // A reader of names (W3C, ANTLR) brackets exactly the names it defines.
            if (n == Notation::W3cEbnf) {
              EXPECT_TRUE(keys.count(bnf::headerKey(e))) << e;
            }
            // The links: the elements that name a production of the text.
            if (keys.count(bnf::headerKey(e)))
              before[bnf::headerKey(w3cHeader(p.header))].push_back(bnf::headerKey(w3cHeader(e)));
          }
        }
      // The export is read back for every text that was read.
      bnf::W3cExport ex = bnf::writeW3cEbnf({r.grammar});
      bnf::ReadOutcome back = bnf::readGrammar(ex.text, Notation::W3cEbnf);
      ASSERT_TRUE(back.ok) << back.error << "\n" << ex.text;
      // When the writer reported a problem, such as a renamed name, the links differ by name and
      // are not compared.
      if (!ex.problems.empty()) continue;
      std::map<std::string, std::vector<std::string>> after;
      for (auto& [header, elements] : before) {
        (void)elements;
        after[header];  // a production without links has them after as well
      }
      for (const auto& c : back.grammar.clauses)
        for (const auto& p : c.productions)
          for (const auto& e : bnf::findElements(p.body))
            after[bnf::headerKey(w3cHeader(p.header))].push_back(bnf::headerKey(e));
      EXPECT_EQ(after, before) << ex.text;
    }
  }
  // At least 3000 of the 16000 reads must succeed, so the round trip is exercised often.
  EXPECT_GT(read, 3000);
}

}  // namespace
}  // namespace ormile::test
