// The analysis reports as records, and the three ways of writing records.
#include "tools/grammar_analysis.h"

#include "base/text.h"

namespace ormile::tool {

namespace {

// Converts a stored Windows-1252 text, such as a header, into the UTF-8 that every report field
// holds.
std::string utf8(const std::string& cp1252) {
  return base::cp1252ToUtf8(cp1252);
}

// Quotes a CSV field only when it holds a comma, a quote or a line break, and doubles each inner
// quote: a"b,c comes out as "a""b,c" inside quotes. A field without those characters passes
// unchanged, the empty field included.
std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Escapes the four characters that could end a tag or an attribute value. Every other byte is
// copied as it is, UTF-8 sequences included.
std::string html(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

Report analysisReport(const analysis::Grammar& grammar, const analysis::GrammarStructure& s,
                      const analysis::HealthFindings& f) {
  const auto& headers = grammar.graph.headers;
  Report r;
  r.title = "Grammar analysis";
  // Production rows take the header and the structure's figures, each indexed by the production's
  // position in the graph's headers.
  ReportSection productions{
      "production", "Productions", {"Header", "LLC", "Knot", "Fan-in", "Fan-out"}, {}};
  // Starts from the identity order 0..n-1 and lets sortByHeader reorder it. The rows then come out
  // in header order, while each p still indexes headers and the structure's arrays directly.
  std::vector<uint32_t> order(headers.size());
  for (uint32_t p = 0; p < order.size(); ++p) order[p] = p;
  analysis::sortByHeader(grammar.graph, order);
  for (uint32_t p : order)
    productions.rows.push_back({utf8(headers[p]), std::to_string(s.llc[p]),
                                std::to_string(s.knotOf[p]), std::to_string(s.fanIn[p]),
                                std::to_string(s.fanOut[p])});
  ReportSection knots{"knot", "Knots", {"Knot", "Size", "First header"}, {}};
  // Knots are numbered from 1 in the order of s.knots. Each entry indexes s.nodes, and the first
  // member of that node gives the header shown.
  for (uint32_t k = 1; k <= s.knots.size(); ++k) {
    const auto& node = s.nodes[s.knots[k - 1]];
    knots.rows.push_back(
        {std::to_string(k), std::to_string(node.members.size()), utf8(headers[node.members[0]])});
  }
  // Sections print in the order they are pushed: productions, knots, then the findings.
  r.sections.push_back(std::move(productions));
  r.sections.push_back(std::move(knots));
  // Builds a one-column section per finding list and appends it at once, so the order of the calls
  // below is the order of the findings. An empty list still yields a section, which HTML shows as
  // a caption with the count 0.
  auto findings = [&](const char* kind, const char* caption, const std::vector<uint32_t>& list) {
    ReportSection section{kind, caption, {"Header"}, {}};
    for (uint32_t p : list) section.rows.push_back({utf8(headers[p])});
    r.sections.push_back(std::move(section));
  };
  findings("unreachable", "Unreachable", f.unreachable);
  findings("unproductive", "Unproductive", f.unproductive);
  findings("nullable", "Nullable", f.nullable);
  findings("left-recursive", "Left-recursive", f.leftRecursive);
  // Each duplicate pair names a production and the one whose body it shares, so it needs two
  // columns and does not go through the helper.
  ReportSection duplicates{"duplicate", "Duplicate bodies", {"Header", "Same body as"}, {}};
  for (const auto& [first, other] : f.duplicates)
    duplicates.rows.push_back({utf8(headers[first]), utf8(headers[other])});
  r.sections.push_back(std::move(duplicates));
  findings("prose", "Prose only", f.prose);
  return r;
}

Report billReport(const analysis::Grammar& grammar, uint32_t top,
                  const std::vector<analysis::BillLine>& bill) {
  const auto& headers = grammar.graph.headers;
  Report r;
  r.title = "Summarized bill of " + utf8(headers[top]);
  // The kind is left empty, so text and CSV records of the bill begin with the quantity rather
  // than a kind field, and HTML gives the table the class "lines".
  ReportSection lines{
      "", "Summarized bill of " + utf8(headers[top]), {"Quantity", "Depth", "Header"}, {}};
  for (const auto& line : bill)
    lines.rows.push_back(
        {line.quantity.toString(), std::to_string(line.depth), utf8(headers[line.production])});
  r.sections.push_back(std::move(lines));
  return r;
}

bool writeReport(std::ostream& out, const Report& report, ReportFormat format) {
  if (format == ReportFormat::Html) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
        << html(report.title)
        << "</title>\n<style>\nbody{font-family:sans-serif;margin:1em}\n"
           "table{border-collapse:collapse;margin-bottom:1.5em}\n"
           "th,td{border:1px solid #bbb;padding:2px 6px;text-align:left}\n"
           "td.n{text-align:right}\n</style>\n</head>\n<body>\n<h1>"
        << html(report.title) << "</h1>\n";
    for (const auto& section : report.sections) {
      // The caption always shows the row count. An empty section stops after the caption, with no
      // table.
      out << "<h2>" << html(section.caption) << " (" << section.rows.size() << ")</h2>\n";
      if (section.rows.empty()) continue;
      out << "<table class=\"" << html(section.kind.empty() ? "lines" : section.kind)
          << "\">\n<tr>";
      for (const auto& c : section.columns) out << "<th>" << html(c) << "</th>";
      out << "</tr>\n";
      for (const auto& row : section.rows) {
        out << "<tr>";
        for (const auto& field : row) {
          // A field made only of digits, such as "42", is aligned right through the class n.
          // Fields such as "", "-3" or "1.5" stay aligned left.
          const bool number =
              !field.empty() && field.find_first_not_of("0123456789") == std::string::npos;
          out << (number ? "<td class=\"n\">" : "<td>") << html(field) << "</td>";
        }
        out << "</tr>\n";
      }
      out << "</table>\n";
    }
    out << "</body>\n</html>\n";
  } else {
    // Any format other than Html or Csv is written as tab-separated text. Only CSV quotes its
    // fields and ends its lines with CRLF. Sections follow one another with no heading between
    // them.
    const bool csv = format == ReportFormat::Csv;
    for (const auto& section : report.sections)
      for (const auto& row : section.rows) {
        std::string line;
        bool first = true;
        // Writes a separator before every field of the line except the first.
        auto field = [&](const std::string& text) {
          if (!first) line += csv ? ',' : '\t';
          first = false;
          line += csv ? csvField(text) : text;
        };
        if (!section.kind.empty()) field(section.kind);
        for (const auto& f : row) field(f);
        line += csv ? "\r\n" : "\n";
        out << line;
      }
  }
  // Flushing before the stream is tested makes a failed write of buffered output show in the
  // returned value.
  out.flush();
  return bool(out);
}

}  // namespace ormile::tool
