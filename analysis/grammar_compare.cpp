// Matching productions by header key, renames by body, and a word difference by a longest
// common subsequence.
#include "analysis/grammar_compare.h"

#include <algorithm>
#include <unordered_map>

#include "base/text.h"

namespace ormile::analysis {
namespace {

// Only the six ASCII blanks count, so any byte above 127 in a Windows-1252 text is part of a word.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Productions between two calls of the progress callback.
constexpr size_t kProgressStep = 256;

// Words beyond which two texts are lined up only by their common start and end: the table
// of a longest common subsequence grows with the product of the two counts.
constexpr size_t kDiffWordLimit = 4000;

struct Indexed {
  std::unordered_map<std::string, int> byKey;  // header key -> index of its first production
  std::vector<std::string> keys;               // per production; empty for a duplicate
};

// Each production is keyed by compareKey, and the first production with a key takes the map entry.
// Each later one is listed in `duplicates` with the side's label and its raw header, and keeps an
// empty key so that both comparison loops skip it. For example, "<a> " and "<A>" both key to
// "<A>".
Indexed index(const std::vector<ComparedProduction>& grammar, const char* side,
              std::vector<std::string>& duplicates) {
  Indexed out;
  out.keys.resize(grammar.size());
  for (size_t i = 0; i < grammar.size(); ++i) {
    std::string key = compareKey(grammar[i].header);
    if (!out.byKey.emplace(key, int(i)).second) {
      duplicates.push_back(std::string(side) + " " + grammar[i].header);
      continue;
    }
    out.keys[i] = std::move(key);
  }
  return out;
}

struct Word {
  std::string_view word;
};

// Splits at runs of isSpace characters, so leading, trailing and repeated blanks yield no empty
// words: "  a  b " gives "a" and "b". The views point into `text`, which must outlive the result.
std::vector<Word> words(std::string_view text) {
  std::vector<Word> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t w = i;
    while (w < text.size() && isSpace(text[w])) ++w;
    // Only blanks remain after i, so the loop stops without pushing an empty word.
    if (w == text.size()) break;
    size_t e = w;
    while (e < text.size() && !isSpace(text[e])) ++e;
    out.push_back({text.substr(w, e - w)});
    i = e;
  }
  return out;
}

// Words are written one blank apart; a piece that follows another starts with the blank
// between them.
void append(std::vector<WordPiece>& out, WordPiece::Kind kind, const Word& w, bool first) {
  std::string text;
  if (!first) text += ' ';
  text.append(w.word);
  // Consecutive words of one kind merge into a single piece, so neighbouring pieces always differ
  // in kind: Same "a" followed by Same "b" becomes one Same piece "a b".
  if (!out.empty() && out.back().kind == kind) {
    out.back().text += text;
    return;
  }
  out.push_back({kind, std::move(text)});
}

}  // namespace

// Changed falls out of the switch to the final return, as does any value outside the four
// enumerators.
std::string_view changeKindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Renamed:
      return "renamed";
    case ChangeKind::Removed:
      return "removed";
    case ChangeKind::Added:
      return "added";
    case ChangeKind::Changed:
      break;
  }
  return "changed";
}

size_t GrammarComparison::count(ChangeKind kind) const {
  return size_t(std::count_if(changes.begin(), changes.end(),
                              [kind](const GrammarChange& c) { return c.kind == kind; }));
}

// Leading blanks are kept, so " <a>" and "<a>" get different keys. The cast hands bytes above 127
// to upper1252 as 128–255 rather than as negative values.
std::string compareKey(std::string_view header) {
  std::string key(base::rtrim(header));
  for (char& c : key) c = char(base::upper1252((unsigned char)c));
  return key;
}

