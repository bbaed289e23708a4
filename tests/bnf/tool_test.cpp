// ormile-tool as a user runs it: a real process in a working directory of its own.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>

#include "tests/bnf/bnf_fixture.h"

namespace ormile::test {
namespace {

// Runs the tool in the test's directory and keeps what it printed. Test thread only.
class Tool : public DataTest {
 protected:
  ToolRun run(const std::string& args, const std::string& prefix = "") {
    return runProgram(ORMILE_TOOL, dir_, args, prefix);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The rows of a table as another session sees them.
  int64_t rows(data::Handle h) { return countRows(*newSession(), h); }
};

TEST_F(Tool, RealGrammarRunsEndToEnd) {
  ToolRun imported = run("import '" ORMILE_SQL99_BNF "' --ratified 1999-12-01");
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("as SQL part 1"), std::string::npos);
  ToolRun elements = run("elements 1");
  ASSERT_EQ(elements.status, 0) << elements.err;
  EXPECT_EQ(elements.count("Stop: at 0"), 1);
  ToolRun structure = run("structure 1");
  ASSERT_EQ(structure.status, 0) << structure.err;
  ToolRun check = run("check");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("0 rows with a missing parent"), std::string::npos);

  // Again: one stop message per existing root, answered Ignore; then Abort ends at the first.
  ToolRun again = run("structure 1");
  EXPECT_EQ(again.status, 0);
  EXPECT_GT(again.count("Stop: Creates Duplicate Key"), 1);
  EXPECT_NE(again.out.find(" 0 roots, 0 links, 0 cut links added"), std::string::npos);
  ToolRun aborted = run("structure 1 --abort-on-stop");
  EXPECT_EQ(aborted.status, 1);
  EXPECT_EQ(aborted.count("Stop: Creates Duplicate Key"), 1);
  // The abort left the working table free and the data whole.
  EXPECT_EQ(run("check").status, 0);
  EXPECT_EQ(run("structure 1").status, 0);
}

TEST_F(Tool, CheckNamesRowsThatAnotherToolWroteAgainstTheRules) {
  {
    auto s = newSession();
    addPart(*s, 1);
    addClause(*s, 1, 1);
    addX(*s, 1, 1, "<a>");
  }
  ASSERT_EQ(std::system(("sqlite3 '" + (dir_ / "X.tps").string() +
                         "' \"PRAGMA ignore_check_constraints = ON; INSERT INTO X(XId, ClauseId, "
                         "BNF_Header) VALUES(2.5, 1, '<b>')\"")
                            .c_str()),
            0);
  ToolRun check = run("check");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("breaks the rules: X record 2: XId holds 2.5, which is no whole number"),
            std::string::npos)
      << check.out;
  // The walks of the other commands end as well.
  EXPECT_EQ(run("names").status, 0);
}

struct BadInput {
  const char* what;
  const char* args;
  int status;
  const char* message;  // part of standard error
};

