// ormile-tool: the derivations without windows, on the data files of the current
// directory. Messages that the program shows in boxes go to standard error; a stop message
// is answered Ignore, or Abort with --abort-on-stop (then the run's rows are committed and
// the tool ends with status 1).
//
// Exit status: 0 only when everything asked was done; 1 bad input, a failure of the store
// (a run that fails keeps nothing of what it wrote) or an Abort; 2 done in part: imported,
// but some productions were skipped or some texts stored cut or changed, or some elements
// refused; check: 1 when some row's parent is missing; names: 2 when some element names no
// production; export: 2 when some name had to be written otherwise to stay apart from
// another; paths: 1 when FROM does not contain TO or a name is no production, 2 when the
// search met its step limit (the chains printed are the shortest ones, but more may exist);
// diagram: 1 when HEADER is no production; analyze: 1 when the --start is no production
// (findings are no failure); bill: 1 when HEADER is no production;
// compare: 2 when the versions differ, 1 when one could not be read; 3 a file that could not
// be opened at all (its fatal message ends the tool). Output that cannot be written is a
// failure too.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/dates.h"
#include "base/messages.h"
#include "base/text.h"
#include "analysis/health.h"
#include "analysis/knots.h"
#include "bnf/element_extraction.h"
#include "bnf/grammar_links.h"
#include "bnf/grammar_study.h"
#include "bnf/notations/grammar.h"
#include "bnf/notations/w3c_ebnf.h"
#include "bnf/structure_rows.h"
#include "diagram/book.h"
#include "diagram/svg.h"
#include "data/relations/session.h"
#include "data/tables/range_walk.h"
#include "tools/data_check.h"
#include "tools/grammar_analysis.h"
#include "tools/grammar_book.h"
#include "tools/grammar_compare.h"
#include "tools/grammar_export.h"
#include "tools/grammar_import.h"
#include "tools/store_copy.h"
#include "tree/bom_levels.h"
#include "tree/listing_lines.h"
#include "tree/print_tree.h"
#include "tree/tree_export.h"
#include "tree/tree_list.h"

