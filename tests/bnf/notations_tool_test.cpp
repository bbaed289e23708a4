// ormile-tool's import in every notation and its W3C EBNF export, as a user runs them: real
// processes on real files, the derivations run on what was imported.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "bnf/notations/w3c_ebnf.h"
#include "data/tables/range_walk.h"
#include "tests/bnf/bnf_fixture.h"

namespace ormile::test {
namespace {

using ::testing::HasSubstr;
using data::Handle;
namespace fld = data::fld;
namespace key = data::key;

class ToolNotations : public DataTest {
 protected:
  ToolRun run(const std::string& args, const std::filesystem::path& dir = {}) {
    return runProgram(ORMILE_TOOL, dir.empty() ? dir_ : dir, args);
  }
  void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path.is_absolute() ? path : dir_ / path, std::ios::binary) << text;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// A link of the structure rows by the names of its ends: (active, passive, what it is).
using Link = std::tuple<std::string, std::string, std::string>;

// Every structure row of the files in `dir` as a link between production names, each name
// as `name` gives it from the header.
std::multiset<Link> linksIn(const std::filesystem::path& dir, base::MessageService& messages,
                            const std::function<std::string(const std::string&)>& name) {
  data::Session s(dir, messages);
  std::map<int32_t, std::string> headers;
  auto& x = s[Handle::X];
  EXPECT_EQ(data::forEachInRange(x, {key::X::XIdPkey, false, {}},
                                 [&](data::TableHandle&) {
                                   headers[x.getLong(fld::X::XId)] =
                                       name(std::string(x.getString(fld::X::BNF_Header)));
                                   return data::Walk::Next;
                                 }),
            store::ErrorCode::None);
  std::multiset<Link> links;
  auto& xs = s[Handle::XS];
  EXPECT_EQ(data::forEachInRange(xs, {-1, false, {}},
                                 [&](data::TableHandle&) {
                                   const int32_t active = xs.getLong(fld::XS::ActiveId);
                                   const int32_t passive = xs.getLong(fld::XS::PassiveId);
                                   const int32_t recur = xs.getLong(fld::XS::RecurPassiveId);
                                   if (active == 0)
                                     links.emplace("", headers[passive], "root");
                                   else if (recur != 0)
                                     links.emplace(headers[active], headers[recur], "cut");
                                   else
                                     links.emplace(headers[active], headers[passive], "link");
                                   return data::Walk::Next;
                                 }),
            store::ErrorCode::None);
  EXPECT_FALSE(headers.empty());
  return links;
}

TEST_F(ToolNotations, SqliteAntlrGrammarImportedDerivedAndListed) {
  ToolRun imported = run("import '" ORMILE_SQLITE_G4 "'");
  ASSERT_EQ(imported.status, 0) << imported.err;
  // Its parser rules, outside comments: a name alone on its line, its ":" on the next.
  const std::string text = std::regex_replace(read(ORMILE_SQLITE_G4),
                                              std::regex("/\\*[^*]*\\*+([^/*][^*]*\\*+)*/"), "");
  const std::regex rule("(^|\n)[a-z][A-Za-z0-9_]*[ \t]*\n[ \t]*:");
  const auto rules = std::distance(std::sregex_iterator(text.begin(), text.end(), rule),
                                   std::sregex_iterator());
  ASSERT_GT(rules, 100);
  EXPECT_THAT(imported.out, HasSubstr("SQLiteParser.g4 (antlr) as SQL part 1: 1 clauses, " +
                                      std::to_string(rules) + " productions added, 0 skipped"));
  ASSERT_EQ(run("elements 1").status, 0);
  ToolRun structure = run("structure 1");
  ASSERT_EQ(structure.status, 0) << structure.err;
  // Every rule a rule names is in the file: no name is left undefined, and the top is parse.
  ToolRun names = run("names");
  EXPECT_EQ(names.status, 0) << names.out;
  EXPECT_THAT(names.out, HasSubstr("root\t<parse>\n"));
  ToolRun listing = run("listing --all");
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_THAT(listing.out, HasSubstr("1 <parse>\n2   <sql_stmt_list>\n3     <sql_stmt>\n"));
  EXPECT_EQ(run("check").status, 0);
  ToolRun paths = run("paths \"<select_stmt>\" \"<expr>\" --max 1");
  EXPECT_EQ(paths.status, 0) << paths.err;
  // The part is named after the grammar.
  auto s = newSession();
  auto& part = (*s)[Handle::SQLParts];
  part.clear();
  part.setLong(fld::SQLParts::SQLPartId, 1);
  ASSERT_EQ(part.get(key::SQLParts::SQLPartPkey), store::ErrorCode::None);
  EXPECT_EQ(part.getString(fld::SQLParts::PartName), "SQLiteParser");
}

TEST_F(ToolNotations, W3cExportOfSql99ImportsBackToTheSameLinks) {
  const std::filesystem::path first = dir_ / "first", second = dir_ / "second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  ToolRun original = run("import '" ORMILE_SQL99_BNF "'", first);
  ASSERT_EQ(original.status, 0);
  ASSERT_EQ(run("elements 1", first).status, 0);
  ASSERT_EQ(run("structure 1", first).status, 0);
  const std::string counts = original.out.substr(original.out.find("as SQL part 1:"));
  ToolRun exported = run("export --format w3c", first);
  ASSERT_EQ(exported.status, 0) << exported.err;
  write("sql-99.ebnf", exported.out);
  ToolRun imported = run("import ../sql-99.ebnf", second);
  ASSERT_EQ(imported.status, 0) << imported.err;
  // The clauses come back too, from the headings the export writes as comments.
  EXPECT_THAT(imported.out, HasSubstr("(w3c) " + counts));
  ASSERT_EQ(run("elements 1", second).status, 0);
  ASSERT_EQ(run("structure 1", second).status, 0);

  // The same productions (each header under its W3C name), linked, cut and rooted alike.
  auto before = linksIn(first, messages_, [](const std::string& h) { return bnf::w3cName(h); });
  auto back = linksIn(second, messages_, [](const std::string& h) { return h.substr(1, h.size() - 2); });
  EXPECT_GT(before.size(), 2000u);
  EXPECT_TRUE(before == back) << before.size() << " links before, " << back.size() << " after";
  std::set<std::string> namesBefore, namesAfter;
  for (const auto& [a, p, what] : before) namesBefore.insert(p);
  for (const auto& [a, p, what] : back) namesAfter.insert(p);
  EXPECT_EQ(namesBefore, namesAfter);

  // One round settles it: what the import of an export exports imports back to itself
  // (the first round turns names that no production defines into words, and prose into
  // comments, as W3C EBNF has no other place for them).
  ToolRun again = run("export", second);
  ASSERT_EQ(again.status, 0);
  const std::filesystem::path third = dir_ / "third";
  std::filesystem::create_directories(third);
  write("again.ebnf", again.out);
  ASSERT_EQ(run("import ../again.ebnf", third).status, 0);
  ToolRun settled = run("export", third);
  ASSERT_EQ(settled.status, 0);
  auto productionLines = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
      if (!l.empty() && l[0] != '/') lines.push_back(l);
    return lines;
  };
  EXPECT_EQ(productionLines(settled.out), productionLines(again.out));
  EXPECT_EQ(productionLines(again.out).size(), productionLines(exported.out).size());
}

struct Refused {
  const char* what;
  const char* file;
  const char* text;
  const char* options;
  const char* message;
};

TEST_F(ToolNotations, RefusedTextsSayWhyAndWriteNothing) {
  const std::vector<Refused> cases = {
      {"prose", "notes.txt", "Some notes\nabout nothing.\n", "",
       "holds no production in a notation known here; expected a BNF text"},
      {"a lexer grammar", "L.g4", "lexer grammar L;\nA : 'a' ;\n", "", "is a lexer grammar"},
      {"an open brace", "G.g4", "grammar G;\nr : A ;\ns : B { x ;\n", "",
       "G.g4: line 3: the brace { is never closed; nothing was imported"},
      {"an open string", "G.g4", "grammar G;\nr : 'a ;\n", "",
       "line 2: the string ' is not terminated"},
      {"a name-less ::=", "g.ebnf", "a ::= 'b'\n::= c\n", "", "line 2: \"::=\" with no name"},
      {"a name-less ::= in clauses", "g.txt", "5 A\nFormat\n<a> ::= b\n  ::= c\n", "",
       "line 4: \"::=\" with no name"},
      {"the wrong notation forced", "g.bnf", "<a> ::= b\n", "--notation antlr",
       "not an ANTLR 4 grammar"},
      {"a W3C text forced as BNF", "g.ebnf", "a ::= b\n", "--notation iso", "holds no production"},
      {"an unknown notation", "g.bnf", "<a> ::= b\n", "--notation yacc",
       "--notation wants iso, clauses, w3c or antlr"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.file, c.text);
    ToolRun r = run(std::string("import ") + c.file + " " + c.options);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
  auto s = newSession();
  EXPECT_EQ(countRows(*s, Handle::SQLParts), 0);
  EXPECT_EQ(countRows(*s, Handle::Clause), 0);
  EXPECT_EQ(countRows(*s, Handle::X), 0);
}

TEST_F(ToolNotations, NotationsForcedRecognisedAndReportedInTheImport) {
  // One text, read as the notation asked: bracketed names are W3C words when forced so.
  write("g.txt",
        "5.1 <a>\nFunction\nSay what a is.\nFormat\n<a> ::= <b>\n<b> ::= B\n");
  ToolRun clauses = run("import g.txt");
  ASSERT_EQ(clauses.status, 0) << clauses.err;
  EXPECT_THAT(clauses.out, HasSubstr("(clauses) as SQL part 1: 1 clauses, 2 productions"));
  ToolRun forced = run("import g.txt --notation iso --part-name Again");
  EXPECT_EQ(forced.status, 2);  // the headers are taken by the first import
  EXPECT_THAT(forced.out, HasSubstr("(iso) as SQL part 2: 1 clauses, 0 productions added, 2 skipped"));
  // A case clash in W3C is skipped and said, with status 2.
  write("case.ebnf", "Expr ::= expr 'x'\nexpr ::= 'y'\n");
  ToolRun clash = run("import case.ebnf");
  EXPECT_EQ(clash.status, 2);
  EXPECT_THAT(clash.out, HasSubstr("skipped line 2: <expr> differs from <Expr> only in letter case"));
  // A name over the header's width is cut, and said.
  write("long.ebnf", "a ::= " + std::string(70, 'n') + "\n" + std::string(70, 'n') + " ::= 'x'\n");
  ToolRun cut = run("import long.ebnf");
  EXPECT_EQ(cut.status, 2);
  EXPECT_THAT(cut.err, HasSubstr("the header has 72 characters; stored cut to 60"));
  // The export of nothing, and formats that are not W3C.
  std::filesystem::create_directories(dir_ / "empty");
  EXPECT_EQ(run("export", dir_ / "empty").status, 1);
  ToolRun csv = run("export --format csv");
  EXPECT_EQ(csv.status, 1);
  EXPECT_THAT(csv.err, HasSubstr("export --format wants w3c"));
}

}  // namespace
}  // namespace ormile::test
