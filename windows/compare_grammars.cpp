// The compare window: its definition, the comparison run on the window's thread, the list
// filtered by kind and find text, and the texts of the selected change.
#include "windows/compare_grammars.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>

#include "base/text.h"
#include "data/tables/range_walk.h"
#include "platform/tree_rows.h"
#include "windows/window_procedure.h"

namespace ormile::windows {
namespace {

using analysis::ChangeKind;
using platform::ControlDef;
using platform::ControlKind;
using platform::Font;

// Caption of the window and the title of every message box it shows through tell().
constexpr const char* kTitle = "Compare Grammars";
// Tabs of the kind filter, in this order; tab 0 shows every kind.
constexpr ChangeKind kTabKinds[] = {ChangeKind::Renamed, ChangeKind::Removed, ChangeKind::Added,
                                    ChangeKind::Changed};

// Each control of the window is built here, with Tahoma 8 (bold when asked) on top of what
// platform::control gives. Width and height default to platform::kNatural.
ControlDef control(const char* label, ControlKind kind, const char* text, int x, int y,
                   int w = platform::kNatural, int h = platform::kNatural, bool bold = false) {
  ControlDef c = platform::control(label, kind, text, x, y, w, h);
  c.font = Font{"Tahoma", 8, bold};
  return c;
}

// The window's layout. Across the top are the path entry, Browse, Compare and Close. On the left
// are the kind sheet, the find entry and the change tree. On the right are the two multiline texts
// and Where Used. The summary line sits at the bottom.
platform::WindowDef compareDefinition() {
  platform::WindowDef w;
  w.procedure = "CompareGrammars";
  w.caption = kTitle;
  w.width = 420;
  w.height = 250;
  w.font = Font{"Tahoma", 8, false};
  w.resizable = true;
  w.systemMenu = true;
  auto textBox = [](const char* label, int x, int y, int wd, int ht) {
    ControlDef c = control(label, ControlKind::Display, "", x, y, wd, ht);
    c.multiline = true;
    c.vscroll = true;
    return c;
  };
  w.add(control("?OLDPROMPT", ControlKind::Prompt,
                "Old grammar (a grammar file or a data directory):", 4, 4, platform::kNatural,
                platform::kNatural, true));
  ControlDef old = control("?OLD", ControlKind::Entry, "", 4, 14, 252, 11);
  old.picture = "@s255";
  // Every change of the entry arrives as a TextChanged event, so takeEvent keeps oldPath_ in step
  // with what is typed without waiting for acceptance.
  old.eachChange = true;
  old.statusText = "The path of the older version; the open files are the newer one";
  w.add(old);
  w.add(control("?BROWSE", ControlKind::Button, "&Browse...", 260, 13, 46, 13, true));
  ControlDef compare = control("?COMPARE", ControlKind::Button, "&Compare", 310, 13, 50, 13, true);
  compare.defaultButton = true;
  w.add(compare);
  w.add(control("?CLOSE", ControlKind::Button, "Close", 366, 13, 50, 13, true));
  w.add(control("?SHEET", ControlKind::Sheet, "", 4, 30, 206, 14));
  // The tab order is what tab_ counts: tab 0 is All and tabs 1 to 4 follow kTabKinds. The two
  // lists must change together.
  for (const char* tab : {"All", "Renamed", "Removed", "Added", "Changed"})
    w.add(control("?TAB", ControlKind::Tab, tab, 0, 0));
  w.add(control("?FINDPROMPT", ControlKind::Prompt, "Find:", 4, 49, platform::kNatural,
                platform::kNatural, true));
  ControlDef find = control("?FIND", ControlKind::Entry, "", 28, 48, 182, 11);
  find.picture = "@s60";
  // With each change reported, the list is filtered again on every keystroke.
  find.eachChange = true;
  find.statusText = "Shows the changes whose headers hold this text";
  w.add(find);
  ControlDef list = control("?CHANGES", ControlKind::Tree, "", 4, 62, 206, 168, true);
  list.columns = {{"Change", 200, platform::Align::Left, 0, platform::Align::Left, "@s120"}};
  list.vscroll = true;
  w.add(list);
  w.add(control("?OLDTEXTPROMPT", ControlKind::Prompt, "Old text", 216, 32, platform::kNatural,
                platform::kNatural, true));
  w.add(textBox("?OLDTEXT", 216, 42, 200, 86));
  w.add(control("?NEWTEXTPROMPT", ControlKind::Prompt, "New text", 216, 132, platform::kNatural,
                platform::kNatural, true));
  w.add(textBox("?NEWTEXT", 216, 142, 200, 86));
  ControlDef whereUsed =
      control("?WHEREUSED", ControlKind::Button, "&Where Used", 216, 233, 60, 13, true);
  // Starts disabled. select() enables it only for a change that has a NEW side, and init() hides
  // it when no openWhereUsed service is given.
  whereUsed.disabled = true;
  w.add(whereUsed);
  // Stays empty until the first comparison completes, because show() writes counts only once
  // compared_ is set.
  w.add(control("?SUMMARY", ControlKind::Prompt, "", 4, 236, 206, platform::kNatural));
  return w;
}

// What the open box lists: grammar texts, and the data files by which a data directory is
// picked.
const std::vector<std::string> kOpenFilters = {
    "Grammars and data files (*.bnf *.ebnf *.g4 *.txt *.tps *.TPS SQLParts CLAUSE)",
    "All files (*)"};

// A data file picked stands for its directory: the path to compare.
std::string pickedPath(const std::string& utf8) {
  // If the file name matches the schema file name of any table, the parent directory is returned.
  // Any other path, such as a grammar file, comes back unchanged.
  const std::filesystem::path path(utf8);
  const std::string name = path.filename().string();
  for (int t = 0; t < data::kTableCount; ++t)
    if (base::compareKeyTextUtf8(name, data::tableDef(data::Table(t)).schema.fileName) == 0)
      return path.parent_path().string();
  return utf8;
}

// Upper-cases each byte through the Windows-1252 table, so the input must already be Windows-1252.
// Multibyte UTF-8 would be mangled.
std::string upper(std::string_view cp1252) {
  std::string out(cp1252);
  for (char& c : out) c = char(base::upper1252((unsigned char)c));
  return out;
}

class CompareWindow : public WindowProcedure {
 public:
  CompareWindow(Session& s, const CompareGrammarsServices& services)
      : WindowProcedure(s, compareDefinition()), services_(services) {}

