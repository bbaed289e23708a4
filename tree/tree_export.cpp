#include "tree/tree_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <unordered_map>
#include <vector>

#include "base/text.h"

namespace ormile::tree {
namespace {

// Lines between two calls of the progress callback (and between two checks of the stream).
constexpr size_t kProgressStep = 4096;

ExportResult failed(const std::string& why) {
  return {ExportResult::Status::Failed, why};
}
ExportResult cancelled() { return {ExportResult::Status::Cancelled, {}}; }

ExportResult notWritten() { return failed("the output could not be written"); }

// A CSV field: quoted when it holds a comma, a double quote or a line break, with its double
// quotes doubled.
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

void html(std::ostream& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out << "&amp;";
        break;
      case '<':
        out << "&lt;";
        break;
      case '>':
        out << "&gt;";
        break;
      case '"':
        out << "&quot;";
        break;
      case '\'':
        out << "&#39;";
        break;
      default:
        out << c;
    }
  }
}

// Asks the caller how to go on every kProgressStep lines and at the end; a stream that
// failed ends the export.
struct Pace {
  const ExportProgress& progress;
  size_t total;
  std::optional<ExportResult> after(std::ostream& out, size_t written) {
    if (written % kProgressStep != 0 && written != total) return std::nullopt;
    if (!out) return notWritten();
    if (progress && !progress(written, total)) return cancelled();
    return std::nullopt;
  }
};

ExportResult finish(std::ostream& out) {
  out.flush();
  return out ? ExportResult{} : notWritten();
}

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#111}"
    "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}"
    "#tree ul{list-style:none;margin:0;padding-left:1.4em}"
    "#tree>ul{padding-left:0}"
    "#tree li{white-space:nowrap;line-height:1.35}"
    "a{color:#14539a;text-decoration:none}a:hover{text-decoration:underline}"
    ".cut{color:#8a2b12;font-style:italic}"
    "dt{font-weight:bold;margin-top:.9em}"
    "dd pre{margin:.2em 0 0 0;white-space:pre-wrap;font-family:monospace}"
    ":target{background:#fff3b0}";

}  // namespace

ExportResult writeCsv(std::ostream& out, const std::string& firstColumn,
                      const ListingSource& lines, const ExportProgress& progress) {
  csvField(out, firstColumn);
  out << ",Level,XId,BNF_Header\r\n";
  Pace pace{progress, lines.count};
  if (lines.count == 0)
    if (auto stop = pace.after(out, 0)) return *stop;
  for (size_t i = 0; i < lines.count; ++i) {
    const ListingLine line = lines.line(i);
    out << line.number << ',' << line.level << ',' << line.xid << ',';
    csvField(out, line.header);
    out << "\r\n";
    if (auto stop = pace.after(out, i + 1)) return *stop;
  }
  return finish(out);
}

ExportResult writeHtml(std::ostream& out, const std::string& title, const ListingSource& lines,
                       const DefinitionSource& definition, const ExportProgress& progress) {
  // The definitions of the productions seen, each read once.
  std::unordered_map<int32_t, std::optional<Definition>> seen;
  auto defined = [&](int32_t xid) {
    if (xid == 0) return false;
    auto [it, added] = seen.try_emplace(xid);
    if (added && definition) it->second = definition(xid);
    return it->second.has_value();
  };
  auto link = [&](int32_t xid, std::string_view text) {
    if (defined(xid)) {
      out << "<a href=\"#x" << xid << "\">";
      html(out, text);
      out << "</a>";
    } else {
      html(out, text);
    }
  };

  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  html(out, title);
  out << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n<h1>";
  html(out, title);
  out << "</h1>\n<h2>Tree</h2>\n<div id=\"tree\">\n";

  // Nested lists: one <ul> open per level down to the current line, each with the <li> of its
  // last line still open, so that a deeper line opens its list inside it.
  std::vector<bool> itemOpen;  // per open <ul>: whether its last <li> is open
  Pace pace{progress, lines.count};
  for (size_t i = 0; i < lines.count; ++i) {
    const ListingLine line = lines.line(i);
    const size_t level = size_t(std::max(1, line.level));
    while (itemOpen.size() > level) {
      out << (itemOpen.back() ? "</li></ul>" : "</ul>");
      itemOpen.pop_back();
    }
    if (itemOpen.size() == level && itemOpen.back()) out << "</li>\n";
    while (itemOpen.size() < level) {
      // A line more than one level below the one before sits in empty items for the levels
      // between, so the page stays a well-formed list.
      if (!itemOpen.empty() && !itemOpen.back()) {
        out << "<li>";
        itemOpen.back() = true;
      }
      out << "<ul>";
      itemOpen.push_back(false);
    }
    out << "<li>";
    itemOpen.back() = true;
    link(line.xid, line.header);
    if (line.recursesIntoXid != 0 || !line.recursesInto.empty()) {
      out << " <span class=\"cut\" title=\"a cut link: the use that would close a recursion\">"
             "(cut: would recurse into ";
      link(line.recursesIntoXid, line.recursesInto);
      out << ")</span>";
    }
    if (auto stop = pace.after(out, i + 1)) return *stop;
  }
  while (!itemOpen.empty()) {
    out << (itemOpen.back() ? "</li></ul>" : "</ul>");
    itemOpen.pop_back();
  }
  if (lines.count == 0) {
    out << "<p>The tree is empty.</p>";
    if (auto stop = pace.after(out, 0)) return *stop;
  }
  out << "\n</div>\n<h2>Definitions</h2>\n<dl>\n";

  struct Entry {
    int32_t xid;
    const Definition* definition;
  };
  std::vector<Entry> order;
  for (const auto& [xid, d] : seen)
    if (d) order.push_back({xid, &*d});
  std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    int c = base::compareKeyTextUtf8(a.definition->header, b.definition->header);
    return c != 0 ? c < 0 : a.xid < b.xid;
  });
  for (const Entry& e : order) {
    out << "<dt id=\"x" << e.xid << "\">";
    html(out, e.definition->header);
    out << " ::=</dt>\n<dd><pre>";
    html(out, e.definition->text);
    out << "</pre></dd>\n";
  }
  out << "</dl>\n</body>\n</html>\n";
  return finish(out);
}

ExportResult writeExportFile(const std::filesystem::path& path,
                             const std::function<ExportResult(std::ostream& out)>& write) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return failed(path.string() + " is a folder");
  if (std::filesystem::exists(path, ec) && ::access(path.c_str(), W_OK) != 0)
    return failed(path.string() + " cannot be written: " + std::strerror(errno));
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // A new file beside the target, named so that no other export or program takes it.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path partial;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    partial = folder / ("." + path.filename().string() + ".partial-" +
                        std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failed(path.string() + " cannot be written: " + std::strerror(errno));
  ::close(fd);
  auto discard = [&](ExportResult r) {
    std::filesystem::remove(partial, ec);
    return r;
  };
  ExportResult result;
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return discard(failed(path.string() + " cannot be written"));
    result = write(out);
    out.close();
    if (result.ok() && out.fail()) result = notWritten();
  }
  if (!result.ok()) return discard(result);
  // On the disk before it replaces the old file, so a crash leaves one or the other whole.
  fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  const int syncError = errno;
  if (fd >= 0) ::close(fd);
  if (!synced)
    return discard(failed(path.string() + " could not be written: " + std::strerror(syncError)));
  if (::rename(partial.c_str(), path.c_str()) != 0)
    return discard(failed(path.string() + " could not be written: " + std::strerror(errno)));
  fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return result;
}

}  // namespace ormile::tree
