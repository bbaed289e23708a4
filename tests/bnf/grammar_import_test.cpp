// Reading a grammar text and loading it through the table handles.
#include "tools/grammar_import.h"

#include <filesystem>
#include <functional>

#include "tests/bnf/bnf_fixture.h"

namespace ormile::test {
namespace {

using data::Handle;
namespace fld = data::fld;
namespace key = data::key;

// The text mixes what the reader must handle: a title ending in CRLF with an underline, a
// production before any heading, a numbered heading with a page mark, a marked-up paragraph, a
// body over two lines followed by blank lines, a body that is a lone "<", a "--@@" line, loose
// words and an unnumbered level-three heading.
const char* const kText =
    "A Small Grammar\r\n"
    "===============\n"
    "<early> ::= before any heading\n"
    "\n"
    "--h2 5.1 <table definition> (p151)\n"
    "--/h2\n"
    "--p\n"
    "--i\n"
    "What a table is.\n"
    "--/i\n"
    "--/p\n"
    "\n"
    "<table definition> ::=\n"
    "\t\tCREATE TABLE <table name>   \n"
    "\t|\tCREATE VIEW\n"
    "\n"
    "\n"
    "<less than operator> ::= <\n"
    "--@@ <commented> ::= out\n"
    "just words after a comment\n"
    "--h3 Literals\n"
    "<literal> ::= <digit>...\n";

TEST(GrammarText, HeadingsBodiesAndNotesAreRead) {
  tool::Grammar g = tool::parseGrammar(kText);
  EXPECT_EQ(g.title, "A Small Grammar");
  ASSERT_EQ(g.clauses.size(), 3u);
  // Productions that come before the first heading go to a clause numbered "0".
  EXPECT_EQ(g.clauses[0].number, "0");
  ASSERT_EQ(g.clauses[0].productions.size(), 1u);
  EXPECT_EQ(g.clauses[0].productions[0].body, "before any heading");
  EXPECT_EQ(g.clauses[1].number, "5.1");
  EXPECT_EQ(g.clauses[1].name, "<table definition>");
  ASSERT_EQ(g.clauses[1].productions.size(), 2u);
  const tool::GrammarProduction& table = g.clauses[1].productions[0];
  EXPECT_EQ(table.header, "<table definition>");
  // Lines count from 1 over the whole text, title and underline included, so a header standing on
  // the 13th line gives 13.
  EXPECT_EQ(table.line, 13);
  // The body keeps each line's tabs and trailing blanks, and it ends before the blank lines that
  // follow, which are not part of it.
  EXPECT_EQ(table.body, "\t\tCREATE TABLE <table name>   \n\t|\tCREATE VIEW");
  EXPECT_EQ(table.note, "What a table is.");
  const tool::GrammarProduction& less = g.clauses[1].productions[1];
  EXPECT_EQ(less.body, "<");
  EXPECT_EQ(less.note, "");             // the paragraph belonged to the production before
  EXPECT_EQ(g.clauses[2].number, "2");  // the second heading, without a number of its own
  EXPECT_EQ(g.clauses[2].name, "Literals");
  ASSERT_EQ(g.clauses[2].productions.size(), 1u);
  EXPECT_EQ(g.clauses[2].productions[0].header, "<literal>");
  // The count is four, not five: the "--@@" line gives no production, and the loose words after it
  // give none either.
  EXPECT_EQ(g.productionCount(), 4);
}

TEST(GrammarText, HeadingsGiveTheirNumberAndName) {
  struct Case {
    const char* heading;
    const char* number;  // "3": the heading's ordinal, for a heading without a number
    const char* name;
  } cases[] = {
      {"5.1 <table definition> (p151)", "5.1", "<table definition>"},
      {"4.1.2\tTabbed", "4.1.2", "Tabbed"},
      {"4.1. Dotted", "4.1", "Dotted"},
      {"4.1.", "4.1", ""},
      {"12 (p7)", "12", ""},
      {"Literals", "3", "Literals"},
      {"4.x Not a number", "3", "4.x Not a number"},
      {"4..1 Not a number", "3", "4..1 Not a number"},
      {"12abc", "3", "12abc"},
      {"Kept (P12)", "3", "Kept (P12)"},
      {"Kept (p) and (p1) inside", "3", "Kept (p) and (p1) inside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    // Two headings "1" and "2" come first, so the heading under test is the third. A heading whose
    // first word is not digits joined by single dots takes that ordinal, 3, as its number and
    // keeps all its words as its name. A page mark of "(p" and digits is dropped, while "(P12)"
    // and "(p)" stay.
    tool::Grammar g = tool::parseGrammar(std::string("T\n--h2 1\n--h2 2\n--h2 ") + c.heading +
                                         "\n<a> ::= b\n");
    ASSERT_EQ(g.clauses.size(), 3u);
    EXPECT_EQ(g.clauses[2].number, c.number);
    EXPECT_EQ(g.clauses[2].name, c.name);
  }
}

TEST(GrammarText, ClauseFunctionIsTheOpeningParagraphsFirstSentence) {
  const std::string longSentence =
      "This material is defined in section 6.3 \"Object Identifier for Database Language SQL\" "
      "of ISO/IEC 9075-1:1999 (SQL Framework) and used to express the capabilities of an "
      "implementation.";
  struct Case {
    const char* what;
    std::string text;  // after the heading "--h2 7 Queries"
    std::string function;
  } cases[] = {
      {"the opening paragraph's first sentence, its lines joined",
       "--p\nMost of this section would normally be handled\n  within the lexer.  The rest is "
       "not.\n--/p\n<a> ::= b\n",
       "Most of this section would normally be handled within the lexer."},
      {"a long sentence cut at a word", "--p\n" + longSentence + "\n--/p\n<a> ::= b\n",
       "This material is defined in section 6.3 \"Object Identifier for Database Language SQL\" "
       "of ISO/IEC 9075-1:1999 (SQL..."},
      {"no paragraph", "<a> ::= b\n", ""},
      {"a paragraph of markup only", "--p\n--small\n--i <a> modified\n--/i\n--/p\n<a> ::= b\n",
       ""},
      {"a paragraph after the first production is a production's note",
       "<a> ::= b\n--p\nAbout c.\n--/p\n<c> ::= d\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool::Grammar g = tool::parseGrammar("T\n--h2 7 Queries\n--/h2\n" + c.text);
    ASSERT_EQ(g.clauses.size(), 1u);
    // Without words of its own a clause's function is its name.
    EXPECT_EQ(g.clauses[0].function, c.function.empty() ? "Queries" : c.function);
    // The long case shows how a function is cut: after a whole word, with "..." added. No function
    // is ever wider than kClauseFunctionWidth.
    EXPECT_LE(g.clauses[0].function.size(), tool::kClauseFunctionWidth);
  }
}

class GrammarImport : public BnfTest {
 protected:
  // Opens a second session on a directory, so that counts can be taken from what a fresh open of
  // its files finds.
  std::unique_ptr<data::Session> newSessionIn(const std::filesystem::path& dir) {
    return std::make_unique<data::Session>(dir, messages_);
  }
  // Parses the text and imports it into the fixture's session, reporting through the fixture's
  // message sink.
  tool::ImportReport import(const std::string& text, tool::ImportOptions options = {}) {
    return tool::importGrammar(*s, messages_, tool::parseGrammar(text), options);
  }
};

TEST_F(GrammarImport, RowsAreNumberedInFileOrderWithTheStructureType) {
  tool::ImportOptions options;
  options.ansiNumber = "ANSI X3.135";
  tool::ImportReport r = import(kText, options);
  ASSERT_TRUE(r.ok) << r.error;
  // On an empty data set, the first part, clause and production are each numbered from 1.
  EXPECT_EQ(r.partId, 1);
  EXPECT_EQ(r.clauses, 3);
  EXPECT_EQ(r.productions, 4);
  // The first import adds the structure type row "Contains" as XST 1, which is checked below.
  EXPECT_TRUE(r.addedStructureType);
  auto& part = (*s)[Handle::SQLParts];
  part.setLong(fld::SQLParts::SQLPartId, 1);
  ASSERT_EQ(part.get(key::SQLParts::SQLPartPkey), store::ErrorCode::None);
  EXPECT_EQ(part.getString(fld::SQLParts::PartName), "A Small Grammar");
  // The ANSI number comes from the options, not from the text.
  EXPECT_EQ(part.getString(fld::SQLParts::ANSINumber), "ANSI X3.135");
  std::vector<std::tuple<int, int, std::string>> xs;  // (XId, ClauseId, header)
  auto& x = (*s)[Handle::X];
  x.set(key::X::XIdPkey);
  // With the primary key set, next() walks the rows in XId order, so the list shows the numbering
  // in file order.
  while (x.next() == store::ErrorCode::None)
    xs.emplace_back(x.getLong(fld::X::XId), x.getLong(fld::X::ClauseId),
                    std::string(x.getString(fld::X::BNF_Header)));
  EXPECT_EQ(xs, (std::vector<std::tuple<int, int, std::string>>{{1, 1, "<early>"},
                                                                {2, 2, "<table definition>"},
                                                                {3, 2, "<less than operator>"},
                                                                {4, 3, "<literal>"}}));
  // Every clause has a function, as the clause form asks: its own words, else its name.
  std::vector<std::string> functions;
  auto& clause = (*s)[Handle::Clause];
  clause.set(key::Clause::ClausePkey);
  while (clause.next() == store::ErrorCode::None)
    functions.emplace_back(clause.getString(fld::Clause::ClauseFunction));
  // The clause with no heading takes the fixed words shown, the second clause takes its paragraph,
  // and the third takes its name.
  EXPECT_EQ(functions, (std::vector<std::string>{"Productions before the first heading",
                                                 "What a table is.", "Literals"}));
  auto& xst = (*s)[Handle::XST];
  xst.setLong(fld::XST::XSTId, 1);
  ASSERT_EQ(xst.get(key::XST::XSTPkey), store::ErrorCode::None);
  EXPECT_EQ(xst.getString(fld::XST::XSTName), "Contains");
  // A clean import raises no message box.
  EXPECT_TRUE(answers_.titles().empty());
}

TEST_F(GrammarImport, TakenHeadersAreReportedAndSkipped) {
  ASSERT_TRUE(import(kText).ok);
  // Taken by the earlier import (in another letter case) and twice within this text.
  tool::ImportReport r =
      import("Second\n--h2 More\n<LITERAL> ::= x\n<new> ::= y\n<new> ::= z\n<last> ::= w\n");
  ASSERT_TRUE(r.ok) << r.error;
  // The second import becomes part 2. <LITERAL> is taken by the earlier <literal> in another
  // letter case, and the second <new> is taken by the first, so two of the four productions are
  // skipped.
  EXPECT_EQ(r.partId, 2);
  EXPECT_EQ(r.productions, 2);
  EXPECT_EQ(r.skipped.size(), 2u);
  EXPECT_FALSE(r.addedStructureType);
  // Each skipped header raises its own duplicate key message.
  EXPECT_EQ(answers_.titles(),
            (std::vector<std::string>{"Duplicate Key Error", "Duplicate Key Error"}));
  // The numbers reserved for the skipped rows were given back.
  EXPECT_EQ(countRows(*s, Handle::X), 6);
  auto& x = (*s)[Handle::X];
  x.set(key::X::XIdPkey);
  // previous() from the start of the key lands on the last row by XId.
  x.previous();
  // <new> takes 5 and <last> takes 6. Had the skipped <LITERAL> and second <new> kept 5 and 7,
  // <last> would be 8.
  EXPECT_EQ(x.getLong(fld::X::XId), 6);
  EXPECT_EQ(x.getString(fld::X::BNF_Header), "<last>");
}

TEST_F(GrammarImport, BadTextsAreRefusedOrReported) {
  // Headings and words without any "::=" give no production, and the import is refused.
  tool::ImportReport none = import("Only words\n--h2 Heading\nno production here\n");
  EXPECT_FALSE(none.ok);
  EXPECT_NE(none.error.find("no production"), std::string::npos);
  // A refused text leaves no part row and no clause row behind.
  EXPECT_EQ(countRows(*s, Handle::SQLParts), 0);
  EXPECT_EQ(countRows(*s, Handle::Clause), 0);

  const std::string body(5000, 'b');
  // 5000 characters is more than BNF_Text stores. The import still succeeds, reports one problem
  // and keeps the first 4096 characters.
  tool::ImportReport cut = import("Long\n<long> ::= " + body + "\n");
  ASSERT_TRUE(cut.ok) << cut.error;
  ASSERT_EQ(cut.problems.size(), 1u);
  EXPECT_NE(cut.problems[0].find("stored cut to 4096"), std::string::npos);
  auto& x = (*s)[Handle::X];
  x.setLong(fld::X::XId, 1);
  ASSERT_EQ(x.get(key::X::XIdPkey), store::ErrorCode::None);
  EXPECT_EQ(x.getMemo(fld::X::BNF_Text), body.substr(0, 4096));
}

TEST_F(GrammarImport, NumbersPastTheTopAreRefusedAndNothingIsWritten) {
  // This is the largest 32-bit signed value, so a row numbered there leaves no next number.
  constexpr int kTop = 2147483647;
  struct Case {
    const char* what;
    std::function<void(data::Session&)> fill;
    const char* error;
  } cases[] = {
      {"a part numbered at the top", [](data::Session& d) { addPart(d, kTop); },
       "SQLParts could not number a new part: no number is left after 2147483647"},
      {"a clause numbered at the top",
       [](data::Session& d) {
         // A clause needs its part, so part 1 is added first.
         addPart(d, 1);
         addClause(d, kTop, 1);
       },
       "Clause could not number a new clause: no number is left after 2147483647"},
      {"a production numbered at the top",
       [](data::Session& d) {
         // The production at the top needs a part and a clause to belong to.
         addPart(d, 1);
         addClause(d, 1, 1);
         addX(d, kTop, 1, "<top>");
       },
       "X could not number a new production: no number is left after 2147483647"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own directory, so rows from an earlier case never count in a later one.
    const auto dir = dir_ / ("case" + std::to_string(++n));
    std::filesystem::create_directory(dir);
    // This replaces the fixture session, so import() below works on this case's directory.
    s = std::make_unique<data::Session>(dir, messages_);
    c.fill(*s);
    std::vector<int64_t> before;
    for (Handle h : {Handle::SQLParts, Handle::Clause, Handle::X, Handle::XST})
      before.push_back(countRows(*s, h));
    tool::ImportReport r = import(kText);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    std::vector<int64_t> after;
    for (Handle h : {Handle::SQLParts, Handle::Clause, Handle::X, Handle::XST})
      after.push_back(countRows(*newSessionIn(dir), h));
    EXPECT_EQ(after, before);
  }
}

}  // namespace
}  // namespace ormile::test
