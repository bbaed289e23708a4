// The grammar book's page: a small style, a table of contents by clause, then the sections.
#include "diagram/book.h"

#include <cstdio>
#include <sstream>
#include <unordered_map>

#include "diagram/svg.h"

namespace ormile::diagram {
namespace {

constexpr const char* kPageStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#111;max-width:80em}"
    "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:2em;border-bottom:1px solid #ccc}"
    "section{margin:1.2em 0 1.6em 0}"
    "h3{font-size:1em;margin:.2em 0;font-family:monospace}"
    "pre{margin:.3em 0;white-space:pre-wrap;font-family:monospace;background:#f6f6f6;"
    "padding:.3em .5em}"
    "a{color:#14539a;text-decoration:none}a:hover{text-decoration:underline}"
    ".refs{font-size:.9em;color:#444}"
    ".diagram{overflow-x:auto}"
    "nav li{margin:.1em 0}"
    ":target{background:#fff8d0}";

void html(std::ostream& out, std::string_view text) {
  writeXmlText(out, text);
}

void anchor(std::ostream& out, int32_t xid, std::string_view text) {
  out << "<a href=\"#x" << xid << "\">";
  html(out, text);
  out << "</a>";
}

}  // namespace

// Every production's xid maps to the production, across all clauses; emplace keeps the first of
// duplicate ids. A link is written only when its target is in this map, so a target outside the
// book shows as plain text.
bool writeBook(std::ostream& out, const Book& book, const TextMeasure& measure, double width) {
  std::unordered_map<int32_t, const BookProduction*> byId;
  for (const BookClause& clause : book.clauses)
    for (const BookProduction& p : clause.productions) byId.emplace(p.xid, &p);

  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>";
  html(out, book.title);
  out << "</title>\n<style>" << kPageStyle << svgStyle() << "</style>\n</head>\n<body>\n<h1>";
  html(out, book.title);
  out << "</h1>\n<nav><ol>\n";
  // Clause anchors count from 1 ("clause1", "clause2", …), matching the h2 ids written below; the
  // number in parentheses is the clause's production count.
  for (size_t c = 0; c < book.clauses.size(); ++c) {
    out << "<li><a href=\"#clause" << c + 1 << "\">";
    html(out, book.clauses[c].heading);
    out << "</a> (" << book.clauses[c].productions.size() << ")</li>\n";
  }
  out << "</ol></nav>\n";

  for (size_t c = 0; c < book.clauses.size(); ++c) {
    const BookClause& clause = book.clauses[c];
    out << "<h2 id=\"clause" << c + 1 << "\">";
    html(out, clause.heading);
    out << "</h2>\n";
    for (const BookProduction& p : clause.productions) {
      // This id, "x<xid>", is the one every anchor() link points to.
      out << "<section id=\"x" << p.xid << "\">\n<h3>";
      html(out, p.header);
      out << " ::=</h3>\n<div class=\"diagram\">";
      const Layout layout = layoutDiagram(p.expression, measure, width);
      // The names of the layout come in the expression's text order, as nameTargets does.
      std::unordered_map<std::string, int32_t> targetOf;
      {
        // Names pair with nameTargets by position, and the pairing stops at the shorter list. Zero
        // or unknown targets are dropped, and a name that occurs twice keeps its first target.
        const std::vector<std::string> names = bnf::namesOf(p.expression);
        for (size_t i = 0; i < names.size() && i < p.nameTargets.size(); ++i)
          if (p.nameTargets[i] != 0 && byId.count(p.nameTargets[i]))
            targetOf.emplace(names[i], p.nameTargets[i]);
      }
      SvgOptions options;
      options.production = p.header;
      options.standalone = false;
      // writeSvg calls this lambda while it draws, so the referenced targetOf must stay alive
      // until writeSvg returns. An empty result means no link; target 42 gives "x42". Sixteen
      // bytes hold "x" plus any int32 with its sign and the terminator.
      options.link = [&](std::string_view name) -> std::string {
        auto it = targetOf.find(std::string(name));
        if (it == targetOf.end()) return {};
        char id[16];
        std::snprintf(id, sizeof id, "x%d", int(it->second));
        return id;
      };
      writeSvg(out, layout, options);
      out << "</div>\n<pre>";
      // A piece whose target is a production in the book becomes a link; any other piece is
      // escaped plain text.
      for (const TextPiece& piece : p.text) {
        if (piece.target != 0 && byId.count(piece.target))
          anchor(out, piece.target, piece.text);
        else
          html(out, piece.text);
      }
      out << "</pre>\n";
      if (!p.referencedBy.empty()) {
        out << "<p class=\"refs\">Referenced by: ";
        bool first = true;
        // Referrers missing from the book are skipped, and `first` keeps commas only between the
        // links written.
        for (int32_t ref : p.referencedBy) {
          auto it = byId.find(ref);
          if (it == byId.end()) continue;
          if (!first) out << ", ";
          first = false;
          anchor(out, ref, it->second->header);
        }
        out << "</p>\n";
      }
      out << "</section>\n";
    }
    // The stream is checked after each clause, so a failed stream ends the page early.
    if (!out) return false;
  }
  out << "</body>\n</html>\n";
  out.flush();
  // The result reflects the stream after the flush.
  return bool(out);
}

}  // namespace ormile::diagram
