// Exports of a tree listing: CSV (RFC 4180) and a self-contained HTML page, written by the
// tree window's "Export..." item and by `ormile-tool listing/where-used --format`. The lines
// come from the caller one at a time (a listing may hold hundreds of thousands of them), so
// an export holds one line at a time beside what it has written.
//
// Texts are UTF-8 here: callers convert what the record buffers hold.
// Thread-safe: pure functions of their arguments; the callbacks run on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace ormile::tree {

// One line of a listing.
struct ListingLine {
  long number = 0;           // the first column: the listing's own number of the line
  int level = 1;             // 1 for a root
  int32_t xid = 0;           // the production the line shows (0: none)
  std::string header;        // its BNF header
  // A cut link: the production it would have recursed into (0 and empty for every other
  // line).
  int32_t recursesIntoXid = 0;
  std::string recursesInto;
};

// The lines of a listing: `count` of them, line(i) for i in [0, count).
struct ListingSource {
  size_t count = 0;
  std::function<ListingLine(size_t i)> line;
};

// A production's definition as an HTML page shows it.
struct Definition {
  std::string header;
  std::string text;  // the BNF text
};
// The definition of production `xid`; nullopt when it has none (it is then not defined on the
// page). A failure to read it is the caller's to record; the export goes on.
using DefinitionSource = std::function<std::optional<Definition>(int32_t xid)>;

// Called every so many lines (and at the end) with the lines written so far and the total;
// false stops the export, which then reports Cancelled.
using ExportProgress = std::function<bool(size_t written, size_t total)>;

struct ExportResult {
  enum class Status { Done, Cancelled, Failed } status = Status::Done;
  std::string error;  // Failed: why, in words (the output could not be written, ...)
  bool ok() const { return status == Status::Done; }
};

// CSV: a first line `<firstColumn>,Level,XId,BNF_Header`, then one line per listing line
// (number, level, XId, header), fields quoted as RFC 4180 says, lines ended by CRLF.
ExportResult writeCsv(std::ostream& out, const std::string& firstColumn,
                      const ListingSource& lines, const ExportProgress& progress = {});

// HTML: one self-contained page (no outside style, script or image) titled `title`: the
// listing as nested lists, one item per line, each linking to its production's definition;
// then the definitions of the productions the listing shows, in header order as the keys
// compare, each with its BNF text. A cut link says which production it would have recursed
// into.
ExportResult writeHtml(std::ostream& out, const std::string& title, const ListingSource& lines,
                       const DefinitionSource& definition, const ExportProgress& progress = {});

// Writes a whole file through `write` so that `path` is either left as it was or holds the
// whole export: the export goes to a new file beside it, which replaces `path` only when
// the export is done and written to the disk. A cancelled or failed export leaves nothing.
ExportResult writeExportFile(const std::filesystem::path& path,
                             const std::function<ExportResult(std::ostream& out)>& write);

}  // namespace ormile::tree