TEST_F(Tool, BadInputGetsAClearMessage) {
  write("empty.bnf", "Nothing\n--h2 Heading\nwords only\n");
  write("long.bnf", "Long\n<long> ::= " + std::string(5000, 'x') + "\n");
  write("small.bnf", "Small\n<a> ::= <b>\n<b> ::= b\n");
  write("heading.bnf", "Heading\n--h2 4.1 " + std::string(60000, 'h') + "\n<h> ::= h\n");
  write("wide.bnf", "Wide\n<w> ::= " + std::string(70000, 'w') + "\n");
  const std::vector<BadInput> cases = {
      {"no command", "", 1, "usage:"},
      {"unknown command", "explode", 1, "unknown command"},
      {"missing file", "import missing.bnf", 1, "cannot read missing.bnf"},
      {"a directory", "import .", 1, "is a directory"},
      {"no production", "import empty.bnf", 1, "holds no production"},
      {"bad date", "import small.bnf --ratified 1999-02-30", 1, "YYYY-MM-DD"},
      {"body over 4096", "import long.bnf", 2, "stored cut to 4096"},
      {"taken headers", "import small.bnf --part-name Again", 0, ""},
      {"taken headers again", "import small.bnf --part-name Again", 2, "Duplicate Key Error"},
      {"a heading of 60 000 characters", "import heading.bnf", 2, "stored cut to 120"},
      {"a line over the bound", "import wide.bnf", 1, "line 2 is longer than 65536 bytes"},
      // Read in bounded pieces: refused at the first piece, not when memory runs out.
      {"endless input", "import /dev/zero", 1, "line 1 is longer than 65536 bytes"},
      {"unknown part", "elements 9", 1, "no SQL part has the id 9"},
      {"part id not a number", "structure x1", 1, "PART_ID must be a positive number"},
      {"check with arguments", "check 1", 1, "takes no arguments"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Only the long, the small and the heading imports were written: parts 1 to 4.
  ToolRun check = run("check");
  EXPECT_EQ(check.status, 0) << check.out;
}

TEST_F(Tool, ReadOnlyFileIsReadAndAnotherProgramsDatabaseLeftAsItIs) {
  write("small.bnf", "Small\n<a> ::= <b> <c>\n<b> ::= b\n<c> ::= c\n");
  ASSERT_EQ(run("import small.bnf").status, 0);
  ASSERT_EQ(run("elements 1").status, 0);
  ASSERT_EQ(run("structure 1").status, 0);
  // A file the listing only reads may be read-only; the listing still writes its own.
  std::filesystem::permissions(file("XST.TPS"), std::filesystem::perms::owner_read);
  ToolRun listing = run("listing --all");
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_NE(listing.out.find("<c>"), std::string::npos) << listing.out;
  // A database of another program under a table's name stops every command, untouched.
  std::filesystem::remove(file("X.tps"));
  ASSERT_EQ(shell("sqlite3 '" + file("X.tps").string() +
                  "' \"CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES('mine')\""),
            0);
  const std::string before = read(file("X.tps").string());
  for (const char* command : {"check", "listing", "elements 1"}) {
    ToolRun r = run(command);
    EXPECT_NE(r.status, 0) << command;
    EXPECT_NE(r.err.find("database of another program"), std::string::npos) << r.err;
    EXPECT_EQ(read(file("X.tps").string()), before) << command;
  }
}

// A run that meets a failure of the store keeps nothing, prints what it kept and ends with
// a failure status, whatever failed: a write half way, or a file found damaged when the run
// opens it (then the open's fatal message says why, and the status is 3).
TEST_F(Tool, StoreFailureEndsARunKeepingNothing) {
  struct Case {
    const char* what;
    const char* before;  // a command run first, or ""
    std::function<void(const std::filesystem::path&)> damage;
    std::string prefix;
    const char* args;
    data::Handle table;  // what the run writes: empty before, empty after
    const char* out;     // part of standard output
    const char* err;     // part of standard error
    int status;
  };
  const std::vector<Case> cases = {
      {"elements with the disk full", "", {}, fileSizeLimit(100 * 1000), "elements 1",
       data::Handle::BNFElement, " 0 inserted", "no element was kept", 1},
      {"elements over damaged productions", "",
       [](const std::filesystem::path& d) { damageMiddlePage(d / "X.tps", "X"); }, "",
       "elements 1", data::Handle::BNFElement, "", "File X could not be opened", 3},
      {"structure over damaged elements", "elements 1",
       [](const std::filesystem::path& d) { damageMiddlePage(d / "BNFElement.TPS", "BNFElement"); },
       "", "structure 1", data::Handle::XS, "", "pages are damaged", 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dir = dir_ / ("case" + std::to_string(++n));
    std::filesystem::create_directory(dir);
    ASSERT_EQ(runProgram(ORMILE_TOOL, dir, "import '" ORMILE_SQL99_BNF "'").status, 0);
    if (*c.before) {
      ASSERT_EQ(runProgram(ORMILE_TOOL, dir, c.before).status, 0);
    }
    if (c.damage) c.damage(dir);
    ToolRun r = runProgram(ORMILE_TOOL, dir, c.args, c.prefix);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_LE(r.count("Record Insert Error"), 1) << "the run stops at the first failure";
    data::Session after(dir, messages_);
    EXPECT_EQ(countRows(after, c.table), 0);
  }
}

// In a folder where nothing can be written (no journal can be made beside the files), each
// command's status says whether it did what it was asked.
TEST_F(Tool, EveryStatusSaysWhatHappenedWhereNothingCanBeWritten) {
  const std::optional<std::string> other = asOtherUser();
  if (!other) GTEST_SKIP() << "no way here to run without write access";
  for (const char* step : {"import '" ORMILE_SQL99_BNF "'", "elements 1", "structure 1", "listing"})
    ASSERT_EQ(run(step).status, 0) << step;
  const int64_t elements = rows(data::Handle::BNFElement), structure = rows(data::Handle::XS),
                listing = rows(data::Handle::TreeOut);
  namespace fs = std::filesystem;
  const auto readWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
  for (const auto& entry : fs::directory_iterator(dir_)) fs::permissions(entry.path(), readWrite);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const std::vector<BadInput> cases = {
      {"import", "import '" ORMILE_SQL99_BNF "'", 1, "could not number a new part"},
      {"elements", "elements 1", 1, "no element was kept"},
      {"structure", "structure 1", 1, "no structure row was kept"},
      {"listing", "listing", 1, "Access Denied"},
      {"check", "check", 0, ""},
      {"where-used", "where-used", 0, ""},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun r = run(c.args, *other);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_LE(r.count("Record Insert Error"), 1) << "the run stops at the first failure";
  }
  fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(rows(data::Handle::BNFElement), elements);
  EXPECT_EQ(rows(data::Handle::XS), structure);
  EXPECT_EQ(rows(data::Handle::TreeOut), listing);
}

}  // namespace
}  // namespace ormile::test
