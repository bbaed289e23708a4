// Knots as the strongly connected components of the link graph (Tarjan's algorithm with an
// explicit stack), the condensed graph in the topological order that Tarjan's completion
// order gives backwards, and bills by one pass down that order.
#include "analysis/knots.h"

#include <algorithm>
#include <tuple>

#include "base/text.h"

namespace ormile::analysis {

namespace {

struct Arc {
  uint32_t to;
  uint64_t multiplicity;
};

// The links of each production, one arc per linked production, multiplicities summed.
std::vector<std::vector<Arc>> arcsOf(const LinkGraph& graph) {
  const size_t n = graph.headers.size();
  std::vector<Link> links;
  links.reserve(graph.links.size());
  for (const Link& l : graph.links)
    if (l.from < n && l.to < n && l.multiplicity > 0) links.push_back(l);
  std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) {
    return std::tie(a.from, a.to) < std::tie(b.from, b.to);
  });
  std::vector<std::vector<Arc>> arcs(n);
  for (const Link& l : links) {
    auto& out = arcs[l.from];
    if (!out.empty() && out.back().to == l.to)
      out.back().multiplicity += l.multiplicity;
    else
      out.push_back({l.to, l.multiplicity});
  }
  return arcs;
}

// The strongly connected components; component numbers in order of completion, so that
// every arc between two components goes to a component completed earlier.
std::vector<uint32_t> components(const std::vector<std::vector<Arc>>& arcs, uint32_t& count) {
  constexpr uint32_t kUnseen = UINT32_MAX;
  const uint32_t n = uint32_t(arcs.size());
  std::vector<uint32_t> index(n, kUnseen), low(n, 0), comp(n, kUnseen);
  std::vector<uint32_t> stack;
  std::vector<bool> onStack(n, false);
  struct Frame {
    uint32_t v;
    size_t next;  // the next arc to look at
  };
  std::vector<Frame> calls;
  uint32_t counter = 0;
  count = 0;
  for (uint32_t root = 0; root < n; ++root) {
    if (index[root] != kUnseen) continue;
    calls.push_back({root, 0});
    index[root] = low[root] = counter++;
    stack.push_back(root);
    onStack[root] = true;
    while (!calls.empty()) {
      Frame& f = calls.back();
      const uint32_t v = f.v;
      if (f.next < arcs[v].size()) {
        const uint32_t w = arcs[v][f.next++].to;
        if (index[w] == kUnseen) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          onStack[w] = true;
          calls.push_back({w, 0});  // `f` is not used after this
        } else if (onStack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      if (low[v] == index[v]) {
        uint32_t w;
        do {
          w = stack.back();
          stack.pop_back();
          onStack[w] = false;
          comp[w] = count;
        } while (w != v);
        ++count;
      }
      calls.pop_back();
      if (!calls.empty()) {
        const uint32_t parent = calls.back().v;
        low[parent] = std::min(low[parent], low[v]);
      }
    }
  }
  return comp;
}

bool headerLess(const LinkGraph& g, uint32_t a, uint32_t b) {
  return base::compareKeyText(g.headers[a], g.headers[b]) < 0;
}

}  // namespace

void sortByHeader(const LinkGraph& graph, std::vector<uint32_t>& productions) {
  std::stable_sort(productions.begin(), productions.end(),
                   [&](uint32_t a, uint32_t b) { return headerLess(graph, a, b); });
}

