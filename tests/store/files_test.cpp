// Table files as they are found on disk: missing, read and written by other tools, damaged,
// read-only, of an older layout, of another program, or with keys missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "base/text.h"
#include "data/store/sqlite_connection.h"

#include "tests/support/test_support.h"

namespace ormile::test {
namespace {

using data::Handle;
using store::ErrorCode;
namespace fX = data::fld::X;

// The table files themselves: their names, layouts, pages, modes and other tools on them.
// (The server's tables have tests of their own in pg_test.cpp.)
class Files : public DataTest {
 protected:
  // Limits this fixture to the file-backed store through the shared macro; its text says what
  // these tests need, since they read and write the table files directly.
  void SetUp() override { ORMILE_FILES_ONLY("the table files' layouts, pages and modes"); }
  // Reads the whole file in binary, so later comparisons of "before" and "after" see every byte
  // the store might have changed.
  std::string slurp(const std::string& name) {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Runs one SQL text through the sqlite3 shell on the named file. Standard output and errors both
  // go into sqlite.out, so a refused statement comes back as its error text. The output file is
  // removed so the directory holds only table files between calls.
  std::string sqlite(const std::string& name, const std::string& sql) {
    std::string out = (dir_ / "sqlite.out").string();
    // The SQL sits inside double quotes for the shell, so the SQL passed here writes its literals
    // in single quotes.
    shell("sqlite3 '" + file(name).string() + "' \"" + sql + "\" > '" + out + "' 2>&1");
    std::string text = slurp("sqlite.out");
    std::filesystem::remove(out);
    return text;
  }
  // Runs a script in the sqlite3 shell or in Python (with `c` connected to the file), as a
  // user of another tool would; returns what it printed, errors included.
  std::string tool(const std::string& name, const std::string& script, bool python = false) {
    // For Python the script is prefixed with the import and a connection held in `c`; the raw
    // string keeps any backslash in the path as it is. For the sqlite3 shell the script is written
    // unchanged.
    std::ofstream(dir_ / "tool.in") << (python ? "import sqlite3\nc = sqlite3.connect(r'" +
                                                     file(name).string() + "')\n" + script
                                               : script);
    std::string in = (dir_ / "tool.in").string(), out = (dir_ / "tool.out").string();
    // Python runs the script file. The sqlite3 shell opens the table file and reads the script on
    // standard input. Either way, errors are merged into tool.out.
    shell(
        (python ? "python3 '" + in + "'" : "sqlite3 '" + file(name).string() + "' < '" + in + "'") +
        " > '" + out + "' 2>&1");
    std::string text = slurp("tool.out");
    // Both scratch files go, so the next call starts from nothing and no stray file sits beside
    // the tables.
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return text;
  }
  // The same as tool with the Python flag set; `c` is already connected to the named file.
  std::string python(const std::string& name, const std::string& script) {
    return tool(name, script, true);
  }
};

// The name of every table file with the letter case it is created under (some .TPS, some .tps),
// for checks that must run on each file.
const char* const kFiles[] = {"SQLParts.TPS", "CLAUSE.TPS", "X.tps",          "XS.tps",
                              "XST.TPS",      "XSNR.tps",   "BNFElement.TPS", "TREEOUT.TPS"};

// With no files present, opening every table must create each file silently and leave them
// readable by the plain sqlite3 shell.
TEST_F(Files, MissingFilesAreCreatedUnderTheirNamesAndOtherToolsReadThem) {
  auto s = newSession();
  // Tables are opened by index from 0 up to data::kTableCount, so a table added later is covered
  // without touching this loop.
  for (int t = 0; t < data::kTableCount; ++t)
    EXPECT_EQ((*s)[data::Table(t)].open(), base::Level::Benign);
  for (const char* name : {"SQLParts.TPS", "CLAUSE.TPS", "X.tps", "XS.tps", "XST.TPS", "XSNR.tps",
                           "BNFElement.TPS", "TREEOUT.TPS"})
    EXPECT_TRUE(std::filesystem::exists(file(name))) << name;
  // The store is given the single Windows-1252 byte E9; the shell must read it back from the file
  // as the two UTF-8 bytes C3 A9.
  addX(*s, 7, 3, "<caf\xE9>");  // Windows-1252 e acute
  EXPECT_EQ(sqlite("X.tps", "SELECT XId, ClauseId, BNF_Header FROM X"), "7|3|<caf\xC3\xA9>\n");
  // Creating the files is no event for the user: not one message is shown.
  EXPECT_TRUE(answers_.shown().empty());
}

// A file that is not a database must end the program through its open message, and its bytes must
// stay exactly as written.
TEST_F(Files, FileThatIsNoDatabaseIsFatalAndLeftUntouched) {
  const std::string garbage = "this is not a table file\n" + std::string(3000, 'x');
  std::ofstream(file("X.tps"), std::ios::binary) << garbage;
  auto s = newSession();
  EXPECT_EQ((*s)[Handle::X].open(), base::Level::Fatal);
  ASSERT_EQ(answers_.shown().size(), 1u);
  EXPECT_EQ(answers_.shown()[0].title, "File Open Error");
  // rfind with position 0 can only match at the start, so this checks that the message text begins
  // with the prefix.
  EXPECT_EQ(answers_.shown()[0].text.rfind("File X could not be opened.  Error: ", 0), 0u);
  EXPECT_NE(answers_.shown()[0].text.find("  Press OK to end this application"), std::string::npos);
  // programEnds_ counts requests to end the program; exactly one must come from the single fatal
  // open.
  EXPECT_EQ(programEnds_, 1);
  EXPECT_EQ(slurp("X.tps"), garbage);
  // The other tables of the session are not affected.
  EXPECT_EQ((*s)[Handle::Clause].open(), base::Level::Benign);
}

// The link's relative target is its own name in the same directory, so resolving it loops; the
// open must report this, naming symbolic links, rather than crash.
TEST_F(Files, FileThatIsALinkToItselfIsAnOpenErrorNotACrash) {
  ASSERT_EQ(::symlink("X.tps", file("X.tps").c_str()), 0);
  auto s = newSession();
  EXPECT_EQ((*s)[Handle::X].open(), base::Level::Fatal);
  ASSERT_EQ(answers_.shown().size(), 1u);
  EXPECT_EQ(answers_.shown()[0].title, "File Open Error");
  EXPECT_NE(answers_.shown()[0].text.find("symbolic links"), std::string::npos)
      << answers_.shown()[0].text;
  EXPECT_EQ((*s)[Handle::Clause].open(), base::Level::Benign);
}

// A table named X but with two untyped columns a and b: the name fits, the layout does not.
TEST_F(Files, TableWithAnotherRecordLayoutIsFatal) {
  sqlite("X.tps", "CREATE TABLE X(a, b)");
  auto s = newSession();
  EXPECT_EQ((*s)[Handle::X].open(), base::Level::Fatal);
  EXPECT_TRUE(answers_.sawTitle("File Open Error"));
}

// Write permission is taken from the file after the session that made it has ended; the next
// session must fall back to reading.
TEST_F(Files, ReadOnlyFileFallsBackToReadingWithItsMessage) {
  {
    auto s = newSession();
    addX(*s, 1, 1, "<a>");
  }
  ::chmod(file("X.tps").c_str(), 0444);
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  // The fallback is benign, announced by one "File Access" message, and leaves the file in
  // ReadOnly mode.
  EXPECT_EQ(x.open(), base::Level::Benign);
  ASSERT_EQ(answers_.titles(), std::vector<std::string>{"File Access"});
  EXPECT_EQ(answers_.shown()[0].text, "Could not get write access to X so trying read-only.");
  EXPECT_EQ(x.file().mode(), store::OpenMode::ReadOnly);
  x.clear();
  x.setLong(fX::XId, 1);
  // Reads still work through the primary key.
  EXPECT_EQ(x.get(data::key::X::XIdPkey), ErrorCode::None);
  EXPECT_EQ(x.getString(fX::BNF_Header), "<a>");
  x.setLong(fX::XId, 2);
  // A write is refused with AccessDenied and does not end the program.
  EXPECT_EQ(x.add(), ErrorCode::AccessDenied);
  EXPECT_EQ(programEnds_, 0);
}

// The rows are added as 2 then 1, so the walk below, which yields "<a>" then "<b>", proves that
// the rebuilt key orders the rows rather than their insertion order.
TEST_F(Files, MissingKeysAreRebuiltAfterTheirMessage) {
  {
    auto s = newSession();
    addX(*s, 2, 1, "<b>");
    addX(*s, 1, 1, "<a>");
  }
  // Another tool drops one key; the check that follows confirms it is gone before the store opens
  // the file.
  sqlite("X.tps", "DROP INDEX BNFHeaderKey");
  ASSERT_EQ(sqlite("X.tps", "SELECT count(*) FROM sqlite_master WHERE name='BNFHeaderKey'"), "0\n");
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  EXPECT_EQ(x.open(), base::Level::Benign);
  ASSERT_EQ(answers_.titles(), std::vector<std::string>{"Key Rebuild"});
  EXPECT_EQ(answers_.shown()[0].text, "X key file is invalid. Key must be rebuilt.");
  // After the open the key exists again in the file itself, not only in the program.
  EXPECT_EQ(sqlite("X.tps", "SELECT count(*) FROM sqlite_master WHERE name='BNFHeaderKey'"), "1\n");
  std::vector<std::string> order;
  // set picks the key and next then walks the rows in that key's order until it stops returning
  // success.
  x.set(data::key::X::BNFHeaderKey);
  while (ok(x.next())) order.emplace_back(x.getString(fX::BNF_Header));
  EXPECT_EQ(order, (std::vector<std::string>{"<a>", "<b>"}));
  // The rebuilt key refuses duplicates again.
  x.clear();
  x.setLong(fX::XId, 3);
  x.setString(fX::BNF_Header, "<A>");
  EXPECT_EQ(x.add(), ErrorCode::DuplicateKey);
}

// After the drop, row 2 has the same header "<a>" as row 1, so rebuilding the unique key must
// fail. The open then shows a second message, "Key Rebuild Error", and ends the program.
TEST_F(Files, KeysThatCannotBeRebuiltAreFatal) {
  {
    auto s = newSession();
    addX(*s, 1, 1, "<a>");
  }
  // Another tool drops the key and then adds a row that the key would have refused.
  sqlite("X.tps",
         "DROP INDEX BNFHeaderKey; DROP INDEX XNameKey; INSERT INTO X(XId, BNF_Header) VALUES(2, "
         "'<a>')");
  auto s = newSession();
  EXPECT_EQ((*s)[Handle::X].open(), base::Level::Fatal);
  EXPECT_EQ(answers_.titles(), (std::vector<std::string>{"Key Rebuild", "Key Rebuild Error"}));
  EXPECT_EQ(programEnds_, 1);
}

// A row in every table, texts with letters of both cases and beyond ASCII.
void fillEveryTable(data::Session& s) {
  // One row in each table gives every file content. Header "<caf\xE9>" appears in both X and
  // BNFElement, so texts beyond ASCII sit in more than one file.
  addPart(s, 1, "Framework");
  addClause(s, 1, 1, "5.1");
  addX(s, 1, 1, "<Query>");
  addX(s, 2, 1, "<caf\xE9>");
  addX(s, 3, 1, "<b>");
  addXS(s, 1, 2, 1);
  addElement(s, 1, 1, "<caf\xE9>", 1);
  auto& xst = s[Handle::XST];
  xst.clear();
  xst.setLong(data::fld::XST::XSTId, 1);
  xst.setString(data::fld::XST::XSTName, "Contains");
  ASSERT_EQ(xst.add(), ErrorCode::None);
  auto& nr = s[Handle::XSNoRecur];
  nr.clear();
  nr.setLong(data::fld::XSNoRecur::ActiveId, 1);
  ASSERT_EQ(nr.add(), ErrorCode::None);
  auto& t = s[Handle::TreeOut];
  t.clear();
  t.setLong(data::fld::TreeOut::ItemOutId, 1);
  t.setString(data::fld::TreeOut::BNF_Header, "<Query>");
  ASSERT_EQ(t.add(), ErrorCode::None);
}

// Each file is checked by two independent readers, the sqlite3 shell and Python's sqlite3 module,
// and both must report it intact.
TEST_F(Files, OtherToolsCheckSortAndWriteEveryFile) {
  fillEveryTable(*newSession());
  for (const char* name : kFiles) {
    EXPECT_EQ(sqlite(name, "PRAGMA integrity_check"), "ok\n") << name;
    EXPECT_EQ(python(name, "print(c.execute('PRAGMA integrity_check').fetchone()[0])"), "ok\n")
        << name;
  }
  // A plain comparison on BNF_Header is byte-wise. 'Q' (0x51) sorts before 'b' (0x62), so
  // "<Query>" falls below '<b' and only "<b>" (3) and "<café>" (2) are returned, in that order.
  EXPECT_EQ(sqlite("X.tps", "SELECT XId FROM X WHERE BNF_Header >= '<b' ORDER BY BNF_Header"),
            "3\n2\n");
  // The stored key column _Key_BNF_Header orders without letter case: "<b>", "<café>", "<query>"
  // gives ids 3, 2, 1.
  EXPECT_EQ(
      python("X.tps",
             "print([r[0] for r in c.execute('SELECT XId FROM X ORDER BY _Key_BNF_Header')])"),
      "[3, 2, 1]\n");
  // A production added by another tool; the same header but for letter case and trailing
  // blanks is refused by the key.
  EXPECT_EQ(
      python("X.tps",
             "c.execute(\"INSERT INTO X(XId, ClauseId, XName, BNF_Header) VALUES(10, 1, 'tool', "
             "'<Tool Row>')\")\nc.commit()\n"
             "try:\n  c.execute(\"INSERT INTO X(XId, BNF_Header) VALUES(11, '<TOOL ROW>  ')\")\n"
             "  print('taken')\nexcept sqlite3.IntegrityError as e:\n  print('refused')\n"),
      "refused\n");
  // The sqlite3 shell meets the same unique key: "<tool ROW>" collides with the "<Tool Row>" that
  // Python added.
  EXPECT_NE(sqlite("X.tps", "INSERT INTO X(XId, BNF_Header) VALUES(12, '<tool ROW>')")
                .find("UNIQUE constraint failed"),
            std::string::npos);
  // The refused inserts leave the file intact.
  EXPECT_EQ(sqlite("X.tps", "PRAGMA integrity_check"), "ok\n");
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  x.clear();
  // A lookup written in lower case finds row 10, which another tool stored as "<Tool Row>".
  x.setString(fX::BNF_Header, "<tool row>");
  ASSERT_EQ(x.get(data::key::X::BNFHeaderKey), ErrorCode::None);
  EXPECT_EQ(x.getLong(fX::XId), 10);
  std::vector<int> order;
  x.set(data::key::X::BNFHeaderKey);
  while (ok(x.next())) order.push_back(x.getLong(fX::XId));
  // The row from the other tool sorts into the program's key order after "<query>": ids 3, 2, 1,
  // 10.
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 10}));
  // The fields' widths hold for other tools too.
  EXPECT_NE(sqlite("X.tps", "INSERT INTO X(XId, XName) VALUES(13, printf('%.61c', 'n'))")
                .find("CHECK constraint failed"),
            std::string::npos);
}

