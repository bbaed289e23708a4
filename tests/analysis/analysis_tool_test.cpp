// ormile-tool analyze and bill as a user runs them: exact reports of a small grammar, the
// bad inputs, and the SQL-99 figures beside the same figures computed apart here, from the
// rows of X and BNFElement and the header key of the store, by other means (a reach matrix,
// recursion over the condensed graph, quantities modulo two primes).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "data/tables/range_walk.h"
#include "tests/support/test_support.h"

namespace ormile::test {
namespace {

class ToolAnalysis : public DataTest {
 protected:
  ToolRun run(const std::string& args) { return runProgram(ORMILE_TOOL, dir_, args); }
  void derive(const std::string& grammar) {
    std::ofstream(file("g.bnf")) << grammar;
    for (const char* step : {"import g.bnf", "elements 1", "structure 1"})
      ASSERT_EQ(run(step).status, 0) << step;
  }
};

// <top> reaches the knot of <expr> and <term> (three links from <top>: two to <expr>), an
// island that nothing reaches, a prose body and a duplicate.
constexpr const char* kSmall =
    "--h2 1 Test\n"
    "<top> ::= <expr> [ <expr> ] <term>\n\n"
    "<expr> ::= <term> | <expr> <plus> <term>\n\n"
    "<term> ::= <left> <expr> <right> | <digit>\n\n"
    "<plus> ::= +\n\n<left> ::= (\n\n<right> ::= )\n\n"
    "<digit> ::= !! See the Syntax Rules\n\n"
    "<island> ::= <island> x\n\n"
    "<opt> ::= [ <plus> ]\n\n"
    "<also plus> ::= +\n";

TEST_F(ToolAnalysis, AnalyzeAndBillReportASmallGrammarExactly) {
  derive(kSmall);
  struct Case {
    const char* args;
    const char* expected;
  } cases[] = {
      {"analyze",
       "production\t<also plus>\t0\t0\t0\t0\n"
       "production\t<digit>\t2\t0\t1\t0\n"
       "production\t<expr>\t1\t1\t3\t3\n"
       "production\t<island>\t0\t2\t1\t1\n"
       "production\t<left>\t2\t0\t1\t0\n"
       "production\t<opt>\t0\t0\t0\t1\n"
       "production\t<plus>\t2\t0\t2\t0\n"
       "production\t<right>\t2\t0\t1\t0\n"
       "production\t<term>\t1\t1\t2\t4\n"
       "production\t<top>\t0\t0\t0\t2\n"
       "knot\t1\t2\t<expr>\n"
       "knot\t2\t1\t<island>\n"
       "unreachable\t<island>\n"
       "unproductive\t<island>\n"
       "nullable\t<opt>\n"
       "left-recursive\t<expr>\n"
       "left-recursive\t<island>\n"
       "duplicate\t<also plus>\t<plus>\n"
       "prose\t<digit>\n"},
      {"analyze --start '<TERM>'",
       "unreachable\t<also plus>\nunreachable\t<island>\nunreachable\t<opt>\n"
       "unreachable\t<top>\n"},
      // Every member of the knot has the knot's quantity: the three links into it.
      {"bill '<top>'",
       "3\t1\t<expr>\n3\t1\t<term>\n3\t2\t<digit>\n3\t2\t<left>\n3\t2\t<plus>\n"
       "3\t2\t<right>\n"},
      {"bill '<expr>'", "1\t0\t<term>\n1\t1\t<digit>\n1\t1\t<left>\n1\t1\t<plus>\n1\t1\t<right>\n"},
      {"bill '<digit>'", ""},
      {"bill '<top>' --format csv",
       "3,1,<expr>\r\n3,1,<term>\r\n3,2,<digit>\r\n3,2,<left>\r\n3,2,<plus>\r\n3,2,<right>\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out = r.out;
    if (std::string(c.args).find("--start") != std::string::npos) {
      // Only the unreachable lines differ from the run without a start.
      std::string only;
      std::istringstream in(out);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("unreachable\t", 0) == 0) only += line + "\n";
      out = only;
    }
    EXPECT_EQ(out, c.expected);
  }
  // The page has a table per kind of record, its texts escaped.
  ToolRun html = run("analyze --format html");
  ASSERT_EQ(html.status, 0);
  for (const char* part : {"<table class=\"production\">", "<table class=\"knot\">",
                           "<td>&lt;expr&gt;</td>", "<h2>Prose only (1)</h2>", "</html>"})
    EXPECT_NE(html.out.find(part), std::string::npos) << part;
  EXPECT_EQ(html.out.find("<expr>"), std::string::npos);
}

TEST_F(ToolAnalysis, BadInputGetsAMessageAndStatusOne) {
  derive(kSmall);
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"analyze --start '<nothing>'", "\"<nothing>\" is not the header of a production"},
      {"analyze --start", "--start needs a value"},
      {"analyze '<top>'", "analyze takes no arguments"},
      {"bill", "bill takes one HEADER"},
      {"bill '<nothing>'", "\"<nothing>\" is not the header of a production"},
      {"bill '<top>' --start '<top>'", "--start belongs to analyze"},
      {"bill '<top>' --format pdf", "--format wants text, csv or html"},
      {"bill 'ünïcödé ☃'", "is not the header of a production"},
  };
  for (const auto& c : cases) {
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_TRUE(r.out.empty()) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}

TEST_F(ToolAnalysis, OnEmptyFilesThereIsNothingToReport) {
  ToolRun r = run("analyze");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

// Fields of the tab-separated lines of a report.
std::vector<std::vector<std::string>> records(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
      fields.push_back(line.substr(at, tab - at));
    fields.push_back(line.substr(at));
    out.push_back(fields);
  }
  return out;
}

// A decimal number modulo m.
uint64_t modulo(const std::string& digits, uint64_t m) {
  unsigned __int128 r = 0;
  for (char c : digits) r = (r * 10 + unsigned(c - '0')) % m;
  return uint64_t(r);
}

TEST_F(ToolAnalysis, Sql99FiguresAgreeWithAComputationApart) {
  for (const char* step : {"import '" ORMILE_SQL99_BNF "' --part-name Foundation", "elements 1"})
    ASSERT_EQ(run(step).status, 0) << step;

  // The productions, and the links as the structure run makes them: each element looked up
  // through the header key of the store.
  auto s = newSession();
  auto& x = (*s)[data::Handle::X];
  auto& el = (*s)[data::Handle::BNFElement];
  auto& axx = (*s)[data::Handle::AXX];
  std::vector<std::string> header;
  std::map<int32_t, int> indexOf;
  ASSERT_EQ(data::forEachInRange(x, {},
                                 [&](data::TableHandle&) {
                                   indexOf[x.getLong(data::fld::X::XId)] = int(header.size());
                                   header.emplace_back(x.getString(data::fld::X::BNF_Header));
                                   return data::Walk::Next;
                                 }),
            store::ErrorCode::None);
  const int n = int(header.size());
  std::map<std::pair<int, int>, uint64_t> weight;
  ASSERT_EQ(
      data::forEachInRange(el, {},
                           [&](data::TableHandle&) {
                             axx.clear();
                             axx.setString(data::fld::X::BNF_Header,
                                           el.getString(data::fld::BNFElement::BNFElement));
                             if (axx.get(data::key::X::BNFHeaderKey) == store::ErrorCode::None)
                               ++weight[{indexOf.at(el.getLong(data::fld::BNFElement::XId)),
                                         indexOf.at(axx.getLong(data::fld::X::XId))}];
                             return data::Walk::Next;
                           }),
      store::ErrorCode::None);
  std::vector<std::vector<int>> out(size_t(n), std::vector<int>{});
  std::vector<int> fanIn(size_t(n), 0);
  for (const auto& [link, w] : weight) {
    out[size_t(link.first)].push_back(link.second);
    ++fanIn[size_t(link.second)];
  }
  // reach[p][q]: a path of one link or more from p to q.
  std::vector<std::vector<char>> reach(size_t(n), std::vector<char>(size_t(n), 0));
  for (int p = 0; p < n; ++p) {
    std::vector<int> work(out[size_t(p)]);
    for (int q : work) reach[size_t(p)][size_t(q)] = 1;
    while (!work.empty()) {
      int q = work.back();
      work.pop_back();
      for (int r : out[size_t(q)])
        if (!reach[size_t(p)][size_t(r)]) {
          reach[size_t(p)][size_t(r)] = 1;
          work.push_back(r);
        }
    }
  }
  // A production's node: the least index of the productions that reach it and that it reaches.
  std::vector<int> node(static_cast<size_t>(n));
  for (int p = 0; p < n; ++p) {
    node[size_t(p)] = p;
    for (int q = 0; q < p && node[size_t(p)] == p; ++q)
      if (reach[size_t(p)][size_t(q)] && reach[size_t(q)][size_t(p)]) node[size_t(p)] = q;
  }
  std::map<int, std::vector<int>> members;
  for (int p = 0; p < n; ++p) members[node[size_t(p)]].push_back(p);
  auto keyLess = [&](int a, int b) {
    return base::compareKeyText(header[size_t(a)], header[size_t(b)]) < 0;
  };
  std::vector<std::pair<size_t, int>> knots;  // (size, first member)
  for (auto& [rep, m] : members) {
    std::sort(m.begin(), m.end(), keyLess);
    if (m.size() > 1 || reach[size_t(rep)][size_t(rep)]) knots.emplace_back(m.size(), m[0]);
  }
  std::sort(knots.begin(), knots.end(), [&](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : keyLess(a.second, b.second);
  });
  std::map<int, int> knotOfNode;
  for (size_t k = 0; k < knots.size(); ++k) knotOfNode[node[size_t(knots[k].second)]] = int(k + 1);
  // The condensed graph backwards, and the low-level codes by recursion.
  std::map<int, std::map<int, uint64_t>> into;  // node -> (node before it -> weight)
  for (const auto& [link, w] : weight)
    if (node[size_t(link.first)] != node[size_t(link.second)])
      into[node[size_t(link.second)]][node[size_t(link.first)]] += w;
  std::map<int, int> llc;
  std::function<int(int)> llcOf = [&](int v) {
    auto known = llc.find(v);
    if (known != llc.end()) return known->second;
    int best = 0;
    for (const auto& [u, w] : into[v]) best = std::max(best, llcOf(u) + 1);
    return llc[v] = best;
  };

  ToolRun analyze = run("analyze");
  ASSERT_EQ(analyze.status, 0) << analyze.err;
  std::vector<int> order(static_cast<size_t>(n));
  for (int p = 0; p < n; ++p) order[size_t(p)] = p;
  std::stable_sort(order.begin(), order.end(), keyLess);
  std::vector<std::vector<std::string>> expected;
  for (int p : order) {
    std::set<int> from;
    for (const auto& [link, w] : weight)
      if (link.second == p) from.insert(link.first);
    auto k = knotOfNode.find(node[size_t(p)]);
    expected.push_back({"production", base::cp1252ToUtf8(header[size_t(p)]),
                        std::to_string(llcOf(node[size_t(p)])),
                        std::to_string(k == knotOfNode.end() ? 0 : k->second),
                        std::to_string(from.size()), std::to_string(out[size_t(p)].size())});
  }
  for (size_t k = 0; k < knots.size(); ++k)
    expected.push_back({"knot", std::to_string(k + 1), std::to_string(knots[k].first),
                        base::cp1252ToUtf8(header[size_t(knots[k].second)])});
  // Unreachable: reached by no production that no link enters.
  for (int p : order) {
    bool reached = fanIn[size_t(p)] == 0;
    for (int r = 0; r < n && !reached; ++r)
      reached = fanIn[size_t(r)] == 0 && reach[size_t(r)][size_t(p)];
    if (!reached) expected.push_back({"unreachable", base::cp1252ToUtf8(header[size_t(p)])});
  }
  auto got = records(analyze.out);
  ASSERT_GE(got.size(), expected.size());
  got.resize(expected.size());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(records(analyze.out)[expected.size()][0], "unproductive") << "no more unreachable";

  // The figures the grammar is known for: one knot of about two hundred productions.
  ASSERT_FALSE(knots.empty());
  EXPECT_GT(knots[0].first, 150u);
  EXPECT_LT(knots[0].first, 260u);

  // The bill of <direct SQL statement>: quantities modulo two primes and depths, by recursion
  // over the nodes before each node, from the top.
  const std::string top = "<direct SQL statement>";
  int t = -1;
  for (int p = 0; p < n; ++p)
    if (base::compareKeyText(header[size_t(p)], top) == 0) t = p;
  ASSERT_GE(t, 0);
  const int start = node[size_t(t)];
  const uint64_t primes[2] = {(uint64_t(1) << 61) - 1, 1000000007};
  std::map<int, uint64_t> memo[2];
  std::map<int, long> depthMemo;
  auto reached = [&](int v) { return v == start || reach[size_t(t)][size_t(v)]; };
  std::function<uint64_t(int, int)> paths = [&](int v, int i) -> uint64_t {
    if (v == start) return 1;
    auto known = memo[i].find(v);
    if (known != memo[i].end()) return known->second;
    unsigned __int128 sum = 0;
    for (const auto& [u, w] : into[v])
      if (reached(u)) sum = (sum + (unsigned __int128)paths(u, i) * w) % primes[i];
    return memo[i][v] = uint64_t(sum);
  };
  std::function<long(int)> depth = [&](int v) -> long {
    if (v == start) return 0;
    auto known = depthMemo.find(v);
    if (known != depthMemo.end()) return known->second;
    long best = -1;
    for (const auto& [u, w] : into[v])
      if (reached(u)) best = std::max(best, depth(u) + 1);
    return depthMemo[v] = best;
  };
  ToolRun bill = run("bill '" + top + "'");
  ASSERT_EQ(bill.status, 0) << bill.err;
  const auto lines = records(bill.out);
  size_t below = 0;
  for (int p = 0; p < n; ++p) below += p != t && reach[size_t(t)][size_t(p)];
  ASSERT_EQ(lines.size(), below);
  std::set<std::string> seen;
  long lastDepth = 0;
  bool beyond64 = false;
  for (const auto& line : lines) {
    ASSERT_EQ(line.size(), 3u);
    int p = -1;
    for (int q = 0; q < n && p < 0; ++q)
      if (base::cp1252ToUtf8(header[size_t(q)]) == line[2]) p = q;
    ASSERT_GE(p, 0) << line[2];
    ASSERT_TRUE(seen.insert(line[2]).second) << line[2] << " twice";
    const int v = node[size_t(p)];
    EXPECT_EQ(std::stol(line[1]), depth(v)) << line[2];
    for (int i = 0; i < 2; ++i) EXPECT_EQ(modulo(line[0], primes[i]), paths(v, i)) << line[2];
    EXPECT_GE(std::stol(line[1]), lastDepth) << "sorted by depth";
    lastDepth = std::stol(line[1]);
    beyond64 = beyond64 || line[0].size() > 20;
  }
  s.reset();

  // Damaged files end the run with a failure, and no report of what could be read.
  for (const auto& [name, table] :
       {std::pair<const char*, const char*>{"BNFElement.TPS", "BNFElement"}, {"X.tps", "X"}}) {
    SCOPED_TRACE(name);
    std::filesystem::copy_file(file(name), file("intact"),
                               std::filesystem::copy_options::overwrite_existing);
    damageMiddlePage(file(name), table);
    for (const std::string& args : {std::string("analyze"), "bill '" + top + "'"}) {
      ToolRun r = run(args);
      // The store finds the damage as it opens the file: the tool's status for a file that
      // cannot be opened at all.
      EXPECT_EQ(r.status, 3) << args;
      EXPECT_EQ(r.out, "") << args;
      EXPECT_NE(r.err.find("pages are damaged"), std::string::npos) << args << ": " << r.err;
    }
    std::filesystem::copy_file(file("intact"), file(name),
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::printf(
      "SQL-99: %d productions, %zu knots, the largest of %zu; the bill of %s has %zu lines, "
      "deepest %ld, %s\n",
      n, knots.size(), knots[0].first, top.c_str(), lines.size(), lastDepth,
      beyond64 ? "some quantity past 2^64" : "every quantity within 2^64");
}

}  // namespace
}  // namespace ormile::test
