// The tree-list component: the display list of a tree (one entry per shown node, with its
// depth, negative while the node has children that are not shown), the levels that read
// the nodes from the tables (or hold them in memory, as an analysis found them), and the
// operations on them (expand, collapse, explode, refresh). Each node keeps copies of its
// rows, shared by every node that shows the same row, and puts them back into the record
// buffers when it is selected or visited.
//
// Walks over the tree are iterative (no recursion per level, so any depth is safe), read each
// range once per operation, and stop at a node limit or when the caller's watch says so; an
// operation that stops leaves the list as it was. Each change of the list is recorded as the
// range of entries it replaced, so that a front end can be sent only what changed.
//
// Toolkit-independent: a front end shows entries() and reports the user's operations.
// Procedure thread only: a tree belongs to its window's thread and reads through its session.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/relations/session.h"

namespace ormile::tree {

using RowRef = uint32_t;
constexpr RowRef kNoRow = ~RowRef(0);

// Copies of rows, one per distinct row of a table, shared by all the nodes that show it. A
// copy lives as long as its tree (a row read again replaces its copy in place), so a RowRef
// names the same row for the tree's life.
class RowPool {
 public:
  RowRef intern(data::Table table, int64_t recordId, const store::Record& record);
  const store::Record& row(RowRef ref) const { return rows_[ref]; }
  size_t size() const { return rows_.size(); }

 private:
  std::deque<store::Record> rows_;
  std::unordered_map<uint64_t, RowRef> index_;  // (table, record id) -> copy
};

struct Node {
  uint16_t level = 0;
  RowRef primary = kNoRow;  // the copy of the level's own row
  RowRef joined = kNoRow;   // the copy of the joined row, or kNoRow when it is missing
};

// One shown node: the node and its depth (1 for a root; negative while collapsed with
// children).
struct Entry {
  Node node;
  int32_t depth = 1;
};

// A filter condition of a level, named as the level's definition names it.
struct Filter {
  std::string name;
  std::function<bool(const store::Record& row)> keep;
};

// How a level reads its rows below a parent of a given level (or the roots).
struct Reading {
  int parentLevel = -1;  // -1: the roots
  int key = -1;          // the order; -1: record order
  // Range: child field = parent's primary field (or a fixed value when parentField < 0).
  struct Link {
    int parentField;
    int childField;
    std::function<int32_t()> fixed;  // for parentField < 0
  };
  std::vector<Link> range;
  std::vector<Filter> filters;
};

// The nodes of a level held in memory rather than read from a table (a tree over what an
// analysis found): items numbered 0, 1, ..., each with its text, the other names a search
// finds it by, the items below it in the order they are shown, and the key that a node of
// it puts into the level's record buffer when it is selected. An item number out of range
// is an item without text or children.
struct MemoryItems {
  struct Item {
    std::string text;                    // Windows-1252
    std::vector<std::string> alsoNamed;  // Windows-1252
    std::vector<uint32_t> children;
    int32_t key = 0;
  };
  std::vector<uint32_t> roots;  // in the order they are shown
  std::vector<Item> items;