namespace {

using namespace ormile;

constexpr const char* kUsage =
    "usage: ormile-tool import FILE [--notation iso|clauses|w3c|antlr] [--part-name TEXT]\n"
    "                               [--ansi-number TEXT] [--iso-number TEXT]\n"
    "                               [--ratified YYYY-MM-DD]\n"
    "       ormile-tool export [--format w3c]\n"
    "       ormile-tool elements PART_ID [--abort-on-stop]\n"
    "       ormile-tool structure PART_ID [--abort-on-stop]\n"
    "       ormile-tool check\n"
    "       ormile-tool listing [--all] [--format text|csv|html]\n"
    "       ormile-tool where-used [--all] [--format text|csv|html]\n"
    "       ormile-tool names\n"
    "       ormile-tool paths FROM TO [--max N]\n"
    "       ormile-tool diagram HEADER [--width PX]\n"
    "       ormile-tool book [--width PX]\n"
    "       ormile-tool compare OLD NEW [--format text|csv|html]\n"
    "       ormile-tool analyze [--start HEADER] [--format text|csv|html]\n"
    "       ormile-tool bill HEADER [--format text|csv|html]\n"
    "       ormile-tool copy --to LOCATION | --from LOCATION [--replace]\n"
    "\n"
    "Every command but compare works on the tables of the store named by --store LOCATION\n"
    "  (before or after the command), else by the environment's ORMILE_STORE, else on the\n"
    "  table files of the current directory. A LOCATION is a PostgreSQL URI\n"
    "  (postgresql://user@host/database, libpq's syntax; ?schema=NAME picks a schema other\n"
    "  than ormile) or a directory of table files.\n"
    "copy: all eight tables, with their record ids, numbers and change counters, from the\n"
    "  store to LOCATION (--to) or from LOCATION into the store (--from), in one transaction.\n"
    "  A destination that holds records is refused unless --replace.\n"
    "import: the notation is recognised from the text (the extension breaks a tie):\n"
    "  iso, the BNF with \"--h2\" headings; clauses, the standard's numbered clauses with\n"
    "  Function and Format; w3c, W3C EBNF; antlr, an ANTLR 4 combined or parser grammar.\n"
    "export: the productions of every part as W3C EBNF on standard output.\n"
    "listing, where-used: the explosion or where-used tree (roots, or every node with --all),\n"
    "  as indented text, as CSV or as a self-contained HTML page, on standard output.\n"
    "names: one line per name that elements use and no production defines\n"
    "  (undefined<TAB>NAME<TAB>USES), then one per production no element names\n"
    "  (root<TAB>HEADER).\n"
    "paths: the chains by which production FROM contains production TO (headers such as\n"
    "  \"<query expression>\", letter case ignored), shortest first, at most N (20); with TO\n"
    "  equal to FROM, the recursions through it.\n"
    "diagram: the railroad diagram of production HEADER as an SVG document, at most PX\n"
    "  (1000) pixels wide where it can be.\n"
    "book: one HTML page of the whole grammar: each production's diagram, its text with\n"
    "  the names linked, and the productions that reference it.\n"
    "compare: OLD and NEW are data directories (read, never written) or grammar files in any\n"
    "  notation import reads; one line per change: renamed<TAB>OLD<TAB>NEW, removed<TAB>HEADER,\n"
    "  added<TAB>HEADER, changed<TAB>HEADER. Nothing in the current directory is touched.\n"
    "analyze: per production (in header order) production<TAB>HEADER<TAB>LLC<TAB>KNOT<TAB>\n"
    "  FANIN<TAB>FANOUT, per knot knot<TAB>N<TAB>SIZE<TAB>FIRST HEADER, then the findings:\n"
    "  unreachable (from the productions nothing names, or from --start), unproductive,\n"
    "  nullable, left-recursive, duplicate<TAB>HEADER<TAB>HEADER (equal bodies, white space\n"
    "  aside) and prose (a body of prose only), each <TAB>HEADER.\n"
    "bill: the summarized bill of production HEADER: QUANTITY<TAB>DEPTH<TAB>HEADER per\n"
    "  production below it, by depth, then header; knots count as one.\n"
    "  CSV is the same records, comma-separated.\n";

// Main thread only (the tool has no other). Prints every message; a stop message gets the answer
// chosen on the command line, a question No (a console run cannot retry what failed), everything
// else its default.
class ConsoleAnswerer : public base::Answerer {
 public:
  explicit ConsoleAnswerer(bool abortOnStop) : abortOnStop_(abortOnStop) {}
  base::Answer ask(const base::ShownMessage& m) override {
    std::string text = m.text;
    for (char& ch : text)
      if (ch == '\n') ch = ' ';
    // The buffers hold Windows-1252; the console speaks UTF-8.
    std::cerr << m.title << ": " << base::cp1252ToUtf8(text) << "\n";
    switch (m.buttons) {
      case base::Buttons::AbortIgnore:
        return abortOnStop_ ? base::Answer::Abort : base::Answer::Ignore;
      case base::Buttons::YesNo:
      case base::Buttons::YesNoCancel:
        return base::Answer::No;
      case base::Buttons::Ok:
        break;
    }
    return m.defaultAnswer;
  }