// Opening BNFElement once creates the file and its schema, which the shell script below inserts
// into.
TEST_F(Files, KeyFormsComputedByTheFileAreTheOnesTheProgramLooksFor) {
  { newSession()->operator[](Handle::BNFElement).open(); }
  // Every character of the code page, some beyond it, blanks and malformed UTF-8, written by
  // another tool; the key the program binds must equal the key SQLite keeps.
  std::vector<std::string> texts = {"   ", "a  b  ", "\xCE\xB1\xE2\x88\x9E", "x\xC3", "\xC3"};
  // Each byte from 0x20 to 0xFF is placed between "a" and "b " and converted to UTF-8: 224 texts,
  // after the 5 above, for 229 rows in all.
  for (int b = 0x20; b < 0x100; ++b)
    texts.push_back(base::cp1252ToUtf8("a" + std::string(1, char(b)) + "b "));
  // All inserts run in one transaction, so the file is written once.
  std::string script = "BEGIN;";
  // Each text is written as a hex blob cast to TEXT. Its bytes reach the file unchanged, including
  // malformed UTF-8 that a quoted literal in the script might not carry.
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string hex;
    for (unsigned char c : texts[i]) {
      char buf[3];
      std::snprintf(buf, sizeof buf, "%02X", c);
      hex += buf;
    }
    script += "INSERT INTO BNFElement(BNFElementId, BNFElement) VALUES(" + std::to_string(i + 1) +
              ", CAST(X'" + hex + "' AS TEXT));";
  }
  // The key column is read back as hex in id order, so the i-th output line belongs to texts[i].
  script += "COMMIT;SELECT hex(_Key_BNFElement) FROM BNFElement ORDER BY BNFElementId;";
  std::istringstream keys(tool("BNFElement.TPS", script));
  for (const std::string& text : texts) {
    std::string key;
    ASSERT_TRUE(std::getline(keys, key)) << text;
    std::string expect;
    // The program's own key form of the same text, turned into hex in the same way, must match
    // what the file computed byte for byte.
    for (unsigned char c : base::keyFormUtf8(text)) {
      char buf[3];
      std::snprintf(buf, sizeof buf, "%02X", c);
      expect += buf;
    }
    EXPECT_EQ(key, expect) << text;
  }
}