// A blank is written only before a non-blank character and only once something is already written,
// so runs collapse and both ends vanish: " a \n b " becomes "a b".
std::string normalizedBody(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  bool blank = false;
  for (char c : body) {
    if (isSpace(c)) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

GrammarComparison compareGrammars(const std::vector<ComparedProduction>& oldGrammar,
                                  const std::vector<ComparedProduction>& newGrammar,
                                  const CompareProgress& progress) {
  GrammarComparison out;
  const size_t total = oldGrammar.size() + newGrammar.size();
  size_t done = 0;
  // Counts handled productions and reports to the callback. After a refusal, every later call
  // returns false without calling the callback again.
  auto goOn = [&](size_t step) {
    done += step;
    // With a step of 1 the test holds exactly when done is a multiple of 256, giving calls at 256,
    // 512 and so on. The modulo form would also catch a crossing for a larger step.
    if (progress && done % kProgressStep < step && !progress(done, total)) out.cancelled = true;
    return !out.cancelled;
  };
  // Both indexes are built before the first progress call, so `duplicates` is full even in a
  // cancelled result.
  Indexed olds = index(oldGrammar, "OLD", out.duplicates);
  Indexed news = index(newGrammar, "NEW", out.duplicates);

  // Missing productions of each side by their normalized body, for the renames.
  struct Missing {
    std::vector<int> olds, news;
  };
  std::unordered_map<std::string, Missing> missingByBody;
  std::vector<GrammarChange> changed;
  for (size_t i = 0; i < oldGrammar.size(); ++i) {
    // An early return leaves `changes` empty, because the groups are copied into it only at the
    // end.
    if (!goOn(1)) return out;
    // An empty key marks a duplicate, which takes part in neither matching nor renames.
    if (olds.keys[i].empty()) continue;
    auto found = news.byKey.find(olds.keys[i]);
    if (found == news.byKey.end()) {
      missingByBody[normalizedBody(oldGrammar[i].body)].olds.push_back(int(i));
      continue;
    }
    const ComparedProduction& now = newGrammar[size_t(found->second)];
    // Headers that differ only in letter case or trailing blanks still match, so they are not
    // reported as a change. A Changed entry carries NEW's header and both indexes.
    if (normalizedBody(oldGrammar[i].body) != normalizedBody(now.body))
      changed.push_back({ChangeKind::Changed, now.header, {}, int(i), found->second});
  }
  for (size_t i = 0; i < newGrammar.size(); ++i) {
    if (!goOn(1)) return out;
    // Only NEW productions whose key OLD lacks become candidates, and duplicates are skipped.
    if (news.keys[i].empty() || olds.byKey.count(news.keys[i])) continue;
    missingByBody[normalizedBody(newGrammar[i].body)].news.push_back(int(i));
  }

  std::vector<GrammarChange> renamed, removed, added;
  // The iteration order of an unordered_map is unspecified, which is why each group is sorted
  // afterwards.
  for (const auto& [body, m] : missingByBody) {
    // A body says which production became which only when it is one production's on each
    // side; an empty body says nothing.
    if (!body.empty() && m.olds.size() == 1 && m.news.size() == 1) {
      // Example: OLD "<a>" has the body "x y" and NEW "<b>" has "x  y", and neither key exists on
      // the other side. This gives one rename from "<a>" to "<b>". If a second OLD production had
      // the same body, all of them would be removed and "<b>" added.
      renamed.push_back({ChangeKind::Renamed, oldGrammar[size_t(m.olds[0])].header,
                         newGrammar[size_t(m.news[0])].header, m.olds[0], m.news[0]});
      continue;
    }
    for (int o : m.olds) removed.push_back({ChangeKind::Removed, oldGrammar[size_t(o)].header, {}, o, -1});
    for (int n : m.news) added.push_back({ChangeKind::Added, newGrammar[size_t(n)].header, {}, -1, n});
  }
  auto byHeader = [](const GrammarChange& a, const GrammarChange& b) {
    int c = base::compareKeyText(a.header, b.header);
    if (c != 0) return c < 0;
    return a.header < b.header;  // equal keys only across renames; keep the order stable
  };
  // The groups are appended in the fixed order renamed, removed, added, changed, and each is
  // sorted independently.
  for (auto* group : {&renamed, &removed, &added, &changed}) {
    std::sort(group->begin(), group->end(), byHeader);
    out.changes.insert(out.changes.end(), group->begin(), group->end());
  }
  // This final call reports done equal to total even when total is not a multiple of 256.
  if (progress && !progress(total, total)) out.cancelled = true;
  return out;
}

std::vector<WordPiece> diffWords(std::string_view oldText, std::string_view newText) {
  const std::vector<Word> a = words(oldText), b = words(newText);
  std::vector<WordPiece> out;
  // The common start and end need no table.
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head].word == b[head].word) ++head;
  size_t tail = 0;
  // The tail is bounded by size minus head, so the common start and end never overlap. "a b"
  // against "a b" gives head 2 and tail 0.
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail].word == b[b.size() - 1 - tail].word)
    ++tail;
  // Same pieces take NEW's words. They compare equal to OLD's, but the views point into newText.
  for (size_t i = 0; i < head; ++i) append(out, WordPiece::Kind::Same, b[i], out.empty());
  const size_t n = a.size() - head - tail, m = b.size() - head - tail;
  // Example: middles of 3000 and 2000 words give 6,000,000, which is above 4,000,000, so they fall
  // back. Middles of 2000 and 2000 give exactly 4,000,000 and get a table of 2001 × 2001 entries.
  if (n > kDiffWordLimit || m > kDiffWordLimit || n * m > kDiffWordLimit * kDiffWordLimit / 4) {
    // In the fallback every removed word precedes every added word, giving at most two pieces.
    for (size_t i = 0; i < n; ++i) append(out, WordPiece::Kind::Removed, a[head + i], out.empty());
    for (size_t j = 0; j < m; ++j) append(out, WordPiece::Kind::Added, b[head + j], out.empty());
  } else {
    // lcs[i][j]: the longest common subsequence of a's middle from i and b's middle from j.
    std::vector<uint32_t> lcs((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint32_t& { return lcs[i * (m + 1) + j]; };
    // The table is filled from the bottom right. Row n and column m stay 0 for an empty remainder,
    // and with at most 4000 words the counts fit in uint32_t.
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        at(i, j) = a[head + i].word == b[head + j].word ? at(i + 1, j + 1) + 1
                                                        : std::max(at(i + 1, j), at(i, j + 1));
    size_t i = 0, j = 0;
    while (i < n || j < m) {
      // Equal words are taken at once. Here at(i, j) equals at(i + 1, j + 1) + 1, so the walk
      // keeps a longest subsequence.
      if (i < n && j < m && a[head + i].word == b[head + j].word) {
        append(out, WordPiece::Kind::Same, b[head + j], out.empty());
        ++i, ++j;
      } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
        append(out, WordPiece::Kind::Removed, a[head + i++], out.empty());
      } else {
        append(out, WordPiece::Kind::Added, b[head + j++], out.empty());
      }
    }
  }
  // The common end is also taken from NEW.
  for (size_t k = b.size() - tail; k < b.size(); ++k)
    append(out, WordPiece::Kind::Same, b[k], out.empty());
  return out;
}