 private:
  bool abortOnStop_;
};

int fail(const std::string& text) {
  std::cerr << "ormile-tool: " << text << "\n";
  return 1;
}

struct Args {
  std::string command;
  std::vector<std::string> positional;
  std::optional<std::string> partName, ansiNumber, isoNumber, ratified;
  std::optional<bnf::Notation> notation;  // import: forced, else recognised from the text
  bool abortOnStop = false;
  bool all = false;             // listing, where-used: every node expanded
  std::string format = "text";  // listing, where-used, analyze, bill: text, csv or html
  std::optional<std::string> start;  // analyze
  std::optional<std::string> store;  // --store: where the tables live
  std::optional<std::string> copyTo, copyFrom;  // copy
  bool replace = false;                         // copy
  size_t maxChains = 20;        // paths
  double width = 1000;          // diagram, book: pixels
};

// Bounds of --width: narrower than a few boxes helps nobody, wider than any screen neither.
constexpr long kMinWidth = 100;
constexpr long kMaxWidth = 100000;

bool parseArgs(int argc, char** argv, Args& a, std::string& error) {
  int first = 1;
  // --store may come before the command.
  while (first + 1 < argc && std::string(argv[first]) == "--store") {
    a.store = argv[first + 1];
    first += 2;
  }
  if (first >= argc) {
    error = a.store || argc > 1 ? "--store needs a value and a command" : "no command";
    return false;
  }
  a.command = argv[first];
  for (int i = first + 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::optional<std::string>& into) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    if (arg == "--part-name" || arg == "--ansi-number" || arg == "--iso-number" ||
        arg == "--ratified") {
      if (a.command != "import") {
        error = arg + " belongs to import";
        return false;
      }
      auto& slot = arg == "--part-name"     ? a.partName
                   : arg == "--ansi-number" ? a.ansiNumber
                   : arg == "--iso-number"  ? a.isoNumber
                                            : a.ratified;
      if (!value(slot)) return false;
    } else if (arg == "--notation") {
      std::optional<std::string> name;
      if (a.command != "import") {
        error = arg + " belongs to import";
        return false;
      }
      if (!value(name)) return false;
      a.notation = bnf::notationNamed(*name);
      if (!a.notation) {
        error = "--notation wants iso, clauses, w3c or antlr, not \"" + *name + "\"";
        return false;
      }
    } else if (arg == "--store") {
      if (!value(a.store)) return false;
    } else if (arg == "--to" || arg == "--from" || arg == "--replace") {
      if (a.command != "copy") {
        error = arg + " belongs to copy";
        return false;
      }
      if (arg == "--replace")
        a.replace = true;
      else if (!value(arg == "--to" ? a.copyTo : a.copyFrom))
        return false;
    } else if (arg == "--abort-on-stop") {
      a.abortOnStop = true;
    } else if (arg == "--all") {
      if (a.command != "listing" && a.command != "where-used") {
        error = arg + " belongs to listing and where-used";
        return false;
      }
      a.all = true;
    } else if (arg == "--format") {
      std::optional<std::string> format;
      if (a.command != "listing" && a.command != "where-used" && a.command != "export" &&
          a.command != "compare" && a.command != "analyze" && a.command != "bill") {
        error = arg + " belongs to listing, where-used, export, compare, analyze and bill";
        return false;
      }
      if (!value(format)) return false;
      if (a.command == "export") {
        if (*format != "w3c") {
          error = "export --format wants w3c, not \"" + *format + "\"";
          return false;
        }
      } else if (*format != "text" && *format != "csv" && *format != "html") {
        error = "--format wants text, csv or html, not \"" + *format + "\"";
        return false;
      }
      a.format = *format;
    } else if (arg == "--start") {
      if (a.command != "analyze") {
        error = arg + " belongs to analyze";
        return false;
      }
      if (!value(a.start)) return false;
    } else if (arg == "--max") {
      std::optional<std::string> max;
      if (a.command != "paths") {
        error = arg + " belongs to paths";
        return false;
      }
      if (!value(max)) return false;
      char* end = nullptr;
      errno = 0;
      long v = std::strtol(max->c_str(), &end, 10);
      if (max->empty() || *end != '\0' || errno != 0 || v <= 0 || v > INT32_MAX) {
        error = "--max wants a positive number, not \"" + *max + "\"";
        return false;
      }
      a.maxChains = size_t(v);
    } else if (arg == "--width") {
      std::optional<std::string> width;
      if (a.command != "diagram" && a.command != "book") {
        error = arg + " belongs to diagram and book";
        return false;
      }
      if (!value(width)) return false;
      char* end = nullptr;
      errno = 0;
      long v = std::strtol(width->c_str(), &end, 10);
      if (width->empty() || *end != '\0' || errno != 0 || v < kMinWidth || v > kMaxWidth) {
        error = "--width wants a number of pixels from " + std::to_string(kMinWidth) + " to " +
                std::to_string(kMaxWidth) + ", not \"" + *width + "\"";
        return false;
      }
      a.width = double(v);
    } else if (arg.rfind("--", 0) == 0) {
      error = "unknown option " + arg;
      return false;
    } else {
      a.positional.push_back(arg);
    }
  }
  return true;
}

// Command-line text is UTF-8; the buffers take Windows-1252 and refuse nothing silently.
bool toBuffer(const std::optional<std::string>& utf8, const char* what, std::string& out,
              std::string& error) {
  if (!utf8) return true;
  if (!base::fitsCp1252(*utf8)) {
    error = std::string(what) + " holds characters without a single-byte form";
    return false;
  }
  out = base::utf8ToCp1252(*utf8);
  return true;
}

