// The railroad layout: the expression turned into drawing nodes (groups dissolved, list
// idioms made loops), sizes measured bottom-up, then boxes and rails placed top-down.
#include "diagram/railroad.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ormile::diagram {
namespace {

using bnf::Expression;
using EKind = Expression::Kind;

// Advance widths of DejaVu Sans for the characters 32 to 126, in thousandths of an em.
constexpr int kAdvance[95] = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361,  318, 337, 636, 636, 636,
    636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531, 1000, 684, 686, 698, 770, 632,
    575, 775, 752, 295, 295, 656, 557, 863, 748, 787, 603, 787, 695, 635,  611, 732, 684, 989, 685,
    611, 685, 390, 337, 390, 838, 500, 500, 613, 635, 550, 635, 615, 352,  635, 634, 278, 278, 579,
    278, 974, 634, 612, 635, 635, 411, 521, 392, 634, 592, 818, 592, 592,  525, 636, 337, 636, 838};

struct Node {
  enum class Kind { Box, Seq, Choice, Opt, Loop } kind = Kind::Seq;
  Box::Kind boxKind = Box::Kind::Terminal;
  std::string text;
  bool unread = false;
  size_t offset = 0;
  // Seq: the items; Choice: the alternatives; Opt: the item; Loop: the item, then the
  // separator drawn on the way back (when there is one).
  std::vector<Node> kids;

  // Measured: the width, the reach above and below the entry track, and where the exit
  // track lies below the entry (a wrapped sequence leaves on its last row).
  double w = 0, up = 0, down = 0, exitDy = 0, h = 0;
  struct Row {
    size_t begin = 0, end = 0;
    double y = 0, width = 0, up = 0, down = 0;
  };
  std::vector<Row> rows;     // Seq
  std::vector<double> altY;  // Choice: each alternative's track below the entry
  double bypassY = 0;        // Opt: the bypass (negative: above)
  double backY = 0;          // Loop: the way back (below)
};

// ---- expression to nodes ----------------------------------------------------------------

Node toNode(const Expression& e);

Node boxNode(Box::Kind kind, const Expression& e) {
  Node n;
  n.kind = Node::Kind::Box;
  n.boxKind = kind;
  n.text = e.text;
  n.unread = e.unread;
  n.offset = e.offset;
  return n;
}

// A node for items: the one item itself, else a sequence of them.
Node sequenceOf(std::vector<Node> items) {
  if (items.size() == 1) return std::move(items.front());
  Node seq;
  seq.kind = Node::Kind::Seq;
  seq.kids = std::move(items);
  return seq;
}

void appendItem(std::vector<Node>& out, Node node) {
  if (node.kind == Node::Kind::Seq) {
    for (Node& kid : node.kids) out.push_back(std::move(kid));
  } else {
    out.push_back(std::move(node));
  }
}

// Looks through one-item sequences and groups.
const Expression& unwrap(const Expression& e) {
  const Expression* p = &e;
  while ((p->kind == EKind::Sequence || p->kind == EKind::Group) && p->items.size() == 1)
    p = &p->items.front();
  return *p;
}

// The list idiom at item i of a sequence: `x [ { S x }... ]` (S may be empty), where x is
// the m items just before it. Returns m (0: no idiom) and the separator S.
size_t listIdiom(const std::vector<Expression>& items, size_t i,
                 std::vector<const Expression*>& separator) {
  const Expression& opt = items[i];
  if (opt.kind != EKind::Optional || opt.items.size() != 1) return 0;
  const Expression& repeat = unwrap(opt.items.front());
  if (repeat.kind != EKind::Repeat || repeat.items.size() != 1) return 0;
  const Expression& body = unwrap(repeat.items.front());
  std::vector<const Expression*> parts;
  if (body.kind == EKind::Sequence)
    for (const Expression& b : body.items) parts.push_back(&b);
  else
    parts.push_back(&body);
  const size_t k = parts.size();
  for (size_t m = std::min(k, i); m >= 1; --m) {
    bool same = true;
    for (size_t j = 0; j < m && same; ++j) same = parts[k - m + j]->sameAs(items[i - m + j]);
    if (same) {
      separator.assign(parts.begin(), parts.begin() + long(k - m));
      return m;
    }
  }
  return 0;
}