  const Item* item(uint32_t i) const { return i < items.size() ? &items[i] : nullptr; }
};

// A level: a view over one table, optionally joined to one more.
struct LevelDef {
  std::string name;
  data::Handle primary;
  std::optional<data::Handle> join;
  int joinKey = -1;
  std::vector<std::pair<int, int>> joinLink;  // (primary field, join field)
  std::vector<Reading> readings;              // one per parent level that has this as child
  int childLevel = -1;                        // the level of this level's children; -1: none
  bool textFromJoin = false;                  // the node text is the sort field
  int textField = 0;
  bool productionFromJoin = false;  // the production a node shows, for the ancestor rule
  int productionField = 0;
  bool leaveOutChildless = false;  // the level keeps only rows that have children
  // Buffers that must hold no row while a node of this level is selected.
  std::vector<data::Handle> clearOnRestore;
  // A level held in memory: the items as they are now (asked at each reading, so that the
  // owner may replace them between operations). Its nodes read no table: a node's `primary`
  // is its item's number, its text the item's, it is shown as a production of its own for the
  // ancestor rule, and selected it puts the item's key into `productionField` of an emptied
  // `primary` buffer. Its readings give only the parent levels (no range, no filters); its
  // siblings keep the items' order.
  std::function<const MemoryItems*()> memory;
};

// The most nodes a list holds: far above real grammars (SQL:1999 has 744 341 where-used nodes,
// the next standard about 1.2 million), far below what a machine cannot hold. A grammar whose
// trees grow past it (a production that doubles at every level) stops there.
constexpr size_t kNodeLimit = 10'000'000;

// What a walk over many nodes may do: list at most `nodeLimit` nodes in all, and go on only
// while `goOn`, asked every kWatchStep nodes listed with the count so far, says so.
struct Watch {
  size_t nodeLimit = kNodeLimit;
  std::function<bool(size_t nodes)> goOn;
};
constexpr size_t kWatchStep = 16384;

// How an operation ended. Unless Done, the list, the selection and the states are as they
// were before it.
enum class Outcome { Done, Cancelled, TooManyNodes };

// What changed in entries() since the last takeChange(): the `removed` entries from `first`
// on, of the list as it was then, are now the `inserted` entries from `first` on. Entries
// outside that range are the same nodes with the same depths.
struct Change {
  int first = 0;
  int removed = 0;
  int inserted = 0;
  bool any() const { return removed > 0 || inserted > 0; }
};

// Which way a search goes from its entry: that entry first, then on (From); the next node
// after it (Next); the node before it (Previous). Each wraps around at the ends.
enum class Seek { From, Next, Previous };

// What a search found: the entry of the match, or -1 when nothing matched (or it stopped).
struct Found {
  Outcome outcome = Outcome::Done;
  int entry = -1;
};

class TreeList {
 public:
  TreeList(data::Session& session, std::vector<LevelDef> levels);

  // Called after every change of the selection, with the selected entry (-1: none).
  void setSelectionHook(std::function<void(int entry)> hook) { hook_ = std::move(hook); }
  void setWatch(Watch watch) { watch_ = std::move(watch); }

  const std::vector<Entry>& entries() const { return entries_; }
  const Node& node(int entry) const { return entries_[size_t(entry)].node; }
  // The node's text (Windows-1252, without trailing blanks).
  std::string_view text(int entry) const;
  // The copy that holds the node's text: nodes that show the same row share it. kNoRow when
  // the row is missing (the text is empty). For a node held in memory, its item's number.
  RowRef textRef(int entry) const;
  bool hasChildren(int entry) const;  // shown or not
  // Whether `match` holds for the node's text or, for a node held in memory, one of the other
  // names of its item.
  bool named(int entry, const std::function<bool(std::string_view text)>& match) const;
  // The item of a node held in memory; null for a node read from a table.
  const MemoryItems::Item* memoryItem(int entry) const;
  bool isExpanded(int entry) const;
  int selected() const { return selected_; }
  bool exploded() const { return exploded_; }
  bool collapsed() const { return collapsed_; }
  const RowPool& pool() const { return pool_; }
  // Changes with every change of the display list (not of the selection alone, nor with an
  // operation that changes nothing).
  uint64_t generation() const { return generation_; }
  // The store failure that cut the reading of the last operation short, with its text; None
  // when it read everything. The entries then show only what was read.
  store::ErrorCode readError() const { return readError_; }
  const std::string& readErrorText() const { return readErrorText_; }
  // The change of the display list since the last call (see Change).
  Change takeChange();
  // Numbers the list as it is now after `generation` (another tree's, whose list a front end
  // showed in the place of this one): input read from that list is then told stale here too.
  void continueAfter(uint64_t generation) { generation_ = std::max(generation_, generation) + 1; }

  // Loads the roots, every node collapsed.
  Outcome loadRoots();
  // Selects an entry of the list; false, changing nothing, when there is no such entry.
  bool select(int entry);
  // Puts the entry's copies back into the record buffers, without the hook.
  void visit(int entry);

  Outcome expand(int entry);  // one level; nothing when already expanded or a leaf
  void collapse(int entry);   // removes the descendants
  Outcome explodeNode(int entry);
  Outcome explodeAll();
  Outcome collapseAll();
  Outcome refreshNode(int entry);
  Outcome refreshTree();  // reloads; nodes that were expanded are expanded again

  // Ctrl+PgUp / Ctrl+PgDn: the previous root or the parent; the next root or the first
  // following node less deep.
  int moveUp(int entry) const;
  int moveDown(int entry) const;
  // The parent entry of `entry`, or -1 for a root.
  int parent(int entry) const;

