// The grammar graph read from X and BNFElement, its roots, and the search of chains between
// two productions (the k shortest simple paths, one deviation search at a time).
#include "bnf/grammar_study.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "base/text.h"
#include "data/tables/range_walk.h"

namespace ormile::bnf {

using data::Handle;
using store::ErrorCode;
namespace fld = data::fld;
namespace key = data::key;

namespace {

size_t headerWidth() {
  return size_t(data::tableDef(data::Table::X).schema.columns[fld::X::BNF_Header].width);
}

struct KeyLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return base::compareKeyText(a, b) < 0;
  }
};

}  // namespace

std::optional<uint32_t> GrammarGraph::find(std::string_view header) const {
  std::string_view cut = header.substr(0, std::min(header.size(), headerWidth()));
  for (size_t i = 0; i < productions.size(); ++i)
    if (base::compareKeyText(productions[i].header, cut) == 0) return uint32_t(i);
  return std::nullopt;
}

GrammarGraph readGrammarGraph(data::Session& session) {
  GrammarGraph g;
  auto failed = [&](data::TableHandle& h, ErrorCode e) {
    if (!data::isStoreFailure(e)) return false;
    if (g.ok()) {
      g.error = e;
      g.errorText = h.label() + " could not be read: " + h.errorText();
    }
    return true;
  };
  for (Handle h : {Handle::X, Handle::BNFElement, Handle::AXX}) {
    if (!session[h].ensureOpen()) {
      g.error = session[h].error();
      if (!data::isStoreFailure(g.error)) g.error = ErrorCode::AccessDenied;
      g.errorText = session[h].label() + " could not be opened: " + session[h].errorText();
      return g;
    }
  }
  // One read transaction: one state of the files, and no lock taken and dropped per read.
  data::ReadBurst burst(session.tables());

  data::TableHandle& x = session[Handle::X];
  std::unordered_map<int32_t, uint32_t> indexOf;
  ErrorCode e = data::forEachInRange(x, {key::X::XIdPkey, false, {}}, [&](data::TableHandle&) {
    indexOf.emplace(x.getLong(fld::X::XId), uint32_t(g.productions.size()));
    g.productions.push_back(
        {x.getLong(fld::X::XId), std::string(x.getString(fld::X::BNF_Header)), {}, 0});
    return data::Walk::Next;
  });
  if (failed(x, e)) return g;

  // Every element, looked up as the structure run looks it up: the header key through the
  // buffer, which cuts the text to the header's width.
  struct Use {
    int32_t sequence;
    int32_t elementId;
    uint32_t named;
  };
  std::vector<std::vector<Use>> uses(g.productions.size());
  std::map<std::string, GrammarGraph::Undefined, KeyLess> undefined;
  data::TableHandle& el = session[Handle::BNFElement];
  data::TableHandle& lookup = session[Handle::AXX];
  e = data::forEachInRange(el, {}, [&](data::TableHandle&) {
    lookup.clear();
    lookup.setString(fld::X::BNF_Header, el.getString(fld::BNFElement::BNFElement));
    const std::string cut(lookup.getString(fld::X::BNF_Header));
    ErrorCode found = lookup.get(key::X::BNFHeaderKey);
    if (failed(lookup, found)) return data::Walk::Stop;
    auto named = ok(found) ? indexOf.find(lookup.getLong(fld::X::XId)) : indexOf.end();
    if (named == indexOf.end()) {
      auto [it, fresh] = undefined.try_emplace(cut);
      if (fresh) it->second.name = cut;
      ++it->second.uses;
      return data::Walk::Next;
    }
    ++g.productions[named->second].namedBy;
    // An element of a production that is missing names nothing the graph could follow.
    auto user = indexOf.find(el.getLong(fld::BNFElement::XId));
    if (user != indexOf.end())
      uses[user->second].push_back({el.getLong(fld::BNFElement::BNFElementSequence),
                                    el.getLong(fld::BNFElement::BNFElementId), named->second});
    return data::Walk::Next;
  });
  if (failed(el, e)) return g;

  for (size_t p = 0; p < uses.size(); ++p) {
    auto& u = uses[p];
    std::stable_sort(u.begin(), u.end(), [](const Use& a, const Use& b) {
      return std::tie(a.sequence, a.elementId) < std::tie(b.sequence, b.elementId);
    });
    std::set<uint32_t> seen;
    for (const Use& one : u)
      if (seen.insert(one.named).second) g.productions[p].names.push_back(one.named);
  }
  for (auto& [name, u] : undefined) g.undefined.push_back(std::move(u));
  return g;
}