std::vector<Node> sequenceNodes(const std::vector<Expression>& items) {
  std::vector<Node> out;
  std::vector<size_t> startOf;  // per expression item: its first node in `out`
  for (size_t i = 0; i < items.size(); ++i) {
    std::vector<const Expression*> separator;
    const size_t m = listIdiom(items, i, separator);
    if (m > 0) {
      const size_t from = startOf[i - m];
      std::vector<Node> repeated(std::make_move_iterator(out.begin() + long(from)),
                                 std::make_move_iterator(out.end()));
      out.erase(out.begin() + long(from), out.end());
      startOf.resize(i - m);
      Node loop;
      loop.kind = Node::Kind::Loop;
      loop.offset = repeated.empty() ? items[i].offset : repeated.front().offset;
      loop.kids.push_back(sequenceOf(std::move(repeated)));
      std::vector<Node> sep;
      for (const Expression* s : separator) appendItem(sep, toNode(*s));
      if (!sep.empty()) loop.kids.push_back(sequenceOf(std::move(sep)));
      // The loop stands for the items it took over and for this one.
      for (size_t j = i - m; j <= i; ++j) startOf.push_back(out.size());
      out.push_back(std::move(loop));
      continue;
    }
    startOf.push_back(out.size());
    appendItem(out, toNode(items[i]));
  }
  return out;
}

Node toNode(const Expression& e) {
  switch (e.kind) {
    case EKind::Name:
      return boxNode(Box::Kind::Nonterminal, e);
    case EKind::Terminal:
      return boxNode(Box::Kind::Terminal, e);
    case EKind::Prose:
      return boxNode(Box::Kind::Prose, e);
    case EKind::Sequence:
      return sequenceOf(sequenceNodes(e.items));
    case EKind::Choice: {
      Node choice;
      choice.kind = Node::Kind::Choice;
      for (const Expression& alt : e.items) choice.kids.push_back(toNode(alt));
      if (choice.kids.size() == 1) return std::move(choice.kids.front());
      if (choice.kids.empty()) return Node{};
      return choice;
    }
    case EKind::Optional: {
      Node opt;
      opt.kind = Node::Kind::Opt;
      opt.kids.push_back(e.items.empty() ? Node{} : toNode(e.items.front()));
      return opt;
    }
    case EKind::Group:
      return e.items.empty() ? Node{} : toNode(e.items.front());
    case EKind::Repeat: {
      Node loop;
      loop.kind = Node::Kind::Loop;
      loop.kids.push_back(e.items.empty() ? Node{} : toNode(e.items.front()));
      return loop;
    }
  }
  return Node{};
}

// ---- sizes, bottom-up ---------------------------------------------------------------------

class Measurer {
 public:
  Measurer(const TextMeasure& m, const Style& s) : m_(m), s_(s) {}

