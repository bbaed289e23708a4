// The range walk: a failure of the store met half way is returned, never taken for the end
// of the range.
#include <gtest/gtest.h>

#include <functional>

#include "data/tables/range_walk.h"
#include "tests/support/test_support.h"

namespace ormile::test {
namespace {

using data::Handle;
using store::ErrorCode;
namespace fX = data::fld::X;

class RangeWalk : public DataTest {};

TEST_F(RangeWalk, StoreFailureHalfWayIsReturnedNotTakenForTheEnd) {
  ORMILE_FILES_ONLY("a damaged page of a table file");
  constexpr int kRows = 3000;  // pages enough that one in the middle can be damaged
  {
    auto s = newSession();
    auto& x = (*s)[Handle::X];
    ASSERT_EQ(s->tables().logout(2, {&x}), ErrorCode::None);
    for (int id = 1; id <= kRows; ++id) addX(*s, id, 1, "<production " + std::to_string(id) + ">");
    ASSERT_EQ(s->tables().commit(), ErrorCode::None);
  }
  // The file is damaged while a session has it open, as by another program half way
  // through a walk (damage found at the open would be told by the open).
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  ASSERT_EQ(x.set(data::key::X::XIdPkey), ErrorCode::None);
  ASSERT_EQ(x.next(), ErrorCode::None);
  damageMiddlePageWhileOpen(file("X.tps"), "X");
  struct Case {
    const char* what;
    std::function<data::KeyRange()> range;
  } cases[] = {
      {"the order of adding", [] { return data::KeyRange{}; }},
      {"a key order", [] { return data::KeyRange{data::key::X::XIdPkey, false, {}}; }},
      {"the range of a value",
       [&] { return data::recordsWith(x, data::key::X::ClauseFkey, fX::ClauseId, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int visited = 0;
    ErrorCode e = data::forEachInRange(x, c.range(), [&](data::TableHandle&) {
      ++visited;
      return data::Walk::Next;
    });
    EXPECT_EQ(e, ErrorCode::InvalidDataFile);
    EXPECT_TRUE(data::isStoreFailure(e));
    EXPECT_NE(x.errorText().find("malformed"), std::string::npos) << x.errorText();
    EXPECT_GT(visited, 0);
    EXPECT_LT(visited, kRows);
  }
}

}  // namespace
}  // namespace ormile::test
