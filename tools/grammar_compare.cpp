// Reading the sides of a comparison and writing what it found.
#include "tools/grammar_compare.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <unordered_map>

#include "base/text.h"
#include "bnf/element_extraction.h"
#include "data/relations/session.h"
#include "data/tables/range_walk.h"
#include "tools/grammar_import.h"

namespace ormile::tool {

using analysis::ChangeKind;
using analysis::ComparedProduction;
using analysis::GrammarChange;
using analysis::GrammarComparison;
using analysis::GrammarLink;

namespace {

// Widths of X:BNF_Header and of a memo, as the dictionary defines them.
size_t headerWidth() {
  // Both widths come from the X table's definition, so cutting here matches what that table would
  // store.
  const auto& t = data::tableOf(data::Handle::X);
  return size_t(t.schema.columns[size_t(data::fld::X::BNF_Header)].width);
}
size_t memoWidth() {
  const auto& t = data::tableOf(data::Handle::X);
  return size_t(t.schema.columns[size_t(data::fld::X::BNF_Text)].width);
}

// A directory made for one use and removed with everything in it when it goes.
class TemporaryDirectory {
 public:
  // The pattern lies under the system's temporary directory, or under /tmp when that cannot be
  // found. mkdtemp creates the directory and fills in the trailing XXXXXX. On failure path_ stays
  // empty and error_ keeps the errno text, and callers test path() to find this out.
  TemporaryDirectory() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "ormile-compare-XXXXXX").string();
    if (ec) pattern = "/tmp/ormile-compare-XXXXXX";
    if (char* made = ::mkdtemp(pattern.data())) path_ = made;
    else error_ = std::strerror(errno);
  }
  // Removes the directory and all it holds. Errors go into ec, so destruction never throws.
  ~TemporaryDirectory() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted, so exactly one object owns and removes each directory.
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::string error_;
};

// Takes the side by value and returns it marked failed. The side's name is put before the reason,
// and any productions read so far are dropped, so a refused side never carries partial data.
CompareSide refused(CompareSide side, std::string why) {
  side.ok = false;
  side.error = side.name + ": " + std::move(why);
  side.productions.clear();
  return side;
}

// Reads the X table of a data directory from a copy made in a temporary directory, so the given
// directory is only read.
CompareSide readDirectory(CompareSide side, const std::filesystem::path& dir,
                          base::MessageService& messages) {
  const std::string file = data::tableOf(data::Handle::X).schema.fileName;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dir / file, ec))
    return refused(std::move(side), "a directory without data files (no " + file + ")");
  TemporaryDirectory copy;
  if (copy.path().empty())
    return refused(std::move(side), "no temporary directory could be made: " + copy.error());
  // The file and a journal of a transaction that was cut off: the copy rolls it back as the
  // original would, and the original is never opened for writing.
  for (const std::string& name : {file, file + "-journal"}) {
    // A missing journal is normal and skipped. The X file itself was checked just above.
    if (!std::filesystem::exists(dir / name, ec)) continue;
    std::filesystem::copy_file(dir / name, copy.path() / name, ec);
    if (ec) return refused(std::move(side), "cannot copy " + name + ": " + ec.message());
  }
  {
    // The inner scope ends the session before the function returns. The session is therefore gone
    // before the temporary directory's destructor removes its files.
    data::Session session(copy.path(), messages);
    data::TableHandle& x = session[data::Handle::X];
    store::ErrorCode e;
    {
      // The burst covers only the walk. Its scope ends before the result is tested and the table
      // is closed.
      data::ReadBurst burst(session.tables());
      e = data::forEachInRange(x, {data::key::X::XIdPkey, false, {}}, [&](data::TableHandle&) {
        // Productions are kept in XIdPkey order, with header and memo body as stored, in
        // Windows-1252.
        side.productions.push_back(
            {std::string(x.getString(data::fld::X::BNF_Header)), x.getMemo(data::fld::X::BNF_Text)});
        return data::Walk::Next;
      });
    }
    if (!ok(e)) return refused(std::move(side), file + " could not be read: " + x.errorText());
    x.close();
  }
  return side;
}

