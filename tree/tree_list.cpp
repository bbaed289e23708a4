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
    --tree.batches_;
    tree.childMemo_.clear();
    tree.probeMemo_.clear();
  }
  TreeList& tree;
  data::ReadBurst burst;
};

TreeList::TreeList(data::Session& session, std::vector<LevelDef> levels)
    : session_(session), levels_(std::move(levels)) {}

std::string_view TreeList::text(int entry) const {
  RowRef ref = textRef(entry);
  if (ref == kNoRow) return {};
  return pool_.row(ref).getTrimmed(level(node(entry).level).textField);
}

RowRef TreeList::textRef(int entry) const {
  const Node& n = node(entry);
  return level(n.level).textFromJoin ? n.joined : n.primary;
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
  return pool_.row(n.primary).getLong(level(n.level).productionField);
}

TreeList::MemoKey TreeList::memoKey(const Node* parent, int childLevel) const {
  const Reading* r = readingFor(childLevel, parent ? parent->level : -1);
  MemoKey key;
  key.levels =
      uint64_t(uint32_t(childLevel + 1)) << 32 | uint32_t((parent ? parent->level : -1) + 1);
  if (parent && r) {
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

int TreeList::moveDown(int entry) const {
  if (entry < 0 || size_t(entry) >= entries_.size()) return entry;
  int depth = std::abs(entries_[size_t(entry)].depth);
  for (size_t i = size_t(entry) + 1; i < entries_.size(); ++i) {
    int d = std::abs(entries_[i].depth);
    if (depth == 1 ? d == 1 : d < depth) return int(i);
  }
  return entry;
}

}  // namespace ormile::tree
