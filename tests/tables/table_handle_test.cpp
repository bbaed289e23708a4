// Table handles: field rules of the record buffer, auto-numbering, parent checks and the
// messages of a refused insert.
#include <gtest/gtest.h>

#include <functional>

#include "data/tables/range_walk.h"
#include "tests/support/test_support.h"

namespace ormile::test {
namespace {

using base::Level;
using data::Handle;
using store::ErrorCode;
namespace fX = data::fld::X;
namespace fXS = data::fld::XS;

// Sessions, the add helpers and answers_ come from DataTest. answers_ records each message shown
// and can hold scripted replies.
class TableHandles : public DataTest {};

TEST_F(TableHandles, StringFieldsAreCutPaddedAndComparedWithoutTrailingBlanks) {
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  x.clear();
  // One character over the 60-wide field, so the cut drops the closing '>'.
  std::string header61 = "<" + std::string(59, 'h') + ">";
  ASSERT_EQ(header61.size(), 61u);
  x.setString(fX::BNF_Header, header61);
  // record() shows the raw buffer, which here holds the first 60 characters.
  EXPECT_EQ(x.record().getString(fX::BNF_Header), header61.substr(0, 60));
  x.setString(fX::XName, "ab");
  // The buffer pads to the full width: "ab" plus 58 blanks is 60. getString on the next line
  // strips those blanks back off.
  EXPECT_EQ(x.record().getString(fX::XName), "ab" + std::string(58, ' '));
  EXPECT_EQ(x.getString(fX::XName), "ab");
  // 5000 characters go in, but only the 4096-wide memo limit is kept.
  x.setMemo(fX::BNF_Text, std::string(5000, 'm'));
  EXPECT_EQ(x.getMemo(fX::BNF_Text).size(), 4096u);
  // The cut value is what the file keeps.
  x.setLong(fX::XId, 1);
  ASSERT_EQ(x.add(), ErrorCode::None);
  x.clear();
  x.setLong(fX::XId, 1);
  // get reads by the primary key, which takes the XId set just above.
  ASSERT_EQ(x.get(data::key::X::XIdPkey), ErrorCode::None);
  EXPECT_EQ(x.getString(fX::BNF_Header), header61.substr(0, 60));
  EXPECT_EQ(x.getMemo(fX::BNF_Text), std::string(4096, 'm'));
  // Clear blanks texts, zeroes numbers, empties memos.
  x.clear();
  EXPECT_EQ(x.getLong(fX::XId), 0);
  EXPECT_EQ(x.record().getString(fX::BNF_Header), std::string(60, ' '));
  EXPECT_TRUE(x.getMemo(fX::BNF_Text).empty());
  // By full name, as filters and forms reach fields.
  EXPECT_TRUE(x.setField("x:bnf_header", "<by name>"));
  EXPECT_EQ(x.getField("X:BNF_Header"), "<by name>");
  EXPECT_FALSE(x.setField("AXX:BNF_Header", "other handle"));
}

TEST_F(TableHandles, AutoNumberTakesOneMoreThanTheHighest) {
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  x.clear();
  // Benign means the number was taken. On an empty table the highest is none, so XId starts at 1.
  ASSERT_EQ(x.primeAutoNumber(), Level::Benign);
  EXPECT_EQ(x.getLong(fX::XId), 1) << "first record of an empty table";
  // With 57 present the next number is 58, and the gap 2–56 is skipped.
  addX(*s, 57, 1, "<fifty-seven>");
  x.clear();
  ASSERT_EQ(x.primeAutoNumber(), Level::Benign);
  EXPECT_EQ(x.getLong(fX::XId), 58) << "one more than the highest, lower numbers free or not";
  // An alias numbers the same key of the same file.
  auto& axx = (*s)[Handle::AXX];
  axx.clear();
  // AXX shares X's file and key, so it sees 58 as the highest and takes 59. The records are 1
  // (primed), 57, 58 and 59, which makes four.
  ASSERT_EQ(axx.primeAutoNumber(), Level::Benign);
  EXPECT_EQ(axx.getLong(fX::XId), 59);
  EXPECT_EQ(x.records(), 4) << "each number is reserved by adding the record at once";
  // The number is written back in place by a later change of the same record.
  axx.setString(fX::BNF_Header, "<filled in>");
  axx.setLong(fX::ClauseId, 0);
  // put rewrites the reserved record 59 rather than adding one, so the count stays at 4.
  EXPECT_EQ(axx.put(), ErrorCode::None);
  EXPECT_EQ(x.records(), 4);
}

TEST_F(TableHandles, PrimedRecordIsInsertedInPlaceOrGivenBack) {
  auto s = newSession();
  addPart(*s, 1);
  addClause(*s, 1, 1);
  auto& x = (*s)[Handle::X];
  x.clear();
  ASSERT_EQ(x.primeAutoNumber(), Level::Benign);
  // Clause 1 exists, so the parent check of the insert passes.
  x.setLong(fX::ClauseId, 1);
  x.setString(fX::BNF_Header, "<first>");
  EXPECT_EQ(x.insert(), Level::Benign) << "the reserved record is written, not added again";
  EXPECT_EQ(x.records(), 1);
  x.clear();
  ASSERT_EQ(x.primeAutoNumber(), Level::Benign);
  // A second prime reserves 2 by adding its record at once, raising the count to 2. Abandoning it
  // deletes that record again.
  EXPECT_EQ(x.getLong(fX::XId), 2);
  EXPECT_EQ(x.records(), 2);
  EXPECT_EQ(x.abandonPrimed(), ErrorCode::None);
  EXPECT_EQ(x.records(), 1) << "an abandoned insert gives its number back";
  // None of these steps shows any message.
  EXPECT_TRUE(answers_.shown().empty());
}

// Seq is numbered within its leading components of the primary key (XSTId, ActiveId, Seq). Type 1,
// active 5 gets 1, 2, 3; active 6 starts again at 1; returning to (1, 5) continues at 4.
TEST_F(TableHandles, StructureSequenceCountsPerActiveProduction) {
  auto s = newSession();
  auto& xs = (*s)[Handle::XS];
  auto prime = [&](int type, int active) {
    xs.clear();
    xs.setLong(fXS::XSTId, type);
    xs.setLong(fXS::ActiveId, active);
    // A fresh PassiveId for every row (100, 101, …, as each prime adds one) keeps the rows from
    // clashing in PassiveSubsetKey and NoRecursionKey.
    xs.setLong(fXS::PassiveId, 100 + int(xs.records()));
    EXPECT_EQ(xs.primeAutoNumber(), Level::Benign);
    return xs.getLong(fXS::Seq);
  };
  EXPECT_EQ(prime(1, 5), 1);
  EXPECT_EQ(prime(1, 5), 2);
  EXPECT_EQ(prime(1, 5), 3);
  EXPECT_EQ(prime(1, 6), 1);
  EXPECT_EQ(prime(1, 4), 1) << "a lower active production starts its own count";
  EXPECT_EQ(prime(1, 0), 1) << "root rows count among the roots of their type";
  EXPECT_EQ(prime(1, 0), 2);
  EXPECT_EQ(prime(2, 5), 1) << "another type counts on its own";
  EXPECT_EQ(prime(1, 5), 4);
}

// One more than the highest would wrap round to the lowest number: numbering stops at the
// top with a message and writes nothing; a count within other values is not touched.
TEST_F(TableHandles, NumberingPastTheTopIsRefusedAndWritesNothing) {
  // The largest value a LONG(4) field holds.
  constexpr int kTop = 2147483647;
  auto s = newSession();
  struct Case {
    const char* what;
    Handle handle;
    std::function<void(data::TableHandle&)> fill;  // the buffer to number
    const char* key;
  } cases[] = {
      {"a part after the top part", Handle::SQLParts, [](data::TableHandle&) {},
       "STD:SQLPartPkey"},
      {"a structure row after the top sequence of its production", Handle::XS,
       [](data::TableHandle& h) {
         h.setLong(fXS::XSTId, 1);
         h.setLong(fXS::ActiveId, 5);
       },
       "XS:ActiveSubsetKey"},
  };
  addPart(*s, kTop);
  addXS(*s, 5, 7, kTop);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answers_.clear();
    auto& h = (*s)[c.handle];
    // Taken before priming, to show the refusal adds no record.
    const int64_t before = h.records();
    h.clear();
    c.fill(h);
    // Notify marks the refusal. It comes with one "Record Insert Error" message naming the top
    // value and the key, and StoreFailure as the handle's error.
    EXPECT_EQ(h.primeAutoNumber(), Level::Notify);
    EXPECT_EQ(h.records(), before);
    ASSERT_EQ(answers_.titles(), std::vector<std::string>{"Record Insert Error"});
    EXPECT_NE(answers_.shown()[0].text.find("no number is left after 2147483647 in " +
                                            std::string(c.key)),
              std::string::npos)
        << answers_.shown()[0].text;
    EXPECT_EQ(h.error(), ErrorCode::StoreFailure);
  }
  // (1, 6) has no rows, so its count starts at 1 despite the top value held under (1, 5).
  auto& xs = (*s)[Handle::XS];
  xs.clear();
  xs.setLong(fXS::XSTId, 1);
  xs.setLong(fXS::ActiveId, 6);
  ASSERT_EQ(xs.primeAutoNumber(), Level::Benign);
  EXPECT_EQ(xs.getLong(fXS::Seq), 1) << "another production counts on its own";
}

TEST_F(TableHandles, DuplicateHeaderIsRefusedWithItsMessage) {
  auto s = newSession();
  addPart(*s, 1);
  addClause(*s, 1, 1);
  auto& x = (*s)[Handle::X];
  // Each call fills a fresh buffer under Clause 1 and returns the Level of insert.
  auto insert = [&](int id, const std::string& header) {
    x.clear();
    x.setLong(fX::XId, id);
    x.setLong(fX::ClauseId, 1);
    x.setString(fX::BNF_Header, header);
    return x.insert();
  };
  EXPECT_EQ(insert(1, ""), Level::Benign);
  EXPECT_EQ(insert(2, ""), Level::Benign) << "blank headers are left out of the unique key";
  EXPECT_EQ(insert(3, "<Query>"), Level::Benign);
  EXPECT_TRUE(answers_.shown().empty());
  // Compared without case and trailing blanks, "<query>  " matches "<Query>".
  EXPECT_EQ(insert(4, "<query>  "), Level::Notify);
  ASSERT_EQ(answers_.shown().size(), 1u);
  EXPECT_EQ(answers_.shown()[0].title, "Duplicate Key Error");
  EXPECT_EQ(answers_.shown()[0].text,
            "Adding this record creates a duplicate entry for the key: X:BNFHeaderKey");
  // The refused fourth record is not written.
  EXPECT_EQ(x.records(), 3);
}

TEST_F(TableHandles, StructureDuplicateNamesTheKeyByItsPurpose) {
  auto s = newSession();
  addXS(*s, 5, 7, 1);
  auto& xs = (*s)[Handle::XS];
  xs.clear();
  xs.setLong(fXS::XSTId, 1);
  xs.setLong(fXS::ActiveId, 5);
  xs.setLong(fXS::PassiveId, 8);
  xs.setLong(fXS::Seq, 1);  // clashes in the primary key only
  EXPECT_EQ(xs.insert(), Level::Notify);
  EXPECT_EQ(answers_.shown().at(0).text,
            "Adding this record creates a duplicate entry for the key: Used to explode a bill");
  answers_.clear();
  xs.setLong(fXS::Seq, 2);
  xs.setLong(fXS::PassiveId, 7);
  xs.setLong(fXS::TreeId, 3);  // clashes in the passive subset key only
  EXPECT_EQ(xs.insert(), Level::Notify);
  EXPECT_EQ(answers_.shown().at(0).text,
            "Adding this record creates a duplicate entry for the key: Inverse of parts explosion");
}

// The message uses the dictionary's fieldText and messageText. The alias AXX therefore still shows
// X's "X:ClauseId", and BNFElement shows "X Identifier".
TEST_F(TableHandles, ParentChecksRefuseOrphansAndKeepTheParentBuffer) {
  struct Case {
    Handle handle;
    int field;
    const char* text;
  } cases[] = {
      {Handle::Clause, data::fld::Clause::SQLPartId,
       "The value of CLS:SQLPartId must be found in the SQLParts file."},
      {Handle::X, fX::ClauseId, "The value of X:ClauseId must be found in the Clause file."},
      {Handle::AXX, fX::ClauseId, "The value of X:ClauseId must be found in the Clause file."},
      {Handle::BNFElement, data::fld::BNFElement::XId,
       "The value of X Identifier must be found in the X file."},
  };
  auto s = newSession();
  addPart(*s, 1);
  addClause(*s, 1, 1);
  addX(*s, 1, 1, "<a>");
  int id = 10;
  for (const auto& c : cases) {
    answers_.clear();
    auto& h = (*s)[c.handle];
    h.clear();
    // Column 0 is each of these tables' identifier: ClauseId, XId or BNFElementId.
    h.setLong(0, id++);  // the record's own identifier
    // No record with 99 exists in the parent table.
    h.setLong(c.field, 99);
    int64_t before = h.records();
    EXPECT_EQ(h.insert(), Level::Notify) << h.label();
    ASSERT_EQ(answers_.shown().size(), 1u) << h.label();
    EXPECT_EQ(answers_.shown()[0].title, "Field contents error");
    EXPECT_EQ(answers_.shown()[0].text, c.text);
    EXPECT_EQ(h.records(), before) << "nothing written";
    // With the parent present the same record goes in.
    h.setLong(c.field, 1);
    EXPECT_EQ(h.insert(), Level::Benign) << h.label();
  }
  // The check read the parent through its handle and put its buffer back.
  auto& part = (*s)[Handle::SQLParts];
  part.clear();
  // 42 is left in the SQLParts buffer before the clause insert reads part 1 through that handle.
  part.setLong(data::fld::SQLParts::SQLPartId, 42);
  auto& clause = (*s)[Handle::Clause];
  clause.clear();
  clause.setLong(data::fld::Clause::ClauseId, 11);
  clause.setLong(data::fld::Clause::SQLPartId, 1);
  EXPECT_EQ(clause.insert(), Level::Benign);
  EXPECT_EQ(part.getLong(data::fld::SQLParts::SQLPartId), 42);
}

TEST_F(TableHandles, ParentThatCannotBeReadIsAStoreFailureNotAMissingParent) {
  ORMILE_FILES_ONLY("a damaged page of a table file");
  constexpr int kRows = 3000;  // pages enough that one in the middle can be damaged
  {
    auto s = newSession();
    auto& x = (*s)[Handle::X];
    // logout opens a run holding X, so the 3000 adds go to the file with one commit.
    ASSERT_EQ(s->tables().logout(2, {&x}), ErrorCode::None);
    for (int id = 1; id <= kRows; ++id) addX(*s, id, 1, "<production " + std::to_string(id) + ">");
    ASSERT_EQ(s->tables().commit(), ErrorCode::None);
  }
  auto s = newSession();
  auto& el = (*s)[Handle::BNFElement];
  ASSERT_EQ(el.records(), 0);
  ASSERT_EQ((*s)[Handle::X].records(), kRows);
  damageMiddlePageWhileOpen(file("X.tps"), "X");
  // Elements of every production in turn: the parent check of one on the damaged page fails
  // to read it, and that is told as the store's failure, with nothing written.
  int failedAt = 0;
  // Held runs end only through the rollback at the end of the test.
  ASSERT_EQ(s->tables().logout(2, {&el}), ErrorCode::None);  // one sync for them all
  // Stops at the first insert that is not Benign, recording which element it was.
  for (int id = 1; id <= kRows && failedAt == 0; ++id) {
    el.clear();
    el.setLong(data::fld::BNFElement::BNFElementId, id);
    el.setLong(data::fld::BNFElement::XId, id);
    if (el.insert() != Level::Benign) failedAt = id;
  }
  // Above 1, so the failure came half way rather than at the first read.
  ASSERT_GT(failedAt, 1);
  EXPECT_TRUE(data::isStoreFailure(el.error())) << int(el.error());
  EXPECT_NE(el.errorText().find("malformed"), std::string::npos) << el.errorText();
  ASSERT_EQ(answers_.titles(), std::vector<std::string>{"Record Retrieval Error"});
  EXPECT_NE(answers_.shown()[0].text.find("the X file"), std::string::npos);
  // Every element before the failing one was written, but not the failing one itself.
  EXPECT_EQ(el.records(), failedAt - 1);
  s->tables().rollback();
}

TEST_F(TableHandles, RunInsertsNumberOnePastTheHighestWhateverElseAddsMeanwhile) {
  auto s = newSession();
  addPart(*s, 1);
  addClause(*s, 1, 1);
  for (int id = 1; id <= 3; ++id) addX(*s, id, 1, "<x" + std::to_string(id) + ">");
  auto& x = (*s)[Handle::X];
  auto insert = [&](const std::string& header) {
    x.clear();
    x.setLong(fX::ClauseId, 1);
    x.setString(fX::BNF_Header, header);
    return x.insertAutoNumbered() == Level::Benign ? x.getLong(fX::XId) : -1;
  };
  // A run holds X for writing: the numbers go on from the highest, as it is at each insert.
  ASSERT_EQ(s->tables().logout(2, {&x}), ErrorCode::None);
  // X holds 1–3, so the first insert takes 4.
  EXPECT_EQ(insert("<a>"), 4);
  {
    auto& other = (*s)[Handle::AXX];  // another handle of the thread adds one meanwhile
    other.clear();
    other.setLong(fX::XId, 5);
    other.setLong(fX::ClauseId, 1);
    other.setString(fX::BNF_Header, "<other handle>");
    ASSERT_EQ(other.add(), ErrorCode::None);
  }
  // AXX added 5 within the same run, so the next number is 6, taken from the highest at the time
  // of the insert.
  EXPECT_EQ(insert("<b>"), 6);
  EXPECT_TRUE(answers_.titles().empty());
  // "<A>" clashes with "<a>" in the header key. The clash is told once as Duplicate Key Error, and
  // no other number is tried.
  EXPECT_EQ(insert("<A>"), -1) << "a clash in the header is refused, not numbered again";
  EXPECT_EQ(x.error(), ErrorCode::DuplicateKey);
  EXPECT_EQ(answers_.titles(), std::vector<std::string>{"Duplicate Key Error"});
  EXPECT_EQ(insert("<c>"), 7);
  // The rollback discards 4, 5, 6 and 7, leaving 1–3 in the file, so the next insert takes 4 again
  // and the count is 4.
  ASSERT_EQ(s->tables().rollback(), ErrorCode::None);
  // Outside the run, after its roll-back: from the highest in the file again.
  EXPECT_EQ(insert("<d>"), 4);
  EXPECT_EQ(x.records(), 4);
}

TEST_F(TableHandles, NumberingThatKeepsClashingAsksToTryAgain) {
  auto s = newSession();
  addX(*s, 1, 1, "<taken>");
  auto& x = (*s)[Handle::X];
  x.clear();
  x.setString(fX::BNF_Header, "<TAKEN>");  // every attempt clashes in the header key
  // Replies are used in order: Yes asks for one more attempt, and No gives up, so exactly two
  // messages appear.
  answers_.answerNext("Auto Increment Error", base::Answer::Yes);
  answers_.answerNext("Auto Increment Error", base::Answer::No);
  EXPECT_EQ(x.primeAutoNumber(), Level::Notify);
  ASSERT_EQ(answers_.titles(),
            (std::vector<std::string>{"Auto Increment Error", "Auto Increment Error"}));
  EXPECT_EQ(answers_.shown()[0].text,
            "Attempts to automatically number this record have failed.\nFile: X\nKey: "
            "X:BNFHeaderKey\nError: Creates Duplicate Key.\nTry Again?");
  // The failed attempts leave no reserved record behind.
  EXPECT_EQ(x.records(), 1);
}

TEST_F(TableHandles, TreeOutAcceptsEqualNumbers) {
  auto s = newSession();
  auto& t = (*s)[Handle::TreeOut];
  for (int i = 0; i < 2; ++i) {
    t.clear();
    t.setLong(data::fld::TreeOut::ItemOutId, 1);
    // TreeOutPkey is a duplicates key, so two rows with ItemOutId 1 are both accepted.
    EXPECT_EQ(t.insert(), Level::Benign);
  }
  EXPECT_EQ(t.records(), 2);
}

TEST_F(TableHandles, AbandonedNumberLeavesARecordThatWasNumberedAgain) {
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  x.clear();
  ASSERT_EQ(x.primeAutoNumber(), Level::Benign);  // reserves X 1
  // Another program takes the reserved record over as a record of its own.
  ASSERT_EQ(otherTool("X.tps",
                      "UPDATE \"X\" SET \"XId\" = 7, \"BNF_Header\" = '<seven>' WHERE \"XId\" = 1"),
            "");
  // Record 1 is gone because the other program renumbered it, so abandoning reports RecordNotFound
  // and leaves record 7 in place.
  EXPECT_EQ(x.abandonPrimed(), ErrorCode::RecordNotFound);
  EXPECT_EQ(x.records(), 1);
}

TEST_F(TableHandles, NumberingBlockedByAnotherSessionNamesTheLock) {
  auto s = newSession();
  auto other = newSession();
  auto& held = (*other)[Handle::X];
  // The other session's run holds X, so this session's numbering, which adds a record at once,
  // meets the lock.
  ASSERT_EQ(other->tables().logout(1, {&held}), ErrorCode::None);
  // A short wait makes the lock fail quickly instead of holding the test.
  s->tables().connection().setDefaultWait(100);
  auto& x = (*s)[Handle::X];
  x.clear();
  EXPECT_EQ(x.primeAutoNumber(), Level::Notify);
  ASSERT_EQ(answers_.titles(), std::vector<std::string>{"Record Insert Error"});
  // The engine's words for the lock: SQLite's, or the server engine's own.
  const std::string words = onServer() ? "the table is locked by another user" : "database is locked";
  EXPECT_EQ(answers_.shown()[0].text,
            "An error was experienced during the creation of a record.\nFile: X\nError: Access "
            "Denied (" + words + ").");
  EXPECT_EQ(x.errorText(), "Access Denied (" + words + ")");
  // Releases the other session's hold on X.
  other->tables().rollback();
}

}  // namespace
}  // namespace ormile::test
