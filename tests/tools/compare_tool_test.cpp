// ormile-tool compare as a user runs it: real processes on real files, data directories
// made by the tool's own import.
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "tests/support/test_support.h"

namespace ormile::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

class CompareTool : public DataTest {
 protected:
  ToolRun run(const std::string& args, const fs::path& dir = {}) {
    return runProgram(ORMILE_TOOL, dir.empty() ? dir_ : dir, args);
  }
  void write(const fs::path& path, const std::string& text) {
    std::ofstream(path.is_absolute() ? path : dir_ / path, std::ios::binary) << text;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A data directory `name` under the test's directory with `file` imported into it.
  fs::path imported(const std::string& name, const std::string& file) {
    fs::path dir = dir_ / name;
    fs::create_directories(dir);
    ToolRun r = run("import '" + (dir_ / file).string() + "'", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir;
  }
  // Every file under `dir` with its size, time and bytes: what "not touched" means.
  static std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      out[e.path().string()] =
          std::to_string(e.last_write_time().time_since_epoch().count()) + ":" + read(e.path());
    }
    return out;
  }
};

const char* const kOld =
    "Old\n"
    "--h2 1 Queries\n"
    "<query> ::= SELECT <select list> <from clause>\n"
    "<select list> ::= <column> [ { <comma> <column> }... ]\n"
    "<from clause> ::= FROM <table name>\n"
    "<table name> ::= <identifier>\n"
    "<column> ::= <identifier>\n"
    "<comma> ::= ,\n"
    "<identifier> ::= <letter>...\n"
    "<letter> ::= a | b\n"
    "<old only> ::= gone\n";
const char* const kNew =
    "New\n"
    "--h2 1 Queries\n"
    "<query> ::= SELECT <select list> <from clause>\n"
    "<Select List> ::= <column>   [ { <comma> <column> }... ]\n"
    "<from clause> ::= FROM <table name> [ <where clause> ]\n"
    "<table name> ::= <identifier>\n"
    "<column> ::= <identifier>\n"
    "<comma> ::= ,\n"
    "<identifier> ::= <letter>...\n"
    "<letter> ::= a | b | c\n"
    "<where clause> ::= WHERE <identifier>\n"
    "<new only> ::= fresh\n";

TEST_F(CompareTool, EachFormatListsTheChanges) {
  // <old only> and <new only> keep their bodies apart: no rename.
  write("old.bnf", kOld);
  write("new.bnf", kNew);
  ToolRun text = run("compare old.bnf new.bnf");
  EXPECT_EQ(text.status, 2) << text.err;
  EXPECT_EQ(text.out,
            "removed\t<old only>\n"
            "added\t<new only>\n"
            "added\t<where clause>\n"
            "changed\t<from clause>\n"
            "changed\t<letter>\n");
  EXPECT_EQ(text.err, "");

  ToolRun csv = run("compare old.bnf new.bnf --format csv");
  EXPECT_EQ(csv.status, 2) << csv.err;
  EXPECT_EQ(csv.out,
            "Change,Header,Other\r\n"
            "removed,<old only>,\r\n"
            "added,<new only>,\r\n"
            "added,<where clause>,\r\n"
            "changed,<from clause>,\r\n"
            "changed,<letter>,\r\n");

  ToolRun html = run("compare old.bnf new.bnf --format html");
  EXPECT_EQ(html.status, 2) << html.err;
  // One page with nothing fetched from elsewhere; every text escaped.
  EXPECT_THAT(html.out, HasSubstr("<!DOCTYPE html>"));
  EXPECT_THAT(html.out, Not(HasSubstr("src=")));
  EXPECT_THAT(html.out, Not(HasSubstr("<link")));
  EXPECT_THAT(html.out, HasSubstr("<h2>Changed (2)</h2>"));
  EXPECT_THAT(html.out, HasSubstr("<h2>Added (2)</h2>"));
  EXPECT_THAT(html.out, HasSubstr("<th>Removed</th><td>1</td>"));
  // The changed words marked on each side.
  EXPECT_THAT(html.out, HasSubstr("FROM &lt;table name&gt; <ins>[ &lt;where clause&gt; ]</ins>"));
  EXPECT_THAT(html.out, HasSubstr("a | b <ins>| c</ins>"));
  // <letter> is in <identifier>, used by <table name>, <column> and <where clause>, which
  // reach <from clause>, <select list> and the root <query>; <new only> is a root too but
  // does not contain it.
  EXPECT_THAT(html.out,
              HasSubstr("Reaches 7 productions that contain it; roots (1): &lt;query&gt;"));
  EXPECT_THAT(html.out, HasSubstr("Reaches 1 production that contains it; roots (1): &lt;query&gt;"))
      << "<from clause>";
}

