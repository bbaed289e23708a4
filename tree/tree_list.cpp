#include "tree/tree_list.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "data/tables/range_walk.h"

namespace ormile::tree {

RowRef RowPool::intern(data::Table table, int64_t recordId, const store::Record& record) {
  uint64_t key = (uint64_t(table) << 56) | uint64_t(recordId);
  auto [it, fresh] = index_.try_emplace(key, RowRef(rows_.size()));
  if (fresh)
    rows_.push_back(record);
  else
    rows_[it->second] = record;  // read again: every node that shows the row sees it as now
  return it->second;
}

// The productions on the path from a root to the node being listed, for the rule that a
// production already shown above a node is a leaf there. Real trees are shallow and are
// searched along the path; past kShallow levels (a chain of productions thousands deep) the
// deeper part is counted in a hash map, so each look-up stays cheap at any depth.
class TreeList::Ancestors {
 public:
  explicit Ancestors(std::vector<int32_t> path = {}) {
    for (int32_t p : path) push(p);
  }
  bool contains(int32_t production) const {
    const size_t shallow = std::min(path_.size(), kShallow);
    for (size_t i = 0; i < shallow; ++i)
      if (path_[i] == production) return true;
    return path_.size() > kShallow && deep_.count(production) > 0;
  }
  void push(int32_t production) {
    if (path_.size() >= kShallow) ++deep_[production];
    path_.push_back(production);
  }
  void pop() {
    if (path_.size() > kShallow) {
      auto it = deep_.find(path_.back());
      if (--it->second == 0) deep_.erase(it);
    }
    path_.pop_back();
  }

