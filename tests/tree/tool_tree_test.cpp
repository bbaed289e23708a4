// ormile-tool listing and where-used, as a user runs them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "data/tables/range_walk.h"
#include "tests/support/test_support.h"
#include "tests/tree/tree_fixture.h"

namespace ormile::test {
namespace {

namespace fT = data::fld::TreeOut;

class ToolTrees : public DataTest {
 protected:
  // Runs the tool in the test's directory; returns its standard output and sets `status`.
  std::string run(const std::string& args, int& status) {
    ToolRun r = runProgram(ORMILE_TOOL, dir_, args);
    status = r.status;
    return r.out;
  }
  // The grammar imported as part 1 (with `importOptions`), its elements and structure rows.
  void derive(const std::string& grammar, const std::string& importOptions = "") {
    std::ofstream(file("g.bnf")) << grammar;
    int status = 0;
    for (const std::string& step :
         {"import g.bnf" + importOptions, std::string("elements 1"), std::string("structure 1")}) {
      run(step, status);
      ASSERT_EQ(status, 0) << step;
    }
  }
  void SetUp() override {
    derive("--h2 1 Test\n<a> ::= <b> <c>\n\n<b> ::= x\n\n<c> ::= <b>\n");
  }
};

TEST_F(ToolTrees, ListingAndWhereUsedPrintTheTreesIndented) {
  struct Case {
    const char* args;
    const char* expected;
  } cases[] = {
      {"listing", "1 <a>\n"},
      {"listing --all", "1 <a>\n2   <b>\n3   <c>\n4     <b>\n"},
      {"where-used", "1 <b>\n2 <c>\n"},
      {"where-used --all", "1 <b>\n2   <a>\n3   <c>\n4     <a>\n5 <c>\n6   <a>\n"},
  };
  for (const auto& c : cases) {
    int status = -1;
    EXPECT_EQ(run(c.args, status), c.expected) << c.args;
    EXPECT_EQ(status, 0) << c.args;
  }
  int status = 0;
  run("listing --bogus", status);
  EXPECT_EQ(status, 1);
  run("check --all", status);
  EXPECT_EQ(status, 1) << "--all belongs to the tree commands";
}

TEST_F(ToolTrees, SecondPartsProductionsReachTheExplosionTree) {
  std::ofstream(file("second.bnf")) << "--h2 1 Other\n<x> ::= <y>\n\n<y> ::= y\n";
  int status = -1;
  for (const char* step : {"import second.bnf", "elements 2", "structure 2"}) {
    ToolRun r = runProgram(ORMILE_TOOL, dir_, step);
    ASSERT_EQ(r.status, 0) << step << ": " << r.err;
    EXPECT_EQ(r.err.find("Duplicate"), std::string::npos) << step << ": " << r.err;
  }
  EXPECT_EQ(run("listing --all", status), "1 <a>\n2   <b>\n3   <c>\n4     <b>\n5 <x>\n6   <y>\n");
  EXPECT_EQ(status, 0);
}

TEST_F(ToolTrees, OutputThatCannotBeWrittenIsAFailure) {
  for (const char* args : {"listing --all", "where-used --all", "listing --all --format csv",
                           "where-used --all --format html"}) {
    ToolRun r = runProgram(ORMILE_TOOL, dir_, std::string(args) + " >/dev/full");
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("the output could not be written"), std::string::npos) << r.err;
  }
}

// The records of a CSV text as RFC 4180 reads them: fields separated by commas, records
// ended by CRLF, a quoted field holding commas, doubled quotes and line breaks. Fails the
// test and returns what it read so far at the first thing the RFC does not allow.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  size_t i = 0;
  while (i < text.size()) {
    std::string field;
    if (text[i] == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) {
          ADD_FAILURE() << "a quoted field is not closed";
          return records;
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          field += text[i];
        }
      }
    } else {
      while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        if (text[i] == '"') {
          ADD_FAILURE() << "a quote inside an unquoted field at " << i;
          return records;
        }
        field += text[i++];
      }
    }
    record.push_back(field);
    if (i < text.size() && text[i] == ',') {
      ++i;
    } else if (text.compare(i, 2, "\r\n") == 0) {
      i += 2;
      records.push_back(std::move(record));
      record.clear();
    } else {
      ADD_FAILURE() << "a record not ended by CRLF at " << i;
      return records;
    }
  }
  EXPECT_TRUE(record.empty()) << "the last record is not ended";
  return records;
}

