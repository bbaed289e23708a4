// The record store as the tables use it: key orders, cursors, keys that leave rows out,
// duplicate refusal, change detection (also of other tools' changes), text other tools wrote,
// record identities, share modes and transactions over several files, also one the engine
// gave up.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "data/store/sqlite_connection.h"
#include "tests/support/test_support.h"

namespace ormile::test {
namespace {

using data::Handle;
using store::ErrorCode;
using store::OpenMode;
namespace fX = data::fld::X;
namespace kX = data::key::X;

class Store : public DataTest {};

// Reads the whole key order with next(), or backwards with previous().
std::vector<std::string> headersInOrder(data::TableHandle& h, int key, bool backwards = false) {
  std::vector<std::string> out;
  // set positions the cursor at either end of the key order, so the loop's first next reads the
  // first row and its first previous the last. The loop stops at the first result that is not ok,
  // such as RecordNotAvailable at the end.
  h.set(key);
  while (ok(backwards ? h.previous() : h.next())) out.emplace_back(h.getString(fX::BNF_Header));
  return out;
}

// Each test gets a fresh store from DataTest: its own temporary directory, or with the server
// engine its own schema, so no rows carry over between tests.
TEST_F(Store, KeyOrderIgnoresCaseAndKeepsInsertionOrderAmongEquals) {
  auto s = newSession();
  // Rows go in out of header order and with mixed case. Sorted by byte value, '<C>' and '<D>'
  // would come before '<a>', so this order can only come from comparing without case.
  addX(*s, 3, 7, "<b>");
  addX(*s, 1, 5, "<C>");
  addX(*s, 2, 7, "<a>");
  addX(*s, 4, 5, "<D>");
  auto& x = (*s)[Handle::X];
  // Headers compare without case: <a>, <b>, <C>, <D>, whatever order the rows were added in.
  EXPECT_EQ(headersInOrder(x, kX::BNFHeaderKey),
            (std::vector<std::string>{"<a>", "<b>", "<C>", "<D>"}));
  EXPECT_EQ(headersInOrder(x, kX::BNFHeaderKey, true),
            (std::vector<std::string>{"<D>", "<C>", "<b>", "<a>"}));
  // Equal clause numbers: in the order the rows were added, both ways.
  EXPECT_EQ(headersInOrder(x, kX::ClauseFkey),
            (std::vector<std::string>{"<C>", "<D>", "<b>", "<a>"}));
  // Clause 5 holds <C> (added second) and <D> (added fourth); clause 7 holds <b> (added first) and
  // <a> (added third). Read backwards, the ties also come out in reverse order of adding.
  EXPECT_EQ(headersInOrder(x, kX::ClauseFkey, true),
            (std::vector<std::string>{"<a>", "<b>", "<D>", "<C>"}));
}

TEST_F(Store, CursorAtTheEndsAndAfterSetFrom) {
  auto s = newSession();
  // XIds 10, 20, 30, 40 and 50, so XIdPkey reads them in that order.
  for (int i = 1; i <= 5; ++i) addX(*s, i * 10, i, "<h" + std::to_string(i) + ">");
  auto& x = (*s)[Handle::X];

  x.set(kX::XIdPkey);
  EXPECT_EQ(x.previous(), ErrorCode::None) << "previous right after set reads the last";
  EXPECT_EQ(x.getLong(fX::XId), 50);
  // Once the cursor has read the last record, next reports RecordNotAvailable and does not wrap
  // around to the first.
  EXPECT_EQ(x.next(), ErrorCode::RecordNotAvailable);
  EXPECT_EQ(x.previous(), ErrorCode::None) << "past the end, previous reads the last again";
  EXPECT_EQ(x.getLong(fX::XId), 50);

  // Each case sets XId, places the cursor with setFrom and reads one step. From 30, next and
  // previous both read 30 itself. From 31, next reads the first row above (40) and previous the
  // first below (30). 51 lies past the end and 5 before the start, so reading away from the rows
  // finds nothing.
  struct Case {
    int from;
    bool forward;
    int expect;  // 0: no record
  } cases[] = {{30, true, 30}, {31, true, 40}, {31, false, 30}, {30, false, 30},
               {51, true, 0},  {5, false, 0},  {5, true, 10}};
  for (const auto& c : cases) {
    // Starting each case from a cleared record leaves XId as the only value set.
    x.clear();
    x.setLong(fX::XId, c.from);
    x.setFrom(kX::XIdPkey);
    ErrorCode e = c.forward ? x.next() : x.previous();
    if (c.expect == 0) {
      EXPECT_EQ(e, ErrorCode::RecordNotAvailable) << c.from;
    } else {
      ASSERT_EQ(e, ErrorCode::None) << c.from;
      EXPECT_EQ(x.getLong(fX::XId), c.expect) << c.from << (c.forward ? " next" : " previous");
    }
  }
}

TEST_F(Store, GetComparesTextByKeyRules) {
  auto s = newSession();
  addX(*s, 1, 1, "<Query Specification>");
  auto& x = (*s)[Handle::X];
  // Both probes differ from the stored header only in case, and the second also in trailing
  // blanks; the key treats all of them as equal.
  for (const char* probe : {"<query specification>", "<QUERY SPECIFICATION>   "}) {
    x.clear();
    x.setString(fX::BNF_Header, probe);
    EXPECT_EQ(x.get(kX::BNFHeaderKey), ErrorCode::None) << probe;
    // get fills the record from the row it found, so XId comes back as 1 although only the header
    // was set.
    EXPECT_EQ(x.getLong(fX::XId), 1);
  }
  // A prefix is not a match: get needs the whole key value, so '<query' finds nothing.
  x.clear();
  x.setString(fX::BNF_Header, "<query");
  EXPECT_EQ(x.get(kX::BNFHeaderKey), ErrorCode::RecordNotFound);
}

TEST_F(Store, KeysLeaveOutRowsWhoseFieldsAreAllZeroOrBlank) {
  auto s = newSession();
  // Row 1's blank header keeps it out of the header key, and row 2's zero clause keeps it out of
  // the clause key.
  addX(*s, 1, 1, "");
  addX(*s, 2, 0, "<b>");
  addX(*s, 3, 1, "");  // a second blank header is accepted
  auto& x = (*s)[Handle::X];
  // Only row 2 has a header, so the header key reads just <b>.
  EXPECT_EQ(headersInOrder(x, kX::BNFHeaderKey), std::vector<std::string>{"<b>"});
  std::vector<int> byClause;
  x.set(kX::ClauseFkey);
  while (ok(x.next())) byClause.push_back(x.getLong(fX::XId));
  EXPECT_EQ(byClause, (std::vector<int>{1, 3}));
  x.clear();
  EXPECT_EQ(x.get(kX::ClauseFkey), ErrorCode::RecordNotFound) << "a zero key value is in no key";
  // records counts every row in the table, not the rows in one key, so all three count.
  EXPECT_EQ(x.records(), 3);
}

TEST_F(Store, DuplicateIsRefusedAndNamesTheFirstClashingKey) {
  auto s = newSession();
  addX(*s, 1, 1, "<a>");
  auto& x = (*s)[Handle::X];
  x.clear();
  x.setLong(fX::XId, 1);  // clashes in XIdPkey (first) and BNFHeaderKey
  x.setString(fX::BNF_Header, "<A>");
  // The keys are checked in order and the first clash is reported; the header key clashes as well,
  // since '<A>' equals '<a>' without case.
  EXPECT_EQ(x.add(), ErrorCode::DuplicateKey);
  EXPECT_EQ(x.file().duplicateKey(), kX::XIdPkey);
  // With XId 2 the primary key is free, so the header clash is now the one named.
  x.setLong(fX::XId, 2);
  EXPECT_EQ(x.add(), ErrorCode::DuplicateKey);
  EXPECT_EQ(x.file().duplicateKey(), kX::BNFHeaderKey);
  EXPECT_EQ(x.errorText(), "Creates Duplicate Key");
  EXPECT_EQ(x.records(), 1) << "nothing written";
  auto& fresh = (*s)[Handle::AXX];  // no current record to leave aside
  // The clashing buffer is copied into the AXX handle, which has read no row. duplicate checks one
  // key at a time: the header clashes, and the name key, whose field is blank here, does not.
  fresh.record() = x.record();
  EXPECT_TRUE(fresh.duplicate(kX::BNFHeaderKey));
  EXPECT_FALSE(fresh.duplicate(kX::XNameKey));
}

TEST_F(Store, PutAfterWatchSeesAChangeByAnotherSession) {
  auto a = newSession();
  auto b = newSession();
  addX(*a, 1, 1, "<a>");
  auto& xa = (*a)[Handle::X];
  auto& xb = (*b)[Handle::X];
  // Both sessions call watch before reading X 1, so each later put is checked against what that
  // session read.
  for (auto* h : {&xa, &xb}) {
    h->clear();
    h->setLong(fX::XId, 1);
    h->watch();
    ASSERT_EQ(h->get(kX::XIdPkey), ErrorCode::None);
  }
  xb.setString(fX::BNF_Header, "<b>");
  // b writes first. X 1 still matches what b read, so its put goes through.
  EXPECT_EQ(xb.put(), ErrorCode::None);
  xa.setString(fX::BNF_Header, "<c>");
  // a read X 1 before b's put changed it, so a's watched put is refused.
  EXPECT_EQ(xa.put(), ErrorCode::RecordChanged);
  // Without watch the last writer wins.
  xa.setLong(fX::XId, 1);
  ASSERT_EQ(xa.get(kX::XIdPkey), ErrorCode::None);
  xa.setString(fX::BNF_Header, "<c>");
  EXPECT_EQ(xa.put(), ErrorCode::None);
  xb.setLong(fX::XId, 1);
  ASSERT_EQ(xb.get(kX::XIdPkey), ErrorCode::None);
  // b now reads a's value, so a's unwatched put overwrote b's '<b>'.
  EXPECT_EQ(xb.getString(fX::BNF_Header), "<c>");
}

TEST_F(Store, EraseRemovesTheRecordLastReadAndTheScanGoesOn) {
  auto s = newSession();
  for (int i = 1; i <= 4; ++i) addX(*s, i, 1, "<" + std::to_string(i) + ">");
  auto& x = (*s)[Handle::X];
  std::vector<int> kept;
  x.set(kX::XIdPkey);
  // Even ids are erased during the scan, and next still steps on to the following row, so 1 and 3
  // are kept.
  while (ok(x.next())) {
    if (x.getLong(fX::XId) % 2 == 0)
      EXPECT_EQ(x.erase(), ErrorCode::None);
    else
      kept.push_back(x.getLong(fX::XId));
  }
  EXPECT_EQ(kept, (std::vector<int>{1, 3}));
  EXPECT_EQ(x.erase(), ErrorCode::RecordNotAvailable) << "nothing read: nothing to delete";
  // put also needs a record that was just read; the loop's last next found none.
  EXPECT_EQ(x.put(), ErrorCode::RecordNotAvailable);
  EXPECT_EQ(x.records(), 2);
}

TEST_F(Store, PositionResetAndReget) {
  auto s = newSession();
  // All four rows share clause 9, so on ClauseFkey the position has to tell equal rows apart.
  for (int i = 1; i <= 4; ++i) addX(*s, i, 9, "<" + std::to_string(i) + ">");
  auto& x = (*s)[Handle::X];
  x.set(kX::ClauseFkey);
  x.next();
  x.next();
  // Taken after the second next, while X 2 is current.
  store::Position at2 = x.position();
  x.next();
  // reset goes back to the remembered place without reading; the next call after it reads X 2
  // again.
  ASSERT_EQ(x.reset(at2), ErrorCode::None);
  ASSERT_EQ(x.next(), ErrorCode::None);
  EXPECT_EQ(x.getLong(fX::XId), 2) << "reset then next reads the remembered record";
  x.next();
  // reget reads the remembered record itself, with no next needed.
  ASSERT_EQ(x.reget(at2), ErrorCode::None);
  EXPECT_EQ(x.getLong(fX::XId), 2);
  // The same on a unique key, both ways.
  x.set(kX::XIdPkey);
  x.next();
  x.next();
  store::Position unique2 = x.position();
  x.next();
  ASSERT_EQ(x.reset(unique2), ErrorCode::None);
  ASSERT_EQ(x.next(), ErrorCode::None);
  EXPECT_EQ(x.getLong(fX::XId), 2);
  // After a reset, previous also reads X 2 itself, and one more previous steps on to X 1.
  ASSERT_EQ(x.reset(unique2), ErrorCode::None);
  ASSERT_EQ(x.previous(), ErrorCode::None);
  EXPECT_EQ(x.getLong(fX::XId), 2);
  ASSERT_EQ(x.previous(), ErrorCode::None);
  EXPECT_EQ(x.getLong(fX::XId), 1);
}

TEST_F(Store, ReadBurstSeesTheSameRowsAndLetsWritersInAfterwards) {
  auto s = newSession();
  for (int i = 1; i <= 3; ++i) addX(*s, i, 1, "<" + std::to_string(i) + ">");
  auto other = newSession();
  {
    // The burst covers the reads inside this block and ends when the block is left.
    data::ReadBurst burst(s->tables());
    EXPECT_EQ(headersInOrder((*s)[Handle::X], kX::XIdPkey),
              (std::vector<std::string>{"<1>", "<2>", "<3>"}));
    // A transaction inside the burst is a part of it that can be undone alone.
    auto& x = (*s)[Handle::X];
    ASSERT_EQ(s->tables().logout(1, {&x}), ErrorCode::None);
    addX(*s, 4, 1, "<4>");
    // The rollback undoes only the add of X 4 inside the burst, so the three rows read before
    // remain.
    s->tables().rollback();
    EXPECT_EQ(x.records(), 3);
  }
  addX(*other, 5, 1, "<5>");  // the burst has ended: another session writes at once
  // s sees the row that other added: 3 + 1 = 4.
  EXPECT_EQ((*s)[Handle::X].records(), 4);
}

TEST_F(Store, ShareModesBetweenSessions) {
  auto a = newSession();
  auto b = newSession();
  auto& na = (*a)[Handle::XSNoRecur];
  auto& nb = (*b)[Handle::XSNoRecur];
  // DenyAll keeps other sessions out entirely, for reading as well as writing.
  ASSERT_EQ(na.file().open(OpenMode::DenyAll), ErrorCode::None);
  // The session's own aliases stay usable beside its exclusive open.
  EXPECT_EQ((*a)[Handle::A_XSNoRecur].file().open(OpenMode::Normal), ErrorCode::None);
  EXPECT_EQ(nb.file().open(OpenMode::Normal), ErrorCode::AccessDenied);
  EXPECT_EQ(nb.file().open(OpenMode::ReadOnly), ErrorCode::AccessDenied);
  na.file().close();
  (*a)[Handle::A_XSNoRecur].file().close();
  // Once a has closed both of its handles, b opens normally.
  EXPECT_EQ(nb.file().open(OpenMode::Normal), ErrorCode::None);
  nb.file().close();

  auto& ta = (*a)[Handle::TreeOut];
  auto& tb = (*b)[Handle::TreeOut];
  // DenyWrite lets other sessions read but not write.
  ASSERT_EQ(ta.file().open(OpenMode::DenyWrite), ErrorCode::None);
  EXPECT_EQ(tb.file().open(OpenMode::Normal), ErrorCode::AccessDenied);
  EXPECT_EQ(tb.file().open(OpenMode::ReadOnly), ErrorCode::None) << "others may still read";
  EXPECT_EQ(tb.file().create(), ErrorCode::AccessDenied) << "open handles keep the file";
  tb.file().close();
  EXPECT_EQ(tb.create(), ErrorCode::AccessDenied) << "while the other session holds it";
  ta.file().close();
  // After a closes, b can replace the table.
  EXPECT_EQ(tb.create(), ErrorCode::None);
}

TEST_F(Store, EmptyNeedsTheExclusiveOpen) {
  auto s = newSession();
  auto& n = (*s)[Handle::XSNoRecur];
  n.clear();
  n.setLong(data::fld::XSNoRecur::PassiveId, 4);
  ASSERT_EQ(n.add(), ErrorCode::None);
  // empty is refused on a normally opened file, and the row stays.
  EXPECT_EQ(n.empty(), ErrorCode::AccessDenied);
  EXPECT_EQ(n.records(), 1);
  n.close();
  // Reopened with DenyAll, which the handle's open reports as Benign, empty removes the row.
  ASSERT_EQ(n.open(OpenMode::DenyAll), base::Level::Benign);
  EXPECT_EQ(n.empty(), ErrorCode::None);
  EXPECT_EQ(n.records(), 0);
}

TEST_F(Store, CreateReplacesTheTableByAnEmptyOne) {
  auto s = newSession();
  auto& t = (*s)[Handle::TreeOut];
  for (int i = 0; i < 3; ++i) {
    t.clear();
    t.setLong(data::fld::TreeOut::ItemOutId, 1);  // equal numbers are allowed
    ASSERT_EQ(t.add(), ErrorCode::None);
  }
  EXPECT_EQ(t.records(), 3);
  // The handle's create replaces the table with an empty one, dropping all three rows.
  EXPECT_EQ(t.create(), ErrorCode::None);
  EXPECT_EQ(t.records(), 0);
}

TEST_F(Store, TransactionOverTwoFilesRollsBackAndCommitsAsOne) {
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  auto& xs = (*s)[Handle::XS];
  // One transaction over X and XS; both adds below belong to it.
  ASSERT_EQ(s->tables().logout(1, {&x, &xs}), ErrorCode::None);
  addX(*s, 1, 1, "<a>");
  addXS(*s, 0, 1, 1);
  {  // a nested transaction undone on its own
    // A nested transaction over X alone. Its rollback undoes X 2 only, so X still has one row.
    ASSERT_EQ(s->tables().logout(1, {&x}), ErrorCode::None);
    addX(*s, 2, 1, "<b>");
    s->tables().rollback();
  }
  EXPECT_EQ(x.records(), 1);
  // The outer rollback undoes the adds in both files: X and XS go back to 0.
  s->tables().rollback();
  EXPECT_EQ(x.records(), 0);
  EXPECT_EQ(xs.records(), 0);

  ASSERT_EQ(s->tables().logout(1, {&x, &xs}), ErrorCode::None);
  addX(*s, 1, 1, "<a>");
  addXS(*s, 0, 1, 1);
  auto other = newSession();
  EXPECT_EQ((*other)[Handle::X].records(), 0) << "not visible before the commit";
  ASSERT_EQ(s->tables().commit(), ErrorCode::None);
  // After the commit, the other session sees the rows in both tables.
  EXPECT_EQ((*other)[Handle::X].records(), 1);
  EXPECT_EQ((*other)[Handle::XS].records(), 1);
}

TEST_F(Store, TransactionWaitsOnlyAsLongAsAsked) {
  auto a = newSession();
  auto b = newSession();
  auto& xa = (*a)[Handle::X];
  auto& xb = (*b)[Handle::X];
  ASSERT_EQ(a->tables().logout(1, {&xa}), ErrorCode::None);
  // a holds a transaction over X, so b's start gives up with AccessDenied instead of waiting until
  // a commits.
  EXPECT_EQ(b->tables().logout(1, {&xb}), ErrorCode::AccessDenied);
  EXPECT_EQ(b->tables().connection().transactionDepth(), 0)
      << "a failed start leaves no transaction";
  a->tables().commit();
  // Once a has committed, b's transaction starts.
  EXPECT_EQ(b->tables().logout(1, {&xb}), ErrorCode::None);
  b->tables().commit();
}

TEST_F(Store, PutAfterWatchSeesAChangeByAnotherTool) {
  auto s = newSession();
  addX(*s, 1, 1, "<a>");
  auto& x = (*s)[Handle::X];
  x.clear();
  x.setLong(fX::XId, 1);
  x.watch();
  ASSERT_EQ(x.get(kX::XIdPkey), ErrorCode::None);
  // The other tool changes only BNF_Text of X 1; an empty result means it printed no error.
  ASSERT_EQ(otherTool("X.tps", "UPDATE \"X\" SET \"BNF_Text\" = 'by a tool' WHERE \"XId\" = 1"), "");
  x.setString(fX::BNF_Header, "<mine>");
  // The tool changed a different field from the one set here, yet the watched put is still
  // refused.
  EXPECT_EQ(x.put(), ErrorCode::RecordChanged);
  // Watching and reading again brings the tool's text into the buffer.
  x.watch();
  ASSERT_EQ(x.get(kX::XIdPkey), ErrorCode::None);
  EXPECT_EQ(x.getMemo(fX::BNF_Text), "by a tool");
  x.setString(fX::BNF_Header, "<mine>");
  EXPECT_EQ(x.put(), ErrorCode::None) << "read again, the record takes the change";
}

TEST_F(Store, TextWithoutSingleByteFormIsReportedAndNeverWrittenBack) {
  auto s = newSession();
  addX(*s, 1, 1, "<a>");
  // Another tool writes characters the code page lacks (infinity, alpha).
  ASSERT_EQ(otherTool("X.tps",
                      "UPDATE \"X\" SET \"XName\" = 'x\xE2\x88\x9Ey', \"XText\" = "
                      "'note \xCE\xB1' WHERE \"XId\" = 1"),
            "");
  auto& x = (*s)[Handle::X];
  x.clear();
  x.setLong(fX::XId, 1);
  ASSERT_EQ(x.get(kX::XIdPkey), ErrorCode::None) << "the read itself succeeds";
  // Each character without a single-byte form is read as '?', so x, infinity, y becomes 'x?y'.
  EXPECT_EQ(x.getString(fX::XName), "x?y");
  EXPECT_TRUE(x.file().lossy());
  // Both fields holding such text are listed, in the order XName, XText.
  EXPECT_EQ(x.file().lossyFields(), (std::vector<std::string>{"XName", "XText"}));
  x.setString(fX::BNF_Header, "<b>");
  // put is refused while any field still holds text that was altered on reading, even though only
  // the header was set.
  EXPECT_EQ(x.put(), ErrorCode::LossyText);
  EXPECT_NE(x.errorText().find("XName"), std::string::npos) << x.errorText();
  x.setString(fX::XName, "xy");
  EXPECT_EQ(x.put(), ErrorCode::LossyText) << "the memo still holds what was read";
  EXPECT_NE(x.errorText().find("XText"), std::string::npos) << x.errorText();
  // The stored text is unchanged, as the tool wrote it.
  EXPECT_EQ(otherTool("X.tps", "SELECT \"XName\", \"XText\", \"BNF_Header\" FROM \"X\""),
            "x\xE2\x88\x9Ey|note \xCE\xB1|<a>\n")
      << "nothing written";
  x.setMemo(fX::XText, "note a");
  EXPECT_EQ(x.put(), ErrorCode::None) << "both fields given new values";
  EXPECT_EQ(otherTool("X.tps", "SELECT \"XName\", \"XText\", \"BNF_Header\" FROM \"X\""),
            "xy|note a|<b>\n");
}

TEST_F(Store, RecordIdOfADeletedRecordIsNeverGivenAgain) {
  auto a = newSession();
  auto b = newSession();
  addX(*a, 10, 1, "<ten>");
  addX(*a, 20, 1, "<twenty>");
  // A window of session a shows X 20, the record added last; session b deletes it and adds
  // X 100.
  auto& xa = (*a)[Handle::X];
  auto& xb = (*b)[Handle::X];
  for (auto* h : {&xa, &xb}) {
    h->clear();
    h->setLong(fX::XId, 20);
    ASSERT_EQ(h->get(kX::XIdPkey), ErrorCode::None);
  }
  // b erases X 20 and adds X 100; the new row gets a higher record id than the one a still holds.
  ASSERT_EQ(xb.erase(), ErrorCode::None);
  addX(*b, 100, 1, "<hundred>");
  EXPECT_GT(xb.file().currentRecordId(), xa.file().currentRecordId());
  EXPECT_EQ(xa.erase(), ErrorCode::RecordNotAvailable) << "X 20 is gone, and only X 20";
  xa.clear();
  xa.setLong(fX::XId, 100);
  // a can still read X 100, the row b added.
  EXPECT_EQ(xa.get(kX::XIdPkey), ErrorCode::None);
  // Nor once every session has ended: the file keeps the highest id it gave.
  int64_t highest = xb.file().currentRecordId();
  ASSERT_EQ(xa.erase(), ErrorCode::None);
  // Both sessions end, so the new session c starts with none open.
  a.reset();
  b.reset();
  auto c = newSession();
  addX(*c, 30, 1, "<thirty>");
  EXPECT_GT((*c)[Handle::X].file().currentRecordId(), highest);
}

TEST_F(Store, EngineThatRollsTheTransactionBackFailsEveryLaterWriteAndTheCommit) {
  // Skipped on the server: the simulated full disk is a feature of the SQLite files.
  ORMILE_FILES_ONLY("a full disk under a table file");
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  auto& xs = (*s)[Handle::XS];
  // The SQLite files' own failure: the engine drops the whole transaction.
  auto& connection = static_cast<store::SqliteConnection&>(s->tables().connection());
  const store::TableSchema& schema = data::tableDef(data::Table::X).schema;
  // Turns on a simulated full disk for X's file; the call with -1 below gives room again.
  ASSERT_EQ(connection.simulateFullDiskForTesting(schema, 4), ErrorCode::None);
  ASSERT_EQ(s->tables().logout(1, {&x, &xs}), ErrorCode::None);
  ErrorCode e = ErrorCode::None;
  int added = 0;
  // Adds rows with 200-character memos until an add fails; the 10000 cap ends the loop if none
  // ever does.
  while (ok(e) && added < 10000) {
    x.clear();
    x.setLong(fX::XId, added + 1);
    x.setString(fX::BNF_Header, "<production " + std::to_string(added + 1) + ">");
    x.setMemo(fX::BNF_Text, std::string(200, 't'));
    e = x.add();
    if (ok(e)) ++added;
  }
  ASSERT_EQ(e, ErrorCode::StoreFailure);
  EXPECT_NE(x.errorText().find("database or disk is full"), std::string::npos) << x.errorText();
  // Some adds succeeded before the disk filled.
  EXPECT_GT(added, 0);
  ASSERT_EQ(connection.simulateFullDiskForTesting(schema, -1), ErrorCode::None);  // room again
  // The engine undid the transaction: nothing later may commit on its own.
  x.clear();
  x.setLong(fX::XId, 9000);
  // Even with room again, a new add fails with the same text: the transaction it would join is
  // gone.
  EXPECT_EQ(x.add(), ErrorCode::StoreFailure);
  EXPECT_NE(x.errorText().find("database or disk is full"), std::string::npos) << x.errorText();
  xs.clear();
  xs.setLong(data::fld::XS::ActiveId, 1);
  EXPECT_EQ(xs.add(), ErrorCode::StoreFailure);
  EXPECT_EQ(s->tables().logout(1, {&x}), ErrorCode::StoreFailure) << "nor in a nested part";
  EXPECT_EQ(s->tables().commit(), ErrorCode::StoreFailure);
  // The failed commit leaves no transaction open.
  EXPECT_EQ(connection.transactionDepth(), 0);
  auto other = newSession();
  // Nothing added before the failure reached the store.
  EXPECT_EQ((*other)[Handle::X].records(), 0);
  EXPECT_EQ((*other)[Handle::XS].records(), 0);
  // The next transaction is an ordinary one.
  ASSERT_EQ(s->tables().logout(1, {&x}), ErrorCode::None);
  addX(*s, 1, 1, "<one>");
  EXPECT_EQ(s->tables().commit(), ErrorCode::None);
  EXPECT_EQ((*other)[Handle::X].records(), 1);
}

}  // namespace
}  // namespace ormile::test