TEST_F(Files, OlderLayoutIsConvertedOnFirstOpenWithEveryRowAndRecordId) {
  // X.tps as the program wrote it before: text keys under its own collation, no marks. The
  // shell has no such collation, so the file is made with NOCASE and then renamed.
  tool("X.tps",
       "CREATE TABLE \"X\"(\"_RecordId\" INTEGER PRIMARY KEY, \"_Version\" INTEGER NOT NULL "
       "DEFAULT 0, \"XId\" INTEGER NOT NULL DEFAULT 0, \"ClauseId\" INTEGER NOT NULL DEFAULT 0, "
       "\"XName\" TEXT NOT NULL DEFAULT '' COLLATE NOCASE, \"BNF_Header\" TEXT NOT NULL DEFAULT "
       "'' COLLATE NOCASE, \"BNF_Text\" TEXT NOT NULL DEFAULT '', \"XText\" TEXT NOT NULL "
       "DEFAULT '');"
       "CREATE UNIQUE INDEX \"XIdPkey\" ON \"X\"(\"XId\") WHERE (\"XId\" <> 0);"
       "CREATE INDEX \"ClauseFkey\" ON \"X\"(\"ClauseId\") WHERE (\"ClauseId\" <> 0);"
       "CREATE UNIQUE INDEX \"BNFHeaderKey\" ON \"X\"(\"BNF_Header\") WHERE (\"BNF_Header\" <> '');"
       "CREATE UNIQUE INDEX \"XNameKey\" ON \"X\"(\"XName\") WHERE (\"XName\" <> '');"
       "INSERT INTO X VALUES(3, 0, 1, 1, '', '<b>', 'text b', ''), (7, 4, 2, 1, '', '<A>', '', ''),"
       " (12, 1, 3, 1, '', '<c>', '', '');"
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_master SET sql = replace(sql, 'NOCASE', 'ORMILE_KEY');");
  // The shell cannot check the file because it does not know the renamed collation, which confirms
  // that the file now looks like the older layout.
  ASSERT_NE(sqlite("X.tps", "PRAGMA integrity_check").find("no such collation sequence"),
            std::string::npos);
  // The old bytes are kept to show that the refused open below writes nothing.
  const std::string old = slurp("X.tps");

  // Read-only, it cannot be converted: refused with the reason, and left as it is.
  ::chmod(file("X.tps").c_str(), 0444);
  // Read-only, the old layout cannot be converted: the open is fatal and its message names an
  // older version.
  EXPECT_EQ(newSession()->operator[](Handle::X).open(), base::Level::Fatal);
  ASSERT_EQ(answers_.titles(), std::vector<std::string>{"File Open Error"});
  EXPECT_NE(answers_.shown()[0].text.find("older version"), std::string::npos)
      << answers_.shown()[0].text;
  EXPECT_EQ(slurp("X.tps"), old);
  ::chmod(file("X.tps").c_str(), 0644);
  // Earlier messages are dropped, so the next checks see only what the writable open shows.
  answers_.clear();

  auto s = newSession();
  auto& x = (*s)[Handle::X];
  // With write access, conversion happens without any message.
  EXPECT_EQ(x.open(), base::Level::Benign);
  EXPECT_TRUE(answers_.shown().empty()) << answers_.shown()[0].text;
  x.clear();
  x.setString(fX::BNF_Header, "<a>");
  // The lookup for "<a>" finds the row stored as "<A>" (XId 2) at its old record id 7, so the
  // conversion kept record ids and the key ignores letter case.
  ASSERT_EQ(x.get(data::key::X::BNFHeaderKey), ErrorCode::None);
  EXPECT_EQ(x.getLong(fX::XId), 2);
  EXPECT_EQ(x.file().currentRecordId(), 7);
  // The next record id is 13, one past the highest kept id 12, not one past the row count.
  addX(*s, 4, 1, "<d>");
  EXPECT_EQ(x.file().currentRecordId(), 13);
  // Every old row survives with its record id, version and texts; the new row follows.
  EXPECT_EQ(sqlite("X.tps", "SELECT _RecordId, _Version, XId, BNF_Header, BNF_Text FROM X"),
            "3|0|1|<b>|text b\n7|4|2|<A>|\n12|1|3|<c>|\n13|0|4|<d>|\n");
  // The converted file carries the program's application id, layout number 3, and passes the
  // integrity check.
  EXPECT_EQ(sqlite("X.tps", "PRAGMA application_id; PRAGMA user_version; PRAGMA integrity_check"),
            "1330793804\n3\nok\n");
}

// Three kinds of foreign file: an unrelated table, a table X with another layout, and the
// program's own table and fields under another application id. Each must be refused without a byte
// changed.
TEST_F(Files, DatabaseOfAnotherProgramIsRefusedAndLeftByteIdentical) {
  struct Case {
    const char* file;
    Handle handle;
    const char* sql;
  } cases[] = {
      {"X.tps", Handle::X,
       "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) "
       "VALUES('mine');"},
      {"XST.TPS", Handle::XST, "CREATE TABLE XST(XSTId, XSTName); INSERT INTO XST VALUES(1, 'x');"},
      {"XSNR.tps", Handle::XSNoRecur,  // our table and fields, but another program's mark
       "PRAGMA application_id = 42; CREATE TABLE XSNoRecur(_RecordId INTEGER PRIMARY KEY, "
       "_Version, ActiveId, PassiveId, TreeId);"},
  };
  for (const auto& c : cases) {
    tool(c.file, c.sql);
    const std::string before = slurp(c.file);
    answers_.clear();
    auto s = newSession();
    EXPECT_EQ((*s)[c.handle].open(), base::Level::Fatal) << c.file;
    ASSERT_EQ(answers_.titles(), std::vector<std::string>{"File Open Error"}) << c.file;
    EXPECT_NE(answers_.shown()[0].text.find("another program"), std::string::npos)
        << answers_.shown()[0].text;
    // The session is closed before comparing, so any write made when it closes would also show in
    // the bytes.
    s.reset();
    EXPECT_EQ(slurp(c.file), before) << c.file;
  }
  // Replacing the table by an empty one (as the listing does) refuses it as well.
  tool("TREEOUT.TPS", "CREATE TABLE results(score REAL); INSERT INTO results VALUES(1.5);");
  const std::string before = slurp("TREEOUT.TPS");
  auto s = newSession();
  // create, which replaces a table with an empty one, answers InvalidDataFile on a foreign file
  // and leaves it as it was.
  EXPECT_EQ((*s)[Handle::TreeOut].create(), ErrorCode::InvalidDataFile);
  s.reset();
  EXPECT_EQ(slurp("TREEOUT.TPS"), before);
}

// Rows 1, 2 and 4 are added normally; with checks off, another tool adds a fraction, a text and a
// real into number columns. The tool must print nothing, meaning each insert was taken.
TEST_F(Files, ValuesANumberColumnMustNotHoldNeverHangAWalkAndCheckNamesTheirRows) {
  {
    auto s = newSession();
    for (int id : {1, 2, 4}) addX(*s, id, id, "<x" + std::to_string(id) + ">");
  }
  // Another tool with the checks turned off: a fraction, a text and a real in number columns.
  EXPECT_EQ(tool("X.tps",
                 "PRAGMA ignore_check_constraints = ON;"
                 "INSERT INTO X(XId, ClauseId, BNF_Header) VALUES(3.5, 2.5, '<fraction>');"
                 "INSERT INTO X(XId, ClauseId, BNF_Header) VALUES('abc', 'abc', '<text>');"
                 "INSERT INTO X(XId, ClauseId, BNF_Header) VALUES(2.25, 2.25, '<another>');"),
            "");
  struct Case {
    int key;
    bool forward;
  } cases[] = {{data::key::X::XIdPkey, true},
               {data::key::X::XIdPkey, false},
               {data::key::X::ClauseFkey, true},
               {data::key::X::ClauseFkey, false}};
  // Each of the two number keys is walked forward and backward, and each walk must meet all six
  // rows exactly once.
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + (c.forward ? " forward" : " backward"));
    ASSERT_EQ(x.set(c.key), ErrorCode::None);
    std::set<std::string> seen;
    int steps = 0;
    ErrorCode e;
    // A walk that loops is cut off after 100 successful steps, so the test fails on the count
    // instead of hanging.
    while (ok(e = c.forward ? x.next() : x.previous()) && ++steps < 100)
      EXPECT_TRUE(seen.insert(std::string(x.getString(fX::BNF_Header))).second)
          << std::string(x.getString(fX::BNF_Header)) << " read twice";
    // A walk ends only with RecordNotAvailable, not with some other error.
    EXPECT_EQ(e, ErrorCode::RecordNotAvailable);
    EXPECT_EQ(seen.size(), 6u);
  }
  std::vector<std::string> rows;
  // rowsBreakingRules fills one line per offending row (records 4, 5 and 6, the tool's inserts)
  // and tells what the row holds in place of a whole number.
  ASSERT_TRUE(x.file().rowsBreakingRules(rows));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "record 4: XId holds 3.5, which is no whole number",
                      "record 5: XId holds 'abc', where a number belongs",
                      "record 6: XId holds 2.25, which is no whole number",
                  }));
}

