// Small bills of materials for the tree tests: productions with headers, structure rows
// between them, and the tree read back as "depth header" lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tree/bom_levels.h"
#include "tree/tree_list.h"

namespace ormile::test {

// Bills of materials that no real grammar has, for the bounds of the walks, added in one
// transaction under clause 1 with ids from `first` on: a chain of `n` productions, each
// containing the next; and `levels` levels of two productions, each containing both of the
// level below, so that each of the two roots has 2^(levels + 1) - 1 nodes below and with it.
inline void addInOneGo(data::Session& s, const std::function<void()>& add) {
  ASSERT_EQ(s.tables().logout(5, {&s[data::Handle::X], &s[data::Handle::XS]}),
            store::ErrorCode::None);
  add();
  ASSERT_EQ(s.tables().commit(), store::ErrorCode::None);
}
inline void addChain(data::Session& s, int n, int first = 1000) {
  addInOneGo(s, [&] {
    addXS(s, 0, first, first, 1);  // root rows are numbered apart from other roots
    for (int i = 0; i < n; ++i) {
      addX(s, first + i, 1, "<chain " + std::to_string(i) + ">");
      if (i + 1 < n) addXS(s, first + i, first + i + 1, 1, 1);
    }
  });
}
inline void addDoubling(data::Session& s, int levels, int first = 100000) {
  addInOneGo(s, [&] {
    addXS(s, 0, first, first, 1);
    addXS(s, 0, first + 1, first + 1, 1);
    for (int l = 0; l <= levels; ++l)
      for (int k = 0; k < 2; ++k) {
        const int id = first + 2 * l + k;
        addX(s, id, 1, std::string(k ? "<b" : "<a") + std::to_string(l) + ">");
        if (l < levels) {
          addXS(s, id, first + 2 * (l + 1), 1, 1);
          addXS(s, id, first + 2 * (l + 1) + 1, 2, 1);
        }
      }
  });
}

class TreeTest : public DataTest {
 protected:
  TreeTest() : s(newSession()) {
    addPart(*s, 1, "Foundation");
    addClause(*s, 1, 1, "4.1");
    auto& t = (*s)[data::Handle::XST];
    t.clear();
    t.setLong(data::fld::XST::XSTId, 1);
    t.setString(data::fld::XST::XSTName, "Contains");
    EXPECT_EQ(t.add(), store::ErrorCode::None);
  }
  void productions(const std::vector<std::pair<int, std::string>>& xs) {
    for (const auto& [id, header] : xs) addX(*s, id, 1, header);
  }
  // Every shown entry as "depth header", depth negative while collapsed.
  static std::vector<std::string> shown(const tree::TreeList& t) {
    std::vector<std::string> out;
    for (int i = 0; i < int(t.entries().size()); ++i)
      out.push_back(std::to_string(t.entries()[size_t(i)].depth) + " " + std::string(t.text(i)));
    return out;
  }
  tree::TreeList explosion() {
    return tree::TreeList(*s, tree::explosionLevels([this] { return type; }));
  }
  tree::TreeList whereUsed() {
    return tree::TreeList(*s, tree::whereUsedLevels([this] { return type; }));
  }

  std::unique_ptr<data::Session> s;
  int32_t type = 1;
};

}  // namespace ormile::test