 protected:
  // Opens only X, the table whose records compare() walks for the NEW productions.
  base::Level openTables() override { return openUses({}, {data::Handle::X}); }

  void init() override {
    screen().setVisible(id(), control("?WHEREUSED"), bool(services_.openWhereUsed));
    setFocus(control("?OLD"));
    // With no result yet, show() clears the tree, both texts and the summary.
    show();
  }

  void takeEvent(const platform::Event& e) override {
    switch (e.kind) {
      case platform::EventKind::TextChanged:
        // Only stored; nothing is read until Compare.
        if (e.control == control("?OLD")) oldPath_ = e.text;
        if (e.control == control("?FIND")) {
          // Entries deliver UTF-8. The filter is kept as upper-case Windows-1252 to match the
          // headers, which are in that code page.
          find_ = upper(base::utf8ToCp1252(e.text));
          show();
        }
        return;
      case platform::EventKind::TabChanged:
        if (e.control == control("?SHEET")) {
          // e.row is the tab index; passes() reads 0 as every kind and 1 to 4 as kTabKinds.
          tab_ = e.row;
          show();
        }
        return;
      case platform::EventKind::NewSelection:
        // A selection with an older stamp belongs to a tree that show() has since replaced, and
        // its row would index the wrong shown_. Such a selection is ignored.
        if (e.control == control("?CHANGES") && e.stamp == stamp_) select(e.row);
        return;
      default:
        WindowProcedure::takeEvent(e);
    }
  }

  void accepted(const platform::Event& e) override {
    // An accepted entry does what its TextChanged event does, so the final text is kept either
    // way.
    if (e.control == control("?OLD")) {
      oldPath_ = e.text;
    } else if (e.control == control("?FIND")) {
      find_ = upper(base::utf8ToCp1252(e.text));
      show();
    } else if (e.control == control("?BROWSE")) {
      if (auto chosen = screen().askOpenFile(id(), "Old grammar: a grammar file, or a data file of a data directory", kOpenFilters)) {
        // A picked data file becomes its directory before it is kept and written back into the
        // entry.
        oldPath_ = pickedPath(*chosen);
        screen().setText(id(), control("?OLD"), oldPath_);
        setFocus(control("?COMPARE"));
      }
    } else if (e.control == control("?COMPARE")) {
      compare();
    } else if (e.control == control("?WHEREUSED")) {
      openWhereUsed();
    } else if (e.control == control("?CLOSE")) {
      finish();
    }
  }

