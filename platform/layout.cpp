#include "platform/layout.h"

#include <algorithm>
#include <numeric>

namespace ormile::platform {
namespace {

// One axis of the boxes: position and length along it, and the interval across it.
struct Item {
  int pos, len;   // along
  int from, to;   // across: [from, to)
  bool grows;
};

struct Region {
  int a, b;  // [a, b)
};

constexpr double kKeep = 0.4;  // what a growing box keeps of its length at the least size

bool across(const Item& i, int from, int to) {
  return i.from < to && from < i.to;
}

// The innermost growing boxes: those that hold no other growing box (equal ones both count).
std::vector<bool> innermost(const std::vector<LayoutBox>& boxes) {
  std::vector<bool> inner(boxes.size(), false);
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (!boxes[i].grows) continue;
    const LayoutBox& o = boxes[i];
    bool holds = false;
    for (size_t j = 0; j < boxes.size() && !holds; ++j) {
      if (j == i || !boxes[j].grows) continue;
      const LayoutBox& c = boxes[j];
      const bool same = c.x == o.x && c.y == o.y && c.width == o.width && c.height == o.height;
      holds = !same && c.x >= o.x && c.y >= o.y && c.x + c.width <= o.x + o.width &&
              c.y + c.height <= o.y + o.height;
    }
    inner[i] = !holds;
  }
  return inner;
}

// The regions that grow along the axis for a control that spans [from, to) across it.
std::vector<Region> regionsFor(const std::vector<Item>& items, const std::vector<bool>& inner,
                               int from, int to) {
  std::vector<Region> r;
  for (size_t i = 0; i < items.size(); ++i)
    if (inner[i] && items[i].len > 0 && across(items[i], from, to))
      r.push_back({items[i].pos, items[i].pos + items[i].len});
  std::sort(r.begin(), r.end(), [](const Region& x, const Region& y) { return x.a < y.a; });
  std::vector<Region> merged;
  for (const Region& x : r)
    if (!merged.empty() && x.a <= merged.back().b)
      merged.back().b = std::max(merged.back().b, x.b);
    else
      merged.push_back(x);
  return merged;
}

int lengthOf(const std::vector<Region>& regions) {
  int n = 0;
  for (const Region& r : regions) n += r.b - r.a;
  return n;
}

// Where `v` goes when `delta` is shared among the regions in proportion to their lengths.
int mapped(const std::vector<Region>& regions, int delta, int v) {
  const int total = lengthOf(regions);
  if (total <= 0) return v;
  double shift = 0;
  for (const Region& r : regions) {
    const double share = double(delta) * (r.b - r.a) / total;
    if (v >= r.b)
      shift += share;
    else if (v > r.a)
      shift += share * (v - r.a) / (r.b - r.a);
  }
  return v + int(shift + (shift < 0 ? -0.5 : 0.5));
}

// Fixed controls that stand side by side along the axis (overlapping across it, at most
// `gap` apart) in one group each.
std::vector<int> groups(const std::vector<Item>& items, int gap) {
  std::vector<int> group(items.size());
  std::iota(group.begin(), group.end(), 0);
  auto root = [&](int i) {
    while (group[size_t(i)] != i) i = group[size_t(i)] = group[size_t(group[size_t(i)])];
    return i;
  };
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].grows) continue;
    for (size_t j = i + 1; j < items.size(); ++j) {
      if (items[j].grows || !across(items[i], items[j].from, items[j].to)) continue;
      const int apart = std::max(items[i].pos, items[j].pos) -
                        std::min(items[i].pos + items[i].len, items[j].pos + items[j].len);
      if (apart <= gap) group[size_t(root(int(j)))] = root(int(i));
    }
  }
  for (size_t i = 0; i < items.size(); ++i) group[i] = root(int(i));
  return group;
}