  void measure(Node& n, double avail) {
    const double r = s_.radius;
    const double rails = 4 * r;
    switch (n.kind) {
      case Node::Kind::Box: {
        const TextStyle ts = n.boxKind == Box::Kind::Nonterminal ? TextStyle::Name
                             : n.boxKind == Box::Kind::Prose     ? TextStyle::Prose
                                                                 : TextStyle::Terminal;
        n.h = std::ceil(m_.lineHeight() + 2 * s_.padY);
        n.w = std::max(std::ceil(m_.width(n.text, ts) + 2 * s_.padX), n.h);
        n.up = n.down = n.h / 2;
        return;
      }
      case Node::Kind::Seq:
        measureSequence(n, avail);
        return;
      case Node::Kind::Choice: {
        n.w = 0;
        n.altY.clear();
        double y = 0;
        for (size_t i = 0; i < n.kids.size(); ++i) {
          Node& alt = n.kids[i];
          measure(alt, avail - rails);
          if (i > 0) y += n.kids[i - 1].down + s_.gapY + alt.up;
          // The rail's two curves need room below the track before.
          if (i > 0) y = std::max(y, n.altY.back() + 2 * r);
          n.altY.push_back(y);
          n.w = std::max(n.w, alt.w);
        }
        n.w += rails;
        n.up = n.kids.front().up;
        n.down = n.altY.back() + n.kids.back().down;
        n.exitDy = 0;
        return;
      }
      case Node::Kind::Opt: {
        Node& item = n.kids.front();
        measure(item, avail - rails);
        n.w = item.w + rails;
        n.bypassY = -std::max(item.up + s_.gapY, 2 * r);
        n.up = -n.bypassY;
        n.down = item.down;
        n.exitDy = 0;
        return;
      }
      case Node::Kind::Loop: {
        Node& item = n.kids.front();
        measure(item, avail - rails);
        double inner = item.w;
        double sepUp = 0, sepDown = 0;
        if (n.kids.size() > 1) {
          Node& sep = n.kids[1];
          measure(sep, std::numeric_limits<double>::infinity());
          inner = std::max(inner, sep.w);
          sepUp = sep.up;
          sepDown = sep.down;
        }
        n.w = inner + rails;
        n.backY = std::max(item.down + s_.gapY + sepUp, 2 * r);
        n.up = item.up;
        n.down = n.backY + sepDown;
        n.exitDy = 0;
        return;
      }
    }
  }

 private:
  void measureSequence(Node& n, double avail) {
    const double r = s_.radius;
    const double inner = avail - 4 * r - 2 * s_.gapX;
    double total = s_.gapX;
    for (Node& kid : n.kids) {
      measure(kid, inner);
      total += kid.w + s_.gapX;
    }
    n.rows.clear();
    if (total <= avail || n.kids.size() <= 1) {
      Node::Row row{0, n.kids.size(), 0, total, 0, 0};
      for (const Node& kid : n.kids) {
        row.up = std::max(row.up, kid.up);
        row.down = std::max(row.down, kid.down);
      }
      n.rows.push_back(row);
      n.w = total;
      n.up = row.up;
      n.down = row.down;
      n.exitDy = 0;
      return;
    }
    // Wrapped: rows as full as the width allows, each between the rails that lead to the
    // next one.
    const double rowMax = avail - 4 * r;
    Node::Row row{0, 0, 0, s_.gapX, 0, 0};
    for (size_t i = 0; i < n.kids.size(); ++i) {
      const Node& kid = n.kids[i];
      if (row.end > row.begin && row.width + kid.w + s_.gapX > rowMax) {
        n.rows.push_back(row);
        row = Node::Row{i, i, 0, s_.gapX, 0, 0};
      }
      row.end = i + 1;
      row.width += kid.w + s_.gapX;
      row.up = std::max(row.up, kid.up);
      row.down = std::max(row.down, kid.down);
    }
    n.rows.push_back(row);
    const double rowGap = std::max(2 * s_.gapY, 4 * r);
    n.w = 0;
    for (size_t k = 0; k < n.rows.size(); ++k) {
      if (k > 0) n.rows[k].y = n.rows[k - 1].y + n.rows[k - 1].down + rowGap + n.rows[k].up;
      n.w = std::max(n.w, n.rows[k].width);
    }
    n.w += 4 * r;
    n.up = n.rows.front().up;
    n.down = n.rows.back().y + n.rows.back().down;
    n.exitDy = n.rows.back().y;
  }

  const TextMeasure& m_;
  const Style& s_;
};

// ---- positions, top-down ------------------------------------------------------------------

class Placer {
 public:
  Placer(Layout& out, const Style& s) : out_(out), s_(s) {}

