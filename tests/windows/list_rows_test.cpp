// A browse list that fills its control: the page follows the count of rows the front end says
// the list holds, and the scroll bar's thumb shows where the page stands in the whole list.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/windows/windows_fixture.h"

namespace ormile::test {
namespace {

using platform::WindowId;

const char* kList = "?Browse:1";

// "Part 01" ... sorts as it numbers.
std::string partName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "Part %02d", n);
  return name;
}

class ListRowsTest : public WindowsTest {
 protected:
  // BrowseSQLParts over `count` parts, ordered by name.
  WindowId browseParts(int count) {
    for (int i = 1; i <= count; ++i) seedPart(i, partName(i));
    return startBrowse();
  }
  // What the front end posts when the list's height holds `rows` whole rows.
  void holds(WindowId w, int rows) {
    platform::Event e;
    e.kind = platform::EventKind::ListRows;
    e.control = screen_.definition(w)->controlId(kList);
    e.row = rows;
    ASSERT_TRUE(screen_.post(w, e));
    ASSERT_TRUE(screen_.waitIdle());
  }
  void scroll(WindowId w, platform::ScrollKey key) {
    ASSERT_TRUE(screen_.scroll(w, kList, key));
    ASSERT_TRUE(screen_.waitIdle());
  }
  std::string first(WindowId w) {
    auto names = column(w, 1);
    return names.empty() ? std::string() : names.front();
  }
  std::string highlighted(WindowId w) { return screen_.selectedCell(w, kList, 1); }
};

TEST_F(ListRowsTest, PageFollowsTheRowsTheListHolds) {
  WindowId w = browseParts(30);
  // Until the front end says otherwise, a page is what the designed height holds.
  ASSERT_EQ(column(w, 1).size(), 7u);
  EXPECT_EQ(first(w), "Part 01");

  scroll(w, platform::PageDown);
  ASSERT_EQ(first(w), "Part 08");
  holds(w, 20);
  auto names = column(w, 1);
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names.front(), "Part 08");
  EXPECT_EQ(names.back(), "Part 27");
  EXPECT_EQ(highlighted(w), "Part 08");

  // Paging goes by the new page size too: the next page runs into the end.
  scroll(w, platform::PageDown);
  names = column(w, 1);
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names.front(), "Part 11");
  EXPECT_EQ(names.back(), "Part 30");
}

TEST_F(ListRowsTest, ThumbShowsWherePageStands) {
  WindowId w = browseParts(30);
  struct Step {
    int scrollKey;  // 0: none
    int rows;       // 0: no ListRows
    int thumb;
    const char* first;
  } steps[] = {
      {0, 0, 0, "Part 01"},
      {platform::PageDown, 0, 50, "Part 08"},
      {platform::ScrollBottom, 0, 100, "Part 24"},
      {0, 40, -1, "Part 01"},  // everything fits
      {0, 10, 100, "Part 21"},
      {platform::ScrollTop, 0, 0, "Part 01"},
      {platform::PageDown, 0, 50, "Part 11"},
      {platform::PageDown, 0, 100, "Part 21"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.scrollKey << " " << s.rows);
    if (s.scrollKey) scroll(w, platform::ScrollKey(s.scrollKey));
    if (s.rows) holds(w, s.rows);
    EXPECT_EQ(screen_.listThumb(w, kList), s.thumb);
    EXPECT_EQ(first(w), s.first);
  }
}

TEST_F(ListRowsTest, FewerRowsKeepTheHighlightedRowVisible) {
  WindowId w = browseParts(30);
  struct Case {
    int selectRow;  // within a page of 20 from the top
    int rows;
    const char* first;
    const char* highlighted;
  } cases[] = {
      {3, 5, "Part 01", "Part 04"},    // still on the page: the first row stays
      {15, 10, "Part 07", "Part 16"},  // below it: the page ends on the highlighted row
      {19, 1, "Part 20", "Part 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.highlighted);
    holds(w, 20);
    scroll(w, platform::ScrollTop);
    ASSERT_TRUE(screen_.selectRow(w, kList, c.selectRow));
    ASSERT_TRUE(screen_.waitIdle());
    holds(w, c.rows);
    EXPECT_EQ(column(w, 1).size(), size_t(c.rows));
    EXPECT_EQ(first(w), c.first);
    EXPECT_EQ(highlighted(w), c.highlighted);
  }
}

}  // namespace
}  // namespace ormile::test