// Whether an HTML page's lists nest properly (every <ul> and <li> closed in order, an item
// only inside a list) and every link to a definition on the page finds it; why not, else.
std::string htmlFault(const std::string& page) {
  std::vector<std::string> open;
  std::set<std::string> ids, hrefs;
  for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
    size_t end = page.find('>', at);
    if (end == std::string::npos) return "a tag is not closed";
    const std::string tag = page.substr(at + 1, end - at - 1);
    if (tag == "ul" || tag == "li") {
      if (tag == "li" && (open.empty() || open.back() != "ul")) return "an item outside a list";
      if (tag == "ul" && !open.empty() && open.back() != "li") return "a list outside an item";
      open.push_back(tag);
    } else if (tag == "/ul" || tag == "/li") {
      if (open.empty() || open.back() != tag.substr(1)) return "<" + tag + "> closes nothing";
      open.pop_back();
    }
    for (const char* attribute : {"id=\"x", "href=\"#x"}) {
      size_t a = tag.find(attribute);
      if (a == std::string::npos) continue;
      a += std::strlen(attribute);
      std::string target = "x" + tag.substr(a, tag.find('"', a) - a);
      (attribute[0] == 'i' ? ids : hrefs).insert(target);
    }
  }
  if (!open.empty()) return std::to_string(open.size()) + " lists or items left open";
  for (const auto& h : hrefs)
    if (!ids.count(h)) return "a link to " + h + ", which the page does not define";
  return "";
}

// A grammar with a recursion: <c> names <a> back, which the structure run cuts; a header
// with a comma and quotes; a part whose name needs escaping in HTML.
class ToolExports : public ToolTrees {
 protected:
  void SetUp() override {
    derive("--h2 1 Test\n<top> ::= <a>\n\n<a> ::= <b, \"q\"> <c>\n\n<b, \"q\"> ::= x\n\n"
           "<c> ::= <b, \"q\"> | <a>\n",
           " --part-name 'Small & <Part>'");
  }
};

TEST_F(ToolExports, CsvHasOneRecordPerLineOfTheText) {
  struct Case {
    const char* args;
    const char* expected;
  } cases[] = {
      {"listing --all --format csv",
       "ItemOutId,Level,XId,BNF_Header\r\n1,1,1,<top>\r\n2,2,2,<a>\r\n"
       "3,3,3,\"<b, \"\"q\"\">\"\r\n4,3,4,<c>\r\n5,4,3,\"<b, \"\"q\"\">\"\r\n6,4,1,<top>\r\n"},
      {"listing --format csv", "ItemOutId,Level,XId,BNF_Header\r\n1,1,1,<top>\r\n"},
      {"where-used --format csv",
       "Line,Level,XId,BNF_Header\r\n1,1,2,<a>\r\n2,1,3,\"<b, \"\"q\"\">\"\r\n3,1,4,<c>\r\n"
       "4,1,1,<top>\r\n"},
  };
  for (const auto& c : cases) {
    int status = -1;
    EXPECT_EQ(run(c.args, status), c.expected) << c.args;
    EXPECT_EQ(status, 0) << c.args;
  }
}

