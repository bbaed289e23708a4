// Comparing two versions of a grammar: which productions were renamed, removed, added or
// changed, which words of a changed body differ, and which productions of the new version a
// change reaches through the productions that contain it. Fed plain lists of productions
// (Windows-1252 texts, as the record buffers hold them) and of links between them; no store,
// no Qt. Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ormile::analysis {

struct ComparedProduction {
  std::string header;  // "<name>" as written
  std::string body;
};

enum class ChangeKind { Renamed, Removed, Added, Changed };

// "renamed", "removed", "added", "changed".
std::string_view changeKindName(ChangeKind kind);

struct GrammarChange {
  ChangeKind kind = ChangeKind::Changed;
  // Removed and renamed: OLD's header; added and changed: NEW's header.
  std::string header;
  // Renamed: NEW's header; empty otherwise.
  std::string other;
  // The production in each list; -1 where it has none (OLD for added, NEW for removed).
  int oldIndex = -1;
  int newIndex = -1;
};

struct GrammarComparison {
  // Renamed, removed, added, changed, in that order; each group sorted by `header` as the
  // keys compare (letter case and trailing blanks ignored).
  std::vector<GrammarChange> changes;
  // Productions of a list left out because an earlier one has the same header key, one
  // line each ("OLD <x>", "NEW <x>"): the tables would refuse them too.
  std::vector<std::string> duplicates;
  bool cancelled = false;  // the progress callback asked to stop; `changes` is incomplete
  size_t count(ChangeKind kind) const;
};

// Called now and then with the productions handled so far and their number; false stops
// the comparison.
using CompareProgress = std::function<bool(size_t done, size_t total)>;

// Compares OLD and NEW. Productions match by header key; bodies compare with every run of
// white space taken as one blank and none at either end. A production of OLD that NEW lacks
// is renamed to one of NEW that OLD lacks when both have the same body, that body is not
// empty, and no other missing production of either side has it; else it is removed, and
// NEW's is added. A production in both whose bodies differ is changed.
GrammarComparison compareGrammars(const std::vector<ComparedProduction>& oldGrammar,
                                  const std::vector<ComparedProduction>& newGrammar,
                                  const CompareProgress& progress = {});

// The key form of a Windows-1252 header: letters upper-cased, trailing blanks dropped.
std::string compareKey(std::string_view header);
// A body with every run of white space as one blank, none at either end.
std::string normalizedBody(std::string_view body);

// A piece of the word difference between two texts.
struct WordPiece {
  enum class Kind { Same, Removed, Added };
  Kind kind = Kind::Same;
  // Its words one blank apart, with a blank before them when another piece comes first.
  std::string text;
};

// The words of OLD and NEW (runs of non-blank characters) lined up by a longest common
// subsequence: pieces in reading order, Same pieces taken from NEW. Texts beyond a bound
// of words are lined up only by their common start and end, the middle shown removed and
// added whole.
std::vector<WordPiece> diffWords(std::string_view oldText, std::string_view newText);

// A link of a grammar: production `container` uses production `contained` (indexes into
// the list of productions).
struct GrammarLink {
  uint32_t container = 0;
  uint32_t contained = 0;
};

// The productions that contain one production, up to the roots.
struct Reach {
  std::vector<uint32_t> containers;  // every production that contains it, directly or not
  std::vector<uint32_t> roots;       // those of them that no production contains
  bool complete = true;              // false: the budget ran out first; the lists are partial
};

// Index of containers of each production, built once for many reaches. One thread at a
// time: the reaches share a scratch array.
class ContainerIndex {
 public:
  ContainerIndex(size_t productions, const std::vector<GrammarLink>& links);
  // Everything that contains `production` through any chain (itself only when it is in a
  // recursion) in the order found, and the roots among them in index order. A production out of range has
  // no reach. Each link followed takes one from `budget`: a caller that asks for the reach of
  // many productions of a huge grammar bounds its work so (the reach is incomplete when the
  // budget ran out).
  Reach reach(uint32_t production, size_t& budget) const;

 private:
  std::vector<uint32_t> start_;  // containers of p: by_[start_[p] .. start_[p + 1])
  std::vector<uint32_t> by_;
  // Per production, the number of the reach that last saw it: no clearing between reaches.
  mutable std::vector<uint32_t> seen_;
  mutable uint32_t reaches_ = 0;
};

}  // namespace ormile::analysis