GrammarStructure analyzeStructure(const LinkGraph& graph) {
  GrammarStructure s;
  const uint32_t n = uint32_t(graph.headers.size());
  const auto arcs = arcsOf(graph);
  uint32_t count = 0;
  const std::vector<uint32_t> comp = components(arcs, count);

  // Node i is the component completed count - 1 - i'th: a topological order.
  s.nodes.resize(count);
  s.nodeOf.resize(n);
  s.fanIn.assign(n, 0);
  s.fanOut.assign(n, 0);
  std::vector<bool> selfLink(n, false);
  for (uint32_t p = 0; p < n; ++p) {
    s.nodeOf[p] = count - 1 - comp[p];
    s.nodes[s.nodeOf[p]].members.push_back(p);
    s.fanOut[p] = uint32_t(arcs[p].size());
    for (const Arc& a : arcs[p]) {
      ++s.fanIn[a.to];
      if (a.to == p) selfLink[p] = true;
    }
  }

  // Knots, numbered by size, then first header.
  std::vector<uint32_t> knotNodes;
  for (uint32_t i = 0; i < count; ++i) {
    auto& members = s.nodes[i].members;
    sortByHeader(graph, members);
    if (members.size() > 1 || selfLink[members[0]]) knotNodes.push_back(i);
  }
  std::sort(knotNodes.begin(), knotNodes.end(), [&](uint32_t a, uint32_t b) {
    const auto& ma = s.nodes[a].members;
    const auto& mb = s.nodes[b].members;
    if (ma.size() != mb.size()) return ma.size() > mb.size();
    const int c = base::compareKeyText(graph.headers[ma[0]], graph.headers[mb[0]]);
    return c != 0 ? c < 0 : a < b;
  });
  s.knots = knotNodes;
  for (uint32_t k = 0; k < knotNodes.size(); ++k) s.nodes[knotNodes[k]].knot = k + 1;

  // Edges of the condensed graph, weights summed.
  std::vector<std::tuple<uint32_t, uint32_t, uint64_t>> edges;
  for (uint32_t p = 0; p < n; ++p)
    for (const Arc& a : arcs[p])
      if (s.nodeOf[p] != s.nodeOf[a.to])
        edges.emplace_back(s.nodeOf[p], s.nodeOf[a.to], a.multiplicity);
  std::sort(edges.begin(), edges.end());
  for (size_t i = 0; i < edges.size();) {
    const uint32_t from = std::get<0>(edges[i]), to = std::get<1>(edges[i]);
    uint64_t w = 0;
    for (; i < edges.size() && std::get<0>(edges[i]) == from && std::get<1>(edges[i]) == to; ++i)
      w += std::get<2>(edges[i]);
    s.nodes[from].out.emplace_back(to, w);
    s.nodes[to].in.emplace_back(from, w);
  }

  // Low-level codes down the topological order.
  for (auto& node : s.nodes) {
    uint32_t llc = 0;
    for (const auto& [from, w] : node.in) llc = std::max(llc, s.nodes[from].llc + 1);
    node.llc = llc;
  }
  s.knotOf.resize(n);
  s.llc.resize(n);
  for (uint32_t p = 0; p < n; ++p) {
    s.knotOf[p] = s.nodes[s.nodeOf[p]].knot;
    s.llc[p] = s.nodes[s.nodeOf[p]].llc;
  }
  return s;
}

std::vector<BillLine> summarizedBill(const LinkGraph& graph, const GrammarStructure& structure,
                                     uint32_t top) {
  std::vector<BillLine> bill;
  if (top >= structure.nodeOf.size()) return bill;
  const uint32_t start = structure.nodeOf[top];
  const size_t count = structure.nodes.size();
  // Every edge goes to a higher index: one pass from the start settles each node before it
  // passes anything on.
  std::vector<Quantity> quantity(count);
  std::vector<uint32_t> depth(count, 0);
  std::vector<bool> reached(count, false);
  quantity[start] = Quantity(1);
  reached[start] = true;
  for (size_t v = start; v < count; ++v) {
    if (!reached[v]) continue;
    for (const auto& [to, w] : structure.nodes[v].out) {
      quantity[to].addProduct(quantity[v], w);
      depth[to] = std::max(depth[to], depth[v] + 1);
      reached[to] = true;
    }
  }
  for (size_t v = start; v < count; ++v) {
    if (!reached[v]) continue;
    for (uint32_t p : structure.nodes[v].members)
      if (p != top) bill.push_back({p, quantity[v], depth[v]});
  }
  std::stable_sort(bill.begin(), bill.end(), [&](const BillLine& a, const BillLine& b) {
    if (a.depth != b.depth) return a.depth < b.depth;
    return headerLess(graph, a.production, b.production);
  });
  return bill;
}

}  // namespace ormile::analysis