std::vector<std::string> rootHeaders(const GrammarGraph& graph) {
  std::vector<std::string> roots;
  for (const auto& p : graph.productions)
    if (p.namedBy == 0) roots.push_back(p.header);
  std::stable_sort(roots.begin(), roots.end(), KeyLess{});
  return roots;
}

namespace {

// The search of chains over the graph, with `to` made a target of its own when it is also
// the start: every element that names the start then leads to that target instead, so that
// the chains from the start to the target are the recursions through the start.
// Single-threaded: one search at a time.
class ChainFinder {
 public:
  ChainFinder(const GrammarGraph& g, uint32_t from, uint32_t to, const ChainSearch& search)
      : g_(g), from_(from), search_(search) {
    const uint32_t n = uint32_t(g.productions.size());
    recursion_ = from == to;
    target_ = recursion_ ? n : to;
    nodes_ = n + 1;
    into_.resize(nodes_);
    for (uint32_t u = 0; u < n; ++u)
      for (uint32_t v : g.productions[u].names) into_[head(v)].push_back(u);
    dist_.assign(nodes_, kFar);
    banned_.assign(nodes_, 0);
    onPath_.assign(nodes_, 0);
    // Which productions reach the target at all, by any chain: a deviation can only begin
    // with an element that names one of them.
    reaches_.assign(nodes_, false);
    std::vector<uint32_t> queue{target_};
    reaches_[target_] = true;
    for (size_t q = 0; q < queue.size(); ++q)
      for (uint32_t u : into_[queue[q]])
        if (!reaches_[u]) {
          reaches_[u] = true;
          queue.push_back(u);
        }
  }

  ChainResult run() {
    ChainResult r;
    if (search_.maxChains == 0) return r;
    // A chain as the places of its elements, step by step: the places and the start fix the
    // chain, and they order chains of one length as documented.
    using Places = std::vector<uint32_t>;
    struct Shorter {
      bool operator()(const Places& a, const Places& b) const {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
      }
    };
    std::vector<Places> found;
    std::set<Places, Shorter> candidates;
    // The chains found as a tree of their places: the children of the node that a chain's
    // first i places lead to are the places by which chains found with those steps went on.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> trie(1);  // (place, node)
    auto remember = [&](const Places& chain) {
      uint32_t node = 0;
      for (uint32_t place : chain) {
        auto& children = trie[node];
        auto it = std::find_if(children.begin(), children.end(),
                               [&](const auto& c) { return c.first == place; });
        if (it != children.end()) {
          node = it->second;
          continue;
        }
        children.emplace_back(place, uint32_t(trie.size()));
        node = uint32_t(trie.size());
        trie.emplace_back();
      }
    };
    if (auto first = spur(from_, {}, {})) candidates.insert(*first);
    while (!candidates.empty() && found.size() < search_.maxChains) {
      found.push_back(*candidates.begin());
      candidates.erase(candidates.begin());
      remember(found.back());
      if (found.size() == search_.maxChains) break;
      // Deviations from the chain just found: at each of its productions, the best chain that
      // keeps the steps before, leaves that production by an element no chain found with
      // those steps took, and passes none of the productions before again.
      const Places& last = found.back();
      std::vector<uint32_t> path = nodesOf(last);
      ++pathStamp_;
      uint32_t node = 0;  // in the trie, after the first i places of `last`
      for (size_t i = 0; i + 1 < path.size(); ++i) {
        if (i > 0) onPath_[path[i - 1]] = pathStamp_;
        std::vector<uint32_t> leftBy;
        for (const auto& child : trie[node]) leftBy.push_back(child.first);
        // The search for a deviation costs the whole graph; most productions of a long chain
        // have no element to deviate by, which costs only their own elements to see.
        if (mayDeviate(path[i], leftBy)) {
          std::vector<uint32_t> before(path.begin(), path.begin() + long(i));
          if (auto rest = spur(path[i], before, leftBy)) {
            Places whole(last.begin(), last.begin() + long(i));
            whole.insert(whole.end(), rest->begin(), rest->end());
            steps_ += whole.size();
            candidates.insert(std::move(whole));
          }
        }
        if (steps_ > search_.stepLimit) {
          r.stepLimitHit = true;
          break;
        }
        for (const auto& child : trie[node])
          if (child.first == last[i]) node = child.second;
      }
      if (r.stepLimitHit) break;
    }
    for (const Places& f : found) {
      std::vector<uint32_t> chain = nodesOf(f);
      if (recursion_) chain.back() = from_;
      r.chains.push_back(std::move(chain));
    }
    r.steps = steps_;
    return r;
  }

