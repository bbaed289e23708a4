// Where the controls of a window go when the window is not at its designed size. Lists, trees,
// sheets, panels and text boxes (the boxes that grow) take the extra room, or give it up when
// the window must be smaller than designed; every other control keeps its size and its place
// relative to the corner it belongs to. Pure arithmetic on pixel rectangles, no toolkit.
//
// Along each axis the room is shared among the innermost growing boxes that lie across from
// a control (a list inside a sheet grows, the sheet with it): each takes a share in
// proportion to its designed length. A fixed control (a button, a prompt, an entry) between
// or beside them moves with what grows before it; one that lies within the reach of a growing
// box (buttons under a list) keeps to the edge of that box it is nearer to, and side by side
// controls (a row of buttons) move as one. Thread-safe (no state).
#pragma once

#include <vector>

namespace ormile::platform {

struct LayoutBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool grows = false;  // a list, tree, sheet, panel or text box
};

struct LayoutSize {
  int width = 0, height = 0;
};

// The boxes of a window designed at `designed` placed for a window of `now`; `gap` is the
// largest distance (pixels) at which fixed controls side by side count as one row.
std::vector<LayoutBox> layoutBoxes(const std::vector<LayoutBox>& boxes, LayoutSize designed,
                                   LayoutSize now, int gap);

// The least size the window can take with every growing box keeping at least 40 % of its
// designed length and no fixed control pushed over another: how far it may shrink to fit.
LayoutSize leastSize(const std::vector<LayoutBox>& boxes, LayoutSize designed, int gap);

}  // namespace ormile::platform