int runImport(data::Session& session, base::MessageService& messages, const Args& a) {
  if (a.positional.size() != 1) return fail(std::string("import takes one FILE\n") + kUsage);
  const std::filesystem::path path = a.positional[0];
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fail(path.string() + " is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path.string() + ": " + std::strerror(errno));
  std::string text, error;
  if (!tool::readGrammarText(in, text, error)) return fail(path.string() + ": " + error);

  tool::ImportOptions options;
  std::string name;
  if (a.partName) {
    if (!toBuffer(a.partName, "--part-name", name, error)) return fail(error);
    options.partName = name;
  }
  if (!toBuffer(a.ansiNumber, "--ansi-number", options.ansiNumber, error) ||
      !toBuffer(a.isoNumber, "--iso-number", options.isoNumber, error))
    return fail(error);
  if (a.ratified) {
    base::CivilDate d;
    char rest = 0;
    if (std::sscanf(a.ratified->c_str(), "%4d-%2d-%2d%c", &d.year, &d.month, &d.day, &rest) != 3 ||
        !base::isValidDate(d))
      return fail("--ratified wants a date YYYY-MM-DD, not \"" + *a.ratified + "\"");
    options.ratificationDate = base::dayNumber(d);
  }
  // Read first: a text that is refused writes nothing.
  bnf::ReadOutcome read = bnf::readGrammar(text, a.notation, path.filename().string());
  if (!read.ok) return fail(path.string() + ": " + read.error + "; nothing was imported");
  tool::ImportReport r = tool::importGrammar(session, messages, read.grammar, options);
  if (!r.ok) return fail(path.string() + ": " + r.error);
  std::printf("imported %s (%s) as SQL part %d: %d clauses, %d productions added, %zu skipped\n",
              path.string().c_str(), std::string(bnf::notationName(read.notation)).c_str(),
              r.partId, r.clauses, r.productions, r.skipped.size());
  if (r.addedStructureType) std::printf("added structure type 1 \"Contains\"\n");
  for (const auto& s : r.skipped) std::printf("skipped %s\n", s.c_str());
  for (const auto& p : r.problems) std::fprintf(stderr, "ormile-tool: %s\n", p.c_str());
  return r.skipped.empty() && r.problems.empty() ? 0 : 2;
}

// Every part's productions as W3C EBNF on standard output.
int runExport(data::Session& session, const Args& a) {
  if (!a.positional.empty()) return fail("export takes no arguments but --format");
  tool::StoredGrammars stored = tool::readStoredGrammars(session);
  if (!stored.error.empty()) return fail(stored.error + "; nothing was exported");
  int productions = 0;
  for (const auto& g : stored.parts) productions += g.productionCount();
  if (productions == 0) return fail("the data files hold no production; nothing was exported");
  bnf::W3cExport ex = bnf::writeW3cEbnf(stored.parts);
  for (const auto& p : ex.problems) std::fprintf(stderr, "ormile-tool: %s\n", p.c_str());
  std::fwrite(ex.text.data(), 1, ex.text.size(), stdout);
  return ex.problems.empty() ? 0 : 2;
}

// The part to run on: an id that names an SQLParts row.
bool partOf(data::Session& session, const Args& a, int32_t& id, std::string& error) {
  if (a.positional.size() != 1) {
    error = a.command + " takes one PART_ID";
    return false;
  }
  const std::string& s = a.positional[0];
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno != 0 || v <= 0 || v > INT32_MAX) {
    error = "PART_ID must be a positive number, not \"" + s + "\"";
    return false;
  }
  id = int32_t(v);
  data::TableHandle& part = session[data::Handle::SQLParts];
  part.clear();
  part.setLong(data::fld::SQLParts::SQLPartId, id);
  store::ErrorCode e = part.get(data::key::SQLParts::SQLPartPkey);
  if (e == store::ErrorCode::RecordNotFound) {
    error = "no SQL part has the id " + s;
    return false;
  }
  if (!ok(e)) {
    error = "SQLParts could not be read: " + part.errorText();
    return false;
  }
  return true;
}

int runElements(data::Session& session, base::MessageService& messages, const Args& a) {
  int32_t id = 0;
  std::string error;
  if (!partOf(session, a, id, error)) return fail(error);
  bnf::ElementRunOutcome r = bnf::MakeBNFElementsForPart(session, messages, id);
  if (r.aborted) return 1;
  std::printf("elements of SQL part %d: %d productions, %d elements found, %d inserted\n", id,
              r.productions, r.found, r.inserted);
  if (!ok(r.error))
    return fail("the run failed and was rolled back, no element was kept: " + r.errorText);
  if (r.inserted < r.found) {
    fail(std::to_string(r.found - r.inserted) + " elements were refused");
    return 2;
  }
  return 0;
}

int runStructure(data::Session& session, base::MessageService& messages, const Args& a) {
  int32_t id = 0;
  std::string error;
  if (!partOf(session, a, id, error)) return fail(error);
  bnf::StructureRunOutcome r = bnf::MakeStructureRows(session, messages, id);
  if (r.aborted) return 1;
  if (!ok(r.error))
    return fail("structure rows of SQL part " + std::to_string(id) +
                ": the run failed, no structure row was kept: " + r.errorText);
  std::printf(
      "structure rows of SQL part %d: %d productions, %d roots, %d links, %d cut links added; "
      "%d refused; %d elements name no production; XSRecordNbr %d\n",
      id, r.productions, r.roots, r.links, r.cutLinks, r.refused, r.unnamed, r.xsRecordNbr);
  return 0;
}