  void rail(std::initializer_list<Point> points) {
    Rail r;
    r.points.assign(points.begin(), points.end());
    // Drop repeated points; a rail of no length draws nothing.
    std::vector<Point> kept;
    for (const Point& p : r.points)
      if (kept.empty() || std::abs(kept.back().x - p.x) > 1e-9 ||
          std::abs(kept.back().y - p.y) > 1e-9)
        kept.push_back(p);
    if (kept.size() < 2) return;
    r.points = std::move(kept);
    out_.rails.push_back(std::move(r));
  }

  // Places `n` with its entry track at (x, y).
  void place(const Node& n, double x, double y) {
    const double r = s_.radius;
    switch (n.kind) {
      case Node::Kind::Box: {
        Box b;
        b.kind = n.boxKind;
        b.text = n.text;
        b.unread = n.unread;
        b.offset = n.offset;
        b.x = x;
        b.y = y - n.h / 2;
        b.width = n.w;
        b.height = n.h;
        out_.boxes.push_back(std::move(b));
        return;
      }
      case Node::Kind::Seq: {
        const bool wrapped = n.rows.size() > 1;
        double rowX = wrapped ? x + 2 * r : x;
        if (wrapped) rail({{x, y}, {rowX, y}});
        for (size_t k = 0; k < n.rows.size(); ++k) {
          const Node::Row& row = n.rows[k];
          const double ry = y + row.y;
          double cx = rowX;
          for (size_t i = row.begin; i < row.end; ++i) {
            rail({{cx, ry}, {cx + s_.gapX, ry}});
            cx += s_.gapX;
            place(n.kids[i], cx, ry);
            cx += n.kids[i].w;
          }
          const double rowEnd = cx + s_.gapX;
          if (!wrapped) {
            rail({{cx, ry}, {x + n.w, ry}});
          } else if (k + 1 < n.rows.size()) {
            const double turn =
                ry + row.down + (n.rows[k + 1].y - n.rows[k + 1].up - row.y - row.down) / 2;
            const double nextY = y + n.rows[k + 1].y;
            rail({{cx, ry},
                  {x + n.w - r, ry},
                  {x + n.w - r, turn},
                  {x + r, turn},
                  {x + r, nextY},
                  {rowX, nextY}});
          } else {
            rail({{cx, ry}, {std::max(rowEnd, x + n.w), ry}});
          }
        }
        return;
      }
      case Node::Kind::Choice: {
        // Each alternative's rails reach up only to the one above it, so that a stack of
        // hundreds of alternatives draws its trunks once, not once per alternative.
        for (size_t i = 0; i < n.kids.size(); ++i) {
          const Node& alt = n.kids[i];
          const double ay = y + n.altY[i];
          const double above = i > 1 ? y + n.altY[i - 1] : y;
          const double exitX = x + 2 * r + alt.w, ey = ay + alt.exitDy;
          if (i == 0)
            rail({{x, y}, {x + 2 * r, y}});
          else if (i == 1)
            rail({{x, y}, {x + r, y}, {x + r, ay}, {x + 2 * r, ay}});
          else
            rail({{x + r, above}, {x + r, ay}, {x + 2 * r, ay}});
          place(alt, x + 2 * r, ay);
          if (i < 2)
            join(exitX, ey, x + n.w, y);
          else
            rail({{exitX, ey}, {x + n.w - r, ey}, {x + n.w - r, above}});
        }
        return;
      }
      case Node::Kind::Opt: {
        const Node& item = n.kids.front();
        const double by = y + n.bypassY;
        rail({{x, y}, {x + r, y}, {x + r, by}, {x + n.w - r, by}, {x + n.w - r, y}, {x + n.w, y}});
        rail({{x, y}, {x + 2 * r, y}});
        place(item, x + 2 * r, y);
        join(x + 2 * r + item.w, y + item.exitDy, x + n.w, y);
        return;
      }
      case Node::Kind::Loop: {
        const Node& item = n.kids.front();
        rail({{x, y}, {x + 2 * r, y}});
        place(item, x + 2 * r, y);
        join(x + 2 * r + item.w, y + item.exitDy, x + n.w, y);
        const double by = y + n.backY;
        const double right = x + n.w - r, left = x + r;
        if (n.kids.size() > 1) {
          const Node& sep = n.kids[1];
          const double sx = x + 2 * r + (n.w - 4 * r - sep.w) / 2;
          rail({{right - r, y}, {right, y}, {right, by}, {sx + sep.w, by}});
          place(sep, sx, by);
          rail({{sx, by}, {left, by}, {left, y}, {left + r, y}});
        } else {
          rail({{right - r, y}, {right, y}, {right, by}, {left, by}, {left, y}, {left + r, y}});
        }
        return;
      }
    }
  }