TEST_F(CompareTool, RenameAndWhiteSpaceAcrossNotations) {
  // The same grammar in W3C EBNF, one production renamed, one body spread over lines.
  write("old.bnf", "Old\n<a> ::= <b> <c>\n<b> ::= x\n<c> ::= y   z\n");
  write("new.ebnf", "a ::= bee c\nbee ::= x\nc ::= y\n      z\n");
  ToolRun r = run("compare old.bnf new.ebnf");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "renamed\t<b>\t<bee>\nchanged\t<a>\n");
}

TEST_F(CompareTool, GrammarAgainstItselfAndAgainstItsDataDirectory) {
  // A header over its field's width and a body over the memo limit are compared as the
  // tables hold them: the directory made from the file equals the file.
  const std::string longHeader = "<" + std::string(70, 'h') + ">";
  write("g.bnf", std::string(kOld) + longHeader + " ::= <letter>\n<long> ::= " +
                     std::string(5000, 'x') + "\n");
  fs::path dir = dir_ / "data";
  fs::create_directories(dir);
  ToolRun imported = run("import '" + (dir_ / "g.bnf").string() + "'", dir);
  ASSERT_EQ(imported.status, 2) << imported.err;  // stored cut, and said so
  const auto before = snapshot(dir_);

  ToolRun itself = run("compare g.bnf g.bnf");
  EXPECT_EQ(itself.status, 0) << itself.err;
  EXPECT_EQ(itself.out, "");
  for (const char* args : {"compare data g.bnf", "compare g.bnf data", "compare data data"}) {
    SCOPED_TRACE(args);
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Neither the directory compared nor the current one was written.
  EXPECT_EQ(snapshot(dir_), before);

  write("new.bnf", kNew);
  ToolRun changed = run("compare data new.bnf");
  EXPECT_EQ(changed.status, 2) << changed.err;
  EXPECT_THAT(changed.out, HasSubstr("removed\t<long>\n"));
  EXPECT_THAT(changed.out, HasSubstr("changed\t<letter>\n"));
  std::map<std::string, std::string> data;
  for (const auto& [path, v] : before)
    if (path.rfind((dir_ / "data").string() + "/", 0) == 0) data[path] = v;
  EXPECT_EQ(snapshot(dir_ / "data"), data);
}

TEST_F(CompareTool, HostileInputGetsAMessageAndStatusOne) {
  write("good.bnf", kOld);
  write("prose.txt", "This is a letter to a friend.\nIt holds no grammar at all.\n");
  std::string binary(3000, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = char((i * 37) % 256);
  write("binary.bin", binary);
  fs::create_directories(dir_ / "empty");
  fs::create_directories(dir_ / "garbage");
  write(dir_ / "garbage" / "X.tps", "not a database file at all, but long enough to look at");
  struct Case {
    const char* what;
    const char* args;
    const char* message;
  } cases[] = {
      {"one side only", "compare good.bnf", "compare takes OLD and NEW"},
      {"three sides", "compare good.bnf good.bnf good.bnf", "compare takes OLD and NEW"},
      {"a wrong format", "compare good.bnf good.bnf --format xml", "--format wants text, csv or html"},
      {"a missing file", "compare good.bnf missing.bnf", "missing.bnf: no such file or directory"},
      {"prose", "compare prose.txt good.bnf", "prose.txt: "},
      {"binary bytes", "compare good.bnf binary.bin", "binary.bin: "},
      {"endless input", "compare /dev/zero good.bnf", "longer than 65536 bytes"},
      {"a directory without data files", "compare empty good.bnf", "no X.tps"},
      {"a data file that is no database", "compare garbage good.bnf", "garbage: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(r.out, "");
  }
  // Nothing left behind in the current directory.
  EXPECT_FALSE(fs::exists(dir_ / ".ormile-main"));
  EXPECT_FALSE(fs::exists(dir_ / "X.tps"));
}

TEST_F(CompareTool, RealGrammarWithOneBodyChangedReachesItsStatements) {
  std::string text = read(ORMILE_SQL99_BNF);
  ASSERT_FALSE(text.empty());
  const std::string from = "<truth value> ::=";
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  size_t end = text.find('\n', at);
  text.replace(at, end - at, "<truth value> ::= TRUE | FALSE | UNKNOWN | MAYBE");
  write("changed.bnf", text);
  ToolRun itself = run("compare '" ORMILE_SQL99_BNF "' '" ORMILE_SQL99_BNF "'");
  EXPECT_EQ(itself.status, 0) << itself.err;
  ToolRun r = run("compare '" ORMILE_SQL99_BNF "' changed.bnf --format html");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_THAT(r.out, HasSubstr("<h2>Changed (1)</h2>"));
  EXPECT_THAT(r.out, HasSubstr("TRUE | FALSE | UNKNOWN <ins>| MAYBE</ins>"));
  // The statements it reaches: the roots of the where-used tree above it, by name.
  EXPECT_THAT(r.out, HasSubstr("Reaches 338 productions that contain it; roots (10): "
                               "&lt;constructor method selection&gt;, "));
  EXPECT_THAT(r.out, HasSubstr("&lt;direct SQL statement&gt;, &lt;embedded SQL statement&gt;"));
}

}  // namespace
}  // namespace ormile::test