TEST_F(ToolExports, HtmlLinksEveryLineAndNamesWhatACutLinkWouldRecurseInto) {
  const std::string cutToA = "(cut: would recurse into <a href=\"#x2\">&lt;a&gt;</a>)</span>";
  struct Case {
    const char* args;
    const char* title;
    const char* cutLine;  // the line of a cut link, up to its mark
    int cutLines;
  } cases[] = {
      // The explosion shows a cut link under <c> with the header of production 1.
      {"listing --all --format html", "<title>Explosion: Small &amp; &lt;Part&gt;</title>",
       "<li><a href=\"#x1\">&lt;top&gt;</a> <span class=\"cut\"", 1},
      // The where-used tree shows it as a use of production 1 by <c>, wherever that is shown.
      {"where-used --all --format html", "<title>Where Used: Small &amp; &lt;Part&gt;</title>",
       "<li><a href=\"#x4\">&lt;c&gt;</a> <span class=\"cut\"", 5},
      {"where-used --format html", "<title>Where Used: Small &amp; &lt;Part&gt;</title>", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    int status = -1;
    const std::string page = run(c.args, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(page.find(c.title), std::string::npos);
    EXPECT_EQ(htmlFault(page), "");
    int cuts = 0;
    for (size_t at = page.find(cutToA); at != std::string::npos; at = page.find(cutToA, at + 1))
      ++cuts;
    EXPECT_EQ(cuts, c.cutLines);
    if (c.cutLines > 0) {
      EXPECT_NE(page.find(c.cutLine), std::string::npos);
    }
    // Every production the tree shows is defined with its text.
    EXPECT_NE(page.find("<dt id=\"x4\">&lt;c&gt; ::=</dt>\n<dd><pre>&lt;b, &quot;q&quot;&gt; | "
                        "&lt;a&gt;</pre></dd>"),
              std::string::npos);
  }
}

TEST_F(ToolTrees, BadFormatGetsAMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {"listing --format pdf", "--format wants text, csv or html, not \"pdf\""},
      {"where-used --all --format", "--format needs a value"},
      {"check --format csv",
       "--format belongs to listing, where-used, export, compare, analyze and bill"},
      {"listing --format CSV", "not \"CSV\""},
  };
  for (const auto& [args, message] : cases) {
    ToolRun r = runProgram(ORMILE_TOOL, dir_, args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_TRUE(r.out.empty()) << args;
    EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
  }
}

// The trees and the listing over the real grammar, made by the tool as a user would.
class RealGrammarToolTrees : public DataTest {
 protected:
  void SetUp() override {
    for (const char* step : {"import '" ORMILE_SQL99_BNF "' --part-name Foundation", "elements 1",
                             "structure 1", "listing"})
      ASSERT_EQ(runProgram(ORMILE_TOOL, dir_, step).status, 0) << step;
  }
  // (ItemOutId, Level, header) of every TreeOut row, as another session reads them.
  std::vector<std::tuple<int, int, std::string>> listing() {
    auto s = newSession();
    auto& t = (*s)[data::Handle::TreeOut];
    std::vector<std::tuple<int, int, std::string>> rows;
    EXPECT_EQ(data::forEachInRange(t, {},
                                   [&](data::TableHandle& row) {
                                     rows.emplace_back(row.getLong(fT::ItemOutId),
                                                       row.getLong(fT::Level),
                                                       std::string(row.getString(fT::BNF_Header)));
                                     return data::Walk::Next;
                                   }),
              store::ErrorCode::None);
    return rows;
  }
};

// "N <indent>header" lines of the text output as (number, level, header).
std::vector<std::tuple<long, int, std::string>> textLines(const std::string& text) {
  std::vector<std::tuple<long, int, std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t blank = line.find(' ');
    size_t header = line.find_first_not_of(' ', blank);
    lines.emplace_back(std::stol(line.substr(0, blank)), int(header - blank - 1) / 2 + 1,
                       line.substr(header));
  }
  return lines;
}

TEST_F(RealGrammarToolTrees, CsvReadsBackAsTheTextAndHtmlIsWellFormed) {
  for (const char* tree : {"listing --all", "where-used --all"}) {
    SCOPED_TRACE(tree);
    ToolRun text = runProgram(ORMILE_TOOL, dir_, tree);
    ToolRun csv = runProgram(ORMILE_TOOL, dir_, std::string(tree) + " --format csv");
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto lines = textLines(text.out);
    auto records = parseCsv(csv.out);
    ASSERT_EQ(records.size(), lines.size() + 1);
    EXPECT_EQ(records[0][0], tree[0] == 'l' ? "ItemOutId" : "Line");
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto& r = records[i + 1];
      ASSERT_EQ(r.size(), 4u) << i;
      ASSERT_EQ(std::make_tuple(std::stol(r[0]), std::stoi(r[1]), r[3]), lines[i]) << i;
    }
  }
  // The exports leave TreeOut as the text listing writes it, for the window's readers.
  ASSERT_EQ(runProgram(ORMILE_TOOL, dir_, "listing --all").status, 0);
  const auto written = listing();
  for (const char* tree : {"listing --all --format html", "where-used --format html"}) {
    ToolRun html = runProgram(ORMILE_TOOL, dir_, tree);
    ASSERT_EQ(html.status, 0) << html.err;
    EXPECT_EQ(htmlFault(html.out), "") << tree;
    EXPECT_NE(html.out.find(": Foundation</title>"), std::string::npos) << tree;
    EXPECT_EQ(listing(), written) << tree;
  }
}