// Both files are marked with layout number 2, and Clause is given a row whose SQLPartId is 1.5.
TEST_F(Files, FilesOfTheLayoutThatTookFractionsAreConvertedUnlessARowWouldBeRefused) {
  {
    auto s = newSession();
    addX(*s, 1, 1, "<one>");
    addClause(*s, 1, 1);
  }
  // Both files as the layout that took fractions left them, one with a fraction in it.
  tool("X.tps", "PRAGMA user_version = 2;");
  tool("CLAUSE.TPS",
       "PRAGMA user_version = 2; PRAGMA ignore_check_constraints = ON;"
       "INSERT INTO Clause(ClauseId, SQLPartId, ClauseNumber) VALUES(2, 1.5, '2');");
  // Both open without a message, whether they are converted or not.
  auto s = newSession();
  EXPECT_EQ((*s)[Handle::X].open(), base::Level::Benign);
  EXPECT_EQ((*s)[Handle::Clause].open(), base::Level::Benign);
  EXPECT_TRUE(answers_.shown().empty());
  s.reset();
  // X had no fraction, so it is converted to layout 3 with its row kept.
  EXPECT_EQ(sqlite("X.tps", "PRAGMA user_version; SELECT XId, BNF_Header FROM X"), "3\n1|<one>\n");
  // Clause stays at layout 2 with both rows, because converting it would refuse the row holding
  // 1.5.
  EXPECT_EQ(sqlite("CLAUSE.TPS", "PRAGMA user_version; SELECT count(*) FROM Clause"), "2\n2\n");
  // The converted file refuses what the old layout took.
  EXPECT_NE(sqlite("X.tps", "INSERT INTO X(XId, BNF_Header) VALUES(2.5, '<f>')").find("CHECK"),
            std::string::npos);
}