 private:
  // Reads NEW from the open files and OLD through the reader, and compares them.
  void compare() {
    // With no path, nothing is read and the list stays as it was.
    if (oldPath_.empty()) {
      tell(kTitle, "Name the older grammar first: a grammar file or a data directory.");
      setFocus(control("?OLD"));
      return;
    }
    // The flag is shared with the screen's busy state; progress() reads it on every call and
    // answers false once it is set.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    screen().beginBusy(id(), cancel);
    // Starts at the clock's epoch, so the first message shows at once. After that, at most one
    // message is shown per 200 ms, but every call still reports the cancel flag.
    auto shownAt = std::chrono::steady_clock::time_point();
    auto progress = [&](const std::string& what) {
      const auto now = std::chrono::steady_clock::now();
      if (now - shownAt >= std::chrono::milliseconds(200)) {
        screen().setProgress(id(), what + " (Escape stops)");
        shownAt = now;
      }
      return !cancel->load();
    };
    std::string failure;
    bool stopped = false;
    std::vector<analysis::ComparedProduction> newer;
    progress("Reading " + oldPath_);
    // Without a reader, the default GrammarVersionRead has ok false, which is reported as the path
    // not being readable.
    GrammarVersionRead older = services_.readOld ? services_.readOld(oldPath_) : GrammarVersionRead{};
    if (!older.ok) {
      failure = older.error.empty() ? oldPath_ + " could not be read" : older.error;
    } else if (!(stopped = !progress("Reading the open files"))) {
      data::TableHandle& x = session().data()[data::Handle::X];
      store::ErrorCode e;
      {
        data::ReadBurst burst(session().data().tables());
        // Walks every X record in XIdPkey order, taking its header and body text; NEW is thus in
        // key order.
        e = data::forEachInRange(x, {data::key::X::XIdPkey, false, {}}, [&](data::TableHandle&) {
          newer.push_back({std::string(x.getString(data::fld::X::BNF_Header)),
                           x.getMemo(data::fld::X::BNF_Text)});
          // The cancel check runs only every 256 productions. At 512, for example, it shows "512
          // productions", and a false answer stops the walk with stopped set.
          if (newer.size() % 256 == 0 &&
              !progress("Reading the open files: " + std::to_string(newer.size()) + " productions")) {
            stopped = true;
            return data::Walk::Stop;
          }
          return data::Walk::Next;
        });
      }
      // A stop takes precedence over the walk's error code, so only an unstopped walk can report a
      // read failure.
      if (!stopped && !store::ok(e)) failure = "The open files could not be read: " + x.errorText();
    }
    analysis::GrammarComparison result;
    if (failure.empty() && !stopped) {
      // The callback turns done and total into the progress text, and its answer lets
      // compareGrammars stop; result.cancelled reports whether it did.
      result = analysis::compareGrammars(older.productions, newer, [&](size_t done, size_t total) {
        return progress("Comparing: " + std::to_string(done) + " of " + std::to_string(total));
      });
      stopped = result.cancelled;
    }
    // The busy state is cleared on every path before any message is shown.
    screen().setProgress(id(), {});
    screen().endBusy(id());
    // A failure or a stop returns before old_, new_ and result_ are touched, so the current list
    // and its indexes stay consistent.
    if (!failure.empty()) {
      tell(kTitle, failure);
      return;
    }
    if (stopped) {
      screen().setStatus(0, "The comparison was stopped; the list is as it was");
      return;
    }
    // All three are replaced together, because the changes index old_ and new_ through oldIndex
    // and newIndex and must come from the same run.
    old_ = std::move(older.productions);
    new_ = std::move(newer);
    result_ = std::move(result);
    compared_ = true;
    screen().setStatus(0, "");
    show();
  }

  bool passes(const analysis::GrammarChange& c) const {
    // Tab 0, or any tab past 4, lets every kind through. Tab 2, for example, keeps only
    // kTabKinds[1], which is Removed.
    if (tab_ > 0 && tab_ <= 4 && c.kind != kTabKinds[tab_ - 1]) return false;
    if (find_.empty()) return true;
    // The find text may appear anywhere in the header or in other, both upper-cased the same way
    // find_ is.
    return upper(c.header).find(find_) != std::string::npos ||
           upper(c.other).find(find_) != std::string::npos;
  }

  // The list as the filters have it, the first change selected.
  void show() {
    // shown_ maps list rows to change indexes. With changes 0 to 4 and only 1 and 3 passing, row 0
    // is change 1 and row 1 is change 3.
    shown_.clear();
    for (size_t i = 0; i < result_.changes.size(); ++i)
      if (passes(result_.changes[i])) shown_.push_back(i);
    auto update = std::make_shared<platform::TreeUpdate>();
    // Each rebuild takes a new stamp, which retires selections made in the previous tree.
    update->stamp = ++stamp_;
    update->first = 0;
    update->removed = INT_MAX;
    for (size_t r = 0; r < shown_.size(); ++r) {
      const auto& c = result_.changes[shown_[r]];
      // Texts are kept in Windows-1252 and converted to UTF-8 for the screen. A rename also shows
      // its other name after a separator.
      std::string text = std::string(analysis::changeKindName(c.kind)) + "  " + base::cp1252ToUtf8(c.header);
      if (c.kind == ChangeKind::Renamed) text += "  \xE2\x86\x92  " + base::cp1252ToUtf8(c.other);
      update->texts.emplace_back(uint32_t(r), std::move(text));
      update->rows.push_back({uint32_t(r), 1});
    }
    update->selected = shown_.empty() ? -1 : 0;
    screen().updateTree(id(), control("?CHANGES"), update);
    std::string summary;
    if (compared_) {
      summary = std::to_string(result_.count(ChangeKind::Renamed)) + " renamed, " +
                std::to_string(result_.count(ChangeKind::Removed)) + " removed, " +
                std::to_string(result_.count(ChangeKind::Added)) + " added, " +
                std::to_string(result_.count(ChangeKind::Changed)) + " changed";
      // With no changes at all, the counts give way to a single sentence. When the filters hide
      // some, say 3 of 10 passing, "; 3 shown" is appended.
      if (result_.changes.empty()) summary = "No change: the grammars are the same";
      else if (shown_.size() != result_.changes.size())
        summary += "; " + std::to_string(shown_.size()) + " shown";
    }
    screen().setText(id(), control("?SUMMARY"), summary);
    // The texts are set for row 0 directly rather than waiting for a NewSelection event from the
    // tree.
    select(shown_.empty() ? -1 : 0);
  }