 private:
  static constexpr size_t kShallow = 48;
  std::vector<int32_t> path_;
  std::unordered_map<int32_t, uint32_t> deep_;  // productions at kShallow and deeper
};

// One operation's reading: the tables in one read burst, each range read once.
struct TreeList::Batch {
  explicit Batch(TreeList& t) : tree(t), burst(t.session_.tables()) {
    // Nested batches (an operation that runs another) keep the outer one's first failure.
    if (tree.batches_++ == 0) {
      tree.readError_ = store::ErrorCode::None;
      tree.readErrorText_.clear();
    }
  }
  ~Batch() {
    // An operation that runs others (a search that expands the path to its match) reads
    // each range once in all: the memo lives as long as the outermost batch.
    if (--tree.batches_ > 0) return;
    tree.childMemo_.clear();
    tree.probeMemo_.clear();
  }
  TreeList& tree;
  data::ReadBurst burst;
};

TreeList::TreeList(data::Session& session, std::vector<LevelDef> levels)
    : session_(session), levels_(std::move(levels)) {}

std::string_view TreeList::text(int entry) const {
  return nodeText(node(entry));
}

RowRef TreeList::textRef(int entry) const {
  const Node& n = node(entry);
  // A node held in memory: its item's number stands for its text.
  return level(n.level).textFromJoin ? n.joined : n.primary;
}

const MemoryItems::Item* TreeList::itemOf(const Node& n) const {
  const LevelDef& l = level(n.level);
  if (!l.memory) return nullptr;
  const MemoryItems* items = l.memory();
  return items ? items->item(n.primary) : nullptr;
}

const MemoryItems::Item* TreeList::memoryItem(int entry) const {
  if (entry < 0 || size_t(entry) >= entries_.size()) return nullptr;
  return itemOf(node(entry));
}

std::string_view TreeList::nodeText(const Node& n) const {
  const LevelDef& l = level(n.level);
  if (l.memory) {
    const MemoryItems::Item* item = itemOf(n);
    return item ? std::string_view(item->text) : std::string_view();
  }
  const RowRef ref = l.textFromJoin ? n.joined : n.primary;
  return ref == kNoRow ? std::string_view() : pool_.row(ref).getTrimmed(l.textField);
}

bool TreeList::nodeNamed(const Node& n, const std::function<bool(std::string_view)>& match) const {
  if (match(nodeText(n))) return true;
  if (const MemoryItems::Item* item = itemOf(n))
    for (const std::string& name : item->alsoNamed)
      if (match(base::rtrim(name))) return true;
  return false;
}

bool TreeList::named(int entry, const std::function<bool(std::string_view)>& match) const {
  if (entry < 0 || size_t(entry) >= entries_.size()) return false;
  return nodeNamed(node(entry), match);
}

bool TreeList::hasChildren(int entry) const {
  const Entry& e = entries_[size_t(entry)];
  if (e.depth < 0) return true;
  return size_t(entry) + 1 < entries_.size() &&
         std::abs(entries_[size_t(entry) + 1].depth) > e.depth;
}

bool TreeList::isExpanded(int entry) const {
  return entries_[size_t(entry)].depth > 0 && hasChildren(entry);
}

const Reading* TreeList::readingFor(int childLevel, int parentLevel) const {
  if (childLevel < 0) return nullptr;
  for (const Reading& r : level(childLevel).readings)
    if (r.parentLevel == parentLevel) return &r;
  return nullptr;
}

int32_t TreeList::production(const Node& n) const {
  if (level(n.level).memory) return int32_t(n.primary);
  return pool_.row(n.primary).getLong(level(n.level).productionField);
}

TreeList::MemoKey TreeList::memoKey(const Node* parent, int childLevel) const {
  const Reading* r = readingFor(childLevel, parent ? parent->level : -1);
  MemoKey key;
  key.levels =
      uint64_t(uint32_t(childLevel + 1)) << 32 | uint32_t((parent ? parent->level : -1) + 1);
  if (parent && level(parent->level).memory) {
    key.values = parent->primary;
  } else if (parent && r) {
    const store::Record& row = pool_.row(parent->primary);
    int shift = 0;
    for (const auto& link : r->range) {
      if (link.parentField < 0 || shift >= 64) continue;
      key.values |= uint64_t(uint32_t(row.getLong(link.parentField))) << shift;
      shift += 32;
    }
  }
  return key;
}

void TreeList::readRows(const Node* parent, int childLevel, const Reading& r,
                        std::vector<Node>& out, bool firstOnly) {
  const LevelDef& l = level(childLevel);
  data::TableHandle& h = session_[l.primary];
  std::vector<int32_t> values;
  for (const auto& link : r.range)
    values.push_back(link.parentField >= 0 && parent
                         ? pool_.row(parent->primary).getLong(link.parentField)
                         : (link.fixed ? link.fixed() : 0));
  h.clear();
  if (r.key >= 0) {
    h.record().setKeyExtreme(r.key, true);
    for (size_t i = 0; i < r.range.size(); ++i) h.setLong(r.range[i].childField, values[i]);
    h.setFrom(r.key);
  } else {
    h.setRecordOrder();
  }
  data::Table table = data::handleDef(l.primary).table;
  store::ErrorCode readEnd;
  while (store::ok(readEnd = h.next())) {
    bool inRange = true;
    for (size_t i = 0; i < r.range.size() && inRange; ++i)
      inRange = h.getLong(r.range[i].childField) == values[i];
    if (!inRange) return;
    bool keep = true;
    for (const Filter& f : r.filters)
      if (!(keep = f.keep(h.record()))) break;
    if (!keep) continue;
    Node n;
    n.level = uint16_t(childLevel);
    if (firstOnly) {
      out.push_back(n);
      return;
    }
    n.primary = pool_.intern(table, h.file().currentRecordId(), h.record());
    if (l.join) {
      data::TableHandle& j = session_[*l.join];
      j.clear();
      for (auto [from, to] : l.joinLink) j.setLong(to, h.getLong(from));
      const store::ErrorCode joined = j.get(l.joinKey);
      if (ok(joined))
        n.joined =
            pool_.intern(data::handleDef(*l.join).table, j.file().currentRecordId(), j.record());
      else
        noteReadFailure(j, joined);  // a row that is missing is shown without its text
    }
    out.push_back(n);
  }
  // The range ended at the end of the order, or at a read that failed: the first failure of
  // an operation is kept, and the rows read before it are shown.
  noteReadFailure(h, readEnd);
}

void TreeList::noteReadFailure(const data::TableHandle& h, store::ErrorCode e) {
  if (!data::isStoreFailure(e) || !store::ok(readError_)) return;
  readError_ = e;
  readErrorText_ = h.label() + " could not be read: " + h.errorText();
}

const std::vector<Node>& TreeList::children(const Node* parent, int childLevel) {
  static const std::vector<Node> none;
  const Reading* r = readingFor(childLevel, parent ? parent->level : -1);
  if (!r) return none;
  MemoKey key = memoKey(parent, childLevel);
  // The map's nodes stay where they are as it grows: the returned list outlives later reads.
  auto [it, fresh] = childMemo_.try_emplace(key);
  if (!fresh) return it->second;
  std::vector<Node>& v = it->second;
  if (level(childLevel).memory) {
    // Held in memory: the items below the parent's (or the roots), in their own order.
    const MemoryItems* items = level(childLevel).memory();
    const MemoryItems::Item* above = parent ? itemOf(*parent) : nullptr;
    const std::vector<uint32_t>* kids = !items   ? nullptr
                                        : parent ? (above ? &above->children : nullptr)
                                                 : &items->roots;
    if (kids)
      for (uint32_t k : *kids)
        if (items->item(k)) v.push_back({uint16_t(childLevel), k, kNoRow});
    return v;
  }
  readRows(parent, childLevel, *r, v, false);
  // Siblings in the order of their text as keys compare it; equal texts keep read order.
  const LevelDef& l = level(childLevel);
  auto sortText = [&](const Node& n) -> std::string_view {
    RowRef ref = l.textFromJoin ? n.joined : n.primary;
    return ref == kNoRow ? std::string_view() : pool_.row(ref).getTrimmed(l.textField);
  };
  std::stable_sort(v.begin(), v.end(), [&](const Node& a, const Node& b) {
    return base::compareKeyText(sortText(a), sortText(b)) < 0;
  });
  return v;
}

bool TreeList::probe(const Node& n) {
  int childLevel = level(n.level).childLevel;
  const Reading* r = readingFor(childLevel, n.level);
  if (!r) return false;
  if (level(childLevel).memory) return !children(&n, childLevel).empty();
  MemoKey key = memoKey(&n, childLevel);
  if (auto it = childMemo_.find(key); it != childMemo_.end()) return !it->second.empty();
  if (auto it = probeMemo_.find(key); it != probeMemo_.end()) return it->second;
  std::vector<Node> first;
  readRows(&n, childLevel, *r, first, true);
  probeMemo_[key] = !first.empty();
  return !first.empty();
}

std::vector<Node> TreeList::shownRoots() {
  std::vector<Node> roots;
  for (const Node& root : children(nullptr, 0))
    if (!level(0).leaveOutChildless || probe(root)) roots.push_back(root);
  return roots;
}

// The list as it was before a reload, for finding the nodes of the new list in it. The new
// list comes in the same order (siblings sorted alike), so each node is looked for among the
// siblings of the old node that stands for its parent, from where the last one was found: a
// merge of two sorted lists, one step per node when nothing changed.
class TreeList::Before {
 public:
  static constexpr size_t kNone = ~size_t(0);
  // Old siblings still to match: [begin, end), the next one expected at `next`.
  struct Span {
    size_t begin = 0, next = 0, end = 0;
  };

