// The compare window on the headless screen: the open files against a grammar file, the
// kind tabs and the find field, the marked texts of a change, Where Used, a file that is no
// grammar, and a comparison stopped by Escape.
#include "windows/compare_grammars.h"

#include <gmock/gmock.h>

#include <fstream>
#include <mutex>

#include "bnf/notations/grammar.h"
#include "tests/windows/windows_fixture.h"
#include "tools/grammar_compare.h"
#include "tools/grammar_import.h"

namespace ormile::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using platform::WindowId;

// Fixture with two grammars that differ in known ways: the open files hold NEW, and a file on disk
// holds OLD. OLD has <table> where NEW has <table name> with the same body, lacks <fresh>, has
// <stale>, and has shorter bodies for <from clause> and <letter>. OLD's <select list> differs only
// in spacing, and the tests expect five listed changes, so spacing alone is not counted as a
// change.
class CompareWindowTest : public WindowsTest {
 protected:
  void SetUp() override {
    // The open files: NEW.
    auto s = newSession();
    bnf::ReadOutcome read = bnf::readGrammar(
        "New\n"
        "<query> ::= SELECT <select list> <from clause>\n"
        "<select list> ::= <column> [ { , <column> }... ]\n"
        "<from clause> ::= FROM <table name> [ WHERE <column> ]\n"
        "<table name> ::= <letter>...\n"
        "<column> ::= <letter>...\n"
        "<letter> ::= a | b | c\n"
        "<fresh> ::= new\n",
        std::nullopt, "new.bnf");
    ASSERT_TRUE(read.ok) << read.error;
    // Importing NEW through the same path the program uses puts it in the files the compare window
    // reads as the open side.
    ASSERT_TRUE(tool::importGrammar(*s, messages_, read.grammar, {}).ok);
    oldFile_ = (dir_ / "old-version.bnf").string();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before any test names it.
    std::ofstream(oldFile_) << "Old\n"
                               "<query> ::= SELECT <select list> <from clause>\n"
                               "<select list> ::= <column>   [ { , <column> }... ]\n"
                               "<from clause> ::= FROM <table name>\n"
                               "<table> ::= <letter>...\n"
                               "<column> ::= <letter>...\n"
                               "<letter> ::= a | b\n"
                               "<stale> ::= old\n";
  }
  // Starts the window with injected services. readOld turns the file read into the window's own
  // result type. openWhereUsed only records the header it was asked for, so no Where Used window
  // opens.
  WindowId open() {
    windows::CompareGrammarsServices services;
    services.readOld = [](const std::string& path) {
      tool::CompareSide side = tool::readCompareSideQuietly(path);
      return windows::GrammarVersionRead{side.ok, side.error, std::move(side.productions)};
    };
    // This runs on the window's thread while the test thread reads opened_, hence the lock.
    services.openWhereUsed = [this](windows::Session&, const std::string& header) {
      std::lock_guard lock(mutex_);
      opened_.push_back(header);
    };
    start([services](windows::Session& s) { windows::CompareGrammars(s, services); });
    WindowId w = screen_.waitWindow("CompareGrammars");
    EXPECT_TRUE(screen_.waitIdle());
    return w;
  }
  std::vector<std::string> listed(WindowId w) {
    std::vector<std::string> out;
    for (const auto& e : screen_.tree(w, "?CHANGES")) out.push_back(e.text);
    return out;
  }
  // Posts a selection event straight to the ?CHANGES tree. Waiting for idle lets the old and new
  // text fields follow the row before the caller checks them.
  void select(WindowId w, int row) {
    platform::Event e;
    e.kind = platform::EventKind::NewSelection;
    e.control = screen_.definition(w)->controlId("?CHANGES");
    e.row = row;
    ASSERT_TRUE(screen_.post(w, e));
    ASSERT_TRUE(screen_.waitIdle());
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  std::string oldFile_;
  std::mutex mutex_;
  std::vector<std::string> opened_;  // guarded by mutex_
};

TEST_F(CompareWindowTest, ListsFiltersAndShowsTheChanges) {
  WindowId w = open();
  // Nothing named yet: said, and nothing compared.
  pressAndSettle(w, "?COMPARE");
  EXPECT_EQ(screen_.count("Compare Grammars"), 1);
  EXPECT_TRUE(listed(w).empty());

  typeIn(w, "?OLD", oldFile_);
  pressAndSettle(w, "?COMPARE");
  // Order is by kind: renamed, removed, added, then changed. The rename line names the OLD header
  // before the NEW one.
  EXPECT_THAT(listed(w), ElementsAre("renamed  <table>  \xE2\x86\x92  <table name>",
                                     "removed  <stale>", "added  <fresh>",
                                     "changed  <from clause>", "changed  <letter>"));
  // The counts add up to the five rows: 1 + 1 + 1 + 2.
  EXPECT_EQ(screen_.text(w, "?SUMMARY"), "1 renamed, 1 removed, 1 added, 2 changed");
  // The first change shown: a rename has the same text on both sides.
  EXPECT_EQ(screen_.text(w, "?OLDTEXT"), "<letter>...");
  EXPECT_EQ(screen_.text(w, "?NEWTEXT"), "<letter>...");

  ASSERT_TRUE(screen_.changeTab(w, "?SHEET", 4));  // Changed
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_THAT(listed(w), ElementsAre("changed  <from clause>", "changed  <letter>"));
  // With a tab filter on, the summary keeps the totals and appends how many rows are shown.
  EXPECT_EQ(screen_.text(w, "?SUMMARY"), "1 renamed, 1 removed, 1 added, 2 changed; 2 shown");
  select(w, 0);
  EXPECT_EQ(screen_.text(w, "?OLDTEXT"), "FROM <table name>");
  // Text present only in NEW is shown wrapped in {+ ... +}.
  EXPECT_EQ(screen_.text(w, "?NEWTEXT"), "FROM <table name> {+[ WHERE <column> ]+}");
  typeIn(w, "?FIND", "LETT");
  // Upper-case "LETT" still finds <letter>, and it narrows the rows of the current tab only.
  EXPECT_THAT(listed(w), ElementsAre("changed  <letter>"));
  EXPECT_EQ(screen_.text(w, "?NEWTEXT"), "a | b {+| c+}");
  EXPECT_TRUE(screen_.enabled(w, "?WHEREUSED"));
  // Where Used hands the selected header to openWhereUsed, which this fixture records.
  pressAndSettle(w, "?WHEREUSED");
  EXPECT_THAT(opened(), ElementsAre("<letter>"));

  // A production only OLD has is in no where-used tree of the open files.
  typeIn(w, "?FIND", "");
  ASSERT_TRUE(screen_.changeTab(w, "?SHEET", 2));  // Removed
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_THAT(listed(w), ElementsAre("removed  <stale>"));
  EXPECT_EQ(screen_.text(w, "?OLDTEXT"), "old");
  EXPECT_EQ(screen_.text(w, "?NEWTEXT"), "");
  EXPECT_FALSE(screen_.enabled(w, "?WHEREUSED"));
  closeAll();
}

TEST_F(CompareWindowTest, FileThatIsNoGrammarIsRefusedAndTheListKeptAndADirectoryPicked) {
  WindowId w = open();
  typeIn(w, "?OLD", oldFile_);
  pressAndSettle(w, "?COMPARE");
  // Five rows here give a list for the refused file to leave standing.
  ASSERT_EQ(listed(w).size(), 5u);
  std::ofstream(dir_ / "letter.txt") << "Dear friend,\nno grammar here.\n";
  typeIn(w, "?OLD", (dir_ / "letter.txt").string());
  pressAndSettle(w, "?COMPARE");
  auto shown = screen_.messages();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().title, "Compare Grammars");
  EXPECT_THAT(shown.back().text, HasSubstr("letter.txt"));
  // A refused file leaves the earlier comparison listed.
  EXPECT_EQ(listed(w).size(), 5u);
  // The open files against themselves, their directory picked by one of its data files: no
  // change. A box cancelled changes nothing.
  screen_.answerOpenFile(std::nullopt);
  pressAndSettle(w, "?BROWSE");
  EXPECT_EQ(screen_.text(w, "?OLD"), (dir_ / "letter.txt").string());
  // Picking a data file puts its directory into ?OLD. That directory holds the open files
  // themselves.
  screen_.answerOpenFile((dir_ / "X.tps").string());
  pressAndSettle(w, "?BROWSE");
  // Both presses asked for a file, the cancelled one included.
  EXPECT_EQ(screen_.openFileAsks().size(), 2u);
  EXPECT_EQ(screen_.text(w, "?OLD"), dir_.string());
  pressAndSettle(w, "?COMPARE");
  EXPECT_TRUE(listed(w).empty());
  // Comparing the open files with themselves lists nothing and says so in the summary.
  EXPECT_EQ(screen_.text(w, "?SUMMARY"), "No change: the grammars are the same");
  closeAll();
}

TEST_F(CompareWindowTest, EscapeStopsTheComparison) {
  WindowId w = open();
  typeIn(w, "?OLD", oldFile_);
  // Escape is pressed while the comparison's progress shows. The list stays as it was before the
  // run, here empty, and the window stays open.
  screen_.escapeOnProgress(w);
  pressAndSettle(w, "?COMPARE");
  EXPECT_FALSE(screen_.busy(w));
  EXPECT_EQ(screen_.status(0), "The comparison was stopped; the list is as it was");
  EXPECT_TRUE(listed(w).empty());
  EXPECT_TRUE(screen_.isOpen(w));
  // Run again to its end.
  pressAndSettle(w, "?COMPARE");
  EXPECT_EQ(listed(w).size(), 5u);
  closeAll();
}

}  // namespace
}  // namespace ormile::test