int runCheck(data::Session& session, const Args& a) {
  if (!a.positional.empty()) return fail("check takes no arguments");
  tool::CheckReport r = tool::checkDataSet(session);
  if (!r.error.empty()) return fail(r.error);
  for (const auto& b : r.badRows) std::printf("breaks the rules: %s\n", b.c_str());
  for (const auto& o : r.orphans) std::printf("missing parent: %s\n", o.c_str());
  for (const auto& u : r.unnamed) std::printf("names no production: %s\n", u.c_str());
  for (const auto& u : r.unreferenced) std::printf("named by no element: %s\n", u.c_str());
  std::printf(
      "check: %zu rows that break the rules, %zu rows with a missing parent, %zu element texts "
      "name no production, %zu productions named by no element\n",
      r.badRows.size(), r.orphans.size(), r.unnamed.size(), r.unreferenced.size());
  return r.relationsHold() ? 0 : 1;
}

// One line of a printed tree: the number, a blank, two blanks per level below the first, the
// header (the buffers hold Windows-1252; the console speaks UTF-8).
void printTreeLine(long number, int level, std::string_view header) {
  std::printf("%ld %s%s\n", number,
              std::string(size_t(2 * (level > 0 ? level - 1 : 0)), ' ').c_str(),
              base::cp1252ToUtf8(header).c_str());
}

// Whether a tree loaded; a tree that would list more nodes than a tree holds (a grammar whose
// trees grow without measure) is refused with a message instead.
bool loaded(tree::Outcome outcome, const char* command) {
  if (outcome == tree::Outcome::Done) return true;
  std::fprintf(stderr,
               "ormile-tool %s: the tree would have more than %zu nodes, the most a tree holds; "
               "nothing is listed\n",
               command, tree::kNodeLimit);
  return false;
}

// The title of an HTML export: the tree's name, then the names of the SQL parts the data
// files hold (none when they cannot be read: the title is no reason to fail).
std::string exportTitle(data::Session& session, const std::string& tree) {
  std::string names;
  data::TableHandle& part = session[data::Handle::A_SQLParts];
  data::forEachInRange(part, {data::key::SQLParts::SQLPartPkey, false, {}},
                       [&](data::TableHandle&) {
                         std::string_view name = part.getString(data::fld::SQLParts::PartName);
                         if (!name.empty())
                           names += (names.empty() ? "" : ", ") + base::cp1252ToUtf8(name);
                         return data::Walk::Next;
                       });
  return names.empty() ? tree : tree + ": " + names;
}

// Writes the export asked for on standard output; the status of the command.
int writeExport(const Args& a, const tree::ExportResult& result, tree::TreeListingLines& lines) {
  if (!result.ok()) return fail("the " + a.format + " export failed: " + result.error);
  if (!ok(lines.error())) return fail(lines.errorText());
  return 0;
}

// The lines of the listing in TreeOut, row ItemOutId i + 1 for line i, each with what the
// tree's line i says of a cut link. A row that cannot be read leaves the tree's line in its
// place and is named in `missing`.
tree::ListingSource treeOutLines(data::TableHandle& out, tree::TreeListingLines& lines, size_t rows,
                                 std::string& missing) {
  namespace fT = data::fld::TreeOut;
  return {rows, [&out, &lines, &missing](size_t i) {
            tree::ListingLine line = lines.line(i);
            out.clear();
            out.setLong(fT::ItemOutId, int32_t(i + 1));
            store::ErrorCode got = out.get(data::key::TreeOut::TreeOutPkey);
            if (!ok(got)) {
              if (missing.empty())
                missing = "TreeOut could not be read back (row " + std::to_string(i + 1) +
                          "): " + out.errorText();
              return line;
            }
            line.number = out.getLong(fT::ItemOutId);
            line.level = out.getLong(fT::Level);
            line.xid = out.getLong(fT::XId);
            line.header = base::cp1252ToUtf8(out.getString(fT::BNF_Header));
            return line;
          }};
}