  explicit Before(const std::vector<Entry>& entries)
      : entries_(entries), end_(entries.size(), entries.size()) {
    // The end of each entry's subtree, by one pass with the open entries on a stack.
    std::vector<size_t> open;
    for (size_t i = 0; i < entries.size(); ++i) {
      const int depth = std::abs(entries[i].depth);
      while (!open.empty() && std::abs(entries[open.back()].depth) >= depth) {
        end_[open.back()] = i;
        open.pop_back();
      }
      open.push_back(i);
    }
  }
  Span all() const { return {0, 0, entries_.size()}; }
  Span childrenOf(size_t i) const { return {i + 1, i + 1, end_[i]}; }
  bool expanded(size_t i) const { return entries_[i].depth > 0 && end_[i] > i + 1; }
  // The old sibling that shows the same row at the same level as `n`, or kNone; a match at
  // or after the expected place moves the expected place past it.
  size_t find(const Node& n, Span& s) const {
    auto same = [&](size_t i) {
      return entries_[i].node.primary == n.primary && entries_[i].node.level == n.level;
    };
    for (size_t i = s.next; i < s.end; i = end_[i])
      if (same(i)) {
        s.next = end_[i];
        return i;
      }
    for (size_t i = s.begin; i < s.next; i = end_[i])
      if (same(i)) return i;
    return kNone;
  }

