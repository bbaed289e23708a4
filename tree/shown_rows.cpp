/*
 * Turns entries of a tree list into rows for a front-end update, adding a text, cut-link tip or
 * knot tip only when it differs from what was last sent for that text index. The maps of one
 * ShownRows outlive each call to add, so later updates carry only changes.
 */
#include "tree/shown_rows.h"

#include "base/text.h"
#include "tree/bom_levels.h"

namespace ormile::tree {

std::string cutLinkTip(const std::string& header) {
  return "Cut link: would recurse into " + header;
}

std::string knotTip(uint32_t number, size_t size) {
  return "Knot " + std::to_string(number) + ": " + std::to_string(size) +
         (size == 1 ? " production that contains itself" : " productions that contain each other");
}

void ShownRows::add(const TreeList& tree, data::TreeKind kind, int first, int count,
                    const HeaderOf& headerOf, platform::TreeUpdate& update,
                    const KnotTipOf& knotTipOf) {
  std::unordered_map<int32_t, std::string> tips;  // by recursion target, asked once here
  update.rows.reserve(update.rows.size() + size_t(count));
  for (int i = first; i < first + count; ++i) {
    const RowRef ref = tree.textRef(i);
    // Index 0 means no text; otherwise the row reference plus one, so reference 4 gives index 5.
    uint32_t text = ref == kNoRow ? 0 : ref + 1;
    const ShownProduction shown = shownProduction(tree, kind, i);
    if (const int32_t target = shown.recursesInto; target != 0) {
      // A cut link's index comes from its structure row's primary instead, and it gets no knot
      // tip.
      text = tree.node(i).primary + 1;
      auto [tip, fresh] = tips.try_emplace(target);
      if (fresh) tip->second = cutLinkTip(headerOf(target));
      std::string& known = cutLinkTips_[text];
      if (known != tip->second) {
        known = tip->second;
        update.cutLinks.emplace_back(text, tip->second);
      }
    } else if (text && knotTipOf) {
      std::string tip = knotTipOf(shown.xid);
      auto known = knotTips_.find(text);
      // An index with no tip yet is sent only a non-empty tip; a known one only a changed tip.
      if (known == knotTips_.end() ? !tip.empty() : known->second != tip) {
        knotTips_[text] = tip;
        update.knots.emplace_back(text, std::move(tip));
      }
    }
    if (text) {
      if (texts_.size() <= text) texts_.resize(size_t(text) + 1);
      auto& known = texts_[text];
      std::string_view now = tree.text(i);
      if (!known || *known != now) {
        known = std::string(now);
        update.texts.emplace_back(text, base::cp1252ToUtf8(now));
      }
    }
    update.rows.push_back({text, tree.entries()[size_t(i)].depth});
  }
}

}  // namespace ormile::tree