// The explosion tree (roots only, or every node with --all) written into TreeOut by the same
// routine as the window's "Create PrintTree", then printed from TreeOut: as text, or as CSV
// or HTML lines whose number, level, production and header are those of TreeOut's rows. A
// cut link's line also names the production it would have recursed into, which TreeOut does
// not keep: that comes from the tree's entry of the same number.
int runListing(data::Session& session, base::MessageService& messages, const Args& a) {
  if (!a.positional.empty()) return fail("listing takes no arguments but --all and --format");
  std::string failure;
  int32_t type = tree::containsType(session, &failure);
  if (!failure.empty()) return fail(failure);
  tree::TreeList explosion(session, tree::explosionLevels([&] { return type; }));
  if (!loaded(a.all ? explosion.explodeAll() : explosion.loadRoots(), "listing")) return 1;
  if (!ok(explosion.readError())) return fail(explosion.readErrorText());
  tree::PrintOutcome outcome = tree::CreatePrintTree(session, messages, explosion);
  if (outcome.failed) return 1;
  auto& out = session[data::Handle::TreeOut];
  namespace fT = data::fld::TreeOut;
  store::ErrorCode e = store::ErrorCode::None;
  if (a.format != "text") {
    tree::TreeListingLines lines(session, explosion, data::TreeKind::Explosion);
    std::string missing;  // a TreeOut row that could not be read back
    tree::ListingSource source = treeOutLines(out, lines, size_t(outcome.rows), missing);
    tree::ExportResult result;
    {
      data::ReadBurst burst(session.tables());
      result = a.format == "csv" ? tree::writeCsv(std::cout, "ItemOutId", source)
                                 : tree::writeHtml(std::cout, exportTitle(session, "Explosion"),
                                                   source, lines.definitions());
    }
    out.close();
    if (!missing.empty()) return fail(missing);
    return writeExport(a, result, lines);
  }
  {
    // One read lock for the whole listing, not one per row.
    data::ReadBurst burst(session.tables());
    e = data::forEachInRange(out, {data::key::TreeOut::TreeOutPkey, false, {}},
                             [](data::TableHandle& row) {
                               printTreeLine(row.getLong(fT::ItemOutId), row.getLong(fT::Level),
                                             row.getString(fT::BNF_Header));
                               return data::Walk::Next;
                             });
  }
  out.close();
  if (!ok(e)) return fail("TreeOut could not be read: " + out.errorText());
  return 0;
}

// The where-used tree: for every used production, the productions that use it, up to the top.
int runWhereUsed(data::Session& session, const Args& a) {
  if (!a.positional.empty()) return fail("where-used takes no arguments but --all and --format");
  std::string failure;
  int32_t type = tree::containsType(session, &failure);
  if (!failure.empty()) return fail(failure);
  tree::TreeList whereUsed(session, tree::whereUsedLevels([&] { return type; }));
  if (!loaded(a.all ? whereUsed.explodeAll() : whereUsed.loadRoots(), "where-used")) return 1;
  if (!ok(whereUsed.readError())) return fail(whereUsed.readErrorText());
  if (a.format != "text") {
    tree::TreeListingLines lines(session, whereUsed, data::TreeKind::WhereUsed);
    tree::ExportResult result;
    {
      data::ReadBurst burst(session.tables());
      result = a.format == "csv" ? tree::writeCsv(std::cout, "Line", lines.source())
                                 : tree::writeHtml(std::cout, exportTitle(session, "Where Used"),
                                                   lines.source(), lines.definitions());
    }
    return writeExport(a, result, lines);
  }
  const auto& entries = whereUsed.entries();
  for (size_t i = 0; i < entries.size(); ++i)
    printTreeLine(long(i + 1), std::abs(entries[i].depth), whereUsed.text(int(i)));
  return 0;
}

// The names report: what elements use and no production defines, then the roots.
int runNames(data::Session& session, const Args& a) {
  if (!a.positional.empty()) return fail("names takes no arguments");
  bnf::GrammarGraph grammar = bnf::readGrammarGraph(session);
  if (!grammar.ok()) return fail(grammar.errorText);
  for (const auto& u : grammar.undefined)
    std::printf("undefined\t%s\t%d\n", base::cp1252ToUtf8(u.name).c_str(), u.uses);
  for (const auto& root : bnf::rootHeaders(grammar))
    std::printf("root\t%s\n", base::cp1252ToUtf8(root).c_str());
  return grammar.undefined.empty() ? 0 : 2;
}

