// The failing file layer itself: what arms it, what fails, what the store then says. The
// loop over whole runs of the tool is tests/bnf/fault_loop_test.cpp.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "data/store/fault_vfs.h"
#include "data/store/file_handle.h"
#include "tests/support/test_support.h"

namespace ormile::test {
namespace {

using store::ErrorCode;
using store::FaultInjection;
using Kind = FaultInjection::Kind;

TEST(FaultInjection, SpecReadsKindCountAndPersistence) {
  struct Case {
    const char* text;
    bool valid;
    Kind kind;
    int64_t n;
    bool persistent;
  };
  const std::vector<Case> cases = {
      {"write:17", true, Kind::Write, 17, false},
      {"full:3+", true, Kind::Full, 3, true},
      {"sync:1", true, Kind::Sync, 1, false},
      {"read:120+", true, Kind::Read, 120, true},
      {"write:0", false, {}, 0, false},
      {"write:", false, {}, 0, false},
      {"write:+", false, {}, 0, false},
      {"disk:1", false, {}, 0, false},
      {"write:-1", false, {}, 0, false},
      {"write:1x", false, {}, 0, false},
      {"write17", false, {}, 0, false},
      {"write:99999999999999999999", false, {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto spec = FaultInjection::parse(c.text);
    ASSERT_EQ(spec.has_value(), c.valid);
    if (!spec) continue;
    EXPECT_EQ(spec->kind, c.kind);
    EXPECT_EQ(spec->n, c.n);
    EXPECT_EQ(spec->persistent, c.persistent);
  }
}

class FaultyDisk : public DataTest {
 protected:
  void SetUp() override { ORMILE_FILES_ONLY("failures injected into the file layer"); }
  ~FaultyDisk() override { FaultInjection::disarm(); }
};

// Each kind fails exactly the operation it names, with the engine's words in the store's
// message, and the failed write keeps nothing; once disarmed the same session goes on.
TEST_F(FaultyDisk, NthOperationFailsWithTheEnginesWords) {
  struct Case {
    Kind kind;
    bool read;  // the operation that meets it: a read (else an add)
    const char* words;
  };
  const std::vector<Case> cases = {
      {Kind::Write, false, "disk I/O error"},
      {Kind::Full, false, "database or disk is full"},
      {Kind::Sync, false, "disk I/O error"},
      {Kind::Read, true, "disk I/O error"},
  };
  // Armed before the session's connection opens: that connection goes through the layer.
  FaultInjection::arm(Kind::Write, int64_t(1) << 40);
  auto s = newSession();
  addPart(*s, 1, "Kept");
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(FaultInjection::kindName(c.kind));
    FaultInjection::arm(c.kind, 1);
    auto& h = (*s)[data::Handle::SQLParts];
    h.clear();
    ErrorCode e;
    if (c.read) {
      h.setLong(data::fld::SQLParts::SQLPartId, 1);
      e = h.get(data::key::SQLParts::SQLPartPkey);
    } else {
      h.setLong(data::fld::SQLParts::SQLPartId, ++id);
      h.setString(data::fld::SQLParts::PartName, "Lost");
      e = h.add();
    }
    EXPECT_EQ(FaultInjection::faultsSeen(), 1);
    EXPECT_EQ(e, ErrorCode::StoreFailure);
    EXPECT_NE(h.errorText().find(c.words), std::string::npos) << h.errorText();
    FaultInjection::disarm();
    EXPECT_EQ(countRows(*s, data::Handle::SQLParts), 1);
    EXPECT_GT(FaultInjection::operations(c.kind), 0);
  }
  // A disarmed layer passes everything through.
  addPart(*s, 10, "After");
  EXPECT_EQ(countRows(*newSession(), data::Handle::SQLParts), 2);
}

// A full disk that stays full, from every write on in turn: the add either fails saying so
// and keeps nothing, or (past the writes that grow a file) succeeds; the engine's roll-back
// writes only within the files' lengths, so it always succeeds and leaves no journal.
TEST_F(FaultyDisk, PersistentFullDiskKeepsAllOrNothing) {
  FaultInjection::arm(Kind::Write, int64_t(1) << 40);
  auto s = newSession();
  for (int id = 1; id <= 3; ++id) addPart(*s, id, "Part");
  int64_t rows = 3;
  for (int n = 1; n < 50; ++n) {
    SCOPED_TRACE(n);
    FaultInjection::arm(Kind::Full, n, true);
    auto& h = (*s)[data::Handle::SQLParts];
    h.clear();
    h.setLong(data::fld::SQLParts::SQLPartId, 10 + n);
    h.setString(data::fld::SQLParts::PartName, std::string(40, 'x'));
    ErrorCode e = h.add();
    const int64_t faults = FaultInjection::faultsSeen();
    FaultInjection::disarm();
    EXPECT_FALSE(std::filesystem::exists(file("SQLParts.TPS-journal")));
    if (faults == 0) {
      EXPECT_EQ(e, ErrorCode::None) << h.errorText();
      EXPECT_EQ(countRows(*newSession(), data::Handle::SQLParts), rows + 1);
      return;
    }
    EXPECT_EQ(e, ErrorCode::StoreFailure);
    EXPECT_NE(h.errorText().find("database or disk is full"), std::string::npos) << h.errorText();
    EXPECT_EQ(countRows(*newSession(), data::Handle::SQLParts), rows);
  }
  ADD_FAILURE() << "every add met the full disk";
}

// A transaction the engine gives up on a full disk may leave its journal for the next read of
// the file to play back; the store reads the file at once, so no journal waits, and a reader
// that may not write (another tool, read-only) finds the file as it was.
TEST_F(FaultyDisk, LostTransactionLeavesNoJournalBehind) {
  FaultInjection::arm(Kind::Write, int64_t(1) << 40);
  auto s = newSession();
  for (int id = 1; id <= 5; ++id) addPart(*s, id, "Part");
  auto& h = (*s)[data::Handle::SQLParts];
  auto readOnlyCount = [&] {
    std::string out = (dir_ / "count.out").string();
    shell("sqlite3 -readonly '" + file("SQLParts.TPS").string() +
          "' 'SELECT count(*) FROM SQLParts' > '" + out + "' 2>&1");
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
  };
  int failed = 0;
  int64_t rows = 5;
  for (int n = 1; n < 400; n += 7) {
    SCOPED_TRACE(n);
    FaultInjection::arm(Kind::Full, n);
    ErrorCode e = s->tables().logout(2, {&h});
    for (int id = 1000 * n; ok(e) && id < 1000 * n + 300; ++id) {
      h.clear();
      h.setLong(data::fld::SQLParts::SQLPartId, id);
      h.setString(data::fld::SQLParts::PartName, std::string(60, 'p'));
      e = h.add();
    }
    ErrorCode c = ok(e) ? s->tables().commit() : (s->tables().rollback(), e);
    const int64_t faults = FaultInjection::faultsSeen();
    FaultInjection::disarm();
    if (faults == 0) {
      EXPECT_EQ(c, ErrorCode::None);
      break;
    }
    if (ok(c))
      rows += 300;  // the engine got past the failure
    else
      ++failed;
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(file("SQLParts.TPS-journal"), ec) &&
                 std::filesystem::file_size(file("SQLParts.TPS-journal"), ec) > 0)
        << "a journal waits for a reader";
    EXPECT_EQ(readOnlyCount(), std::to_string(rows) + "\n");
  }
  EXPECT_GT(failed, 3);
}

// Opening a file reads and checks its pages; a read that fails on the way is a failing
// disk, said as such, and never taken for damaged keys (whose repair rewrites the file).
TEST_F(FaultyDisk, ReadFailureWhileOpeningIsNoKeyDamage) {
  {
    auto s = newSession();
    for (int id = 1; id <= 50; ++id) addPart(*s, id, std::string(60, char('a' + id % 26)));
  }
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 1000) << "the open never got past its reads";
    FaultInjection::arm(Kind::Read, n);
    ErrorCode e;
    std::string why;
    {
      auto s = newSession();
      store::FileHandle& f = (*s)[data::Handle::SQLParts].file();
      e = f.open(store::OpenMode::Normal);
      why = f.errorText();
    }
    const int64_t faults = FaultInjection::faultsSeen();
    FaultInjection::disarm();
    if (faults == 0) {
      EXPECT_EQ(e, ErrorCode::None) << why;
      break;
    }
    EXPECT_NE(e, ErrorCode::KeyMustBeRebuilt) << why;
    if (!ok(e)) {
      EXPECT_NE(why.find("disk I/O error"), std::string::npos) << why;
    }
  }
  // Nothing was repaired: the file opens as it was, with all its rows.
  auto s = newSession();
  EXPECT_EQ((*s)[data::Handle::SQLParts].file().open(store::OpenMode::Normal), ErrorCode::None);
  EXPECT_EQ(countRows(*s, data::Handle::SQLParts), 50);
}

}  // namespace
}  // namespace ormile::test