  void select(int row) {
    // Rows out of range, including -1, clear the selection, empty both texts and disable Where
    // Used.
    selected_ = row >= 0 && size_t(row) < shown_.size() ? int(shown_[size_t(row)]) : -1;
    std::string oldText, newText;
    bool inNew = false;
    if (selected_ >= 0) {
      const auto& c = result_.changes[size_t(selected_)];
      // A negative index means the change has no production on that side, so that text stays
      // empty.
      const std::string* before = c.oldIndex >= 0 ? &old_[size_t(c.oldIndex)].body : nullptr;
      const std::string* after = c.newIndex >= 0 ? &new_[size_t(c.newIndex)].body : nullptr;
      if (before && after) {
        // When both bodies exist, one word diff feeds both boxes, each marking the words the other
        // side lacks.
        const auto pieces = analysis::diffWords(*before, *after);
        oldText = markedSide(pieces, false);
        newText = markedSide(pieces, true);
      } else {
        if (before) oldText = *before;
        if (after) newText = *after;
      }
      inNew = after != nullptr;
    }
    screen().setText(id(), control("?OLDTEXT"), base::cp1252ToUtf8(oldText));
    screen().setText(id(), control("?NEWTEXT"), base::cp1252ToUtf8(newText));
    screen().setEnabled(id(), control("?WHEREUSED"), inNew && bool(services_.openWhereUsed));
  }

  void openWhereUsed() {
    // Does nothing with no selection, no service, or a change without a NEW production.
    if (selected_ < 0 || !services_.openWhereUsed) return;
    const auto& c = result_.changes[size_t(selected_)];
    if (c.newIndex < 0) return;
    // Passes the NEW header, in Windows-1252, together with this window's session.
    services_.openWhereUsed(session(), new_[size_t(c.newIndex)].header);
  }

  // Held by reference. This works because the window lives only inside CompareGrammars, whose
  // caller holds the services for that call.
  const CompareGrammarsServices& services_;
  std::string oldPath_;  // UTF-8, as typed
  std::string find_;     // upper case, Windows-1252
  int tab_ = 0;
  // False until a comparison completes; until then the summary stays empty.
  bool compared_ = false;
  std::vector<analysis::ComparedProduction> old_, new_;
  analysis::GrammarComparison result_;
  std::vector<size_t> shown_;  // the changes listed, by index into result_.changes
  int selected_ = -1;          // the change shown, by index into result_.changes
  // Increased by each show(); NewSelection events must carry the current value to be taken.
  uint64_t stamp_ = 0;
};

}  // namespace

// Keeps the Same pieces and the pieces of this side. For Same "a", Removed " b", Added " c", Same
// " d", the old side is "a [-b-] d" and the new side is "a {+c+} d".
std::string markedSide(const std::vector<analysis::WordPiece>& pieces, bool newSide) {
  const auto own = newSide ? analysis::WordPiece::Kind::Added : analysis::WordPiece::Kind::Removed;
  std::string out;
  for (const auto& piece : pieces) {
    if (piece.kind != analysis::WordPiece::Kind::Same && piece.kind != own) continue;
    std::string_view text = piece.text;
    // A leading space is dropped and put back only between words, so the result never starts with
    // a space.
    if (!text.empty() && text.front() == ' ') {
      text.remove_prefix(1);
      if (!out.empty()) out += ' ';
    }
    if (piece.kind == analysis::WordPiece::Kind::Same)
      out += text;
    else
      out += std::string(newSide ? "{+" : "[-") + std::string(text) + (newSide ? "+}" : "-]");
  }
  return out;
}

// Builds the window on this thread and runs it until it closes.
void CompareGrammars(Session& session, const CompareGrammarsServices& services) {
  CompareWindow window(session, services);
  window.run();
}

}  // namespace ormile::windows