// The chains by which one production contains another, one per line.
int runPaths(data::Session& session, const Args& a) {
  if (a.positional.size() != 2) return fail("paths takes FROM and TO (headers such as \"<a>\")");
  bnf::GrammarGraph grammar = bnf::readGrammarGraph(session);
  if (!grammar.ok()) return fail(grammar.errorText);
  uint32_t ends[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const std::string& name = a.positional[size_t(i)];
    std::optional<uint32_t> found;
    if (base::fitsCp1252(name)) found = grammar.find(base::utf8ToCp1252(name));
    if (!found) return fail("\"" + name + "\" is not the header of a production");
    ends[i] = *found;
  }
  bnf::ChainSearch search;
  search.maxChains = a.maxChains;
  bnf::ChainResult r = bnf::findChains(grammar, ends[0], ends[1], search);
  auto header = [&](uint32_t p) { return base::cp1252ToUtf8(grammar.productions[p].header); };
  if (r.chains.empty() && !r.stepLimitHit) {
    if (ends[0] == ends[1])
      return fail(header(ends[0]) + " is in no recursion: it contains itself by no chain");
    return fail(header(ends[0]) + " does not contain " + header(ends[1]));
  }
  for (const auto& chain : r.chains) {
    std::string line;
    for (uint32_t p : chain) line += (line.empty() ? "" : " > ") + header(p);
    std::printf("%s\n", line.c_str());
  }
  if (r.stepLimitHit) {
    std::fprintf(stderr,
                 "ormile-tool paths: the search stopped at its limit of %llu steps; the %zu "
                 "chains printed are the shortest, more may exist\n",
                 (unsigned long long)search.stepLimit, r.chains.size());
    return 2;
  }
  return 0;
}

// One production's diagram as a standalone SVG document. Its names link to nothing: the
// sections they would point at are not in the file.
int runDiagram(data::Session& session, const Args& a) {
  if (a.positional.size() != 1) return fail("diagram takes one HEADER (such as \"<a>\")");
  std::string error;
  std::optional<tool::ProductionDiagram> d =
      tool::readProductionDiagram(session, a.positional[0], error);
  if (!error.empty()) return fail(error);
  if (!d) return fail("\"" + a.positional[0] + "\" is not the header of a production");
  if (!d->expression.complete())
    std::fprintf(stderr, "ormile-tool diagram: %s: read up to offset %zu: %s\n",
                 d->header.c_str(), *d->expression.gaveUpAt, d->expression.problem.c_str());
  const diagram::FontTableMeasure measure;
  diagram::Layout layout = diagram::layoutDiagram(d->expression.expression, measure, a.width);
  diagram::SvgOptions options;
  options.production = d->header;
  diagram::writeSvg(std::cout, layout, options);
  std::cout.flush();
  if (!std::cout) return fail("the output could not be written");
  return 0;
}

// The grammar book of the data files on standard output.
int runBook(data::Session& session, const Args& a) {
  if (!a.positional.empty()) return fail("book takes no arguments but --width");
  std::string error;
  diagram::Book book = tool::readGrammarBook(session, error);
  if (!error.empty()) return fail(error);
  const diagram::FontTableMeasure measure;
  if (!diagram::writeBook(std::cout, book, measure, a.width))
    return fail("the output could not be written");
  return 0;
}

// The changes from one version of a grammar to another. Reads no file of the current
// directory: a data directory given is read from a copy, a grammar file straight into the
// model of a grammar.
int runCompare(base::MessageService& messages, const Args& a) {
  if (a.positional.size() != 2)
    return fail("compare takes OLD and NEW (data directories or grammar files)");
  tool::CompareSide sides[2];
  for (int i = 0; i < 2; ++i) {
    sides[i] = tool::readCompareSide(a.positional[size_t(i)], messages);
    if (!sides[i].ok) return fail(sides[i].error + "; nothing was compared");
  }
  analysis::GrammarComparison c = analysis::compareGrammars(sides[0].productions, sides[1].productions);
  for (const auto& d : c.duplicates)
    std::fprintf(stderr, "ormile-tool: %s: left out, an earlier production has its header\n",
                 base::cp1252ToUtf8(d).c_str());
  bool written = a.format == "csv"    ? tool::writeCompareCsv(std::cout, c)
                 : a.format == "html" ? tool::writeCompareHtml(std::cout, sides[0], sides[1], c)
                                      : tool::writeCompareText(std::cout, c);
  if (!written) return fail("the output could not be written");
  return c.changes.empty() ? 0 : 2;
}

tool::ReportFormat reportFormat(const Args& a) {
  return a.format == "csv"    ? tool::ReportFormat::Csv
         : a.format == "html" ? tool::ReportFormat::Html
                              : tool::ReportFormat::Text;
}

// The production named by a header given on the command line (UTF-8); nullopt when none.
std::optional<uint32_t> productionNamed(const analysis::Grammar& grammar, const std::string& utf8) {
  if (!base::fitsCp1252(utf8)) return std::nullopt;
  const std::string key = analysis::lookupKey(base::utf8ToCp1252(utf8), grammar.headerWidth);
  for (uint32_t p = 0; p < grammar.graph.headers.size(); ++p)
    if (analysis::lookupKey(grammar.graph.headers[p], grammar.headerWidth) == key) return p;
  return std::nullopt;
}

