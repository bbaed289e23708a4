// Where the controls of a window go at another size than designed: what grows takes the room,
// the rest keeps its size and its corner.
#include "platform/layout.h"

#include <gtest/gtest.h>

namespace ormile::platform {
namespace {

constexpr int kGap = 10;

LayoutBox fixed(int x, int y, int w, int h) {
  return {x, y, w, h, false};
}
LayoutBox grows(int x, int y, int w, int h) {
  return {x, y, w, h, true};
}

// A browse: a list, a row of buttons under it, Close and Help at the bottom right.
const std::vector<LayoutBox> kBrowse = {
    grows(10, 10, 200, 100),  // 0 the list
    fixed(10, 115, 50, 14),   // 1 Insert
    fixed(64, 115, 50, 14),   // 2 Change
    fixed(118, 115, 50, 14),  // 3 Delete
    fixed(250, 140, 45, 14),  // 4 Close
    fixed(300, 140, 45, 14),  // 5 Help
};
constexpr LayoutSize kBrowseSize{360, 160};

// The tree window's shape: a sheet holding a tree and its buttons, two text boxes beside it
// with a label between them, Close at the bottom right and a line of text at the bottom left.
const std::vector<LayoutBox> kTrees = {
    grows(2, 9, 244, 202),    // 0 the sheet
    grows(5, 24, 230, 150),   // 1 the tree
    fixed(5, 178, 55, 12),    // 2 a row of buttons under the tree
    fixed(64, 178, 55, 12),   // 3
    fixed(122, 178, 55, 12),  // 4
    grows(257, 22, 170, 91),  // 5 the text box
    fixed(274, 122, 120, 8),  // 6 its label below, above the description
    grows(257, 136, 170, 74), // 7 the description
    fixed(396, 248, 30, 12),  // 8 Close
    fixed(8, 215, 200, 8),    // 9 a line of text
};
constexpr LayoutSize kTreesSize{434, 262};

TEST(Layout, GrownWindowGivesTheRoomToItsListsAndKeepsItsButtonsTogether) {
  const auto out = layoutBoxes(kBrowse, kBrowseSize, {560, 260}, kGap);
  EXPECT_EQ(out[0].x, 10);
  EXPECT_EQ(out[0].y, 10);
  EXPECT_EQ(out[0].width, 400);
  EXPECT_EQ(out[0].height, 200);
  for (int i : {1, 2, 3}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[size_t(i)].width, 50) << "a button keeps its size";
    EXPECT_EQ(out[size_t(i)].height, 14);
    EXPECT_EQ(out[size_t(i)].x, kBrowse[size_t(i)].x) << "the row keeps to the left";
    EXPECT_EQ(out[size_t(i)].y, 215) << "just under the list, as designed";
  }
  // Close and Help keep to the bottom right corner, side by side as designed.
  EXPECT_EQ(out[4].x, 450);
  EXPECT_EQ(out[5].x, 500);
  EXPECT_EQ(out[4].y, 240);
  EXPECT_EQ(out[5].y, 240);
}

TEST(Layout, BoxesSideBySideShareTheRoomAndTheirLabelsStayWithThem) {
  struct Case {
    LayoutSize now;
  } cases[] = {{{534, 362}}, {{834, 662}}, {{434, 262}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now.width);
    const auto out = layoutBoxes(kTrees, kTreesSize, c.now, kGap);
    // The tree takes the sheet's growth; the sheet holds it with its margins as designed.
    EXPECT_EQ(out[1].x - out[0].x, 3);
    EXPECT_EQ(out[0].y + out[0].height - (out[1].y + out[1].height), 37);
    // The buttons stay under the tree, as far below it and apart as designed.
    for (int i : {2, 3, 4}) {
      EXPECT_EQ(out[size_t(i)].y - (out[1].y + out[1].height), 4) << i;
      EXPECT_EQ(out[size_t(i)].width, 55) << i;
    }
    EXPECT_EQ(out[3].x - out[2].x, 59);
    EXPECT_EQ(out[2].x, out[1].x);
    // The text boxes stay clear of the sheet and of each other; the label between them
    // stays over the description.
    EXPECT_GT(out[5].x, out[0].x + out[0].width);
    EXPECT_EQ(out[7].y - out[6].y, 14);
    EXPECT_GT(out[6].y, out[5].y + out[5].height);
    EXPECT_EQ(out[7].x + out[7].width, c.now.width - 7) << "the right margin as designed";
    // The bottom line keeps to the bottom left, Close to the bottom right.
    EXPECT_EQ(out[9].x, 8);
    EXPECT_EQ(c.now.height - out[9].y, 262 - 215);
    EXPECT_EQ(c.now.width - out[8].x, 434 - 396);
    EXPECT_EQ(c.now.height - out[8].y, 262 - 248);
  }
}

TEST(Layout, AWindowShrunkToItsLeastSizeKeepsEveryControlInsideAndApart) {
  for (const auto& [boxes, designed] :
       {std::pair{kBrowse, kBrowseSize}, std::pair{kTrees, kTreesSize}}) {
    const LayoutSize least = leastSize(boxes, designed, kGap);
    EXPECT_LT(least.width, designed.width);
    EXPECT_LT(least.height, designed.height);
    const auto out = layoutBoxes(boxes, designed, least, kGap);
    for (size_t i = 0; i < out.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(out[i].x, 0);
      EXPECT_GE(out[i].y, 0);
      EXPECT_LE(out[i].x + out[i].width, least.width);
      EXPECT_LE(out[i].y + out[i].height, least.height);
      if (!boxes[i].grows) {
        EXPECT_EQ(out[i].width, boxes[i].width) << "fixed controls keep their size";
        for (size_t j = 0; j < out.size(); ++j)
          if (j != i && !boxes[j].grows) {
            const bool apart = out[i].x + out[i].width <= out[j].x ||
                               out[j].x + out[j].width <= out[i].x ||
                               out[i].y + out[i].height <= out[j].y ||
                               out[j].y + out[j].height <= out[i].y;
            EXPECT_TRUE(apart) << i << " meets " << j;
          }
      } else {
        EXPECT_GE(out[i].width * 10, boxes[i].width * 3) << "a list keeps a good part";
      }
    }
  }
}

}  // namespace
}  // namespace ormile::platform