 private:
  static constexpr uint32_t kFar = std::numeric_limits<uint32_t>::max();

  // Where an element that names `v` leads.
  uint32_t head(uint32_t v) const { return recursion_ && v == from_ ? target_ : v; }
  const std::vector<uint32_t>& out(uint32_t u) const {
    static const std::vector<uint32_t> none;
    return u < g_.productions.size() ? g_.productions[u].names : none;
  }

  std::vector<uint32_t> nodesOf(const std::vector<uint32_t>& places) const {
    std::vector<uint32_t> nodes{from_};
    for (uint32_t p : places) nodes.push_back(head(out(nodes.back())[p]));
    return nodes;
  }

  // Whether `u` has an element, not among the places in `leftBy`, that names a production
  // off the chain so far (onPath_) from which the target can be reached: what any deviation
  // at `u` begins with.
  bool mayDeviate(uint32_t u, const std::vector<uint32_t>& leftBy) {
    const auto& names = out(u);
    for (size_t place = 0; place < names.size(); ++place) {
      ++steps_;
      if (std::find(leftBy.begin(), leftBy.end(), uint32_t(place)) != leftBy.end()) continue;
      const uint32_t v = head(names[place]);
      if (reaches_[v] && onPath_[v] != pathStamp_) return true;
    }
    return false;
  }

  // The shortest chain from `start` to the target that passes none of `avoid` and does not
  // leave `start` by the places in `leftBy`, the earliest elements first among the shortest;
  // as the places of its elements, or nullopt when there is none. A search from the target
  // backwards gives each production its distance to it; then the chain takes, at each step,
  // the first element that brings it one step nearer.
  std::optional<std::vector<uint32_t>> spur(uint32_t start, const std::vector<uint32_t>& avoid,
                                            const std::vector<uint32_t>& leftBy) {
    ++stamp_;
    for (uint32_t a : avoid) banned_[a] = stamp_;
    std::fill(dist_.begin(), dist_.end(), kFar);
    steps_ += nodes_;
    auto usable = [&](uint32_t u, size_t place) {
      return u != start || std::find(leftBy.begin(), leftBy.end(), uint32_t(place)) == leftBy.end();
    };
    std::vector<uint32_t> queue{target_};
    dist_[target_] = 0;
    for (size_t q = 0; q < queue.size() && dist_[start] == kFar; ++q) {
      const uint32_t v = queue[q];
      for (uint32_t u : into_[v]) {
        ++steps_;
        if (dist_[u] != kFar || banned_[u] == stamp_) continue;
        // The elements of u that lead to v, one of which must be usable.
        const auto& names = out(u);
        bool reaches = false;
        for (size_t place = 0; place < names.size() && !reaches; ++place)
          reaches = head(names[place]) == v && usable(u, place);
        if (!reaches) continue;
        dist_[u] = dist_[v] + 1;
        queue.push_back(u);
      }
    }
    if (dist_[start] == kFar) return std::nullopt;
    std::vector<uint32_t> places;
    for (uint32_t u = start; u != target_;) {
      const auto& names = out(u);
      size_t place = 0;
      while (!(usable(u, place) && dist_[head(names[place])] == dist_[u] - 1)) ++place;
      places.push_back(uint32_t(place));
      u = head(names[place]);
      ++steps_;
    }
    return places;
  }

  const GrammarGraph& g_;
  uint32_t from_;
  bool recursion_ = false;  // from == to: the target is a copy of the start
  uint32_t target_ = 0;
  uint32_t nodes_ = 0;
  ChainSearch search_;
  std::vector<std::vector<uint32_t>> into_;  // per production: the productions naming it
  std::vector<uint32_t> dist_;
  std::vector<uint32_t> banned_;  // == stamp_: not to be passed in this search
  uint32_t stamp_ = 0;
  std::vector<uint32_t> onPath_;  // == pathStamp_: before the production now deviated from
  uint32_t pathStamp_ = 0;
  std::vector<bool> reaches_;  // per production: some chain leads from it to the target
  uint64_t steps_ = 0;
};

}  // namespace

ChainResult findChains(const GrammarGraph& graph, uint32_t from, uint32_t to,
                       const ChainSearch& search) {
  if (from >= graph.productions.size() || to >= graph.productions.size()) return {};
  return ChainFinder(graph, from, to, search).run();
}

}  // namespace ormile::bnf
