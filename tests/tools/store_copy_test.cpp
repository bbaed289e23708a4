// Moving a grammar between stores: `copyStore` between sessions (the destination is the test's
// own store, so this runs between engines when the tests run on a server), and the tool's copy
// and --store as a user runs them.
#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

#include "data/tables/table_handle.h"
#include "tests/support/test_support.h"
#include "tools/store_copy.h"

namespace ormile::test {
namespace {

using ::testing::HasSubstr;
using data::Handle;
using data::Table;
using store::ErrorCode;
namespace fs = std::filesystem;
namespace fx = data::fld::X;

// Every record of every table as (record id, change counter, the record's bytes and memos).
using Rows = std::map<std::string, std::vector<std::tuple<int64_t, int64_t, std::vector<std::string>>>>;

Rows everything(data::Session& s) {
  Rows out;
  for (int t = 0; t < data::kTableCount; ++t) {
    store::FileHandle& f = s[Table(t)].file();
    auto& rows = out[s[Table(t)].label()];
    EXPECT_TRUE(s[Table(t)].ensureOpen());
    ErrorCode e = f.setRecordOrder();
    while (store::ok(e) && store::ok(e = f.next())) {
      std::vector<std::string> fields;
      for (size_t c = 0; c < f.schema().columns.size(); ++c)
        fields.push_back(f.record().getText(int(c)));
      rows.emplace_back(f.currentRecordId(), f.currentVersion(), fields);
    }
    EXPECT_EQ(e, ErrorCode::RecordNotAvailable) << f.errorText();
    s[Table(t)].close();
  }
  return out;
}

class StoreCopy : public DataTest {
 protected:
  // A session on the table files of a directory of its own under the test's directory.
  std::unique_ptr<data::Session> filesSession(const std::string& name) {
    fs::create_directories(dir_ / name);
    return std::make_unique<data::Session>(dir_ / name, messages_);
  }
  // A small grammar with a gap in its record ids (a deleted production) and a production
  // rewritten twice (change counter 2).
  void fill(data::Session& s) {
    addPart(s, 1, "Foundation");
    addClause(s, 1, 1, "5.1");
    addX(s, 1, 1, "<alpha>");
    addX(s, 2, 1, "<beta>");
    addX(s, 3, 1, "<gamma>");
    addXS(s, 1, 3, 1);
    addElement(s, 1, 1, "<gamma>", 1);
    auto& x = s[Handle::X];
    x.clear();
    x.setLong(fx::XId, 2);
    ASSERT_EQ(x.get(data::key::X::XIdPkey), ErrorCode::None);
    ASSERT_EQ(x.erase(), ErrorCode::None);
    x.setLong(fx::XId, 3);
    ASSERT_EQ(x.get(data::key::X::XIdPkey), ErrorCode::None);
    for (const char* text : {"<alpha> | x", "<alpha> | y"}) {
      x.setMemo(fx::BNF_Text, text);
      ASSERT_EQ(x.put(), ErrorCode::None) << x.errorText();
    }
  }
};

TEST_F(StoreCopy, KeepsRecordIdsNumbersAndChangeCountersThereAndBack) {
  auto source = filesSession("source");
  fill(*source);
  const Rows before = everything(*source);
  ASSERT_EQ(std::get<1>(before.at("X").back()), 2) << "the fixture rewrote <gamma> twice";

  auto store = newSession();
  tool::StoreCopy there = tool::copyStore(*source, *store, false);
  ASSERT_TRUE(there.ok) << there.error;
  EXPECT_EQ(everything(*store), before);

  auto back = filesSession("back");
  tool::StoreCopy again = tool::copyStore(*store, *back, false);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(everything(*back), before);

  // Numbering goes on above the copied records: a new record never takes a copied id.
  addX(*store, 4, 1, "<delta>");
  EXPECT_GT(store->operator[](Handle::X).file().currentRecordId(),
            std::get<0>(before.at("X").back()));
}

TEST_F(StoreCopy, RefusesAFilledDestinationUnlessTheCopyReplacesIt) {
  auto source = filesSession("source");
  fill(*source);
  auto store = newSession();
  addPart(*store, 7, "Kept");
  const Rows kept = everything(*store);

  tool::StoreCopy refused = tool::copyStore(*source, *store, false);
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.error, HasSubstr("already holds records (SQLParts: 1)"));
  EXPECT_EQ(everything(*store), kept);

  tool::StoreCopy replaced = tool::copyStore(*source, *store, true);
  ASSERT_TRUE(replaced.ok) << replaced.error;
  EXPECT_EQ(everything(*store), everything(*source));
}

TEST_F(StoreCopy, LeavesTheDestinationAsItWasWhenARecordCannotBeCopiedWhole) {
  auto source = filesSession("source");
  fill(*source);
  source.reset();
  // Another tool wrote a header the record buffer has no single-byte form for.
  ASSERT_EQ(shell("sqlite3 '" + (dir_ / "source" / "X.tps").string() +
                  "' \"UPDATE X SET BNF_Header = '<Ω>' WHERE XId = 3\""),
            0);
  source = filesSession("source");
  auto store = newSession();
  tool::StoreCopy refused = tool::copyStore(*source, *store, false);
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.error, HasSubstr("without a single-byte form"));
  EXPECT_THAT(refused.error, HasSubstr("nothing was copied"));
  for (const auto& [label, rows] : everything(*store)) EXPECT_TRUE(rows.empty()) << label;
}

TEST_F(StoreCopy, ToolNamesAStoreThatCannotBeUsedAndEndsWithStatus3) {
  struct Case {
    std::string args, said;
  };
  const std::vector<Case> cases = {
      {"--store '" + (dir_ / "missing").string() + "' names", "missing does not exist"},
      {"names --store '" + (dir_ / "missing").string() + "'", "missing does not exist"},
      {"copy --to '" + (dir_ / "missing").string() + "'", "missing does not exist"},
      {"--store 'postgresql:///postgres?host=" + (dir_ / "no-server").string() + "' names",
       "cannot be reached"},
  };
  for (const Case& c : cases) {
    ToolRun r = runProgram(ORMILE_TOOL, dir_, c.args);
    EXPECT_EQ(r.status, 3) << c.args << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.said)) << c.args;
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing")) << "nothing made where the store was not";
  ToolRun both = runProgram(ORMILE_TOOL, dir_, "copy --to a --from b");
  EXPECT_EQ(both.status, 1);
  EXPECT_THAT(both.err, HasSubstr("one of --to LOCATION and --from LOCATION"));
}

TEST_F(StoreCopy, ToolCopiesADirectoryToTheStoreAndBack) {
  auto source = filesSession("source");
  fill(*source);
  const Rows before = everything(*source);
  source.reset();
  const std::string store = "'" + storeText() + "'";
  ToolRun to = runProgram(ORMILE_TOOL, dir_ / "source", "copy --to " + store);
  ASSERT_EQ(to.status, 0) << to.err;
  EXPECT_THAT(to.out, HasSubstr("X\t2\n"));
  ToolRun listed = runProgram(ORMILE_TOOL, dir_ / "source", "--store " + store + " names");
  EXPECT_THAT(listed.out, HasSubstr("root\t<alpha>")) << listed.err;  // read from the store
  fs::create_directories(dir_ / "home");
  ToolRun from = runProgram(ORMILE_TOOL, dir_ / "home", "copy --from " + store);
  ASSERT_EQ(from.status, 0) << from.err;
  data::Session home(dir_ / "home", messages_);
  EXPECT_EQ(everything(home), before);
}

}  // namespace
}  // namespace ormile::test