// Only the spelling of the key changes: double quotes removed and every blank doubled. The store
// must see the same key and neither rebuild nor rewrite anything.
TEST_F(Files, ACosmeticallyDifferentSchemaIsRecognisedAsItIs) {
  {
    auto s = newSession();
    addX(*s, 1, 1, "<one>");
  }
  // Another writer of the same layout spells the key differently (quotes, case, blanks).
  std::string index = sqlite("X.tps", "SELECT sql FROM sqlite_master WHERE name = 'BNFHeaderKey'");
  ASSERT_FALSE(index.empty());
  // Drops the newline that the shell prints after the statement.
  index.pop_back();
  std::string respelled;
  for (char ch : index) {
    if (ch == '"') continue;
    respelled += ch == ' ' ? std::string("  ") : std::string(1, ch);
  }
  tool("X.tps", "DROP INDEX BNFHeaderKey; " + respelled + ";");
  // The bytes are taken after the respelling, so the comparison below catches any write made by
  // the open.
  const std::string before = slurp("X.tps");
  auto s = newSession();
  EXPECT_EQ((*s)[Handle::X].open(), base::Level::Benign);
  EXPECT_TRUE(answers_.shown().empty()) << "no key rebuild";
  s.reset();
  EXPECT_EQ(slurp("X.tps"), before);
}

