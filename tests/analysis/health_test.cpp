// The health checks, each finding beside a counter-case that must not be found.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/health.h"

namespace ormile::analysis {
namespace {

using Productions = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> headers(const Grammar& g, const std::vector<uint32_t>& list) {
  std::vector<std::string> out;
  for (uint32_t p : list) out.push_back(g.graph.headers[p]);
  return out;
}

std::vector<std::string> found(const Grammar& g, const HealthFindings& f, const std::string& kind) {
  if (kind == "unreachable") return headers(g, f.unreachable);
  if (kind == "unproductive") return headers(g, f.unproductive);
  if (kind == "nullable") return headers(g, f.nullable);
  if (kind == "left-recursive") return headers(g, f.leftRecursive);
  if (kind == "prose") return headers(g, f.prose);
  std::vector<std::string> pairs;
  for (const auto& [a, b] : f.duplicates)
    pairs.push_back(g.graph.headers[a] + " " + g.graph.headers[b]);
  return pairs;
}

TEST(Health, EachFindingAndItsCounterCase) {
  struct Case {
    const char* kind;
    Productions grammar;
    std::vector<std::string> expected;
    std::optional<uint32_t> start;
  } cases[] = {
      {"unreachable",  // from the productions that nothing names
       {{"<top>", "<a>"},
        {"<a>", "x"},
        {"<island>", "<island 2>"},
        {"<island 2>", "<island>"},
        {"<selfish>", "<selfish> y | z"}},
       {"<island 2>", "<island>", "<selfish>"},
       std::nullopt},  // " " sorts before ">"
      {"unreachable",  // from a start: all but what it reaches, the start itself reached
       {{"<top>", "<a>"}, {"<a>", "<b>"}, {"<b>", "x"}, {"<c>", "<top>"}},
       {"<c>", "<top>"},
       1},
      {"unproductive",
       {{"<u>", "<u> x"},              // its only alternative needs itself
        {"<v>", "<u> | y"},            // one alternative suffices
        {"<w>", "<undefined>"},        // a name defined nowhere derives nothing
        {"<o>", "[ <u> ] z"},          // an optional part counts as productive
        {"<pr>", "!! See the rules"},  // so does prose
        {"<ring 1>", "<ring 2> a"},
        {"<ring 2>", "<ring 1> | <u>"},  // a loop with no way out
        {"<empty>", ""}},                // derives the empty text, a finite one
       {"<ring 1>", "<ring 2>", "<u>", "<w>"},
       std::nullopt},
      {"nullable",
       {{"<n1>", "[ a ]"},
        {"<n2>", "<n1> [ b ]"},
        {"<n3>", "<n1> c"},  // c is never empty
        {"<n4>", ""},
        {"<n5>", "!! text"},  // prose is never empty
        {"<n6>", "{ <n1> }..."},
        {"<n7>", "<undefined> | [ x ]"},
        {"<n8>", "<undefined>"},
        {"<n9>", "<n9> | <n1>"}},
       {"<n1>", "<n2>", "<n4>", "<n6>", "<n7>", "<n9>"},
       std::nullopt},
      {"left-recursive",
       {{"<l1>", "<l1> x | y"},  // directly
        {"<l2>", "<l3> a"},
        {"<l3>", "<l2> b | c"},        // through another production
        {"<l4>", "[ x ] <l4> y | z"},  // past an optional prefix
        {"<l5>", "<e> <l5> | q"},
        {"<e>", "[ w ]"},        // past a nullable production
        {"<r1>", "x <r1> | y"},  // right recursion is not left recursion
        {"<r2>", "<m> <r2> | y"},
        {"<m>", "m"},
        {"<r3>", "<r4> | x"},
        {"<r4>", "y <r3>"}},
       {"<l1>", "<l2>", "<l3>", "<l4>", "<l5>"},
       std::nullopt},
      {"duplicate",
       {{"<d2>", "a <b>"},
        {"<d1>", "a   <b>"},
        {"<d3>", "\n  a\t<b> "},
        {"<d4>", "a <c>"},  // another body
        {"<d5>", "[ x ]"},
        {"<d6>", "[x]"},
        {"<b>", "b"},
        {"<c>", "c"}},
       {"<d1> <d2>", "<d1> <d3>", "<d5> <d6>"},
       std::nullopt},
      {"prose",
       {{"<p1>", "!! See the Syntax Rules"},
        {"<p2>", "x !! and prose"},  // not only prose
        {"<p3>", "<p1>"},
        {"<p4>", ""}},
       {"<p1>"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const Grammar g = grammarFromBodies(c.grammar);
    EXPECT_EQ(found(g, checkHealth(g, c.start), c.kind), c.expected);
  }
}

TEST(Health, NamesAreLookedUpAsTheStructureRunLooksThemUp) {
  // Letter case aside, and cut to the header's width: a longer header is kept cut to it.
  const std::string longHeader = "<" + std::string(59, 'h');
  const Grammar h = grammarFromBodies(
      {{"<top>", "<A> <" + std::string(70, 'H') + ">"}, {"<a>", "x"}, {longHeader, "y"}});
  ASSERT_EQ(h.graph.links.size(), 2u);
  const HealthFindings f = checkHealth(h);
  EXPECT_TRUE(f.unproductive.empty());
  EXPECT_TRUE(f.unreachable.empty());
}

TEST(Health, HostileBodiesEndWithoutHarm) {
  Productions grammar;
  grammar.push_back({"<deep>", std::string(5000, '[') + "<deep>" + std::string(5000, ']')});
  grammar.push_back({"<open>", "<open> [ { | ] } ... ..."});
  grammar.push_back({"<bars>", "| | |"});
  grammar.push_back({"<lt>", "<lt"});
  const Grammar g = grammarFromBodies(grammar);
  const HealthFindings f = checkHealth(g);
  EXPECT_EQ(headers(g, f.unreachable).size(), 2u);  // <deep> and <open> name themselves
  const auto left = headers(g, f.leftRecursive);
  EXPECT_NE(std::find(left.begin(), left.end(), "<open>"), left.end());
}

}  // namespace
}  // namespace ormile::analysis
