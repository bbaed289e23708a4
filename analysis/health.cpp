// The health checks: the bodies read once into trees of resolved names, the three properties
// (productive, nullable, the names a body can begin with) by worklist fixpoints, left
// recursion as the knots of the begins-with graph, reach by a walk of the links.
#include "analysis/health.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "base/text.h"
#include "bnf/element_scan.h"
#include "bnf/expression.h"

namespace ormile::analysis {

namespace {

using Kind = bnf::Expression::Kind;
// Marks a name that matched no production's key.
constexpr uint32_t kUndefined = UINT32_MAX;

// An expression with its names looked up.
struct Node {
  Kind kind = Kind::Sequence;
  uint32_t target = kUndefined;  // Name: the production it names
  std::vector<Node> items;
};

using Lookup = std::unordered_map<std::string, uint32_t>;

// Copies the expression tree and replaces each Name's text with the index of the production whose
// lookupKey matches. A name with no match keeps kUndefined, and the recursion depth follows the
// nesting.
Node resolve(const bnf::Expression& e, const Lookup& byKey, size_t width) {
  Node n;
  n.kind = e.kind;
  if (e.kind == Kind::Name) {
    auto it = byKey.find(lookupKey(e.text, width));
    if (it != byKey.end()) n.target = it->second;
  }
  n.items.reserve(e.items.size());
  for (const auto& item : e.items) n.items.push_back(resolve(item, byKey, width));
  return n;
}

// Collects names in preorder and keeps repeats; the caller sorts them and removes duplicates.
void namesIn(const Node& n, std::vector<uint32_t>& out) {
  if (n.kind == Kind::Name && n.target != kUndefined) out.push_back(n.target);
  for (const Node& item : n.items) namesIn(item, out);
}

// `known` holds the property per production as found so far. An empty Sequence is productive
// (all_of over nothing), while an empty Choice is not (any_of over nothing). Group and Repeat look
// only at their first item, and an undefined name is never productive.
bool productive(const Node& n, const std::vector<char>& known) {
  switch (n.kind) {
    case Kind::Sequence:
      return std::all_of(n.items.begin(), n.items.end(),
                         [&](const Node& i) { return productive(i, known); });
    case Kind::Choice:
      return std::any_of(n.items.begin(), n.items.end(),
                         [&](const Node& i) { return productive(i, known); });
    case Kind::Optional:
    case Kind::Terminal:
    case Kind::Prose:
      return true;
    case Kind::Group:
    case Kind::Repeat:
      return !n.items.empty() && productive(n.items[0], known);
    case Kind::Name:
      return n.target != kUndefined && known[n.target];
  }
  return false;
}

// An empty Sequence, Group or Repeat is nullable; an empty Choice is not.
bool nullable(const Node& n, const std::vector<char>& known) {
  switch (n.kind) {
    case Kind::Sequence:
      return std::all_of(n.items.begin(), n.items.end(),
                         [&](const Node& i) { return nullable(i, known); });
    case Kind::Choice:
      return std::any_of(n.items.begin(), n.items.end(),
                         [&](const Node& i) { return nullable(i, known); });
    case Kind::Optional:
      return true;
    case Kind::Terminal:
    case Kind::Prose:
      return false;
    case Kind::Group:
    case Kind::Repeat:
      return n.items.empty() || nullable(n.items[0], known);
    case Kind::Name:
      return n.target != kUndefined && known[n.target];
  }
  return false;
}

// The productions whose text can begin `n`: a sequence's items up to its first one that
// cannot be empty.
void beginnings(const Node& n, const std::vector<char>& isNullable, std::vector<uint32_t>& out) {
  switch (n.kind) {
    case Kind::Sequence:
      // Example: for "[x] y z" with y not nullable, the Optional contributes x and is nullable, so
      // y is added next and the loop stops before z.
      for (const Node& i : n.items) {
        beginnings(i, isNullable, out);
        if (!nullable(i, isNullable)) break;
      }
      return;
    case Kind::Choice:
    case Kind::Optional:
    case Kind::Group:
    case Kind::Repeat:
      for (const Node& i : n.items) beginnings(i, isNullable, out);
      return;
    case Kind::Name:
      if (n.target != kUndefined) out.push_back(n.target);
      return;
    case Kind::Terminal:
    case Kind::Prose:
      return;
  }
}

// Every leaf is prose, and there is one.
bool onlyProse(const Node& n, bool& sawProse) {
  // A Name or Terminal anywhere fails the test. An empty Sequence or Choice passes without setting
  // sawProse, so an empty body is not counted as prose.
  if (n.kind == Kind::Prose) {
    sawProse = true;
    return true;
  }
  if (n.kind == Kind::Name || n.kind == Kind::Terminal) return false;
  return std::all_of(n.items.begin(), n.items.end(),
                     [&](const Node& i) { return onlyProse(i, sawProse); });
}

// The least fixpoint of a monotone property: a production is re-read when a production it
// names gains the property.
template <typename Eval>
std::vector<char> fixpoint(const std::vector<Node>& bodies,
                           const std::vector<std::vector<uint32_t>>& users, Eval eval) {
  const size_t n = bodies.size();
  std::vector<char> value(n, 0), queued(n, 1);
  std::vector<uint32_t> work(n);
  // Filled in reverse, so pop_back takes production 0 first and every body is read once at the
  // start.
  for (size_t p = 0; p < n; ++p) work[p] = uint32_t(n - 1 - p);
  while (!work.empty()) {
    const uint32_t p = work.back();
    work.pop_back();
    queued[p] = 0;
    // Values only go from 0 to 1. A production already set is never read again, and one whose body
    // still fails waits until a production it names gains the value and queues it once more.
    if (value[p] || !eval(bodies[p], value)) continue;
    value[p] = 1;
    for (uint32_t u : users[p])
      if (!value[u] && !queued[u]) {
        queued[u] = 1;
        work.push_back(u);
      }
  }
  return value;
}

// Removes every blank rather than collapsing runs, so "a b" and "ab" become equal.
std::string withoutWhiteSpace(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (char c : body)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out += c;
  return out;
}

}  // namespace

// The cut comes before trimming. With width 3, "ab cd" is cut to "ab ", then trimmed and
// upper-cased to "AB", so two names that agree on their first `width` characters share one key.
std::string lookupKey(std::string_view text, size_t width) {
  std::string k(base::rtrim(text.substr(0, std::min(text.size(), width))));
  for (char& c : k) c = char(base::upper1252(static_cast<unsigned char>(c)));
  return k;
}

// emplace keeps the first production with a key. A later production with the same key still gets
// its own index and body, but names resolve to the first one. Each element found adds one link of
// multiplicity 1, and elements that name no production add nothing.
Grammar grammarFromBodies(const std::vector<std::pair<std::string, std::string>>& productions,
                          size_t headerWidth) {
  Grammar g;
  g.headerWidth = headerWidth;
  Lookup byKey;
  for (const auto& [header, body] : productions) {
    byKey.emplace(lookupKey(header, headerWidth), uint32_t(g.graph.headers.size()));
    g.graph.headers.push_back(header);
    g.bodies.push_back(body);
  }
  for (uint32_t p = 0; p < g.bodies.size(); ++p)
    for (const std::string& element : bnf::findElements(g.bodies[p])) {
      auto it = byKey.find(lookupKey(element, headerWidth));
      if (it != byKey.end()) g.graph.links.push_back({p, it->second, 1});
    }
  return g;
}

HealthFindings checkHealth(const Grammar& grammar, std::optional<uint32_t> start) {
  HealthFindings f;
  const LinkGraph& graph = grammar.graph;
  const uint32_t n = uint32_t(graph.headers.size());
  auto sorted = [&](std::vector<uint32_t> v) {
    sortByHeader(graph, v);
    return v;
  };

  // Reach by the links.
  {
    std::vector<std::vector<uint32_t>> out(n);
    std::vector<char> entered(n, 0), reached(n, 0);
    // Links out of range or with multiplicity 0 are ignored. A self-link also marks its production
    // as entered, so a production linked only from itself, or a cycle entered from nowhere else,
    // is not a starting point and stays unreachable.
    for (const Link& l : graph.links)
      if (l.from < n && l.to < n && l.multiplicity > 0) {
        out[l.from].push_back(l.to);
        entered[l.to] = 1;
      }
    std::vector<uint32_t> work;
    if (start) {
      // A start out of range leaves the work list empty, so every production is reported
      // unreachable.
      if (*start < n) work.push_back(*start);
    } else {
      for (uint32_t p = 0; p < n; ++p)
        if (!entered[p]) work.push_back(p);
    }
    // The seeds are marked before the walk so that none is pushed twice.
    for (uint32_t p : work) reached[p] = 1;
    while (!work.empty()) {
      const uint32_t p = work.back();
      work.pop_back();
      for (uint32_t q : out[p])
        if (!reached[q]) {
          reached[q] = 1;
          work.push_back(q);
        }
    }
    std::vector<uint32_t> unreachable;
    for (uint32_t p = 0; p < n; ++p)
      if (!reached[p]) unreachable.push_back(p);
    f.unreachable = sorted(std::move(unreachable));
  }

  // The bodies, their names looked up.
  Lookup byKey;
  for (uint32_t p = 0; p < n; ++p)
    byKey.emplace(lookupKey(graph.headers[p], grammar.headerWidth), p);
  std::vector<Node> bodies(n);
  std::vector<std::vector<uint32_t>> users(n);
  for (uint32_t p = 0; p < n; ++p) {
    // A production beyond the list of bodies reads as an empty body.
    const std::string_view body =
        p < grammar.bodies.size() ? std::string_view(grammar.bodies[p]) : std::string_view();
    bodies[p] = resolve(bnf::readExpression(body).expression, byKey, grammar.headerWidth);
    std::vector<uint32_t> named;
    namesIn(bodies[p], named);
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    // Each production appears at most once in users[q], because `named` was made unique. These are
    // the productions that fixpoint queues again when q gains a property.
    for (uint32_t q : named) users[q].push_back(p);
  }

  const auto isProductive = fixpoint(bodies, users, productive);
  // Nullability must be complete before the beginnings below, which read it.
  const auto isNullable = fixpoint(bodies, users, nullable);
  std::vector<uint32_t> unproductive, nullables, prose;
  for (uint32_t p = 0; p < n; ++p) {
    if (!isProductive[p]) unproductive.push_back(p);
    if (isNullable[p]) nullables.push_back(p);
    bool sawProse = false;
    if (onlyProse(bodies[p], sawProse) && sawProse) prose.push_back(p);
  }
  f.unproductive = sorted(std::move(unproductive));
  f.nullable = sorted(std::move(nullables));
  f.prose = sorted(std::move(prose));

  // Left recursion: the knots of the graph of what each body can begin with.
  LinkGraph begins;
  // The beginnings graph keeps the same headers and links each body to what it can begin with.
  // analyzeStructure gives a nonzero knot to a component of several members or to one with a
  // self-link, so "<a> ::= <a> x" counts as left-recursive.
  begins.headers = graph.headers;
  for (uint32_t p = 0; p < n; ++p) {
    std::vector<uint32_t> first;
    beginnings(bodies[p], isNullable, first);
    // Repeated beginnings give repeated links, which arcsOf sums into one arc.
    for (uint32_t q : first) begins.links.push_back({p, q, 1});
  }
  const GrammarStructure beginsStructure = analyzeStructure(begins);
  std::vector<uint32_t> leftRecursive;
  for (uint32_t p = 0; p < n; ++p)
    if (beginsStructure.knotOf[p] != 0) leftRecursive.push_back(p);
  f.leftRecursive = sorted(std::move(leftRecursive));

  // Duplicates: groups of equal bodies.
  std::map<std::string, std::vector<uint32_t>> byBody;
  // The map orders groups by stripped body. Productions with empty or blank-only bodies form one
  // group and are paired like any others.
  for (uint32_t p = 0; p < n; ++p)
    byBody[withoutWhiteSpace(p < grammar.bodies.size() ? grammar.bodies[p] : std::string())]
        .push_back(p);
  for (auto& [body, members] : byBody) {
    if (members.size() < 2) continue;
    // Sorting the members first makes members[0] the first in key order, paired with each other
    // member.
    sortByHeader(graph, members);
    for (size_t i = 1; i < members.size(); ++i) f.duplicates.emplace_back(members[0], members[i]);
  }
  // Stable, so pairs whose first and second headers compare equal as keys keep the map's order.
  std::stable_sort(f.duplicates.begin(), f.duplicates.end(), [&](const auto& a, const auto& b) {
    const int c = base::compareKeyText(graph.headers[a.first], graph.headers[b.first]);
    if (c != 0) return c < 0;
    return base::compareKeyText(graph.headers[a.second], graph.headers[b.second]) < 0;
  });
  return f;
}

}  // namespace ormile::analysis