// A whole page of garbage lands on the root page of either the key or the table. The key case must
// be rebuilt; the table case must be fatal.
TEST_F(Files, DamagedPagesOfAKeyAreRebuiltAndOfTheTableAreFatal) {
  struct Case {
    const char* btree;  // what the garbage lands on
    std::vector<std::string> titles;
  } cases[] = {
      {"BNFHeaderKey", {"Key Rebuild"}},
      {"X", {"File Open Error"}},
  };
  for (const auto& c : cases) {
    // Each case starts from a new file.
    std::filesystem::remove(file("X.tps"));
    answers_.clear();
    {
      auto s = newSession();
      // All 300 adds run inside one transaction and are committed together.
      ASSERT_EQ(s->tables().logout(1, {&(*s)[Handle::X]}), ErrorCode::None);
      for (int i = 1; i <= 300; ++i)
        addX(*s, i, 1, "<production number " + std::to_string(1000 - i) + ">");
      ASSERT_EQ(s->tables().commit(), ErrorCode::None);
    }
    // Pages are numbered from 1, so the root page starts (root - 1) * page bytes into the file,
    // and the whole page is overwritten with 'x'.
    long page = std::stol(sqlite("X.tps", "PRAGMA page_size"));
    long root = std::stol(sqlite(
        "X.tps", std::string("SELECT rootpage FROM sqlite_master WHERE name = '") + c.btree + "'"));
    {
      std::fstream f(file("X.tps"), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp((root - 1) * page);
      f << std::string(size_t(page), 'x');
    }
    auto s = newSession();
    { data::ReadBurst burst(s->tables()); }  // every file joins the session first, as for a list
    auto& x = (*s)[Handle::X];
    // Whether a rebuild is expected is read from the case's first message title.
    bool rebuilt = c.titles.front() == "Key Rebuild";
    EXPECT_EQ(x.open(), rebuilt ? base::Level::Benign : base::Level::Fatal) << c.btree;
    EXPECT_EQ(answers_.titles(), c.titles) << c.btree;
    if (!rebuilt) continue;
    std::vector<int> order;
    x.set(data::key::X::BNFHeaderKey);
    while (ok(x.next())) order.push_back(x.getLong(fX::XId));
    // The rebuilt key reaches all 300 rows, starting with XId 300, and leaves the file intact.
    ASSERT_EQ(order.size(), 300u);
    EXPECT_EQ(order.front(), 300);
    EXPECT_EQ(sqlite("X.tps", "PRAGMA integrity_check"), "ok\n");
  }
}

// The key looks damaged, but the rows no longer fit any unique key. The failed rebuild must leave
// the file exactly as it was found, with no repair copy left behind.
TEST_F(Files, RowsDamagedSoThatNoKeyCanHoldThemLeaveTheFileAsItWas) {
  {
    auto s = newSession();
    addX(*s, 1, 1, "<aaa>");
    addX(*s, 2, 1, "<bbb>");
  }
  // Garbage on a key's page, and on the table's only page garbage that still reads as rows:
  // the second header becomes the first, which its unique key cannot hold. The keys look
  // damaged, but rebuilding them from these rows cannot work.
  long page = std::stol(sqlite("X.tps", "PRAGMA page_size"));
  long root = std::stol(sqlite("X.tps", "SELECT rootpage FROM sqlite_master WHERE name = 'X'"));
  long key = std::stol(sqlite("X.tps", "SELECT rootpage FROM sqlite_master WHERE name = 'XNameKey'"));
  std::string bytes = slurp("X.tps");
  // The search for "<bbb>" starts at the table's root page, and the assertion keeps the hit inside
  // that page.
  size_t at = bytes.find("<bbb>", size_t((root - 1) * page));
  ASSERT_LT(at, size_t(root * page));
  // The replacement has the same five bytes, so the row still reads but now repeats the first
  // header.
  bytes.replace(at, 5, "<aaa>");
  bytes.replace(size_t((key - 1) * page), size_t(page), std::string(size_t(page), 'x'));
  // The changed bytes are written back whole, truncating the old file.
  std::ofstream(file("X.tps"), std::ios::binary | std::ios::trunc) << bytes;
  auto s = newSession();
  EXPECT_EQ((*s)[Handle::X].open(), base::Level::Fatal);
  EXPECT_EQ(answers_.titles(), (std::vector<std::string>{"Key Rebuild", "Key Rebuild Error"}));
  EXPECT_EQ(slurp("X.tps"), bytes) << "the file lost its keys";
  EXPECT_FALSE(std::filesystem::exists(file("X.tps.repair")));
}

TEST_F(Files, PagesAreCheckedOnceWhileTheProcessUsesTheFile) {
  { newSession()->operator[](Handle::X).open(); }  // the files exist
  // The page-check counter counts for the whole process, so only differences from this starting
  // value matter.
  const int before = store::SqliteConnection::pageChecksForTesting();
  auto first = newSession();
  ASSERT_EQ((*first)[Handle::X].open(), base::Level::Benign);
  const int checks = store::SqliteConnection::pageChecksForTesting() - before;
  EXPECT_GT(checks, 0);
  // Three more sessions opening X while the first is alive must not check the pages again.
  for (int window = 0; window < 3; ++window) {
    auto other = newSession();
    ASSERT_EQ((*other)[Handle::X].open(), base::Level::Benign);
  }
  EXPECT_EQ(store::SqliteConnection::pageChecksForTesting(), before + checks) << "once per file";
  // Once the only session holding the file is gone, the next open checks again, which doubles the
  // count.
  first.reset();
  auto later = newSession();  // no session of the process had the files meanwhile
  ASSERT_EQ((*later)[Handle::X].open(), base::Level::Benign);
  EXPECT_EQ(store::SqliteConnection::pageChecksForTesting(), before + 2 * checks);
}

// XST is the session's first file and opens read-only; the others must still accept a transaction.
TEST_F(Files, ReadOnlyFileLeavesTheOtherFilesWritable) {
  fillEveryTable(*newSession());
  ::chmod(file("XST.TPS").c_str(), 0444);
  auto s = newSession();
  auto& xst = (*s)[Handle::XST];
  EXPECT_EQ(xst.open(), base::Level::Benign);  // the session's first file
  EXPECT_EQ(answers_.titles(), std::vector<std::string>{"File Access"});
  auto& x = (*s)[Handle::X];
  auto& tree = (*s)[Handle::TreeOut];
  // X and TreeOut are logged out together, and both writes commit as one.
  ASSERT_EQ(s->tables().logout(1, {&x, &tree}), ErrorCode::None);
  addX(*s, 4, 1, "<d>");
  tree.clear();
  tree.setLong(data::fld::TreeOut::ItemOutId, 2);
  EXPECT_EQ(tree.add(), ErrorCode::None) << tree.errorText();
  EXPECT_EQ(s->tables().commit(), ErrorCode::None);
  // X holds four rows: the three from fillEveryTable and the new one.
  EXPECT_EQ(x.records(), 4);
  xst.clear();
  xst.setLong(data::fld::XST::XSTId, 2);
  // The read-only file still refuses writes in the same session.
  EXPECT_EQ(xst.add(), ErrorCode::AccessDenied);
}

TEST_F(Files, FileOfAnotherUserOpensReadOnlyAndSaysWhyItIsNotWritten) {
  // Only root can take on another user's ids, so the test is skipped for anyone else.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  {
    auto s = newSession();
    addX(*s, 1, 1, "<a>");
  }
  ::chmod(dir_.c_str(), 0755);  // others may enter and read, not write
  // The child changes its ids, which cannot be undone, so it runs in a forked process and reports
  // through its exit status.
  pid_t pid = ::fork();
  if (pid == 0) {
    // As nobody: the file's mode says "writable", but not for this user.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    // The child records its own messages; the parent's recorder does not see what happens in
    // another process.
    RecordingAnswerer answers;
    base::MessageService messages(answers);
    data::Session s(dir_, messages);
    auto& x = s[Handle::X];
    // Exit codes 10 to 15 each name the step that failed; 0 means every step passed.
    if (x.open() != base::Level::Benign) ::_exit(11);
    if (answers.titles() != std::vector<std::string>{"File Access"}) ::_exit(12);
    if (x.file().mode() != store::OpenMode::ReadOnly) ::_exit(13);
    x.clear();
    x.setLong(fX::XId, 2);
    if (x.add() != ErrorCode::AccessDenied) ::_exit(14);
    if (x.errorText() != "Access Denied (opened for reading only)") ::_exit(15);
    ::_exit(0);
  }
  // The parent waits for the child and requires a normal exit with status 0.
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step of the child that failed";
}