 private:
  const std::vector<Entry>& entries_;
  std::vector<size_t> end_;
};

Outcome TreeList::walk(const std::vector<Node>& tops, int depth, Ancestors& path, Open open,
                       const Before* before, size_t kept, std::vector<Entry>& out) {
  // A node whose children are being listed: its children, the next one to list, where they
  // stand, and its old children still to match.
  struct Frame {
    const std::vector<Node>* kids;
    size_t next;
    int depth;
    Before::Span old;
  };
  std::vector<Frame> opened;
  size_t listed = 0;
  // Lists one node among `siblings` (the old ones); when it is to be opened and has
  // children, its frame goes on the stack.
  auto list = [&](const Node& n, int at, Before::Span& siblings) -> Outcome {
    if (kept + out.size() >= watch_.nodeLimit) return Outcome::TooManyNodes;
    if (++listed % kWatchStep == 0 && watch_.goOn && !watch_.goOn(kept + out.size()))
      return Outcome::Cancelled;
    out.push_back({n, at});
    const int32_t shows = production(n);
    // A production already shown above is a leaf here: every walk ends, whatever the rows.
    if (path.contains(shows)) return Outcome::Done;
    bool opens = open == Open::All;
    Before::Span mine;
    if (open == Open::AsBefore) {
      const size_t was = before->find(n, siblings);
      opens = was != Before::kNone && before->expanded(was);
      if (opens) mine = before->childrenOf(was);
    }
    if (!opens) {
      if (probe(n)) out.back().depth = -at;
      return Outcome::Done;
    }
    const std::vector<Node>& kids = children(&n, level(n.level).childLevel);
    if (kids.empty()) return Outcome::Done;
    path.push(shows);
    opened.push_back({&kids, 0, at + 1, mine});
    return Outcome::Done;
  };
  // Stopped, the walk leaves the list as it was, and its reads leave the record buffers to
  // the selected node's copies again.
  auto stopped = [&](Outcome o) {
    visit(selected_);
    return o;
  };
  Before::Span roots = before ? before->all() : Before::Span{};
  for (const Node& top : tops) {
    if (Outcome o = list(top, depth, roots); o != Outcome::Done) return stopped(o);
    while (!opened.empty()) {
      const size_t f = opened.size() - 1;
      if (opened[f].next == opened[f].kids->size()) {
        opened.pop_back();
        path.pop();
        continue;
      }
      // The frame may move as children are pushed: work on copies, then store them back.
      const Node& kid = (*opened[f].kids)[opened[f].next++];
      Before::Span old = opened[f].old;
      const Outcome o = list(kid, opened[f].depth, old);
      opened[f].old = old;
      if (o != Outcome::Done) return stopped(o);
    }
  }
  return Outcome::Done;
}

std::vector<int32_t> TreeList::ancestors(int entry) const {
  std::vector<int32_t> path;
  int depth = std::abs(entries_[size_t(entry)].depth);
  for (int i = entry - 1; i >= 0 && depth > 1; --i) {
    int d = std::abs(entries_[size_t(i)].depth);
    if (d < depth) {
      path.push_back(production(entries_[size_t(i)].node));
      depth = d;
    }
  }
  std::reverse(path.begin(), path.end());
  return path;
}

size_t TreeList::subtreeEnd(int entry) const {
  int depth = std::abs(entries_[size_t(entry)].depth);
  size_t end = size_t(entry) + 1;
  while (end < entries_.size() && std::abs(entries_[end].depth) > depth) ++end;
  return end;
}

void TreeList::record(size_t first, size_t removed, size_t inserted) {
  if (removed == 0 && inserted == 0) return;
  const size_t n = entries_.size();  // before the change
  prefix_ = std::min(prefix_, first);
  suffix_ = std::min(suffix_, n - first - removed);
  ++generation_;
}

void TreeList::replace(size_t first, size_t removed, std::vector<Entry> with) {
  record(first, removed, with.size());
  if (first == 0 && removed == entries_.size()) {
    // A whole list, grown by doubling while it was walked: kept at its size.
    with.shrink_to_fit();
    entries_ = std::move(with);
    return;
  }
  const size_t shared = std::min(removed, with.size());
  std::copy_n(with.begin(), shared, entries_.begin() + long(first));
  if (with.size() > removed)
    entries_.insert(entries_.begin() + long(first + shared), with.begin() + long(shared),
                    with.end());
  else
    entries_.erase(entries_.begin() + long(first + shared),
                   entries_.begin() + long(first + removed));
}

Change TreeList::takeChange() {
  Change c;
  const size_t n = entries_.size();
  // What stayed at both ends cannot overlap in either list.
  const size_t kept = std::min(prefix_ + suffix_, std::min(base_, n));
  const size_t prefix = std::min(prefix_, kept);
  const size_t suffix = kept - prefix;
  if (prefix_ != base_ || suffix_ != base_ || n != base_) {
    c.first = int(prefix);
    c.removed = int(base_ - prefix - suffix);
    c.inserted = int(n - prefix - suffix);
  }
  base_ = prefix_ = suffix_ = n;
  return c;
}

void TreeList::afterChange() {
  if (entries_.empty()) {
    selected_ = -1;
  } else {
    selected_ = std::clamp(selected_, 0, int(entries_.size()) - 1);
  }
  if (selected_ >= 0) visit(selected_);
  if (hook_) hook_(selected_);
}

Outcome TreeList::loadRoots() {
  Batch batch(*this);
  std::vector<Entry> shown;
  Ancestors path;
  if (Outcome o = walk(shownRoots(), 1, path, Open::None, nullptr, 0, shown); o != Outcome::Done)
    return o;
  replace(0, entries_.size(), std::move(shown));
  exploded_ = collapsed_ = false;
  afterChange();
  return Outcome::Done;
}

bool TreeList::select(int entry) {
  if (entry < 0 || size_t(entry) >= entries_.size()) return false;
  selected_ = entry;
  visit(entry);
  if (hook_) hook_(selected_);
  return true;
}

void TreeList::visit(int entry) {
  if (entry < 0 || size_t(entry) >= entries_.size()) return;
  const Node& n = node(entry);
  const LevelDef& l = level(n.level);
  for (data::Handle h : l.clearOnRestore) session_[h].clear();
  if (l.memory) {
    const MemoryItems::Item* item = itemOf(n);
    session_[l.primary].clear();
    session_[l.primary].setLong(l.productionField, item ? item->key : 0);
    return;
  }
  session_[l.primary].record() = pool_.row(n.primary);
  if (l.join) {
    if (n.joined == kNoRow)
      session_[*l.join].clear();
    else
      session_[*l.join].record() = pool_.row(n.joined);
  }
}

Outcome TreeList::expand(int entry) {
  if (entry < 0 || size_t(entry) >= entries_.size() || entries_[size_t(entry)].depth > 0)
    return Outcome::Done;
  Batch batch(*this);
  const int depth = -entries_[size_t(entry)].depth;
  const Node n = node(entry);
  Ancestors path(ancestors(entry));
  path.push(production(n));
  std::vector<Entry> shown{{n, depth}};
  if (Outcome o = walk(children(&n, level(n.level).childLevel), depth + 1, path, Open::None,
                       nullptr, entries_.size() - 1, shown);
      o != Outcome::Done)
    return o;
  replace(size_t(entry), 1, std::move(shown));
  collapsed_ = false;
  selected_ = entry;
  afterChange();
  return Outcome::Done;
}

void TreeList::collapse(int entry) {
  if (entry < 0 || size_t(entry) >= entries_.size()) return;
  const int depth = std::abs(entries_[size_t(entry)].depth);
  const size_t end = subtreeEnd(entry);
  if (end > size_t(entry) + 1) replace(size_t(entry), end - size_t(entry), {{node(entry), -depth}});
  exploded_ = false;
  selected_ = entry;
  afterChange();
}

Outcome TreeList::explodeNode(int entry) {
  if (entry < 0 || size_t(entry) >= entries_.size()) return Outcome::Done;
  Batch batch(*this);
  const int depth = std::abs(entries_[size_t(entry)].depth);
  const size_t end = subtreeEnd(entry);
  Ancestors path(ancestors(entry));
  std::vector<Entry> subtree;
  if (Outcome o = walk({node(entry)}, depth, path, Open::All, nullptr,
                       entries_.size() - (end - size_t(entry)), subtree);
      o != Outcome::Done)
    return o;
  replace(size_t(entry), end - size_t(entry), std::move(subtree));
  collapsed_ = false;
  selected_ = entry;
  afterChange();
  return Outcome::Done;
}

Outcome TreeList::explodeAll() {
  Batch batch(*this);
  std::vector<Entry> all;
  Ancestors path;
  if (Outcome o = walk(shownRoots(), 1, path, Open::All, nullptr, 0, all); o != Outcome::Done)
    return o;
  replace(0, entries_.size(), std::move(all));
  exploded_ = true;
  collapsed_ = false;
  selected_ = 0;
  afterChange();
  return Outcome::Done;
}

Outcome TreeList::collapseAll() {
  if (Outcome o = loadRoots(); o != Outcome::Done) return o;
  collapsed_ = true;
  selected_ = 0;
  afterChange();
  return Outcome::Done;
}

Outcome TreeList::refreshNode(int entry) {
  if (entry < 0 || size_t(entry) >= entries_.size()) return Outcome::Done;
  Batch batch(*this);
  const int depth = std::abs(entries_[size_t(entry)].depth);
  const size_t end = subtreeEnd(entry);
  const Node n = node(entry);
  Ancestors path(ancestors(entry));
  std::vector<Entry> shown{{n, depth}};
  // Read again: one level below the node when it was expanded, else whether it has children.
  if (isExpanded(entry) && !path.contains(production(n))) {
    path.push(production(n));
    if (Outcome o = walk(children(&n, level(n.level).childLevel), depth + 1, path, Open::None,
                         nullptr, entries_.size() - (end - size_t(entry)), shown);
        o != Outcome::Done)
      return o;
  } else if (!path.contains(production(n)) && probe(n)) {
    shown.front().depth = -depth;
  }
  replace(size_t(entry), end - size_t(entry), std::move(shown));
  selected_ = entry;
  afterChange();
  return Outcome::Done;
}

Outcome TreeList::refreshTree() {
  // One walk from the roots, opening the nodes that the list as it was shows expanded: each
  // node of the new list is found again among the old children of its parent's old node.
  Batch batch(*this);
  const Before before(entries_);
  std::vector<Entry> shown;
  Ancestors path;
  if (Outcome o = walk(shownRoots(), 1, path, Open::AsBefore, &before, 0, shown);
      o != Outcome::Done)
    return o;
  replace(0, entries_.size(), std::move(shown));
  exploded_ = collapsed_ = false;
  afterChange();
  return Outcome::Done;
}

int TreeList::moveUp(int entry) const {
  if (entry <= 0 || size_t(entry) >= entries_.size()) return entry;
  int depth = std::abs(entries_[size_t(entry)].depth);
  for (int i = entry - 1; i >= 0; --i) {
    int d = std::abs(entries_[size_t(i)].depth);
    if (depth == 1 ? d == 1 : d < depth) return i;
  }
  return entry;
}

int TreeList::parent(int entry) const {
  if (entry < 0 || size_t(entry) >= entries_.size()) return -1;
  const int depth = std::abs(entries_[size_t(entry)].depth);
  for (int i = entry - 1; i >= 0; --i)
    if (std::abs(entries_[size_t(i)].depth) < depth) return i;
  return -1;
}

int TreeList::moveDown(int entry) const {
  if (entry < 0 || size_t(entry) >= entries_.size()) return entry;
  int depth = std::abs(entries_[size_t(entry)].depth);
  for (size_t i = size_t(entry) + 1; i < entries_.size(); ++i) {
    int d = std::abs(entries_[i].depth);
    if (depth == 1 ? d == 1 : d < depth) return int(i);
  }
  return entry;
}

// The search goes through the list as it is and, below each collapsed entry, through the
// nodes that Explode All would list there (read through the memo, as a walk reads them):
// the list's order with each collapsed entry followed by its hidden subtree is the order of
// the exploded tree. Backwards it goes the same way reversed: a hidden subtree from its last
// node up, then the collapsed entry above it.
Found TreeList::find(const std::function<bool(std::string_view text)>& match, int from,
                     Seek seek) {
  const int n = int(entries_.size());
  if (n == 0) return {};
  Batch batch(*this);
  // The parent of every entry, by one pass with the open entries on a stack.
  std::vector<int> parentOf(size_t(n), -1);
  {
    std::vector<int> open;
    for (int i = 0; i < n; ++i) {
      const int d = std::abs(entries_[size_t(i)].depth);
      while (!open.empty() && std::abs(entries_[size_t(open.back())].depth) >= d) open.pop_back();
      parentOf[size_t(i)] = open.empty() ? -1 : open.back();
      open.push_back(i);
    }
  }
  // The entries above the one being searched, and their productions on `path` (for the rule
  // that a production shown above a node is a leaf there). Moving to the next entry either
  // way pops what is no longer above and pushes what now is: each entry once per pass.
  std::vector<int> above;
  Ancestors path;
  auto moveTo = [&](int i) {
    const int d = std::abs(entries_[size_t(i)].depth);
    while (!above.empty() && std::abs(entries_[size_t(above.back())].depth) >= d) {
      above.pop_back();
      path.pop();
    }
    std::vector<int> chain;
    for (int p = parentOf[size_t(i)]; p >= 0 && (above.empty() || p != above.back());
         p = parentOf[size_t(p)])
      chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      above.push_back(*it);
      path.push(production(node(*it)));
    }
  };
  size_t seen = 0;
  auto tick = [&]() {
    if (seen >= watch_.nodeLimit) return Outcome::TooManyNodes;
    if (++seen % kWatchStep == 0 && watch_.goOn && !watch_.goOn(seen)) return Outcome::Cancelled;
    return Outcome::Done;
  };
  // Below a collapsed entry: the children lists being searched, each with the index of the
  // child in hand. A match there leaves its path (one child index per level) in `hit`.
  struct Frame {
    const std::vector<Node>* kids;
    size_t next;
  };
  std::vector<Frame> frames;
  std::vector<size_t> hit;
  auto found = [&](bool backwards) {
    hit.clear();
    for (const Frame& f : frames) hit.push_back(backwards ? f.next : f.next - 1);
    for (size_t i = 0; i < frames.size(); ++i) path.pop();  // back to the entry's ancestors
    return Outcome::Done;
  };
  auto below = [&](int e, bool backwards) -> Outcome {
    hit.clear();
    if (entries_[size_t(e)].depth >= 0) return Outcome::Done;  // shown, or a leaf
    const Node top = node(e);
    path.push(production(top));
    frames.clear();
    const std::vector<Node>& first = children(&top, level(top.level).childLevel);
    frames.push_back({&first, backwards ? first.size() : 0});
    while (!frames.empty()) {
      Frame& f = frames.back();
      if (backwards ? f.next == 0 : f.next == f.kids->size()) {
        frames.pop_back();
        path.pop();
        if (!backwards || frames.empty()) continue;
        // Backwards, a node comes after its subtree.
        if (Outcome o = tick(); o != Outcome::Done) return o;
        if (nodeNamed((*frames.back().kids)[frames.back().next], match)) return found(true);
        continue;
      }
      const Node& kid = (*f.kids)[backwards ? --f.next : f.next++];
      const int32_t shows = production(kid);
      const std::vector<Node>* grand =
          path.contains(shows) ? nullptr : &children(&kid, level(kid.level).childLevel);
      const bool leaf = !grand || grand->empty();
      if (!backwards || leaf) {
        if (Outcome o = tick(); o != Outcome::Done) return o;
        if (nodeNamed(kid, match)) return found(backwards);
      }
      if (leaf) continue;
      path.push(shows);
      frames.push_back({grand, backwards ? grand->size() : 0});  // `f` moves: not used after
    }
    return Outcome::Done;
  };
  auto stopped = [&](Outcome o) {
    visit(selected_);
    return Found{o, -1};
  };
  auto take = [&](int i) -> Found {
    if (hit.empty()) {
      select(i);
      return {Outcome::Done, i};
    }
    return expandPath(i, hit, path);
  };
  const bool backwards = seek == Seek::Previous;
  const bool whole = from < 0 || from >= n;  // no entry to start at: the whole tree in order
  if (!backwards) {
    // From: the entry, its hidden subtree, then on; Next: the same with the entry itself last.
    const int s = whole ? 0 : from;
    const bool firstToo = seek == Seek::From || whole;
    for (int k = 0; k <= n; ++k) {
      if (k == n && firstToo) break;
      const int i = (s + k) % n;
      moveTo(i);
      if (k > 0 || firstToo) {
        if (Outcome o = tick(); o != Outcome::Done) return stopped(o);
        hit.clear();
        if (named(i, match)) return take(i);
      }
      if (k == n) break;
      if (Outcome o = below(i, false); o != Outcome::Done) return stopped(o);
      if (!hit.empty()) return take(i);
    }
  } else {
    // Each entry before the start, its hidden subtree from the last node up, then the entry.
    const int s = whole ? n : from;
    for (int k = 1; k <= n; ++k) {
      const int i = ((s - k) % n + n) % n;
      moveTo(i);
      if (Outcome o = below(i, true); o != Outcome::Done) return stopped(o);
      if (!hit.empty()) return take(i);
      if (Outcome o = tick(); o != Outcome::Done) return stopped(o);
      if (named(i, match)) return take(i);
    }
  }
  visit(selected_);  // the reads leave the buffers to the selected node's copies again
  return {};
}