 private:
  // From an exit at (fromX, fromY) to the track at (toX, toY), turning down the rail just
  // before toX when the exit lies on another track.
  void join(double fromX, double fromY, double toX, double toY) {
    if (std::abs(fromY - toY) < 1e-9) {
      rail({{fromX, fromY}, {toX, toY}});
      return;
    }
    const double r = s_.radius;
    rail({{fromX, fromY}, {toX - r, fromY}, {toX - r, toY}, {toX, toY}});
  }

  Layout& out_;
  const Style& s_;
};

}  // namespace

double FontTableMeasure::width(std::string_view text, TextStyle) const {
  double thousandths = 0;
  for (unsigned char c : text) {
    if (c >= 32 && c < 127)
      thousandths += kAdvance[c - 32];
    else if (c < 32)
      thousandths += kAdvance[0];  // a line break or tab inside a name shows as a blank
    else if ((c & 0xC0) != 0x80)
      thousandths += 700;  // the first byte of a character beyond ASCII
  }
  return thousandths * pixels_ / 1000.0;
}

Layout layoutDiagram(const bnf::Expression& expression, const TextMeasure& measure, double maxWidth,
                     const Style& style) {
  Layout layout;
  layout.radius = style.radius;
  Node root = toNode(expression);
  Measurer measurer(measure, style);
  const double avail = std::max(0.0, maxWidth - 2 * style.margin - 2 * style.endLength);
  measurer.measure(root, avail);

  const double mark = 7;  // half the height of the start and end marks
  const double x0 = style.margin + style.endLength;
  const double y0 = style.margin + std::max(root.up, mark);
  Placer placer(layout, style);
  placer.rail({{style.margin, y0 - mark}, {style.margin, y0 + mark}});
  placer.rail({{style.margin, y0}, {x0, y0}});
  placer.place(root, x0, y0);
  const double ex = x0 + root.w, ey = y0 + root.exitDy;
  placer.rail({{ex, ey}, {ex + style.endLength, ey}});
  placer.rail({{ex + style.endLength, ey - mark}, {ex + style.endLength, ey + mark}});
  layout.width = ex + style.endLength + style.margin;
  layout.height = std::max(y0 + root.down, ey + mark) + style.margin;
  return layout;
}

std::vector<PathCommand> roundedPath(const Rail& rail, double radius) {
  std::vector<PathCommand> out;
  const auto& p = rail.points;
  if (p.empty()) return out;
  out.push_back({PathCommand::Kind::Move, p.front(), {}});
  for (size_t i = 1; i + 1 < p.size(); ++i) {
    const Point a = p[i - 1], c = p[i], b = p[i + 1];
    const double la = std::hypot(c.x - a.x, c.y - a.y), lb = std::hypot(b.x - c.x, b.y - c.y);
    const double cut = std::min({radius, la / 2, lb / 2});
    if (la <= 0 || lb <= 0 || cut <= 0) {
      out.push_back({PathCommand::Kind::Line, c, {}});
      continue;
    }
    const Point in{c.x - (c.x - a.x) * cut / la, c.y - (c.y - a.y) * cut / la};
    const Point outP{c.x + (b.x - c.x) * cut / lb, c.y + (b.y - c.y) * cut / lb};
    out.push_back({PathCommand::Kind::Line, in, {}});
    out.push_back({PathCommand::Kind::Quad, outP, c});
  }
  if (p.size() > 1) out.push_back({PathCommand::Kind::Line, p.back(), {}});
  return out;
}

}  // namespace ormile::diagram