  // Searches the node texts (Windows-1252, without trailing blanks) of the whole tree as
  // Explode All would show it, in that order, starting at `from` (-1: as if before the first
  // root) as `seek` says and wrapping around at the ends: nodes not loaded yet are read as
  // the search reaches them. A match below collapsed nodes is brought into the list by
  // expanding each node on the path to it by one level, as the user would; the match is then
  // selected (the hook runs). Nothing matched, or stopped by the watch: the list, the
  // selection and the states are as they were.
  Found find(const std::function<bool(std::string_view text)>& match, int from, Seek seek);
  // Selects the child of `entry` whose text matches, expanding `entry` by one level when it
  // is collapsed; -1, changing nothing, when no child matches.
  Found findChild(int entry, const std::function<bool(std::string_view text)>& match);

 private:
  class Ancestors;
  struct Batch;
  store::ErrorCode readError_ = store::ErrorCode::None;
  std::string readErrorText_;
  int batches_ = 0;  // operations under way, nested
  class Before;
  // Where a walk opens nodes: none (each probed for children), all (to the leaves), or those
  // that were expanded in the list as it was before (Refresh Tree).
  enum class Open { None, All, AsBefore };

  const LevelDef& level(int i) const { return levels_[size_t(i)]; }
  const Reading* readingFor(int childLevel, int parentLevel) const;
  // The children of `parent` (null: roots) at `childLevel`, sorted as siblings; read once per
  // operation and kept until it ends.
  const std::vector<Node>& children(const Node* parent, int childLevel);
  // The roots that the list shows (those with children where the level asks for that).
  std::vector<Node> shownRoots();
  bool probe(const Node& node);
  int32_t production(const Node& node) const;
  std::vector<int32_t> ancestors(int entry) const;
  // The end of the entry's subtree: the first entry after it that is not its descendant.
  size_t subtreeEnd(int entry) const;
  // Lists `tops` at `depth` with their subtrees as `open` says (AsBefore: as in `before`),
  // after `path`, into `out`; `kept` entries of the list stay beside them (for the limit).
  Outcome walk(const std::vector<Node>& tops, int depth, Ancestors& path, Open open,
               const Before* before, size_t kept, std::vector<Entry>& out);
  void readRows(const Node* parent, int childLevel, const Reading& r, std::vector<Node>& out,
                bool firstOnly);
  // Keeps `e` as the operation's read error when it is a failure of the store and the first.
  void noteReadFailure(const data::TableHandle& h, store::ErrorCode e);
  // The text of a node, loaded or not.
  std::string_view nodeText(const Node& n) const;
  bool nodeNamed(const Node& n, const std::function<bool(std::string_view)>& match) const;
  const MemoryItems::Item* itemOf(const Node& n) const;
  // Lists the node at `entry` (collapsed) expanded along `path`: each node of `path` is the
  // index of a child of the one before it (the first one a child of the entry's node), each
  // is expanded one level, and the last one is listed as loading would list it. Returns the
  // entry of the last one.
  Found expandPath(int entry, const std::vector<size_t>& path, Ancestors& above);
  // Replaces entries [first, first + removed) by `with`, recording the change.
  void replace(size_t first, size_t removed, std::vector<Entry> with);
  void record(size_t first, size_t removed, size_t inserted);
  // The children of a node depend only on the levels and on the parent's range values
  // (at most two in every level here), which the key holds exactly.
  struct MemoKey {
    uint64_t levels = 0;
    uint64_t values = 0;
    bool operator==(const MemoKey&) const = default;
  };
  struct MemoHash {
    size_t operator()(const MemoKey& k) const {
      return k.levels * 0x9E3779B97F4A7C15ull ^ k.values;
    }
  };
  MemoKey memoKey(const Node* parent, int childLevel) const;
  void afterChange();

  data::Session& session_;
  std::vector<LevelDef> levels_;
  RowPool pool_;
  std::vector<Entry> entries_;
  int selected_ = -1;
  uint64_t generation_ = 0;
  bool exploded_ = false;
  bool collapsed_ = false;
  std::function<void(int)> hook_;
  Watch watch_;
  // The change since takeChange(): entries_ kept `prefix_` entries at its start and `suffix_`
  // at its end of the `base_` it had then.
  size_t base_ = 0, prefix_ = 0, suffix_ = 0;
  // Within one operation each range is read once (children, and the probes for them).
  std::unordered_map<MemoKey, std::vector<Node>, MemoHash> childMemo_;
  std::unordered_map<MemoKey, bool, MemoHash> probeMemo_;
};

}  // namespace ormile::tree