Found TreeList::expandPath(int entry, const std::vector<size_t>& path, Ancestors& above) {
  const int depth = std::abs(entries_[size_t(entry)].depth);
  // The entry expanded, then down the path each node's children before the next node of the
  // path (`head`), and after it (`tails`, listed after the deeper ones, last level first).
  std::vector<Entry> head{{node(entry), depth}};
  std::vector<std::vector<Entry>> tails;
  size_t listed = entries_.size() - 1;
  Node at = node(entry);
  size_t target = 0;
  for (size_t k = 0; k < path.size(); ++k) {
    above.push(production(at));
    std::vector<Entry> kids;
    if (Outcome o = walk(children(&at, level(at.level).childLevel), depth + int(k) + 1, above,
                         Open::None, nullptr, listed + head.size(), kids);
        o != Outcome::Done)
      return {o, -1};
    if (path[k] >= kids.size()) {  // not as the search read it: nothing to show
      visit(selected_);
      return {};
    }
    const size_t c = path[k];
    head.insert(head.end(), kids.begin(), kids.begin() + long(c));
    Entry next = kids[c];
    tails.emplace_back(kids.begin() + long(c) + 1, kids.end());
    listed += tails.back().size();
    if (k + 1 < path.size()) {
      next.depth = std::abs(next.depth);
      at = next.node;
    } else {
      target = head.size();
    }
    head.push_back(next);
  }
  for (auto it = tails.rbegin(); it != tails.rend(); ++it)
    head.insert(head.end(), it->begin(), it->end());
  replace(size_t(entry), 1, std::move(head));
  collapsed_ = false;
  selected_ = entry + int(target);
  afterChange();
  return {Outcome::Done, selected_};
}

Found TreeList::findChild(int entry, const std::function<bool(std::string_view text)>& match) {
  if (entry < 0 || size_t(entry) >= entries_.size()) return {};
  const int depth = std::abs(entries_[size_t(entry)].depth);
  if (isExpanded(entry)) {
    const size_t end = subtreeEnd(entry);
    for (size_t i = size_t(entry) + 1; i < end; ++i)
      if (std::abs(entries_[i].depth) == depth + 1 && named(int(i), match)) {
        select(int(i));
        return {Outcome::Done, int(i)};
      }
    return {};
  }
  if (entries_[size_t(entry)].depth > 0) return {};  // a leaf
  Batch batch(*this);
  const Node n = node(entry);
  const std::vector<Node>& kids = children(&n, level(n.level).childLevel);
  for (size_t c = 0; c < kids.size(); ++c)
    if (nodeNamed(kids[c], match)) {
      Ancestors above(ancestors(entry));
      return expandPath(entry, {c}, above);
    }
  visit(selected_);
  return {};
}

}  // namespace ormile::tree