TEST_F(RealGrammarToolTrees, DamagedStructureFilesEndTheTreesWithAFailure) {
  // The rows the trees walk, then the type they look up first.
  for (auto [name, table] : {std::pair{"XS.tps", "XS"}, std::pair{"XST.TPS", "XST"}}) {
    damageMiddlePage(file(name), table);
    for (const char* args : {"listing --all", "where-used --all"}) {
      SCOPED_TRACE(std::string(table) + " damaged: " + args);
      ToolRun r = runProgram(ORMILE_TOOL, dir_, args);
      // Found when the file is opened: the fatal open message says why.
      EXPECT_EQ(r.status, 3);
      EXPECT_NE(r.err.find("pages are damaged"), std::string::npos) << r.err;
      EXPECT_TRUE(r.out.empty()) << "a tree read in part is not printed: " << r.out.size();
    }
  }
}

TEST_F(RealGrammarToolTrees, FailedListingKeepsTheLastCompleteOne) {
  const auto roots = listing();
  ASSERT_FALSE(roots.empty());
  // The whole tree's listing outgrows the limit part way, as on a disk that fills up.
  ToolRun full = runProgram(ORMILE_TOOL, dir_, "listing --all", fileSizeLimit(1 << 20));
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("Stop: File ADD Error"), std::string::npos) << full.err;
  EXPECT_EQ(listing(), roots);
  ToolRun roomy = runProgram(ORMILE_TOOL, dir_, "listing --all");
  EXPECT_EQ(roomy.status, 0) << roomy.err;
  EXPECT_GT(listing().size(), roots.size());
}

// Grammars no standard has: a chain of 60 000 productions is listed to its end (a walk with
// a stack frame per level overflows the stack there), and a grammar whose explosion doubles
// at each of its 30 levels is refused at the node limit with a message, not listed until the
// machine runs out of memory.
TEST_F(ToolTrees, HostileGrammarsListToTheirEndOrStopAtTheNodeLimit) {
  std::string stderrFile = file("stderr.txt").string();
  auto runQuiet = [&](const std::string& args) {
    return shell("cd '" + dir_.string() + "' && '" ORMILE_TOOL "' " + args + " >/dev/null 2>'" +
                 stderrFile + "'");
  };
  auto s = newSession();
  addChain(*s, 60000);
  ASSERT_EQ(runQuiet("listing --all"), 0);
  EXPECT_EQ((*s)[data::Handle::TreeOut].records(), 4 + 60000);
  auto& out = (*s)[data::Handle::TreeOut];
  out.clear();
  out.setLong(data::fld::TreeOut::ItemOutId, 4 + 60000);
  ASSERT_EQ(out.get(data::key::TreeOut::TreeOutPkey), store::ErrorCode::None);
  EXPECT_EQ(out.getLong(data::fld::TreeOut::Level), 60000);

  addDoubling(*s, 29);
  EXPECT_EQ(runQuiet("listing --all"), 1);
  std::ifstream err(stderrFile);
  std::string message((std::istreambuf_iterator<char>(err)), {});
  EXPECT_NE(message.find("more than 10000000 nodes"), std::string::npos) << message;
}

}  // namespace
}  // namespace ormile::test