// A counting sort into compressed rows. The first pass counts each contained production's links
// into start_[contained + 1], the prefix sums turn those counts into row starts, and `fill` gives
// per-row cursors for the second pass. Both passes drop the same out-of-range links, so the counts
// match the fill. Example with 3 productions and links (0 uses 2) and (1 uses 2): start_ becomes
// [0,0,0,2] and by_ becomes [0,1]. A repeated link is stored twice.
ContainerIndex::ContainerIndex(size_t productions, const std::vector<GrammarLink>& links)
    : start_(productions + 1, 0) {
  for (const GrammarLink& l : links)
    if (l.contained < productions && l.container < productions) ++start_[l.contained + 1];
  for (size_t p = 0; p < productions; ++p) start_[p + 1] += start_[p];
  by_.resize(start_[productions]);
  std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
  for (const GrammarLink& l : links)
    if (l.contained < productions && l.container < productions) by_[fill[l.contained]++] = l.container;
}

// A depth-first walk up the containers, with nodes stamped in seen_ by the reach's number. The
// starting production is never stamped, so it enters `containers` only when a cycle leads back to
// it. Every link examined costs one unit of budget, including links to productions already seen.
Reach ContainerIndex::reach(uint32_t production, size_t& budget) const {
  Reach out;
  const size_t count = start_.size() - 1;
  if (production >= count) return out;
  // The array is reset on the first call, and when the counter wraps to 0 after 2^32 reaches,
  // since old stamps could then match again.
  if (seen_.size() != count || ++reaches_ == 0) {
    seen_.assign(count, 0);
    reaches_ = 1;
  }
  std::vector<uint32_t> stack{production};
  while (!stack.empty()) {
    uint32_t p = stack.back();
    stack.pop_back();
    for (uint32_t k = start_[p]; k < start_[p + 1]; ++k) {
      // The budget is shared by reference across calls. Once it reaches zero the walk stops, and
      // the lists keep what was found so far.
      if (budget == 0) {
        out.complete = false;
        stack.clear();
        break;
      }
      --budget;
      uint32_t c = by_[k];
      if (seen_[c] == reaches_) continue;
      seen_[c] = reaches_;
      out.containers.push_back(c);
      stack.push_back(c);
    }
  }
  // A root is a container with no containers of its own in this index. Roots are sorted by index,
  // while `containers` stays in the order found.
  for (uint32_t c : out.containers)
    if (start_[c] == start_[c + 1]) out.roots.push_back(c);
  std::sort(out.roots.begin(), out.roots.end());
  return out;
}

}  // namespace ormile::analysis
