// Railroad layout and SVG: the shapes of the constructs and the list idioms, wrapping, the
// SVG contract, and on every production of SQL-99 at two widths: no two boxes overlap, every
// box lies inside the drawing, the names are the production's elements, every name that a
// production defines is linked.
#include "diagram/railroad.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "base/text.h"
#include "bnf/element_scan.h"
#include "bnf/expression.h"
#include "diagram/svg.h"
#include "tests/diagram/xml_reader.h"
#include "tools/grammar_import.h"

namespace ormile::test {
namespace {

using diagram::Box;
using diagram::Layout;

Layout layoutOf(std::string_view body, double width = 1000) {
  static const diagram::FontTableMeasure measure;
  return diagram::layoutDiagram(bnf::readExpression(body).expression, measure, width);
}

std::vector<std::string> labels(const Layout& l) {
  std::vector<std::string> out;
  for (const Box& b : l.boxes) out.push_back(b.text);
  return out;
}

// What every drawing must hold to: the boxes apart and inside; the rails inside too.
void expectSound(const Layout& l) {
  for (size_t i = 0; i < l.boxes.size(); ++i) {
    const Box& a = l.boxes[i];
    EXPECT_GE(a.x, 0) << a.text;
    EXPECT_GE(a.y, 0) << a.text;
    EXPECT_LE(a.x + a.width, l.width + 1e-6) << a.text;
    EXPECT_LE(a.y + a.height, l.height + 1e-6) << a.text;
    for (size_t j = i + 1; j < l.boxes.size(); ++j) {
      const Box& b = l.boxes[j];
      const bool apart = a.x + a.width <= b.x + 1e-6 || b.x + b.width <= a.x + 1e-6 ||
                         a.y + a.height <= b.y + 1e-6 || b.y + b.height <= a.y + 1e-6;
      ASSERT_TRUE(apart) << "\"" << a.text << "\" overlaps \"" << b.text << "\"";
    }
  }
  for (const auto& rail : l.rails)
    for (const auto& p : rail.points) {
      EXPECT_GE(p.x, -1e-6);
      EXPECT_GE(p.y, -1e-6);
      EXPECT_LE(p.x, l.width + 1e-6);
      EXPECT_LE(p.y, l.height + 1e-6);
    }
}

struct ShapeCase {
  const char* what;
  std::string body;
  std::vector<std::string> boxes;  // labels in drawing order
};

TEST(Diagram, ListIdiomsAreOneLoop) {
  const std::vector<ShapeCase> cases = {
      {"x [ { <comma> x }... ]", "<x> [ { <comma> <x> }... ]", {"<x>", "<comma>"}},
      {"x...", "<x>...", {"<x>"}},
      {"x [ { x }... ]", "<x> [ { <x> }... ]", {"<x>"}},
      {"a two-item x", "<a> [ <b> ] [ { <comma> <a> [ <b> ] }... ]", {"<a>", "<b>", "<comma>"}},
      {"not the idiom: another tail", "<x> [ { <comma> <y> }... ]", {"<x>", "<comma>", "<y>"}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Layout l = layoutOf(c.body);
    EXPECT_EQ(labels(l), c.boxes);
    expectSound(l);
  }
  // The separator is on the way back: below the item.
  Layout l = layoutOf("<x> [ { <comma> <x> }... ]");
  ASSERT_EQ(l.boxes.size(), 2u);
  EXPECT_GT(l.boxes[1].y, l.boxes[0].y + l.boxes[0].height);
}

TEST(Diagram, ShapesOfTheConstructs) {
  {
    // Alternatives are stacked: same x, one below the other.
    Layout l = layoutOf("A | B | C");
    ASSERT_EQ(l.boxes.size(), 3u);
    EXPECT_EQ(l.boxes[0].x, l.boxes[1].x);
    EXPECT_LT(l.boxes[0].y, l.boxes[1].y);
    EXPECT_LT(l.boxes[1].y, l.boxes[2].y);
  }
  {
    // An optional part has a bypass above it: a rail higher than its box.
    Layout l = layoutOf("[ A ]");
    ASSERT_EQ(l.boxes.size(), 1u);
    double top = l.height;
    for (const auto& r : l.rails)
      for (const auto& p : r.points) top = std::min(top, p.y);
    EXPECT_LT(top, l.boxes[0].y);
  }
  {
    // Kinds of boxes: terminal, name, prose.
    Layout l = layoutOf("KEY <name> !! words");
    ASSERT_EQ(l.boxes.size(), 3u);
    EXPECT_EQ(l.boxes[0].kind, Box::Kind::Terminal);
    EXPECT_EQ(l.boxes[1].kind, Box::Kind::Nonterminal);
    EXPECT_EQ(l.boxes[2].kind, Box::Kind::Prose);
  }
  {
    // An empty body still draws its rails, no box.
    Layout l = layoutOf("");
    EXPECT_TRUE(l.boxes.empty());
    EXPECT_FALSE(l.rails.empty());
    EXPECT_GT(l.width, 0);
  }
}

TEST(Diagram, WideSequencesWrapToTheWidth) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += "<item number " + std::to_string(i) + "> ";
  Layout narrow = layoutOf(body, 600);
  expectSound(narrow);
  EXPECT_LE(narrow.width, 600);
  std::set<double> rows;
  for (const Box& b : narrow.boxes) rows.insert(b.y);
  EXPECT_GT(rows.size(), 5u);
  // Text order survives the wrapping: row by row, left to right.
  for (size_t i = 1; i < narrow.boxes.size(); ++i) {
    const Box &a = narrow.boxes[i - 1], &b = narrow.boxes[i];
    EXPECT_TRUE(b.y > a.y || (b.y == a.y && b.x > a.x)) << b.text;
  }
  // Inside alternatives and optional parts too.
  Layout nested = layoutOf("A | [ " + body + "]", 600);
  expectSound(nested);
  EXPECT_LE(nested.width, 600);
  // A box wider than the width widens the drawing instead.
  Layout wide = layoutOf("<" + std::string(110, 'n') + "> A", 300);
  expectSound(wide);
  EXPECT_GT(wide.width, 300);
}

TEST(Diagram, HostileBodiesStillDraw) {
  // Thousands of unread brackets wrap into rows; one token of 3 000 letters is a box wider
  // than any width, which widens the drawing.
  for (const std::string& body :
       {std::string(4096, '['), std::string("<a> ] ") + std::string(2000, '}'),
        std::string("<never closed ") + std::string(3000, 'x')}) {
    Layout l = layoutOf(body, 800);
    expectSound(l);
    if (body.size() != 3014) {
      EXPECT_LE(l.width, 800 + 1e-6);
    }
    bool marked = false;
    for (const Box& b : l.boxes) marked = marked || b.unread;
    EXPECT_TRUE(marked);
  }
}

TEST(Diagram, SvgFollowsTheContract) {
  const std::string body = "SELECT [ <set quantifier> ] <select list> | X !! prose & <more>";
  Layout l = layoutOf(body);
  std::ostringstream out;
  diagram::SvgOptions options;
  options.production = "<query specification>";
  options.link = [](std::string_view name) {
    return name == "<select list>" ? std::string("x7") : std::string();
  };
  diagram::writeSvg(out, l, options);
  XmlDocument doc = parseXml(out.str());
  ASSERT_TRUE(doc.error.empty()) << doc.error << " at " << doc.errorAt << "\n" << out.str();
  ASSERT_EQ(doc.root->name, "svg");
  ASSERT_TRUE(doc.root->attribute("data-production"));
  EXPECT_EQ(*doc.root->attribute("data-production"), "<query specification>");
  std::vector<std::string> seen;
  for (const XmlElement* g : doc.root->all("g")) {
    const std::string* cls = g->attribute("class");
    ASSERT_TRUE(cls);
    EXPECT_TRUE(*cls == "nonterminal" || *cls == "terminal" || *cls == "prose") << *cls;
    ASSERT_EQ(g->all("rect").size(), 1u);
    ASSERT_EQ(g->all("text").size(), 1u);
    seen.push_back(*cls + ":" + g->all("text")[0]->text);
    const bool linked = g->parent->name == "a";
    EXPECT_EQ(linked, g->all("text")[0]->text == "<select list>");
    if (linked) {
      EXPECT_EQ(*g->parent->attribute("href"), "#x7");
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"terminal:SELECT", "nonterminal:<set quantifier>",
                                            "nonterminal:<select list>", "terminal:X",
                                            "prose:prose &", "nonterminal:<more>"}));
  for (const XmlElement* e : doc.root->all("")) EXPECT_FALSE(e->attribute("transform")) << e->name;
}

TEST(Diagram, SvgHoldsOnlyCharactersXmlAllows) {
  // Control characters of the code page (a name with a tab, a form feed) become blanks.
  Layout l = layoutOf(std::string("<a\tb> C\x01") + "D \x7f");
  std::ostringstream out;
  diagram::writeSvg(out, l, {});
  XmlDocument doc = parseXml(out.str());
  EXPECT_TRUE(doc.error.empty()) << doc.error;
}

// Every production of SQL-99, at the book's width and at a narrow one.
TEST(Diagram, EveryProductionOfSql99IsSoundAndNamesItsElements) {
  std::ifstream in(ORMILE_SQL99_BNF, std::ios::binary);
  ASSERT_TRUE(in) << ORMILE_SQL99_BNF;
  std::stringstream text;
  text << in.rdbuf();
  tool::Grammar grammar = tool::parseGrammar(text.str());
  std::set<std::string> headers;
  for (const auto& clause : grammar.clauses)
    for (const auto& p : clause.productions) headers.insert(base::keyFormUtf8(p.header));
  const diagram::FontTableMeasure measure;
  int drawn = 0;
  for (double width : {1000.0, 420.0})
    for (const auto& clause : grammar.clauses)
      for (const auto& p : clause.productions) {
        SCOPED_TRACE(p.header + " at " + std::to_string(int(width)));
        bnf::ReadExpression r = bnf::readExpression(p.body);
        Layout l = diagram::layoutDiagram(r.expression, measure, width);
        expectSound(l);
        if (::testing::Test::HasFatalFailure()) return;
        ++drawn;
        std::set<std::string> names, elements;
        for (const Box& b : l.boxes)
          if (b.kind == Box::Kind::Nonterminal) names.insert(b.text);
        for (const std::string& e : bnf::findElements(p.body)) elements.insert(e);
        EXPECT_EQ(names, elements);
        // Every name a production defines is linked, no other.
        diagram::SvgOptions options;
        options.production = p.header;
        options.link = [&](std::string_view name) {
          return headers.count(base::keyFormUtf8(name)) ? "x" + std::string(name) : std::string();
        };
        std::ostringstream svg;
        diagram::writeSvg(svg, l, options);
        XmlDocument doc = parseXml(svg.str());
        ASSERT_TRUE(doc.error.empty()) << doc.error;
        for (const XmlElement* g : doc.root->all("g"))
          if (*g->attribute("class") == "nonterminal") {
            const std::string& label = g->all("text")[0]->text;
            EXPECT_EQ(g->parent->name == "a", headers.count(base::keyFormUtf8(label)) > 0) << label;
          }
      }
  EXPECT_GT(drawn, 2000);
}

}  // namespace
}  // namespace ormile::test