CompareSide readFile(CompareSide side, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // errno here is the one left by the failed open of the stream.
  if (!in) return refused(std::move(side), std::string("cannot read it: ") + std::strerror(errno));
  std::string text, error;
  if (!readGrammarText(in, text, error)) return refused(std::move(side), error);
  // The parser is given the file's name without its directory.
  bnf::ReadOutcome read = bnf::readGrammar(text, std::nullopt, path.filename().string());
  if (!read.ok) return refused(std::move(side), read.error);
  // The parsed grammar is cut as the X table would store it, so a text file compares like a data
  // directory.
  side.productions = storedProductions(read.grammar);
  return side;
}

// Same quoting rule as for report fields, written straight to the stream: a field with a comma,
// quote or line break is quoted, with each inner quote doubled.
void csvField(std::ostream& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out << field;
    return;
  }
  out << '"';
  for (char c : field) {
    if (c == '"') out << '"';
    out << c;
  }
  out << '"';
}

// UTF-8 text escaped for HTML.
std::string htmlUtf8(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Windows-1252 text as escaped UTF-8 for HTML.
std::string html(std::string_view cp1252) { return htmlUtf8(base::cp1252ToUtf8(cp1252)); }

// One side of a changed production's text: its words with the ones of the other side left
// out and its own changed ones marked.
std::string markedText(const std::vector<analysis::WordPiece>& pieces, analysis::WordPiece::Kind own,
                       const char* tag) {
  std::string out;
  for (const auto& piece : pieces) {
    // Keeps the pieces both sides share and the pieces of this side's own kind. Pieces of the
    // other side are dropped.
    if (piece.kind != analysis::WordPiece::Kind::Same && piece.kind != own) continue;
    std::string_view text = piece.text;
    // The first piece written loses one leading blank, so the cell starts at its first word.
    if (out.empty() && !text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (piece.kind == analysis::WordPiece::Kind::Same) {
      out += html(text);
      continue;
    }
    // A changed piece's leading blank goes outside the tag, so only the word is marked: " FOO"
    // removed becomes " <del>FOO</del>".
    if (!text.empty() && text.front() == ' ') {
      out += ' ';
      text.remove_prefix(1);
    }
    out += std::string("<") + tag + ">" + html(text) + "</" + tag + ">";
  }
  return out;
}

}  // namespace

// Turns a parsed grammar into the productions the X table would hold. Each header is cut to the
// header width and trimmed, each body cut to the memo width. A header whose compareKey was already
// taken is skipped, so the first in clause order wins.
std::vector<ComparedProduction> storedProductions(const bnf::Grammar& grammar) {
  std::vector<ComparedProduction> out;
  std::set<std::string> keys;
  const size_t hw = headerWidth(), mw = memoWidth();
  for (const auto& clause : grammar.clauses)
    for (const auto& p : clause.productions) {
      std::string header(base::rtrim(std::string_view(p.header).substr(0, hw)));
      if (!keys.insert(analysis::compareKey(header)).second) continue;
      out.push_back({std::move(header), p.body.substr(0, mw)});
    }
  return out;
}

// For each production i, every element of its body that matches a production's key adds a link
// from i to that production. seen limits a production named twice in one body to one link. Where
// two headers share a key, emplace keeps the first index.
std::vector<GrammarLink> containmentLinks(const std::vector<ComparedProduction>& productions) {
  std::unordered_map<std::string, uint32_t> byKey;
  for (size_t i = 0; i < productions.size(); ++i)
    byKey.emplace(analysis::compareKey(productions[i].header), uint32_t(i));
  std::vector<GrammarLink> links;
  std::set<uint32_t> seen;
  for (size_t i = 0; i < productions.size(); ++i) {
    seen.clear();
    for (const std::string& element : bnf::findElements(productions[i].body)) {
      auto found = byKey.find(analysis::compareKey(element));
      if (found != byKey.end() && seen.insert(found->second).second)
        links.push_back({uint32_t(i), found->second});
    }
  }
  return links;
}

CompareSide readCompareSide(const std::filesystem::path& path, base::MessageService& messages) {
  CompareSide side;
  side.name = path.string();
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A status error and a path that does not exist get the same refusal.
  if (ec || !std::filesystem::exists(status))
    return refused(std::move(side), "no such file or directory");
  // Anything else is read as a file, in bounded pieces: a pipe (a shell's "<(...)") is a
  // grammar too, and a device is refused by the bounds.
  if (std::filesystem::is_directory(status))
    side = readDirectory(std::move(side), path, messages);
  else
    side = readFile(std::move(side), path);
  // A reader that failed has already refused the side. An empty but readable side is refused here
  // instead.
  if (!side.error.empty()) return side;
  if (side.productions.empty()) return refused(std::move(side), "holds no production");
  // Links are computed only for a side that read at least one production.
  side.links = containmentLinks(side.productions);
  side.ok = true;
  return side;
}

CompareSide readCompareSideQuietly(const std::filesystem::path& path) {
  // Keeps each message's text; answers as the message's default would.
  class Keeper : public base::Answerer {
   public:
    // Gathers every message text, joined by "; ", and answers with the default, so reading never
    // waits for a person.
    base::Answer ask(const base::ShownMessage& m) override {
      texts += (texts.empty() ? "" : "; ") + m.text;
      return m.defaultAnswer;
    }
    std::string texts;
  } keeper;
  base::MessageService messages(keeper);
  // A program end asked for while reading reaches this empty handler.
  messages.setProgramEnd([](int) {});
  CompareSide side = readCompareSide(path, messages);
  // The gathered texts are added to the error only when the side failed. Bars are turned into line
  // breaks before the conversion to UTF-8.
  if (!side.ok && !keeper.texts.empty())
    side.error += " (" + base::cp1252ToUtf8(base::barsToLines(keeper.texts)) + ")";
  return side;
}

bool writeCompareText(std::ostream& out, const GrammarComparison& comparison) {
  for (const GrammarChange& c : comparison.changes) {
    // One line per change: kind, header and, for a rename only, the other name, separated by tabs.
    out << analysis::changeKindName(c.kind) << '\t' << base::cp1252ToUtf8(c.header);
    if (c.kind == ChangeKind::Renamed) out << '\t' << base::cp1252ToUtf8(c.other);
    out << '\n';
  }
  return bool(out.flush());
}

bool writeCompareCsv(std::ostream& out, const GrammarComparison& comparison) {
  // Unlike the analysis reports, this CSV begins with a heading line. The Other field is written
  // for every change, as converted from c.other.
  out << "Change,Header,Other\r\n";
  for (const GrammarChange& c : comparison.changes) {
    out << analysis::changeKindName(c.kind) << ',';
    csvField(out, base::cp1252ToUtf8(c.header));
    out << ',';
    csvField(out, base::cp1252ToUtf8(c.other));
    out << "\r\n";
  }
  return bool(out.flush());
}

bool writeCompareHtml(std::ostream& out, const CompareSide& oldSide, const CompareSide& newSide,
                      const GrammarComparison& comparison) {
  // The side names are already UTF-8, so they go through htmlUtf8. Headers are Windows-1252 and go
  // through html() below.
  const std::string title = "Compared grammars: " + htmlUtf8(oldSide.name) + " and " +
                            htmlUtf8(newSide.name);
  out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << title
      << "</title>\n<style>\n"
         "body{font-family:sans-serif;margin:1em 2em}\n"
         "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:.3em;"
         "vertical-align:top;text-align:left}\n"
         ".text{font-family:monospace;white-space:pre-wrap;width:50%}\n"
         "del{background:#fcc;text-decoration:line-through}ins{background:#cfc;"
         "text-decoration:none}\n"
         "</style></head><body>\n<h1>"
      << title << "</h1>\n";
  // kinds and captions pair up by index. The count table and the sections both follow this order.
  const ChangeKind kinds[] = {ChangeKind::Renamed, ChangeKind::Removed, ChangeKind::Added,
                              ChangeKind::Changed};
  const char* captions[] = {"Renamed", "Removed", "Added", "Changed"};
  out << "<table class=\"counts\"><tr><th>Old productions</th><td>" << oldSide.productions.size()
      << "</td></tr><tr><th>New productions</th><td>" << newSide.productions.size()
      << "</td></tr>";
  for (size_t k = 0; k < 4; ++k)
    out << "<tr><th>" << captions[k] << "</th><td>" << comparison.count(kinds[k]) << "</td></tr>";
  out << "</table>\n";
  for (size_t k = 0; k < 4; ++k) {
    out << "<h2>" << captions[k] << " (" << comparison.count(kinds[k]) << ")</h2>\n<ul>\n";
    for (const GrammarChange& c : comparison.changes) {
      if (c.kind != kinds[k]) continue;
      out << "<li>";
      // A changed production links to its detail heading below, whose id is "c" followed by the
      // new index.
      if (c.kind == ChangeKind::Changed)
        out << "<a href=\"#c" << c.newIndex << "\">" << html(c.header) << "</a>";
      else
        out << html(c.header);
      if (c.kind == ChangeKind::Renamed) out << " &rarr; " << html(c.other);
      out << "</li>\n";
    }
    out << "</ul>\n";
  }
  // The detail part is written only when at least one change has the kind Changed.
  if (comparison.count(ChangeKind::Changed) > 0) {
    out << "<h2>Changed productions</h2>\n";
    // Containment is asked about the new side only, through its links, indexed by position in
    // newSide.productions.
    analysis::ContainerIndex containers(newSide.productions.size(), newSide.links);
    // Links followed for the whole page: far above what the largest standard needs (SQL-99
    // changed everywhere follows about 3 million), low enough that a huge grammar changed
    // everywhere still gives its page in seconds.
    size_t budget = 100'000'000;
    for (const GrammarChange& c : comparison.changes) {
      // A Changed entry that lacks either index has no two bodies to diff, and is skipped.
      if (c.kind != ChangeKind::Changed || c.oldIndex < 0 || c.newIndex < 0) continue;
      const std::string& before = oldSide.productions[size_t(c.oldIndex)].body;
      const std::string& after = newSide.productions[size_t(c.newIndex)].body;
      // The words are diffed once. The old cell shows the shared and removed words, with removals
      // in del; the new cell shows the shared and added words, with additions in ins.
      const auto pieces = analysis::diffWords(before, after);
      out << "<h3 id=\"c" << c.newIndex << "\">" << html(c.header) << "</h3>\n"
          << "<table><tr><th>Old</th><th>New</th></tr><tr><td class=\"text\">"
          << markedText(pieces, analysis::WordPiece::Kind::Removed, "del")
          << "</td><td class=\"text\">"
          << markedText(pieces, analysis::WordPiece::Kind::Added, "ins") << "</td></tr></table>\n";
      const analysis::Reach reach = containers.reach(uint32_t(c.newIndex), budget);
      // When the bound stops the count, the page says so and moves to the next change rather than
      // printing partial numbers.
      if (!reach.complete) {
        out << "<p>What it reaches was not counted: the page's bound of work was met.</p>\n";
        continue;
      }
      if (reach.containers.empty()) {
        out << "<p>Contained by no production: it is a root.</p>\n";
        continue;
      }
      out << "<p>Reaches " << reach.containers.size()
          << (reach.containers.size() == 1 ? " production that contains" : " productions that contain")
          << " it; roots (" << reach.roots.size() << "):";
      // Root headers are sorted as the keys compare, without regard to case. They are printed
      // after one blank and separated by ", ".
      std::vector<std::string_view> roots;
      for (uint32_t r : reach.roots) roots.push_back(newSide.productions[r].header);
      std::sort(roots.begin(), roots.end(), [](std::string_view a, std::string_view b) {
        return base::compareKeyText(a, b) < 0;
      });
      for (size_t r = 0; r < roots.size(); ++r) out << (r ? ", " : " ") << html(roots[r]);
      if (reach.roots.empty()) out << " none (it is contained only through a recursion)";
      out << "</p>\n";
    }
  }
  out << "</body></html>\n";
  // Flushing before the stream is tested makes a failed write of buffered output show in the
  // result.
  return bool(out.flush());
}

}  // namespace ormile::tool
