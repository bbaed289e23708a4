// The reports of `ormile-tool analyze` and `ormile-tool bill`: records of tab-separated
// fields as text, the same records as CSV (RFC 4180, lines ended by CRLF, no heading line),
// or one self-contained HTML page with a table per kind of record. Texts come out as UTF-8.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/health.h"
#include "analysis/knots.h"

namespace ormile::tool {

enum class ReportFormat { Text, Csv, Html };

// One kind of record: its HTML caption and column names, and its rows (fields, UTF-8). In
// text and CSV a record is `kind` (when not empty) followed by the row's fields.
struct ReportSection {
  std::string kind;
  std::string caption;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

struct Report {
  std::string title;
  std::vector<ReportSection> sections;
};

// The analysis of a grammar: one production record per production in key order of the
// headers (production, header, LLC, knot, fan-in, fan-out), one knot record per knot (knot,
// number, size, first header), then the health findings in the order unreachable,
// unproductive, nullable, left-recursive, duplicate, prose.
Report analysisReport(const analysis::Grammar& grammar, const analysis::GrammarStructure& structure,
                      const analysis::HealthFindings& findings);

// The summarized bill of `top`: quantity, depth, header per line below it.
Report billReport(const analysis::Grammar& grammar, uint32_t top,
                  const std::vector<analysis::BillLine>& bill);

// Writes the report; false when the output could not be written.
bool writeReport(std::ostream& out, const Report& report, ReportFormat format);

}  // namespace ormile::tool
