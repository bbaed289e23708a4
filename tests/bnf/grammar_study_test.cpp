// Studies of a grammar: the names report and the chains between two productions, through the
// library over small grammars whose answers are known by hand and over random ones checked
// against a plain enumeration, and through ormile-tool as a user runs it.
#include "bnf/grammar_study.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "base/text.h"
#include "bnf/element_extraction.h"
#include "bnf/structure_rows.h"
#include "data/tables/range_walk.h"
#include "tests/bnf/bnf_fixture.h"
#include "tools/data_check.h"
#include "tools/grammar_import.h"

namespace ormile::test {
namespace {

using data::Handle;
namespace fld = data::fld;
namespace key = data::key;

// <s> and <t> are roots; <c> names <a> back, which the structure run cuts (the one cut
// link); <missing> is used twice and defined nowhere; <t> names <c> in other letter case.
const std::vector<Production> kSmall = {
    {1, "<s>", "<a> <b>"},           {2, "<a>", "<b> <c>"}, {3, "<b>", "<c> | <missing>"},
    {4, "<c>", "x | <a> <missing>"}, {5, "<t>", "<C>"},
};

class GrammarStudy : public BnfTest {
 protected:
  void derive(const std::vector<Production>& productions) {
    addProductions(1, 1, productions);
    ASSERT_TRUE(ok(bnf::MakeBNFElementsForPart(*s, messages_, 1).error));
    bnf::StructureRunOutcome r = bnf::MakeStructureRows(*s, messages_, 1);
    ASSERT_TRUE(ok(r.error)) << r.errorText;
  }
  // The chains as lines of headers joined by " > ".
  static std::vector<std::string> lines(const bnf::GrammarGraph& g, const bnf::ChainResult& r) {
    std::vector<std::string> out;
    for (const auto& chain : r.chains) {
      std::string line;
      for (uint32_t p : chain) line += (line.empty() ? "" : " > ") + g.productions[p].header;
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(GrammarStudy, NamesReportUndefinedNamesWithTheirUsesAndTheRoots) {
  derive(kSmall);
  bnf::GrammarGraph g = bnf::readGrammarGraph(*s);
  ASSERT_TRUE(g.ok()) << g.errorText;
  ASSERT_EQ(g.undefined.size(), 1u);
  EXPECT_EQ(g.undefined[0].name, "<missing>");
  EXPECT_EQ(g.undefined[0].uses, 2);
  EXPECT_EQ(bnf::rootHeaders(g), (std::vector<std::string>{"<s>", "<t>"}));
}

TEST_F(GrammarStudy, NamesAreCutToTheHeaderWidthAndSortedAsKeysCompare) {
  // An element longer than a header names the production its first 60 characters name; the
  // undefined names sort without regard to letter case.
  const std::string header60 = "<" + std::string(59, 'h');
  derive(
      {{1, header60, "x"}, {2, "<r>", "<" + std::string(59, 'H') + "tail> <Zeta> <alpha> <zeta>"}});
  bnf::GrammarGraph g = bnf::readGrammarGraph(*s);
  ASSERT_TRUE(g.ok()) << g.errorText;
  ASSERT_EQ(g.undefined.size(), 2u);
  EXPECT_EQ(g.undefined[0].name, "<alpha>");
  EXPECT_EQ(g.undefined[1].name, "<Zeta>");
  EXPECT_EQ(g.undefined[1].uses, 2);
  EXPECT_EQ(bnf::rootHeaders(g), std::vector<std::string>{"<r>"});
  EXPECT_EQ(g.productions[1].names, std::vector<uint32_t>{0});
}

struct ChainCase {
  const char* from;
  const char* to;
  size_t max;
  std::vector<std::string> chains;
};

TEST_F(GrammarStudy, ChainsComeShortestFirstThenInTheOrderOfTheElements) {
  derive(kSmall);
  bnf::GrammarGraph g = bnf::readGrammarGraph(*s);
  ASSERT_TRUE(g.ok()) << g.errorText;
  const std::vector<ChainCase> cases = {
      {"<s>", "<b>", 20, {"<s> > <b>", "<s> > <a> > <b>"}},
      {"<s>", "<c>", 20, {"<s> > <a> > <c>", "<s> > <b> > <c>", "<s> > <a> > <b> > <c>"}},
      {"<s>", "<c>", 1, {"<s> > <a> > <c>"}},
      {"<c>", "<b>", 20, {"<c> > <a> > <b>"}},  // through the cut link
      {"<c>", "<c>", 20, {"<c> > <a> > <c>", "<c> > <a> > <b> > <c>"}},
      {"<S>", "<t>", 20, {}},
      {"<b>", "<s>", 20, {}},
      {"<s>", "<s>", 20, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    auto from = g.find(c.from), to = g.find(c.to);
    ASSERT_TRUE(from && to);
    bnf::ChainResult r = bnf::findChains(g, *from, *to, {c.max, 1'000'000});
    EXPECT_EQ(lines(g, r), c.chains);
    EXPECT_FALSE(r.stepLimitHit);
  }
  EXPECT_FALSE(g.find("<missing>"));
  EXPECT_TRUE(g.find("<S>  "));
}

// A graph of productions p0, p1, ... with the given names lists.
bnf::GrammarGraph graphOf(const std::vector<std::vector<uint32_t>>& names) {
  bnf::GrammarGraph g;
  for (size_t i = 0; i < names.size(); ++i)
    g.productions.push_back({int32_t(i + 1), "<p" + std::to_string(i) + ">", names[i], 0});
  return g;
}

// Every chain from `from` to `to` by depth-first enumeration, in the documented order:
// shortest first, then by the places of the elements taken.
std::vector<std::vector<uint32_t>> everyChain(const bnf::GrammarGraph& g, uint32_t from,
                                              uint32_t to) {
  std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> found;  // places, nodes
  std::vector<uint32_t> nodes{from}, places;
  std::function<void(uint32_t)> go = [&](uint32_t u) {
    const auto& names = g.productions[u].names;
    for (uint32_t place = 0; place < names.size(); ++place) {
      uint32_t v = names[place];
      if (v == to) {
        auto n = nodes, p = places;
        n.push_back(v);
        p.push_back(place);
        found.emplace_back(p, n);
        continue;
      }
      if (std::find(nodes.begin(), nodes.end(), v) != nodes.end()) continue;
      nodes.push_back(v);
      places.push_back(place);
      go(v);
      nodes.pop_back();
      places.pop_back();
    }
  };
  go(from);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
  });
  std::vector<std::vector<uint32_t>> chains;
  for (auto& f : found) chains.push_back(f.second);
  return chains;
}

TEST(GrammarChains, AgreeWithEveryChainEnumeratedOnRandomGrammars) {
  std::mt19937 random(1999);
  for (int round = 0; round < 300; ++round) {
    const uint32_t n = 2 + random() % 7;
    std::vector<std::vector<uint32_t>> names(n);
    for (auto& list : names) {
      for (uint32_t v = 0; v < n; ++v)
        if (random() % 3 == 0) list.push_back(v);
      std::shuffle(list.begin(), list.end(), random);
    }
    bnf::GrammarGraph g = graphOf(names);
    const uint32_t from = random() % n, to = random() % n;
    const size_t max = 1 + random() % 12;
    auto expected = everyChain(g, from, to);
    if (expected.size() > max) expected.resize(max);
    bnf::ChainResult r = bnf::findChains(g, from, to, {max, 1'000'000});
    ASSERT_EQ(r.chains, expected) << "round " << round << ": " << from << " to " << to;
    ASSERT_FALSE(r.stepLimitHit);
  }
}

TEST(GrammarChains, ManyChainsStopAtTheStepLimitWithTheShortestFound) {
  // 40 levels of two productions, each naming both of the level below: 2^40 chains from the
  // top to the bottom, all of one length.
  const uint32_t levels = 40;
  std::vector<std::vector<uint32_t>> names(2 * levels + 1);
  for (uint32_t l = 0; l + 1 < levels; ++l)
    names[2 * l] = names[2 * l + 1] = {2 * l + 2, 2 * l + 3};
  names[2 * (levels - 1)] = names[2 * (levels - 1) + 1] = {2 * levels};
  bnf::GrammarGraph g = graphOf(names);
  bnf::ChainResult r = bnf::findChains(g, 0, 2 * levels, {1'000'000'000, 2'000'000});
  EXPECT_TRUE(r.stepLimitHit);
  ASSERT_FALSE(r.chains.empty());
  EXPECT_LT(r.steps, 2'000'000u + 1'000u) << "the limit is checked after each search";
  // The first chains keep to the first element as long as they can.
  EXPECT_EQ(r.chains[0][1], 2u);
  // The second parts from the first at the last choice there is.
  EXPECT_EQ(r.chains[1][levels - 1], 2 * levels - 1);
  for (const auto& chain : r.chains) EXPECT_EQ(chain.size(), levels + 1);
}

TEST(GrammarChains, LongChainGivesItsOneChainInStepsLinearInItsLength) {
  // p0 > p1 > ... > p(n-1), once as it is and once closed into a loop, whose one recursion
  // through p0 is the whole ring.
  const uint32_t n = 100'000;
  struct Case {
    const char* what;
    bool ring;
    uint32_t to;
  } cases[] = {{"from the top to the bottom", false, n - 1}, {"the recursion of a ring", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<uint32_t>> names(n);
    for (uint32_t i = 0; i + 1 < n; ++i) names[i] = {i + 1};
    if (c.ring) names[n - 1] = {0};
    bnf::GrammarGraph g = graphOf(names);
    bnf::ChainResult r = bnf::findChains(g, 0, c.to);
    EXPECT_FALSE(r.stepLimitHit);
    ASSERT_EQ(r.chains.size(), 1u);
    EXPECT_EQ(r.chains[0].size(), c.ring ? n + 1 : n);
    EXPECT_EQ(r.chains[0].back(), c.to);
    EXPECT_LT(r.steps, 20ull * n) << "a search per production of the chain is quadratic";
  }
}

// The study of the real grammar, against what the check and the structure run say of it.
TEST_F(GrammarStudy, RealGrammarNamesAgreeWithTheCheckAndTheStructureRun) {
  std::ifstream in(ORMILE_SQL99_BNF, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_FALSE(text.str().empty()) << ORMILE_SQL99_BNF;
  tool::ImportReport imported =
      tool::importGrammar(*s, messages_, tool::parseGrammar(text.str()), {});
  ASSERT_TRUE(imported.ok) << imported.error;
  ASSERT_TRUE(ok(bnf::MakeBNFElementsForPart(*s, messages_, imported.partId).error));
  bnf::StructureRunOutcome structure = bnf::MakeStructureRows(*s, messages_, imported.partId);
  ASSERT_TRUE(ok(structure.error)) << structure.errorText;

  bnf::GrammarGraph g = bnf::readGrammarGraph(*s);
  ASSERT_TRUE(g.ok()) << g.errorText;
  EXPECT_EQ(g.undefined.size(), 13u);
  int uses = 0;
  std::vector<std::string> names;
  for (const auto& u : g.undefined) {
    uses += u.uses;
    names.push_back(base::cp1252ToUtf8(u.name));
  }
  EXPECT_EQ(uses, structure.unnamed);
  tool::CheckReport check = tool::checkDataSet(*s);
  ASSERT_TRUE(check.error.empty()) << check.error;
  EXPECT_EQ(names, check.unnamed);
  std::vector<std::string> roots;
  for (const auto& r : bnf::rootHeaders(g)) roots.push_back(base::cp1252ToUtf8(r));
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(roots), sorted(check.unreferenced));
  EXPECT_EQ(int(roots.size()), structure.roots);
}

// ormile-tool names and paths as a user runs them.
class ToolStudy : public DataTest {
 protected:
  ToolRun run(const std::string& args, const std::filesystem::path& dir = {}) {
    return runProgram(ORMILE_TOOL, dir.empty() ? dir_ : dir, args);
  }
  // Imports `text` into `dir` and derives its elements and structure rows.
  void derive(const std::string& text, const std::filesystem::path& dir) {
    std::ofstream(dir / "g.bnf") << text;
    for (const char* step : {"import g.bnf", "elements 1", "structure 1"}) {
      ToolRun r = run(step, dir);
      ASSERT_EQ(r.status, 0) << step << ": " << r.err;
    }
  }
  void SetUp() override {
    derive(
        "--h2 1 Study\n<s> ::= <a> <b>\n\n<a> ::= <b> <c>\n\n<b> ::= <c> | <missing>\n\n"
        "<c> ::= x | <a> <missing>\n\n<t> ::= <C>\n",
        dir_);
  }
};

TEST_F(ToolStudy, NamesPrintsUndefinedNamesThenRootsAndSaysWhetherAnyIsUndefined) {
  ToolRun r = run("names");
  EXPECT_EQ(r.out, "undefined\t<missing>\t2\nroot\t<s>\nroot\t<t>\n");
  EXPECT_EQ(r.status, 2);
  const auto clean = dir_ / "clean";
  std::filesystem::create_directory(clean);
  derive("--h2 1 Clean\n<Top> ::= <a> <a>\n\n<a> ::= a\n", clean);
  r = run("names", clean);
  EXPECT_EQ(r.out, "root\t<Top>\n");
  EXPECT_EQ(r.status, 0);
}

struct PathsCase {
  const char* args;
  int status;
  const char* out;
  const char* err;  // part of standard error
};

TEST_F(ToolStudy, PathsPrintsTheChainsOrSaysWhyThereIsNone) {
  const std::vector<PathsCase> cases = {
      {"paths '<s>' '<c>'", 0, "<s> > <a> > <c>\n<s> > <b> > <c>\n<s> > <a> > <b> > <c>\n", ""},
      {"paths '<S>' '<c>  ' --max 2", 0, "<s> > <a> > <c>\n<s> > <b> > <c>\n", ""},
      {"paths '<c>' '<b>'", 0, "<c> > <a> > <b>\n", ""},
      {"paths '<c>' '<c>'", 0, "<c> > <a> > <c>\n<c> > <a> > <b> > <c>\n", ""},
      {"paths '<b>' '<s>'", 1, "", "<b> does not contain <s>"},
      {"paths '<s>' '<s>'", 1, "", "<s> is in no recursion"},
      {"paths '<s>' '<nope>'", 1, "", "\"<nope>\" is not the header of a production"},
      {"paths '<missing>' '<s>'", 1, "", "\"<missing>\" is not the header of a production"},
      {"paths '<s>' '<\u2192>'", 1, "", "is not the header of a production"},
      {"paths '<s>'", 1, "", "paths takes FROM and TO"},
      {"paths '<s>' '<c>' --max 0", 1, "", "--max wants a positive number, not \"0\""},
      {"paths '<s>' '<c>' --max -3", 1, "", "--max wants a positive number"},
      {"paths '<s>' '<c>' --max 2x", 1, "", "--max wants a positive number"},
      {"paths '<s>' '<c>' --max 99999999999", 1, "", "--max wants a positive number"},
      {"paths '<s>' '<c>' --max", 1, "", "--max needs a value"},
      {"names --max 3", 1, "", "--max belongs to paths"},
      {"names extra", 1, "", "names takes no arguments"},
  };
  for (const auto& c : cases) {
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
  }
}

TEST_F(ToolStudy, PathsStopsAtItsStepLimitWithTheShortestChainsAndSaysSo) {
  // 30 levels of two productions, each naming both of the level below: 2^30 chains.
  std::string text = "--h2 1 Doubling\n";
  for (int l = 0; l < 30; ++l)
    for (const char* k : {"a", "b"})
      text += "<" + std::string(k) + std::to_string(l) + "> ::= " +
              (l + 1 < 30 ? "<a" + std::to_string(l + 1) + "> <b" + std::to_string(l + 1) + ">"
                          : std::string("<end>")) +
              "\n\n";
  text += "<end> ::= x\n";
  const auto doubling = dir_ / "doubling";
  std::filesystem::create_directory(doubling);
  derive(text, doubling);
  ToolRun r = run("paths '<a0>' '<end>' --max 2000000000", doubling);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the search stopped at its limit"), std::string::npos) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "<a0> > <a1> > <a2> > <a3> > <a4> > <a5> > <a6> > <a7> > <a8> > <a9> > <a10> > "
            "<a11> > <a12> > <a13> > <a14> > <a15> > <a16> > <a17> > <a18> > <a19> > <a20> > "
            "<a21> > <a22> > <a23> > <a24> > <a25> > <a26> > <a27> > <a28> > <a29> > <end>");
}

// Does an element of production `from` name production `to`, looked up as the structure
// run looks it up? Read through a session of the test's own.
bool names(data::Session& s, const std::string& from, const std::string& to) {
  auto& x = s[Handle::AXX];
  auto idOf = [&](const std::string& header) {
    x.clear();
    x.setString(fld::X::BNF_Header, base::utf8ToCp1252(header));
    return x.get(key::X::BNFHeaderKey) == store::ErrorCode::None ? x.getLong(fld::X::XId) : 0;
  };
  const int32_t fromId = idOf(from), toId = idOf(to);
  if (fromId == 0 || toId == 0) return false;
  bool found = false;
  auto& el = s[Handle::BNFElement];
  data::forEachInRange(el,
                       data::recordsWith(el, key::BNFElement::XFkey, fld::BNFElement::XId, fromId),
                       [&](data::TableHandle&) {
                         x.clear();
                         x.setString(fld::X::BNF_Header, el.getString(fld::BNFElement::BNFElement));
                         found = x.get(key::X::BNFHeaderKey) == store::ErrorCode::None &&
                                 x.getLong(fld::X::XId) == toId;
                         return found ? data::Walk::Stop : data::Walk::Next;
                       });
  return found;
}

std::vector<std::string> split(const std::string& text, const std::string& by) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t next; (next = text.find(by, at)) != std::string::npos; at = next + by.size())
    parts.push_back(text.substr(at, next - at));
  parts.push_back(text.substr(at));
  return parts;
}

TEST_F(ToolStudy, RealGrammarHas13UndefinedNamesAndEveryChainPrintedIsReal) {
  const auto real = dir_ / "sql-99";
  std::filesystem::create_directory(real);
  for (std::string step :
       {"import '" ORMILE_SQL99_BNF "' --part-name Foundation", "elements 1", "structure 1"})
    ASSERT_EQ(run(step, real).status, 0) << step;
  ToolRun r = run("names", real);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(split(r.out, "undefined\t").size() - 1, 13u) << r.out;

  auto s = std::make_unique<data::Session>(real, messages_);
  for (auto [from, to] : {std::pair{"<query expression>", "<query expression>"},
                          std::pair{"<direct SQL statement>", "<column reference>"},
                          std::pair{"<SQL-client module definition>", "<identifier>"},
                          std::pair{"<table reference>", "<value expression>"}}) {
    SCOPED_TRACE(std::string(from) + " to " + to);
    ToolRun p = run(std::string("paths '") + from + "' '" + to + "' --max 7", real);
    ASSERT_EQ(p.status, 0) << p.err;
    std::vector<std::string> chains = split(p.out, "\n");
    ASSERT_EQ(chains.back(), "");
    chains.pop_back();
    EXPECT_EQ(chains.size(), 7u);
    size_t shortest = 0;
    for (const auto& chain : chains) {
      std::vector<std::string> headers = split(chain, " > ");
      EXPECT_GE(headers.size(), shortest) << "shortest first";
      shortest = headers.size();
      EXPECT_EQ(headers.front(), from);
      EXPECT_EQ(headers.back(), to);
      for (size_t i = 0; i + 1 < headers.size(); ++i)
        EXPECT_TRUE(names(*s, headers[i], headers[i + 1])) << headers[i] << " > " << headers[i + 1];
      // No production twice, but for the start that a recursion ends in.
      std::vector<std::string> passed(headers.begin(), headers.end() - 1);
      std::sort(passed.begin(), passed.end());
      EXPECT_EQ(std::adjacent_find(passed.begin(), passed.end()), passed.end()) << chain;
      EXPECT_EQ(std::count(headers.begin() + 1, headers.end(), to), 1) << chain;
    }
  }
  // A damaged element file is found when opened: its fatal message ends the tool, and
  // nothing is printed as if the study had been made.
  s.reset();
  damageMiddlePage(real / "BNFElement.TPS", "BNFElement");
  for (const char* args : {"names", "paths '<query expression>' '<query expression>'"}) {
    ToolRun damaged = run(args, real);
    EXPECT_EQ(damaged.status, 3) << args;
    EXPECT_NE(damaged.err.find("pages are damaged"), std::string::npos) << damaged.err;
    EXPECT_TRUE(damaged.out.empty()) << args;
  }
}

}  // namespace
}  // namespace ormile::test