// Two ways the create can fail: the session's directory does not exist, or X.tps is a link into a
// folder that does not exist.
TEST_F(Files, FileThatCannotBeCreatedShowsTheCreateMessageWithItsReason) {
  struct Case {
    const char* what;
    std::function<std::filesystem::path(const std::filesystem::path&)> directory;
  } cases[] = {
      {"missing working directory", [](const std::filesystem::path& d) { return d / "gone"; }},
      {"name leads into a missing folder",
       [](const std::filesystem::path& d) {
         // The link dangles, so opening X finds no file, and creating one through the link fails.
         std::filesystem::create_symlink(d / "nowhere" / "X.tps", d / "X.tps");
         return d;
       }},
  };
  for (const auto& c : cases) {
    answers_.clear();
    // The session is built directly on the chosen directory, with the fixture's message service.
    data::Session s(c.directory(dir_), messages_);
    EXPECT_EQ(s[Handle::X].open(), base::Level::Fatal) << c.what;
    ASSERT_EQ(answers_.titles(), std::vector<std::string>{"File Create Error"})
        << c.what << ": " << answers_.shown().at(0).text;
    const std::string text = answers_.shown()[0].text;
    // The message must open with "Error: (" and name the file after ") creating X.".
    EXPECT_EQ(text.rfind("Error: (", 0), 0u) << text;
    EXPECT_NE(text.find(") creating X."), std::string::npos) << text;
    // The reason in parentheses must come from the failure itself, not the bare "Access Denied" or
    // "File Not Found" labels.
    EXPECT_EQ(text.find("Error: (Access Denied) "), std::string::npos) << "no reason: " << text;
    EXPECT_EQ(text.find("Error: (File Not Found) "), std::string::npos) << "no reason: " << text;
  }
}

}  // namespace
}  // namespace ormile::test
