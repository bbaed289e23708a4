// Deletes and changes through the relation handles: restrict, cascade, moved identifiers,
// questions, transactions and their failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/test_support.h"

namespace ormile::test {
namespace {

using base::Answer;
using base::Level;
using data::Handle;
using store::ErrorCode;
namespace fX = data::fld::X;
namespace fXS = data::fld::XS;

// Each test gets a new session holding part 1 and clause 12 under it. Tests add productions,
// elements and structure rows through the support helpers, then act through the session's relation
// handles.
class Relations : public DataTest {
 protected:
  void SetUp() override {
    s_ = newSession();
    addPart(*s_, 1);
    // Clause 12 is the clause most tests hang productions on. It is also the child that blocks
    // deleting part 1 in the restrict case.
    addClause(*s_, 12, 1);
  }
  // Loads production `id` into the X buffer, as a browse would before a delete.
  void loadX(int id) {
    // Reads into the X buffer itself, which is the buffer deleteRecord works from, so the record
    // found here is the one a following delete acts on. An ASSERT failure inside this void helper
    // only returns from the helper.
    auto& x = (*s_)[Handle::X];
    x.clear();
    x.setLong(fX::XId, id);
    ASSERT_EQ(x.get(data::key::X::XIdPkey), ErrorCode::None);
  }
  bool hasX(int id) {
    // Looks up through AXX, which aliasTie ties to X, so checking whether a production exists
    // leaves the record loaded in the X buffer untouched.
    auto& x = (*s_)[Handle::AXX];
    x.clear();
    x.setLong(fX::XId, id);
    return ok(x.get(data::key::X::XIdPkey));
  }
  Level deleteX(int id) {
    loadX(id);
    // Passing false asks no confirmation question; the Confirm Delete test passes true and gets
    // one.
    return s_->relation(Handle::X).deleteRecord(false);
  }
  std::unique_ptr<data::Session> s_;
};

TEST_F(Relations, RestrictKeepsParentAndChildAndNamesTheChild) {
  // fill adds whatever blocks the delete, parent is the handle being deleted from, and file is the
  // child file the refusal message must name.
  struct Case {
    const char* name;
    std::function<void(data::Session&)> fill;
    Handle parent;
    const char* file;
  } cases[] = {
      {"part with a clause", [](data::Session&) {}, Handle::SQLParts, "Clause"},
      {"x heading structure rows",
       [](data::Session& s) {
         // Production 5 is the active side of two structure rows, and the refusal names AXS rather
         // than XS.
         addX(s, 5, 12, "<five>");
         addXS(s, 5, 6, 1);
         addXS(s, 5, 7, 2);
       },
       Handle::X, "AXS"},
      {"structure type in use",
       [](data::Session& s) {
         auto& t = s[Handle::XST];
         t.clear();
         t.setLong(data::fld::XST::XSTId, 1);
         t.setString(data::fld::XST::XSTName, "Contains");
         ASSERT_EQ(t.add(), ErrorCode::None);
         // The row's last argument matches structure type 1 just added, which is what makes the
         // type in use.
         addXS(s, 0, 9, 1);
       },
       Handle::XST, "AXS"},
  };
  for (const auto& c : cases) {
    answers_.clear();
    c.fill(*s_);
    // Each case reuses the same session, so rows from earlier cases are still present when later
    // ones run.
    auto& h = (*s_)[c.parent];
    h.clear();
    // The parent is looked up by field 0 and key 0, used here as the identifier: 5 for the
    // production added in the fill, and 1 for part 1 and for structure type 1.
    h.setLong(0, c.parent == Handle::X ? 5 : 1);
    ASSERT_EQ(h.get(0), ErrorCode::None) << c.name;
    // The count taken before the delete lets the check after it show that no parent row went.
    int64_t before = h.records();
    EXPECT_EQ(s_->relation(c.parent).deleteRecord(false), Level::Notify) << c.name;
    // answers_ is cleared at the top of each pass, so exactly one message must come from this case
    // alone.
    ASSERT_EQ(answers_.shown().size(), 1u) << c.name;
    EXPECT_EQ(answers_.shown()[0].title, "Referential Integrity Delete Error");
    EXPECT_EQ(answers_.shown()[0].text,
              std::string("This record is referenced from the file ") + c.file +
                  ". This record cannot be deleted while these references exist.")
        << c.name;
    EXPECT_EQ(h.records(), before) << c.name;
  }
  // After all three cases every child survives: clause 12, and the three structure rows (two from
  // the production case, one from the type case).
  EXPECT_EQ((*s_)[Handle::Clause].records(), 1);
  EXPECT_EQ((*s_)[Handle::XS].records(), 3);
}

TEST_F(Relations, DeletingAContainedProductionDeletesItsStructureRows) {
  addX(*s_, 5, 12, "<five>");
  addX(*s_, 8, 12, "<eight>");
  // Production 5 is the passive side of three rows, and these go with it. The row whose passive is
  // 8 must remain.
  for (int active : {2, 3, 4}) addXS(*s_, active, 5, 1);
  addXS(*s_, 2, 8, 2);
  // Benign with no message shown means the cascade needed no question.
  EXPECT_EQ(deleteX(5), Level::Benign);
  EXPECT_TRUE(answers_.shown().empty());
  EXPECT_FALSE(hasX(5));
  auto& xs = (*s_)[Handle::XS];
  EXPECT_EQ(xs.records(), 1);
  // Walks the structure rows by passive key to reach the only row left.
  xs.set(data::key::XS::PassiveIdFkey);
  ASSERT_EQ(xs.next(), ErrorCode::None);
  EXPECT_EQ(xs.getLong(fXS::PassiveId), 8) << "rows of other productions stay";
}

TEST_F(Relations, ElementsRefuseTheDeleteBeforeAnyStructureRowIsTouched) {
  addX(*s_, 5, 12, "<five>");
  // The element refers to production 5 and restricts the delete. The two structure rows still
  // present afterwards show the refusal came before the cascade began.
  addElement(*s_, 1, 5, "<six>", 1);
  addXS(*s_, 2, 5, 1);
  addXS(*s_, 3, 5, 1);
  EXPECT_EQ(deleteX(5), Level::Notify);
  EXPECT_EQ(answers_.shown().at(0).text,
            "This record is referenced from the file BNFElement. This record cannot be deleted "
            "while these references exist.");
  EXPECT_TRUE(hasX(5));
  EXPECT_EQ((*s_)[Handle::XS].records(), 2);
}

TEST_F(Relations, DeletingProductionOneDeletesEveryCutLink) {
  addX(*s_, 1, 12, "<one>");
  addX(*s_, 2, 12, "<two>");
  addXS(*s_, 2, 1, 1, 0, 1, 2);  // cut links: passive 1, the real child kept beside
  addXS(*s_, 3, 1, 1, 0, 1, 3);
  addXS(*s_, 0, 2, 1);  // a root row
  // Both rows with passive 1 go with production 1; only the root row, whose passive is 2, remains.
  EXPECT_EQ(deleteX(1), Level::Benign);
  auto& xs = (*s_)[Handle::XS];
  EXPECT_EQ(xs.records(), 1);
}

TEST_F(Relations, ConfirmDeleteNoChangesNothingAndYesDeletes) {
  addX(*s_, 5, 12, "<five>");
  loadX(5);
  // answerNext queues the reply for the next question with that title. No returns Cancel and keeps
  // the record.
  answers_.answerNext("Confirm Delete", Answer::No);
  EXPECT_EQ(s_->relation(Handle::X).deleteRecord(true), Level::Cancel);
  EXPECT_TRUE(hasX(5));
  answers_.answerNext("Confirm Delete", Answer::Yes);
  EXPECT_EQ(s_->relation(Handle::X).deleteRecord(true), Level::Benign);
  EXPECT_FALSE(hasX(5));
  // The first question shown is the confirmation text itself.
  EXPECT_EQ(answers_.shown().at(0).text, "Are you sure you want to delete the highlighted record?");
}

TEST_F(Relations, FailedDeleteAsksToTryAgain) {
  addX(*s_, 5, 12, "<five>");
  loadX(5);
  {  // another window deletes the record meanwhile
    // A second session erases production 5 after this one loaded it, so this session's delete
    // fails with Record Not Found.
    auto other = newSession();
    auto& x = (*other)[Handle::X];
    x.clear();
    x.setLong(fX::XId, 5);
    ASSERT_EQ(x.get(data::key::X::XIdPkey), ErrorCode::None);
    ASSERT_EQ(x.erase(), ErrorCode::None);
  }
  // Yes to the first retry question makes the delete try and fail again; No to the second ends it
  // with Notify. Each attempt shows the error and then the question, giving four titles.
  answers_.answerNext("Record Delete Error", Answer::Yes);
  answers_.answerNext("Record Delete Error", Answer::No);
  EXPECT_EQ(s_->relation(Handle::X).deleteRecord(false), Level::Notify);
  EXPECT_EQ(answers_.titles(),
            (std::vector<std::string>{"Record was not deleted", "Record Delete Error",
                                      "Record was not deleted", "Record Delete Error"}));
  EXPECT_EQ(answers_.shown()[0].text,
            "An error (Record Not Found) was experienced when deleting a record from the X file.");
}

TEST_F(Relations, DeleteThatCannotFrameItsTransactionGivesUpWithItsMessage) {
  addX(*s_, 5, 12, "<five>");
  addXS(*s_, 2, 5, 1);
  auto other = newSession();
  auto& xs = (*other)[Handle::XS];
  // The other session begins a transaction holding XS. Deleting production 5 must cascade to its
  // structure row, so it cannot frame its own transaction.
  ASSERT_EQ(other->tables().logout(1, {&xs}), ErrorCode::None);  // holds XS for writing
  loadX(5);
  // The delete waits for the lock for a while, then gives up: it returns, it does not hang.
  EXPECT_EQ(s_->relation(Handle::X).deleteRecord(false), Level::Notify);
  ASSERT_EQ(answers_.titles(), std::vector<std::string>{"Transaction cancelled"});
  // The lock error's wording depends on whether the tests run against a server.
  const std::string words = onServer() ? "the table is locked by another user" : "database is locked";
  EXPECT_EQ(answers_.shown()[0].text,
            "Error: (Access Denied (" + words + ")) attempting to frame the transaction on X.");
  // Once the hold is released, production 5 and its row are both still there, so the refused
  // delete changed nothing.
  other->tables().rollback();
  EXPECT_TRUE(hasX(5));
  EXPECT_EQ((*s_)[Handle::XS].records(), 1);
}

TEST_F(Relations, DeleteWaitsForATransactionThatEndsMeanwhile) {
  addX(*s_, 5, 12, "<five>");
  addXS(*s_, 2, 5, 1);
  // deleting tells the holder the delete is about to start; holding reports whether the holder got
  // the lock.
  std::atomic<bool> deleting{false};
  enum { Starting, Held, Refused };
  std::atomic<int> holding{Starting};
  // Another thread holds XS for writing and lets it go once the delete has begun: the
  // delete waits for it instead of giving up at once.
  std::thread holder([&] {
    auto other = newSession();
    auto& xs = (*other)[Handle::XS];
    // The holder cannot use ASSERT on its own thread, so a refused lock is reported through
    // holding instead.
    if (other->tables().logout(1, {&xs}) != ErrorCode::None) {
      holding = Refused;
      return;
    }
    holding = Held;
    while (!deleting) std::this_thread::yield();
    // Most likely the delete waits by now; if not, it finds the lock gone and the outcome
    // is the same, so the pause decides nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other->tables().rollback();
  });
  while (holding == Starting) std::this_thread::yield();
  // The thread is joined before the ASSERT can leave the test, because destroying a joinable
  // std::thread calls std::terminate.
  if (holding == Refused) holder.join();
  ASSERT_EQ(holding, Held);
  // Set only after the lock is held, so the holder releases it after the delete has begun.
  deleting = true;
  loadX(5);
  const Level deleted = s_->relation(Handle::X).deleteRecord(false);
  // Joining before checking makes sure the holder's rollback has finished and its session is gone.
  holder.join();
  EXPECT_EQ(deleted, Level::Benign);
  EXPECT_TRUE(answers_.titles().empty());
  EXPECT_FALSE(hasX(5));
  EXPECT_EQ((*s_)[Handle::XS].records(), 0);
}

TEST_F(Relations, ChangedIdentifiersMoveTheirChildren) {
  // Clause 13 carries production 7, which must keep its clause when clause 12 changes.
  addClause(*s_, 13, 1);
  addX(*s_, 5, 12, "<five>");
  addX(*s_, 6, 12, "<six>");
  addX(*s_, 7, 13, "<seven>");
  addElement(*s_, 1, 5, "<six>", 1);
  addXS(*s_, 5, 6, 1);

  auto& clause = (*s_)[Handle::Clause];
  clause.clear();
  clause.setLong(data::fld::Clause::ClauseId, 12);
  ASSERT_EQ(clause.get(data::key::Clause::ClausePkey), ErrorCode::None);
  // The record is saved while it still has its old identifier, and update follows the edit; every
  // change test keeps this save, edit, update order.
  s_->relation(Handle::Clause).save();
  clause.setLong(data::fld::Clause::ClauseId, 40);
  ASSERT_EQ(s_->relation(Handle::Clause).update(), Level::Benign);
  std::map<int, int> clauseOf;
  auto& x = (*s_)[Handle::X];
  x.set(data::key::X::XIdPkey);
  while (ok(x.next())) clauseOf[x.getLong(fX::XId)] = x.getLong(fX::ClauseId);
  // Productions 5 and 6 followed clause 12 to 40, while 7 stays under 13.
  EXPECT_EQ(clauseOf, (std::map<int, int>{{5, 40}, {6, 40}, {7, 13}}));

  // Changing an X identifier moves its elements but leaves the structure rows.
  loadX(5);
  s_->relation(Handle::X).save();
  x.setLong(fX::XId, 50);
  ASSERT_EQ(s_->relation(Handle::X).update(), Level::Benign);
  auto& el = (*s_)[Handle::BNFElement];
  el.set(data::key::BNFElement::XFkey);
  ASSERT_EQ(el.next(), ErrorCode::None);
  EXPECT_EQ(el.getLong(data::fld::BNFElement::XId), 50);
  auto& xs = (*s_)[Handle::XS];
  xs.set(data::key::XS::ActiveIdFkey);
  ASSERT_EQ(xs.next(), ErrorCode::None);
  // The structure row still names 5 after the production became 50.
  EXPECT_EQ(xs.getLong(fXS::ActiveId), 5);
  EXPECT_TRUE(answers_.shown().empty());
}

TEST_F(Relations, PartNumberChangeCarriesThroughClausesToTheirProductions) {
  addX(*s_, 5, 12, "<five>");
  auto& part = (*s_)[Handle::SQLParts];
  part.clear();
  part.setLong(data::fld::SQLParts::SQLPartId, 1);
  ASSERT_EQ(part.get(0), ErrorCode::None);
  s_->relation(Handle::SQLParts).save();
  part.setLong(data::fld::SQLParts::SQLPartId, 9);
  ASSERT_EQ(s_->relation(Handle::SQLParts).update(), Level::Benign);
  auto& clause = (*s_)[Handle::Clause];
  clause.clear();
  clause.setLong(data::fld::Clause::ClauseId, 12);
  ASSERT_EQ(clause.get(0), ErrorCode::None);
  // The clause moved to part 9 with its parent.
  EXPECT_EQ(clause.getLong(data::fld::Clause::SQLPartId), 9);
  loadX(5);
  // Productions refer to clause identifiers, and the clause kept 12, so nothing below it changes.
  EXPECT_EQ((*s_)[Handle::X].getLong(fX::ClauseId), 12) << "clause identifiers did not change";
}

TEST_F(Relations, RefusedChangeShowsTheDuplicateKey) {
  addClause(*s_, 13, 1);
  addX(*s_, 5, 12, "<five>");
  auto& clause = (*s_)[Handle::Clause];
  clause.clear();
  clause.setLong(data::fld::Clause::ClauseId, 12);
  ASSERT_EQ(clause.get(0), ErrorCode::None);
  s_->relation(Handle::Clause).save();
  // Clause 13 already exists, so the new identifier is a duplicate and update returns Notify.
  clause.setLong(data::fld::Clause::ClauseId, 13);
  EXPECT_EQ(s_->relation(Handle::Clause).update(), Level::Notify);
  EXPECT_EQ(answers_.shown().at(0).text,
            "Adding this record creates a duplicate entry for the key: CLS:ClausePkey");
  loadX(5);
  // The refused change leaves the production under clause 12.
  EXPECT_EQ((*s_)[Handle::X].getLong(fX::ClauseId), 12);
}

TEST_F(Relations, ChildThatCannotBeChangedRollsBackTheParentToo) {
  addX(*s_, 5, 12, "<five>");
  (*s_)[Handle::X].close();
  auto other = newSession();  // another window holds X so that others can only read it
  ASSERT_EQ((*other)[Handle::X].open(store::OpenMode::DenyWrite), Level::Benign);
  ASSERT_EQ((*other)[Handle::X].file().mode(), store::OpenMode::DenyWrite);
  auto& clause = (*s_)[Handle::Clause];
  clause.clear();
  clause.setLong(data::fld::Clause::ClauseId, 12);
  ASSERT_EQ(clause.get(0), ErrorCode::None);
  s_->relation(Handle::Clause).save();
  clause.setLong(data::fld::Clause::ClauseId, 40);
  // Moving production 5 needs to write X, which fails with a File Access message.
  EXPECT_EQ(s_->relation(Handle::Clause).update(), Level::Notify);
  EXPECT_TRUE(answers_.sawTitle("File Access"));
  other.reset();
  // A new session reads what was kept. The clause still has 12 and so does its production, so the
  // clause change was undone with the child's.
  auto fresh = newSession();
  auto& c = (*fresh)[Handle::Clause];
  c.clear();
  c.setLong(data::fld::Clause::ClauseId, 12);
  EXPECT_EQ(c.get(0), ErrorCode::None) << "the clause keeps its number";
  auto& x = (*fresh)[Handle::X];
  x.clear();
  x.setLong(fX::XId, 5);
  ASSERT_EQ(x.get(0), ErrorCode::None);
  EXPECT_EQ(x.getLong(fX::ClauseId), 12);
}

TEST_F(Relations, OpenOpensItsOwnTableAndAnOperationOnlyWhatItNeeds) {
  auto& rel = s_->relation(Handle::Clause);
  // Every table is closed, Clause included, so open must do all the opening itself.
  for (int t = 0; t < data::kTableCount; ++t) (*s_)[data::Table(t)].close();
  ASSERT_EQ(rel.open(), Level::Benign);
  EXPECT_TRUE((*s_)[Handle::Clause].isOpen());
  const Handle related[] = {Handle::SQLParts, Handle::X,   Handle::BNFElement, Handle::AXS,
                            Handle::XS,       Handle::XST, Handle::AXACT};
  for (Handle h : related) EXPECT_FALSE((*s_)[h].isOpen()) << data::handleDef(h).label;
  // A change opens what it writes and reads for as long as it runs.
  auto& clause = (*s_)[Handle::Clause];
  clause.clear();
  clause.setLong(data::fld::Clause::ClauseId, 12);
  ASSERT_EQ(clause.get(data::key::Clause::ClausePkey), ErrorCode::None);
  rel.save();
  clause.setLong(data::fld::Clause::ClauseId, 14);
  ASSERT_EQ(rel.update(), Level::Benign);
  // After the update, the related tables are closed again.
  for (Handle h : related) EXPECT_FALSE((*s_)[h].isOpen()) << data::handleDef(h).label;
  rel.close();
  EXPECT_FALSE((*s_)[Handle::Clause].isOpen());
}

// A file that cannot be opened stops only what needs it: XST is related to the clauses only
// through the structure rows, which none of these operations reads.
TEST_F(Relations, DamagedStructureTypeFileStopsNoOperationThatDoesNotNeedIt) {
  addX(*s_, 5, 12, "<five>");
  addXS(*s_, 2, 5, 1);  // production 5 used by another
  // The session is dropped first so that no handle keeps XST open while its file is overwritten.
  s_.reset();
  // The structure type file is replaced with bytes that are not a table.
  std::ofstream(file("XST.TPS"), std::ios::binary)
      << "this is not a table file\n" + std::string(3000, 'x');
  s_ = newSession();
  auto& clause = (*s_)[Handle::Clause];
  auto loadClause = [&](int id) {
    clause.clear();
    clause.setLong(data::fld::Clause::ClauseId, id);
    ASSERT_EQ(clause.get(data::key::Clause::ClausePkey), ErrorCode::None);
  };
  struct Case {
    const char* what;
    std::function<Level()> operation;
  } cases[] = {
      {"a clause's number changed",
       [&] {
         loadClause(12);
         s_->relation(Handle::Clause).save();
         clause.setString(data::fld::Clause::ClauseNumber, "4.2");
         return s_->relation(Handle::Clause).update();
       }},
      {"a clause's identifier changed, its productions following",
       [&] {
         loadClause(12);
         s_->relation(Handle::Clause).save();
         clause.setLong(data::fld::Clause::ClauseId, 13);
         return s_->relation(Handle::Clause).update();
       }},
      {"a production deleted with the structure rows that use it", [&] { return deleteX(5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case opens the clause relation afresh and closes it after, as a window would.
    ASSERT_TRUE(s_->relation(Handle::Clause).open() == Level::Benign);
    EXPECT_EQ(c.operation(), Level::Benign);
    s_->relation(Handle::Clause).close();
    // No case may end the program or show a message. The streamed titles().front() is only
    // evaluated when the expectation fails, so it never reads an empty list.
    EXPECT_EQ(programEnds_, 0);
    EXPECT_TRUE(answers_.shown().empty()) << answers_.titles().front();
  }
  // Across the cases, production 5 was moved to clause 13 and then deleted with its row, and the
  // clause kept number 4.2 through its identifier change.
  EXPECT_FALSE(hasX(5));
  EXPECT_EQ(countRows(*s_, Handle::XS), 0);
  loadClause(13);
  EXPECT_EQ(clause.getString(data::fld::Clause::ClauseNumber), "4.2");
}

TEST(RelationData, RecursiveStepsDescribeBothTrees) {
  // The explosion on XS climbs through AXACT by the active subset key. The where-used tree on AXS
  // climbs through AXPAS by the passive subset key, recursing from PassiveId to ActiveId.
  const auto* explosion = data::recursiveStepOf(Handle::XS);
  const auto* whereUsed = data::recursiveStepOf(Handle::AXS);
  ASSERT_TRUE(explosion && whereUsed);
  EXPECT_EQ(explosion->parentStep, Handle::AXACT);
  EXPECT_EQ(explosion->childKey, data::key::XS::ActiveSubsetKey);
  EXPECT_EQ(whereUsed->parentStep, Handle::AXPAS);
  EXPECT_EQ(whereUsed->childKey, data::key::XS::PassiveSubsetKey);
  EXPECT_EQ(whereUsed->recursionPair, std::make_pair(int(fXS::PassiveId), int(fXS::ActiveId)));
  // X has no recursive step, the aliases tie AXS to XS and AXX to X, and XRecur has no relations.
  EXPECT_EQ(data::recursiveStepOf(Handle::X), nullptr);
  EXPECT_EQ(data::aliasTie(Handle::AXS), Handle::XS);
  EXPECT_EQ(data::aliasTie(Handle::AXX), Handle::X);
  EXPECT_TRUE(data::relationsOf(Handle::XRecur).empty());
}

}  // namespace
}  // namespace ormile::test
