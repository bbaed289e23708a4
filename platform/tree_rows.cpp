/*
 * Keeps a tree list as compact rows that point into a table of texts, with tips for cut links and
 * knots kept per text index. An update is applied in two steps: setTexts refreshes the texts, tips
 * and stamp, then replace splices the new rows over a range clamped to the list. The lookups go
 * through a row's text index and return a shared empty string when nothing is set there.
 */
#include "platform/tree_rows.h"

#include <algorithm>
#include <cstdlib>

namespace ormile::platform {

void TreeRows::setTexts(const TreeUpdate& update) {
  if (update.reset) {
    texts_.clear();
    cutLinkTips_.clear();
    knotTips_.clear();
  }
  // The table grows to reach any index named, and the gaps stay empty strings: index 5 on an empty
  // table makes it 6 long.
  for (const auto& [index, text] : update.texts) {
    if (index >= texts_.size()) texts_.resize(size_t(index) + 1);
    texts_[index] = text;
  }
  for (const auto& [index, tip] : update.cutLinks) {
    // An empty tip removes the mark instead of storing it, so cutLink() and knot() can test for an
    // empty tip.
    if (tip.empty())
      cutLinkTips_.erase(index);
    else
      cutLinkTips_[index] = tip;
  }
  for (const auto& [index, tip] : update.knots) {
    if (tip.empty())
      knotTips_.erase(index);
    else
      knotTips_[index] = tip;
  }
  stamp_ = update.stamp;
}

std::pair<int, int> TreeRows::cut(int first, int removed) const {
  const int n = int(rows_.size());
  // A range outside the list is clamped to it: with 10 rows, (12, 5) becomes (10, 0), an append,
  // and (8, 5) becomes (8, 2).
  first = std::clamp(first, 0, n);
  removed = std::clamp(removed, 0, n - first);
  return {first, removed};
}

std::pair<int, int> TreeRows::replace(int first, int removed, const std::vector<TreeRow>& rows) {
  auto [at, count] = cut(first, removed);
  // When the whole list is replaced, a plain assignment takes the new rows at their own size.
  if (at == 0 && size_t(count) == rows_.size()) {
    rows_ = std::vector<TreeRow>(rows);  // the whole list, at its size (not the old one's)
    return {at, count};
  }
  // Overwrite what both ranges share, then insert or erase the difference: one move of the
  // rows behind at most.
  const size_t shared = std::min(size_t(count), rows.size());
  std::copy_n(rows.begin(), shared, rows_.begin() + at);
  if (rows.size() > size_t(count))
    rows_.insert(rows_.begin() + at + long(shared), rows.begin() + long(shared), rows.end());
  else
    rows_.erase(rows_.begin() + at + long(shared), rows_.begin() + at + count);
  return {at, count};
}

const std::string& TreeRows::text(size_t i) const {
  // The empty text is returned by reference, so it needs static storage for the reference to stay
  // valid.
  static const std::string none;
  const uint32_t t = rows_[i].text;
  return t < texts_.size() ? texts_[t] : none;
}

const std::string& TreeRows::cutLinkTip(size_t i) const {
  static const std::string none;
  if (cutLinkTips_.empty()) return none;
  auto it = cutLinkTips_.find(rows_[i].text);
  return it == cutLinkTips_.end() ? none : it->second;
}

const std::string& TreeRows::knotTip(size_t i) const {
  static const std::string none;
  if (knotTips_.empty()) return none;
  auto it = knotTips_.find(rows_[i].text);
  return it == knotTips_.end() ? none : it->second;
}

bool TreeRows::expanded(size_t i) const {
  const int depth = rows_[i].depth;
  // A node is open when the next row lies deeper. abs() is needed because that child may itself be
  // collapsed and carry a negative depth: depths 1, -2 make row 0 expanded.
  return depth > 0 && i + 1 < rows_.size() && std::abs(rows_[i + 1].depth) > depth;
}

}  // namespace ormile::platform
