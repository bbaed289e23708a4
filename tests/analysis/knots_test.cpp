// Knots, the condensed graph's low-level codes, fan-in and fan-out, and summarized bills on
// small grammars written as text, one case per definition.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analysis/health.h"
#include "analysis/knots.h"
#include "analysis/quantity.h"

namespace ormile::analysis {
namespace {

using Productions = std::vector<std::pair<std::string, std::string>>;

// "HEADER LLC KNOT FANIN FANOUT" per production in header order, then "knot N SIZE FIRST".
std::vector<std::string> figures(const Grammar& g) {
  // The structure is computed afresh from the link graph, and the productions are then listed in
  // the order sortByHeader gives, not in the order they were written.
  const GrammarStructure s = analyzeStructure(g.graph);
  std::vector<uint32_t> order(g.graph.headers.size());
  for (uint32_t p = 0; p < order.size(); ++p) order[p] = p;
  sortByHeader(g.graph, order);
  std::vector<std::string> out;
  for (uint32_t p : order)
    out.push_back(g.graph.headers[p] + " " + std::to_string(s.llc[p]) + " " +
                  std::to_string(s.knotOf[p]) + " " + std::to_string(s.fanIn[p]) + " " +
                  std::to_string(s.fanOut[p]));
  // Knot numbers start at 1, so knotSize takes the number itself while s.knots is indexed from 0;
  // each entry names a node whose first member gives the knot's first header.
  for (uint32_t k = 1; k <= s.knots.size(); ++k)
    out.push_back("knot " + std::to_string(k) + " " + std::to_string(s.knotSize(k)) + " " +
                  g.graph.headers[s.nodes[s.knots[k - 1]].members[0]]);
  return out;
}

// "QUANTITY DEPTH HEADER" per line of the bill of `top`.
std::vector<std::string> bill(const Grammar& g, uint32_t top) {
  const GrammarStructure s = analyzeStructure(g.graph);
  std::vector<std::string> out;
  // Each bill line gives the production's quantity, in exact decimal digits, and its depth below
  // `top`.
  for (const BillLine& l : summarizedBill(g.graph, s, top))
    out.push_back(l.quantity.toString() + " " + std::to_string(l.depth) + " " +
                  g.graph.headers[l.production]);
  return out;
}

TEST(Knots, EachDefinitionOnASmallGraph) {
  struct Case {
    const char* what;
    Productions grammar;
    std::vector<std::string> figures;
    std::vector<std::string> bill;  // of the first production
  } cases[] = {
      {"a self link is a knot of one, and counts in fan-in and fan-out",
       {{"<a>", "<a> x | y"}},
       {"<a> 0 1 1 1", "knot 1 1 <a>"},
       {}},
      {"a lone production is in no knot; a name defined nowhere makes no link",
       {{"<a>", "<b> <undefined>"}, {"<b>", "x"}},
       {"<a> 0 0 0 1", "<b> 1 0 1 0"},
       {"1 1 <b>"}},
      {"two knots of equal size are numbered by their first header; a larger one comes first",
       {{"<top>", "<d> <a> <x>"},
        {"<d>", "<c>"},
        {"<c>", "<d>"},
        {"<b>", "<a>"},
        {"<a>", "<B>"},
        {"<x>", "<y>"},
        {"<y>", "<z>"},
        {"<z>", "<x>"}},
       {"<a> 1 2 2 1", "<b> 1 2 1 1", "<c> 1 3 1 1", "<d> 1 3 2 1", "<top> 0 0 0 3", "<x> 1 1 2 1",
        "<y> 1 1 1 1", "<z> 1 1 1 1", "knot 1 3 <x>", "knot 2 2 <a>", "knot 3 2 <c>"},
       {"1 1 <a>", "1 1 <b>", "1 1 <c>", "1 1 <d>", "1 1 <x>", "1 1 <y>", "1 1 <z>"}},
      {"a knot inside a knot's reach: its own knot at depth 0, the other one level down",
       {{"<p>", "<q> <r> <r>"},
        {"<q>", "<p> <r>"},
        {"<r>", "<s>"},
        {"<s>", "<r> <t>"},
        {"<t>", "x"}},
       {"<p> 0 1 1 2", "<q> 0 1 1 2", "<r> 1 2 3 1", "<s> 1 2 1 2", "<t> 2 0 1 0", "knot 1 2 <p>",
        "knot 2 2 <r>"},
       {"1 0 <q>", "3 1 <r>", "3 1 <s>", "3 2 <t>"}},
      {"a multiplicity of 2, and the longest path as the depth",
       {{"<top>", "<a> <b>"}, {"<a>", "<b> [ <b> ]"}, {"<b>", "x"}},
       {"<a> 1 0 1 1", "<b> 2 0 2 0", "<top> 0 0 0 2"},
       {"1 1 <a>", "3 2 <b>"}},
  };
  // For each case the grammar's figures are checked, then the bill of production 0, the first one
  // written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Grammar g = grammarFromBodies(c.grammar);
    EXPECT_EQ(figures(g), c.figures);
    EXPECT_EQ(bill(g, 0), c.bill);
  }
}

TEST(Knots, PathCountsPastTwoToTheSixtyFourAreExact) {
  // 65 diamonds in a row: <p i> names <l i> and <r i>, both name <p i+1>; and a last step of
  // multiplicity 3.
  Productions grammar;
  // Sixty-five doublings put the quantity of <p 64> at exactly 2^64, one past what a 64-bit count
  // holds.
  const int levels = 65;
  for (int i = 0; i < levels; ++i) {
    const std::string n = std::to_string(i), next = "<p " + std::to_string(i + 1) + ">";
    grammar.push_back({"<p " + n + ">", "<l " + n + "> <r " + n + ">"});
    grammar.push_back({"<l " + n + ">", next});
    grammar.push_back({"<r " + n + ">", next});
  }
  // The two alternatives give three links to <end>, so its quantity is three times that of <p 65>.
  grammar.push_back({"<p 65>", "<end> <end> | <end>"});
  grammar.push_back({"<end>", "x"});
  const Grammar g = grammarFromBodies(grammar);
  const GrammarStructure s = analyzeStructure(g.graph);
  const auto lines = summarizedBill(g.graph, s, 0);
  // Every production except the top appears exactly once in the bill.
  ASSERT_EQ(lines.size(), grammar.size() - 1);
  // By depth: <l 0> and <r 0> at 1 (1 each), <p 1> at 2 (2), ..., <p 65> at 130, <end> at 131.
  EXPECT_EQ(lines[0].quantity.toString(), "1");
  // The bill is sorted by depth: <p i> sits at depth 2i and <l i>, <r i> at 2i+1. Counting from
  // the end, <end> is last at 131, <p 65> is second last at 130, <l 64> and <r 64> follow, and <p
  // 64> at 128 is fifth from the end.
  const BillLine& p64 = lines[lines.size() - 5];
  const BillLine& p65 = lines[lines.size() - 2];
  const BillLine& end = lines.back();
  EXPECT_EQ(g.graph.headers[p64.production], "<p 64>");
  EXPECT_EQ(p64.quantity.toString(), "18446744073709551616");  // 2^64
  EXPECT_EQ(g.graph.headers[p65.production], "<p 65>");
  EXPECT_EQ(p65.quantity.toString(), "36893488147419103232");  // 2^65
  EXPECT_EQ(p65.depth, 130u);
  EXPECT_EQ(end.quantity.toString(), "110680464442257309696");  // 3 * 2^65
  EXPECT_EQ(end.depth, 131u);
  // <end> was added last, so it has the highest index, and its low-level code equals the longest
  // path to it.
  EXPECT_EQ(s.llc[g.graph.headers.size() - 1], 131u);
}

// addProduct adds times × factor to the value it holds. For example, UINT64_MAX + UINT64_MAX × 1
// is 2^65 − 2, which is 36893488147419103230.
TEST(Quantity, SumsOfProductsAreExact) {
  struct Case {
    uint64_t start, times, factor;
    const char* expected;
  } cases[] = {
      {0, 5, 7, "35"},
      {7, 0, 9, "7"},
      {UINT64_MAX, UINT64_MAX, 1, "36893488147419103230"},
      {0, UINT64_MAX, UINT64_MAX, "340282366920938463426481119284349108225"},
      {1, UINT64_MAX, UINT64_MAX, "340282366920938463426481119284349108226"},
      {0, 1000000000, 1000000000, "1000000000000000000"},
  };
  for (const auto& c : cases) {
    Quantity q(c.start);
    q.addProduct(Quantity(c.times), c.factor);
    EXPECT_EQ(q.toString(), c.expected) << c.start << " + " << c.times << " * " << c.factor;
  }
  // 3^100, built up one factor at a time, against its known digits.
  Quantity p(1);
  for (int i = 0; i < 100; ++i) {
    // Since the result must reach 3^100, a default Quantity starts at zero, and adding p × 3 to it
    // makes next three times p.
    Quantity next;
    next.addProduct(p, 3);
    p = next;
  }
  EXPECT_EQ(p.toString(), "515377520732011331036461129765621272702107522001");
}

// Links i → i+1 mod n close the ring into one knot. The added self link on <c0> gives it two links
// in: one from <c99999> and one from itself.
TEST(Knots, AChainOfAHundredThousandNeedsNoDeepStack) {
  LinkGraph g;
  const uint32_t n = 100000;
  for (uint32_t i = 0; i < n; ++i) {
    g.headers.push_back("<c" + std::to_string(i) + ">");
    g.links.push_back({i, (i + 1) % n, 1});  // one knot of all of them
  }
  g.links.push_back({0, 0, 1});
  const GrammarStructure s = analyzeStructure(g);
  ASSERT_EQ(s.knots.size(), 1u);
  EXPECT_EQ(s.knotSize(1), n);
  EXPECT_EQ(s.fanIn[0], 2u);
  // The bill starts from <c5>, inside the knot. Every other member shares its node, so each sits
  // at depth 0 with quantity 1, and only <c5> itself is left out of the bill.
  const auto lines = summarizedBill(g, s, 5);
  ASSERT_EQ(lines.size(), n - 1);
  EXPECT_EQ(lines.front().depth, 0u);
  EXPECT_EQ(lines.front().quantity.toString(), "1");
}

TEST(Knots, LinksOutsideTheProductionsAreLeftOut) {
  LinkGraph g;
  g.headers = {"<a>", "<b>"};
  // Links to 7 and from 9 lie outside the two headers, and the weight 0 link adds nothing. The
  // links of weight 2 and 1 from <a> to <b> merge into a single link, so fan-in and fan-out stay 1
  // while the quantity adds up to 3.
  g.links = {{0, 1, 2}, {0, 7, 1}, {9, 0, 1}, {0, 1, 0}, {0, 1, 1}};
  const GrammarStructure s = analyzeStructure(g);
  EXPECT_EQ(s.fanIn[1], 1u);
  EXPECT_EQ(s.fanOut[0], 1u);
  const auto lines = summarizedBill(g, s, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].quantity.toString(), "3");
  // Asking for the bill of index 2, which is not a production, yields no lines.
  EXPECT_TRUE(summarizedBill(g, s, 2).empty());
}

}  // namespace
}  // namespace ormile::analysis