// One axis: the new position and length of every item.
std::vector<std::pair<int, int>> layoutAxis(const std::vector<Item>& items,
                                            const std::vector<bool>& inner, int designed,
                                            int now, int gap) {
  const int delta = now - designed;
  std::vector<std::pair<int, int>> out(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].grows) continue;
    const auto regions = regionsFor(items, inner, items[i].from, items[i].to);
    const int a = mapped(regions, delta, items[i].pos);
    const int b = mapped(regions, delta, items[i].pos + items[i].len);
    out[i] = {a, std::max(1, b - a)};
  }
  const std::vector<int> group = groups(items, gap);
  for (size_t g = 0; g < items.size(); ++g) {
    if (items[g].grows || group[g] != int(g)) continue;
    int start = items[g].pos, end = items[g].pos + items[g].len;
    int from = items[g].from, to = items[g].to;
    for (size_t i = 0; i < items.size(); ++i)
      if (!items[i].grows && group[i] == int(g)) {
        start = std::min(start, items[i].pos);
        end = std::max(end, items[i].pos + items[i].len);
        from = std::min(from, items[i].from);
        to = std::max(to, items[i].to);
      }
    // A growing box right under or over the group, reaching over all of it along the axis
    // (a list over its row of buttons, a text box under its label): the group keeps to the
    // edge of that box it is nearer to (the far one when it starts past the box's middle),
    // or to its middle when it is a short title centred over it.
    int near = -1, nearest = 3 * gap + 1;
    for (size_t b = 0; b < items.size(); ++b) {
      if (!inner[b] || items[b].pos > start || items[b].pos + items[b].len < end) continue;
      const int distance = std::max(items[b].from - to, from - items[b].to);
      if (distance >= 0 && distance < nearest) {
        nearest = distance;
        near = int(b);
      }
    }
    const auto regions = regionsFor(items, inner, from, to);
    int shift = 0;
    const Region* within = nullptr;
    for (const Region& r : regions)
      if (start >= r.a && end <= r.b) within = &r;
    if (near >= 0) {
      const Item& box = items[size_t(near)];
      const auto boxRegions = regionsFor(items, inner, box.from, box.to);
      const int a = box.pos, b = box.pos + box.len;
      const int atA = mapped(boxRegions, delta, a) - a, atB = mapped(boxRegions, delta, b) - b;
      const int middle = (start + end) / 2;
      if (end - start < box.len / 2 && middle > a + box.len / 3 && middle < b - box.len / 3)
        shift = (atA + atB) / 2;  // a title centred over it stays centred
      else
        shift = start >= a + box.len / 2 ? atB : atA;
    } else if (within) {
      // Beside a growing box, within its reach: kept to its nearer edge likewise.
      const int edge = start >= (within->a + within->b) / 2 ? within->b : within->a;
      shift = mapped(regions, delta, edge) - edge;
    } else if (!regions.empty()) {
      shift = mapped(regions, delta, start) - start;
    } else {
      // Nothing grows across from it: the corner it is nearer to.
      shift = start >= designed / 2 ? delta : 0;
    }
    for (size_t i = 0; i < items.size(); ++i)
      if (!items[i].grows && group[i] == int(g)) out[i] = {items[i].pos + shift, items[i].len};
  }
  return out;
}

std::vector<Item> axisX(const std::vector<LayoutBox>& boxes) {
  std::vector<Item> items;
  for (const LayoutBox& b : boxes) items.push_back({b.x, b.width, b.y, b.y + b.height, b.grows});
  return items;
}
std::vector<Item> axisY(const std::vector<LayoutBox>& boxes) {
  std::vector<Item> items;
  for (const LayoutBox& b : boxes) items.push_back({b.y, b.height, b.x, b.x + b.width, b.grows});
  return items;
}

int leastAlong(const std::vector<Item>& items, const std::vector<bool>& inner, int designed,
               int gap) {
  int least = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto regions = regionsFor(items, inner, items[i].from, items[i].to);
    const int need = designed - int((1.0 - kKeep) * lengthOf(regions));
    if (!regions.empty()) least = std::max(least, need);
  }
  // Rows without growing boxes: what stays at the start and what moves with the far corner
  // must not meet.
  const auto placedAt = [&](int size) { return layoutAxis(items, inner, designed, size, gap); };
  for (int size = std::max(least, 1); size < designed; size += std::max(1, designed / 50)) {
    const auto placed = placedAt(size);
    bool clear = true;
    for (size_t i = 0; i < items.size() && clear; ++i) {
      if (items[i].grows) continue;
      if (placed[i].first < 0 || placed[i].first + placed[i].second > size) clear = false;
      for (size_t j = 0; j < items.size() && clear; ++j) {
        if (j == i || items[j].grows || !across(items[i], items[j].from, items[j].to)) continue;
        const bool before = items[i].pos + items[i].len <= items[j].pos;
        if (before && placed[i].first + placed[i].second > placed[j].first) clear = false;
      }
    }
    if (clear) return size;
  }
  return std::max(least, designed);
}

}  // namespace

std::vector<LayoutBox> layoutBoxes(const std::vector<LayoutBox>& boxes, LayoutSize designed,
                                   LayoutSize now, int gap) {
  const std::vector<bool> inner = innermost(boxes);
  const auto xs = layoutAxis(axisX(boxes), inner, designed.width, now.width, gap);
  const auto ys = layoutAxis(axisY(boxes), inner, designed.height, now.height, gap);
  std::vector<LayoutBox> out = boxes;
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].x = xs[i].first;
    out[i].width = xs[i].second;
    out[i].y = ys[i].first;
    out[i].height = ys[i].second;
  }
  return out;
}

LayoutSize leastSize(const std::vector<LayoutBox>& boxes, LayoutSize designed, int gap) {
  const std::vector<bool> inner = innermost(boxes);
  return {leastAlong(axisX(boxes), inner, designed.width, gap),
          leastAlong(axisY(boxes), inner, designed.height, gap)};
}

}  // namespace ormile::platform
