// A tree list as a front end keeps it, and the changes a procedure pushes to it. The rows are
// small (the index of a text and a signed depth), the texts are kept once each and shared by
// every row that shows them, and a change names the rows it replaces, so that a change of one
// node costs that node, not the whole list. Both front ends apply changes through TreeRows,
// so what tests read headless is what the Qt list holds.
//
// Thread contract: TreeUpdate is immutable once pushed and may be read from any thread;
// TreeRows has one owner (the GUI thread, or the headless screen under its lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ormile::platform {

// One shown node: the index of its text in the list's texts, and its depth (1 for a root;
// negative while it is collapsed and has children).
struct TreeRow {
  uint32_t text = 0;
  int32_t depth = 1;
};

// One change of a tree list, pushed whole by its procedure: `texts` are set first (index,
// UTF-8 text; the table grows as needed, a text never set is empty) with their `cutLinks`
// marks, then rows [first,
// first + removed) of the list as the front end holds it become `rows`, and `selected` is
// highlighted (-1: none). `stamp` names the list as it is after the change: input about the
// list carries the stamp of the list it was read from (Event::stamp).
struct TreeUpdate {
  uint64_t stamp = 0;
  // The list shows another tree from now on: every text and mark the front end holds is
  // dropped before `texts` are set (their indices mean other rows now).
  bool reset = false;
  std::vector<std::pair<uint32_t, std::string>> texts;
  // Texts that stand for a cut link (a use of a production cut where it would close a
  // recursion), each with its tip naming the production it would have recursed into (UTF-8);
  // every row that shows such a text is drawn with the cut-link mark. An empty tip takes the
  // mark off. The mark belongs to the text, not the row, so the rows stay two words each and
  // a list pays only for the cut links it shows.
  std::vector<std::pair<uint32_t, std::string>> cutLinks;
  // Texts that show a production in a knot (productions that all reach each other), each
  // with its tip naming the knot's number and size (UTF-8); drawn with the knot mark, as the
  // cut links are. An empty tip takes the mark off; a cut link's mark wins over it.
  std::vector<std::pair<uint32_t, std::string>> knots;
  int first = 0;
  int removed = 0;
  std::vector<TreeRow> rows;
  int selected = -1;
};

class TreeRows {
 public:
  // The whole of an update, in the order of its steps below.
  void apply(const TreeUpdate& update) {
    setTexts(update);
    replace(update.first, update.removed, update.rows);
  }
  // The steps of apply() for a front end that announces the rows it removes and inserts.
  // The texts and the stamp:
  void setTexts(const TreeUpdate& update);
  // Rows [first, first + removed) become `rows`; a range outside the list is cut to it.
  // Returns the range that was replaced, cut as it was.
  std::pair<int, int> replace(int first, int removed, const std::vector<TreeRow>& rows);
  // The range that replace() would cut from (first, removed).
  std::pair<int, int> cut(int first, int removed) const;

  size_t size() const { return rows_.size(); }
  const TreeRow& row(size_t i) const { return rows_[i]; }
  // The text of row `i` (UTF-8).
  const std::string& text(size_t i) const;
  // Whether row `i` stands for a cut link, and the tip that says where it would recurse
  // (empty when it does not).
  bool cutLink(size_t i) const { return !cutLinkTip(i).empty(); }
  const std::string& cutLinkTip(size_t i) const;
  // Whether row `i` shows a production in a knot, and the tip that names the knot (empty
  // when it does not).
  bool knot(size_t i) const { return !knotTip(i).empty(); }
  const std::string& knotTip(size_t i) const;
  uint64_t stamp() const { return stamp_; }
  // Whether row `i` shows its children below it.
  bool expanded(size_t i) const;

 private:
  std::vector<std::string> texts_;
  std::unordered_map<uint32_t, std::string> cutLinkTips_;  // by text index
  std::unordered_map<uint32_t, std::string> knotTips_;     // by text index
  std::vector<TreeRow> rows_;
  uint64_t stamp_ = 0;
};

}  // namespace ormile::platform
