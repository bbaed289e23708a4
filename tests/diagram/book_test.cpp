// ormile-tool diagram and book, run as a user runs them: one production's SVG, the grammar
// book of SQL-99 read back as XML with every link resolved, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "base/text.h"
#include "tests/diagram/xml_reader.h"
#include "tests/support/test_support.h"

namespace ormile::test {
namespace {

class ToolDiagrams : public DataTest {
 protected:
  void derive(const std::string& grammar) {
    std::ofstream(file("g.bnf")) << grammar;
    for (const char* step : {"import g.bnf", "elements 1", "structure 1"})
      ASSERT_EQ(runProgram(ORMILE_TOOL, dir_, step).status, 0) << step;
  }
  void SetUp() override {
    derive(
        "--h2 1 Lists\n<list> ::= <item> [ { <comma> <item> }... ] | EMPTY\n\n"
        "<item> ::= <digit>... | <bad>\n\n<comma> ::= ,\n\n"
        "--h2 2 Odd\n<bad> ::= A ] <item>\n\n<digit> ::= 0 | 1\n");
  }
};

std::string textOf(const XmlElement& e) {
  std::string t = e.text;
  for (const auto& c : e.children) t += textOf(*c);
  return t;
}

TEST_F(ToolDiagrams, DiagramIsOneStandaloneSvg) {
  ToolRun r = runProgram(ORMILE_TOOL, dir_, "diagram '<LIST>'");
  ASSERT_EQ(r.status, 0) << r.err;
  XmlDocument doc = parseXml(r.out);
  ASSERT_TRUE(doc.error.empty()) << doc.error;
  EXPECT_EQ(*doc.root->attribute("data-production"), "<list>");
  std::vector<std::string> boxes;
  for (const XmlElement* g : doc.root->all("g"))
    boxes.push_back(*g->attribute("class") + ":" + textOf(*g));
  // The list idiom is one loop: <item> once, <comma> on the way back.
  EXPECT_EQ(boxes, (std::vector<std::string>{"nonterminal:<item>", "nonterminal:<comma>",
                                             "terminal:EMPTY"}));
  // Nothing in the file to link to.
  EXPECT_TRUE(doc.root->all("a").empty());

  // Text it cannot read still draws, marked, and the tool says where it gave up.
  ToolRun bad = runProgram(ORMILE_TOOL, dir_, "diagram '<bad>' --width 300");
  ASSERT_EQ(bad.status, 0) << bad.err;
  EXPECT_NE(bad.err.find("read up to offset 2"), std::string::npos) << bad.err;
  XmlDocument badDoc = parseXml(bad.out);
  ASSERT_TRUE(badDoc.error.empty()) << badDoc.error;
  int unread = 0;
  for (const XmlElement* g : badDoc.root->all("g"))
    unread += g->attribute("data-unread") != nullptr;
  EXPECT_EQ(unread, 1);  // "]"; <item> is still a name
}

TEST_F(ToolDiagrams, RefusesWhatItCannotDo) {
  const std::pair<const char*, const char*> cases[] = {
      {"diagram '<nothing>'", "\"<nothing>\" is not the header of a production"},
      {"diagram", "diagram takes one HEADER"},
      {"diagram '<list>' '<item>'", "diagram takes one HEADER"},
      {"diagram '<list>' --width 50", "--width wants a number of pixels from 100 to 100000"},
      {"diagram '<list>' --width wide", "not \"wide\""},
      {"book --width", "--width needs a value"},
      {"book extra", "book takes no arguments but --width"},
      {"listing --width 300", "--width belongs to diagram and book"},
  };
  for (const auto& [args, message] : cases) {
    ToolRun r = runProgram(ORMILE_TOOL, dir_, args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_TRUE(r.out.empty()) << args;
    EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
  }
}

// The book of a grammar: its sections, its links, "Referenced by:".
struct BookPage {
  XmlDocument doc;
  std::map<std::string, const XmlElement*> byId;  // every element with an id
  std::vector<const XmlElement*> sections;
};

void readBook(const std::string& html, BookPage& page) {
  page.doc = parseXml(html);
  ASSERT_TRUE(page.doc.error.empty())
      << page.doc.error << " at " << page.doc.errorAt << ": "
      << html.substr(page.doc.errorAt > 80 ? page.doc.errorAt - 80 : 0, 160);
  ASSERT_EQ(page.doc.root->name, "html");
  for (const XmlElement* e : page.doc.root->all(""))
    if (const std::string* id = e->attribute("id")) {
      EXPECT_TRUE(page.byId.emplace(*id, e).second) << "id " << *id << " twice";
    }
  page.sections = page.doc.root->all("section");
}

// Every link resolves; every section's diagram carries its header; every name that names a
// production on the page is linked in the diagram and in the text; "Referenced by" lists
// exactly the sections whose text names the production.
void expectSoundBook(const BookPage& page) {
  std::map<std::string, std::string> idOfHeader;  // key form of the header -> id
  for (const XmlElement* s : page.sections) {
    const std::string h3 = textOf(*s->all("h3").at(0));
    ASSERT_GT(h3.size(), 4u);
    idOfHeader[base::keyFormUtf8(h3.substr(0, h3.size() - 4))] = *s->attribute("id");
  }
  for (const XmlElement* a : page.doc.root->all("a")) {
    const std::string& href = *a->attribute("href");
    ASSERT_EQ(href[0], '#');
    EXPECT_TRUE(page.byId.count(href.substr(1))) << href;
  }
  std::map<std::string, std::set<std::string>> namedBy;  // id -> ids of sections naming it
  for (const XmlElement* s : page.sections) {
    const std::string& id = *s->attribute("id");
    const std::string h3 = textOf(*s->all("h3")[0]);
    SCOPED_TRACE(h3);
    auto svgs = s->all("svg");
    ASSERT_EQ(svgs.size(), 1u);
    EXPECT_EQ(*svgs[0]->attribute("data-production"), h3.substr(0, h3.size() - 4));
    for (const XmlElement* g : svgs[0]->all("g"))
      if (*g->attribute("class") == "nonterminal") {
        const std::string label = textOf(*g);
        auto target = idOfHeader.find(base::keyFormUtf8(label));
        const bool linked = g->parent->name == "a";
        EXPECT_EQ(linked, target != idOfHeader.end()) << label;
        if (linked) {
          EXPECT_EQ(*g->parent->attribute("href"), "#" + target->second);
        }
      }
    for (const XmlElement* a : s->all("pre").at(0)->all("a")) {
      auto target = idOfHeader.find(base::keyFormUtf8(textOf(*a)));
      ASSERT_NE(target, idOfHeader.end()) << textOf(*a);
      EXPECT_EQ(*a->attribute("href"), "#" + target->second);
      namedBy[target->second].insert(id);
    }
  }
  for (const XmlElement* s : page.sections) {
    std::set<std::string> refs;
    for (const XmlElement* p : s->all("p"))
      if (textOf(*p).rfind("Referenced by: ", 0) == 0)
        for (const XmlElement* a : p->all("a")) refs.insert(a->attribute("href")->substr(1));
    EXPECT_EQ(refs, namedBy[*s->attribute("id")]) << *s->attribute("id");
  }
}

TEST_F(ToolDiagrams, BookLinksEveryNameAndReference) {
  ToolRun r = runProgram(ORMILE_TOOL, dir_, "book");
  ASSERT_EQ(r.status, 0) << r.err;
  BookPage page;
  readBook(r.out, page);
  if (HasFatalFailure()) return;
  ASSERT_EQ(page.sections.size(), 5u);
  expectSoundBook(page);
  // Clause headings in key order, each production under its clause.
  std::vector<std::string> h2;
  for (const XmlElement* h : page.doc.root->all("h2")) h2.push_back(textOf(*h));
  EXPECT_EQ(h2, (std::vector<std::string>{"1 Lists", "2 Odd"}));
}

class ToolBook : public DataTest {};

TEST_F(ToolBook, BookOfSql99IsWellFormedAndLinked) {
  for (const char* step :
       {"import '" ORMILE_SQL99_BNF "' --part-name Foundation", "elements 1", "structure 1"})
    ASSERT_EQ(runProgram(ORMILE_TOOL, dir_, step).status, 0) << step;
  ToolRun r = runProgram(ORMILE_TOOL, dir_, "book --width 800");
  ASSERT_EQ(r.status, 0) << r.err;
  BookPage page;
  readBook(r.out, page);
  if (HasFatalFailure()) return;
  EXPECT_GT(page.sections.size(), 1000u);
  expectSoundBook(page);
}

}  // namespace
}  // namespace ormile::test