// Knots, low-level codes, fan-in and fan-out, and the health findings.
int runAnalyze(data::Session& session, const Args& a) {
  if (!a.positional.empty()) return fail("analyze takes no arguments but --start and --format");
  bnf::GrammarLinks links = bnf::readGrammarLinks(session);
  if (!links.ok()) return fail(links.errorText);
  std::optional<uint32_t> start;
  if (a.start) {
    start = productionNamed(links.grammar, *a.start);
    if (!start) return fail("\"" + *a.start + "\" is not the header of a production");
  }
  const analysis::GrammarStructure structure = analysis::analyzeStructure(links.grammar.graph);
  const analysis::HealthFindings findings = analysis::checkHealth(links.grammar, start);
  if (!tool::writeReport(std::cout, tool::analysisReport(links.grammar, structure, findings),
                         reportFormat(a)))
    return fail("the output could not be written");
  return 0;
}

// The summarized bill of one production.
int runBill(data::Session& session, const Args& a) {
  if (a.positional.size() != 1) return fail("bill takes one HEADER (such as \"<a>\")");
  bnf::GrammarLinks links = bnf::readGrammarLinks(session, false);
  if (!links.ok()) return fail(links.errorText);
  const std::optional<uint32_t> top = productionNamed(links.grammar, a.positional[0]);
  if (!top) return fail("\"" + a.positional[0] + "\" is not the header of a production");
  const analysis::GrammarStructure structure = analysis::analyzeStructure(links.grammar.graph);
  const auto bill = analysis::summarizedBill(links.grammar.graph, structure, *top);
  if (!tool::writeReport(std::cout, tool::billReport(links.grammar, *top, bill), reportFormat(a)))
    return fail("the output could not be written");
  return 0;
}

// Copies the store to, or from, another location.
int runCopy(data::Session& session, base::MessageService& messages, const Args& a,
            const std::filesystem::path& here) {
  if (!a.positional.empty() || !a.copyTo == !a.copyFrom)
    return fail("copy takes one of --to LOCATION and --from LOCATION");
  const store::StoreLocation other =
      store::StoreLocation::parse(a.copyTo ? *a.copyTo : *a.copyFrom, here);
  data::Session otherSession(other, messages);
  data::Session& from = a.copyTo ? session : otherSession;
  data::Session& to = a.copyTo ? otherSession : session;
  const tool::StoreCopy copy = tool::copyStore(from, to, a.replace);
  if (!copy.ok) {
    std::cerr << "ormile-tool: " << copy.error << "\n";
    return 3;
  }
  for (const auto& [label, count] : copy.copied) std::cout << label << "\t" << count << "\n";
  return 0;
}

int runCommand(data::Session& session, base::MessageService& messages, const Args& a) {
  if (a.command == "import") return runImport(session, messages, a);
  if (a.command == "export") return runExport(session, a);
  if (a.command == "elements") return runElements(session, messages, a);
  if (a.command == "structure") return runStructure(session, messages, a);
  if (a.command == "check") return runCheck(session, a);
  if (a.command == "listing") return runListing(session, messages, a);
  if (a.command == "where-used") return runWhereUsed(session, a);
  if (a.command == "names") return runNames(session, a);
  if (a.command == "paths") return runPaths(session, a);
  if (a.command == "diagram") return runDiagram(session, a);
  if (a.command == "book") return runBook(session, a);
  if (a.command == "analyze") return runAnalyze(session, a);
  if (a.command == "bill") return runBill(session, a);
  return fail("unknown command \"" + a.command + "\"\n" + kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  std::string error;
  if (!parseArgs(argc, argv, a, error)) return fail(error + "\n" + kUsage);
  ConsoleAnswerer answerer(a.abortOnStop);
  base::MessageService messages(answerer);
  int status = 0;
  if (a.command == "compare") {
    // Works on the files named only: no session on the current directory. A data file that
    // cannot be opened refuses its side (status 1) instead of ending the tool, so that the
    // copy of the data directory is removed.
    messages.setProgramEnd([](int) {});
    status = runCompare(messages, a);
    std::cout.flush();
  } else {
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec) return fail("the working directory cannot be read: " + ec.message());
    if (!a.store)
      if (const char* env = std::getenv("ORMILE_STORE"); env && *env) a.store = env;
    data::Session session(store::StoreLocation::parse(a.store.value_or(""), here), messages);
    // A store that cannot be reached ends the tool (status 3) with its message.
    if (session.tables().reachStore() != base::Level::Benign) return 3;
    status = a.command == "copy" ? runCopy(session, messages, a, here)
                                 : runCommand(session, messages, a);
  }
  // What was printed is part of what was asked: a full disk or a closed pipe is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::string why = std::strerror(errno);
    return fail("the output could not be written: " + why);
  }
  return status;
}
