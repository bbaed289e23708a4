// The listing exports: CSV fields and lines, the HTML page's lists, links, definitions and
// escapes, and whole-file writes that leave the old file when an export stops.
#include "tree/tree_export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/test_support.h"

namespace ormile::tree {
namespace {

// Wraps a vector as a ListingSource: its size and an accessor that returns line i. The lambda
// holds the vector by reference, so the vector must outlive every write that reads from the
// source.
ListingSource source(const std::vector<ListingLine>& lines) {
  return {lines.size(), [&lines](size_t i) { return lines[i]; }};
}

// Each case runs one header through writeCsv. Only a comma, a double quote or a line break makes a
// field quoted, and inner quotes are doubled: say "x" becomes "say ""x""". Angle brackets and an
// empty header stay bare.
TEST(TreeExport, CsvQuotesOnlyWhatRfc4180Asks) {
  struct Case {
    std::string header, field;
  } cases[] = {
      {"<query term>", "<query term>"},
      {"a,b", "\"a,b\""},
      {"say \"x\"", "\"say \"\"x\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The first three numbers come out as the Line, Level and XId columns, and the header becomes
    // the fourth column.
    std::vector<ListingLine> lines = {{7, 2, 42, c.header, 0, {}}};
    std::ostringstream out;
    ASSERT_TRUE(writeCsv(out, "Line", source(lines)).ok());
    // Both the header row and the data row end in CRLF.
    EXPECT_EQ(out.str(), "Line,Level,XId,BNF_Header\r\n7,2,42," + c.field + "\r\n") << c.header;
  }
}

// The page's tree part: a list per level, each line an item inside its parent's item.
std::string treePart(const std::string& page) {
  // Keeps the text from the tree div up to its first closing div, so the definitions that follow
  // are left out of the comparison.
  size_t from = page.find("<div id=\"tree\">");
  size_t to = page.find("</div>", from);
  return page.substr(from, to - from);
}

TEST(TreeExport, HtmlNestsListsLinksDefinitionsAndEscapes) {
  std::vector<ListingLine> lines = {
      {1, 1, 10, "<b & c>", 0, {}},
      {2, 2, 20, "<a>", 0, {}},
      {3, 4, 30, "<deep>", 0, {}},  // two levels below the line before
      {4, 2, 1, "<first>", 10, "<b & c>"},
      {5, 1, 99, "<no definition>", 0, {}},
  };
  std::map<int32_t, Definition> defs = {{10, {"<b & c>", "<a> | \"q\""}},
                                        {20, {"<a>", "x"}},
                                        {30, {"<deep>", "y"}},
                                        {1, {"<first>", "z"}}};
  // Counts calls to the definition lookup. The five distinct xids are 10, 20, 30, 1 and 99, and 99
  // is read even though it has no definition.
  int reads = 0;
  std::ostringstream out;
  ExportResult r = writeHtml(out, "Explosion & more", source(lines), [&](int32_t xid) {
    ++reads;
    auto it = defs.find(xid);
    return it == defs.end() ? std::nullopt : std::optional<Definition>(it->second);
  });
  ASSERT_TRUE(r.ok());
  const std::string page = out.str();
  EXPECT_EQ(reads, 5);  // each production read once
  EXPECT_NE(page.find("<title>Explosion &amp; more</title>"), std::string::npos);
  EXPECT_EQ(treePart(page),
            "<div id=\"tree\">\n"
            "<ul><li><a href=\"#x10\">&lt;b &amp; c&gt;</a>"
            "<ul><li><a href=\"#x20\">&lt;a&gt;</a>"
            "<ul><li><ul><li><a href=\"#x30\">&lt;deep&gt;</a></li></ul></li></ul></li>\n"
            "<li><a href=\"#x1\">&lt;first&gt;</a> <span class=\"cut\" title=\"a cut link: the "
            "use that would close a recursion\">(cut: would recurse into <a href=\"#x10\">&lt;b "
            "&amp; c&gt;</a>)</span></li></ul></li>\n"
            "<li>&lt;no definition&gt;</li></ul>\n");
  // Definitions in header order as the keys compare, each once, texts escaped.
  size_t a = page.find("<dt id=\"x20\">&lt;a&gt; ::=</dt>");
  // Sorted as strings, "<a>" < "<b & c>" < "<deep>" < "<first>". The dt order is therefore x20,
  // x10, x30, x1, which follows the headers rather than the xids or the line order.
  size_t b = page.find("<dt id=\"x10\">&lt;b &amp; c&gt; ::=</dt>\n<dd><pre>&lt;a&gt; | "
                       "&quot;q&quot;</pre></dd>");
  size_t d = page.find("<dt id=\"x30\">");
  size_t f = page.find("<dt id=\"x1\">");
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, d);
  EXPECT_LT(d, f);
  // Xid 99 got no definition, so no anchor or dt is written for it.
  EXPECT_EQ(page.find("id=\"x99\""), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);  // self-contained
}

TEST(TreeExport, ProgressSeesEveryStepAndCanStop) {
  // Ten thousand identical lines, enough for progress to be reported more than once.
  std::vector<ListingLine> lines(10000, ListingLine{1, 1, 5, "<x>", 0, {}});
  std::vector<size_t> seen;
  std::ostringstream out;
  ExportResult r = writeCsv(out, "Line", source(lines), [&](size_t done, size_t total) {
    EXPECT_EQ(total, 10000u);
    seen.push_back(done);
    return true;
  });
  ASSERT_TRUE(r.ok());
  // Progress comes every 4096 lines and once more at the end, giving 4096, 8192, then the total
  // 10000.
  EXPECT_EQ(seen, (std::vector<size_t>{4096, 8192, 10000}));
  // The callback returns true at 4096 and false at 8192, which stops the HTML write. The
  // definition lookup is empty here.
  r = writeHtml(out, "t", source(lines), {}, [](size_t done, size_t) { return done < 8192; });
  EXPECT_EQ(r.status, ExportResult::Status::Cancelled);
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class TreeExportFile : public test::DataTest {};

TEST_F(TreeExportFile, IsReplacedWholeOrNotAtAll) {
  const auto path = file("tree.csv");
  std::ofstream(path) << "old";
  // Builds a writer that always puts "new" into the stream and then reports the given status. Only
  // a Failed status carries error text, so a kept "old" file shows that the streamed text was
  // discarded.
  auto writing = [](ExportResult::Status status) {
    return [status](std::ostream& out) {
      out << "new";
      return ExportResult{status, status == ExportResult::Status::Failed ? "disk" : ""};
    };
  };
  EXPECT_EQ(writeExportFile(path, writing(ExportResult::Status::Cancelled)).status,
            ExportResult::Status::Cancelled);
  EXPECT_EQ(readAll(path), "old");
  ExportResult failedRun = writeExportFile(path, writing(ExportResult::Status::Failed));
  EXPECT_EQ(failedRun.error, "disk");
  EXPECT_EQ(readAll(path), "old");
  ASSERT_TRUE(writeExportFile(path, writing(ExportResult::Status::Done)).ok());
  EXPECT_EQ(readAll(path), "new");
  // Nothing is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".tree.csv"), std::string::npos);

  // A folder, and a folder that is not there, are told as failures.
  ExportResult onFolder = writeExportFile(dir_, writing(ExportResult::Status::Done));
  EXPECT_EQ(onFolder.status, ExportResult::Status::Failed);
  EXPECT_NE(onFolder.error.find("is a folder"), std::string::npos);
  // No folder named "gone" is ever created, so the target's parent is missing. The error is
  // expected to carry the system's "No such file" text.
  ExportResult nowhere =
      writeExportFile(file("gone") / "other.csv", writing(ExportResult::Status::Done));
  EXPECT_EQ(nowhere.status, ExportResult::Status::Failed);
  EXPECT_NE(nowhere.error.find("No such file"), std::string::npos) << nowhere.error;
}

}  // namespace
}  // namespace ormile::tree
