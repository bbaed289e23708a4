/*
 * Turns the condensed graph of a grammar's productions into in-memory tree items, with each knot
 * or lone production as one item. The item's children are the nodes that use it, so the tree runs
 * from used productions up to their users. condensedWhereUsedLevels then describes a single level
 * over those items, read through a callback at each operation.
 */
#include "tree/knot_levels.h"

#include <algorithm>

#include "base/text.h"

namespace ormile::tree {

// For example, knot 3 of one production named "<a>  " gives "Knot 3 (1 production): <a>".
std::string knotNodeText(uint32_t number, size_t size, std::string_view first) {
  return "Knot " + std::to_string(number) + " (" + std::to_string(size) +
         (size == 1 ? " production): " : " productions): ") + std::string(base::rtrim(first));
}

MemoryItems condensedWhereUsedItems(const std::vector<std::string>& headers,
                                    const std::vector<int32_t>& xids,
                                    const analysis::GrammarStructure& structure) {
  MemoryItems m;
  // Productions past the shorter of the two lists get no item, and nodes whose first member lies
  // there are skipped.
  const size_t n = std::min(headers.size(), structure.nodeOf.size());
  m.items.resize(n);
  // Each node by its first member: the production it is named after.
  auto first = [&](uint32_t node) { return structure.nodes[node].members.front(); };
  auto byHeader = [&](uint32_t a, uint32_t b) {
    const int c = base::compareKeyText(headers[a], headers[b]);
    // The index breaks ties, so headers that compare equal still sort the same way every time.
    return c != 0 ? c < 0 : a < b;
  };
  for (uint32_t v = 0; v < structure.nodes.size(); ++v) {
    const auto& node = structure.nodes[v];
    if (node.members.empty() || first(v) >= n) continue;
    const uint32_t p = first(v);
    MemoryItems::Item& item = m.items[p];
    item.key = p < xids.size() ? xids[p] : 0;
    // A knot is always a root; a lone production is one only when some node uses it, so
    // productions used by nothing appear only as children.
    if (node.knot != 0) {
      item.text = knotNodeText(node.knot, node.members.size(), headers[p]);
      for (uint32_t member : node.members)
        if (member < n) item.alsoNamed.push_back(headers[member]);
      m.roots.push_back(p);
    } else {
      item.text = std::string(base::rtrim(headers[p]));
      if (!node.in.empty()) m.roots.push_back(p);
    }
    for (const auto& [user, weight] : node.in)
      if (user < structure.nodes.size() && !structure.nodes[user].members.empty() &&
          first(user) < n)
        item.children.push_back(first(user));
    std::sort(item.children.begin(), item.children.end(), byHeader);
  }
  std::sort(m.roots.begin(), m.roots.end(), byHeader);
  return m;
}

// Both readings have no key: roots at the top, and users under level 0 with childLevel 0, so the
// one level nests to any depth.
std::vector<LevelDef> condensedWhereUsedLevels(std::function<const MemoryItems*()> items) {
  LevelDef knots;
  knots.name = "Where Used, knots collapsed";
  knots.primary = data::Handle::AXUR;
  Reading roots;
  roots.parentLevel = -1;
  Reading users;
  users.parentLevel = 0;
  knots.readings = {roots, users};
  knots.childLevel = 0;
  knots.textField = data::fld::X::BNF_Header;
  knots.productionField = data::fld::X::XId;
  knots.clearOnRestore = {data::Handle::AXS, data::Handle::AXMas};
  knots.memory = std::move(items);
  return {knots};
}

}  // namespace ormile::tree
