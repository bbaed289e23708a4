// The layout, the three linked lists and the production buttons of BrowseBNFHeaders.
#include "windows/browse_bnf_headers.h"

#include "windows/procedures.h"
#include "windows/window_defs.h"

namespace ormile::windows {

using namespace defs;
using data::Handle;
namespace fx = data::fld::X;
namespace fc = data::fld::Clause;
namespace fs = data::fld::SQLParts;

namespace {

// Builds a list column of a fixed width whose title is aligned like its data: right for the
// numbers and dates, left otherwise.
platform::Column col(const std::string& title, const std::string& picture, int width,
                     bool right = false) {
  platform::Column c = column(title, picture, right);
  c.width = width;
  c.titleAlign = right ? platform::Align::Right : platform::Align::Left;
  return c;
}

}  // namespace

platform::WindowDef browseBNFHeadersWindow() {
  platform::WindowDef w = window("BrowseBNFHeaders", "SQL Parts, Clauses, BNF Headers and BNF Text",
                                 432, 253, "Tahoma");
  platform::ControlDef parts = list("?Browse:1", 22, 4, 392, 38);
  parts.columns = {col("Part Name", "@s60", 100), col("ANSI Number", "@s40", 100),
                   col("ISO Number", "@s20", 100), col("Ratification Date", "@d4", 84, true)};
  w.add(parts);
  platform::ControlDef clauses = list("?Browse:2", 32, 49, 381, 49);
  clauses.vscroll = true;
  clauses.columns = {col("Clause Number", "@s20", 80), col("Clause Name", "@s120", 480)};
  w.add(clauses);
  platform::ControlDef productions = list("?Browse:3", 50, 104, 364, 64);
  productions.vscroll = true;
  productions.columns = {col("XId", "@n-14", 29, true), col("BNF Header", "@s120", 400)};
  w.add(productions);
  w.add(textBox("?X:BNF_Text", 83, 178, 331, 42, false));
  w.add(prompt("?BodyPrompt", "BNF Body Text:", 27, 194));
  w.add(button("?Insert:3", "&Insert", 9, 232));
  platform::ControlDef change = button("?Change:3", "&Change", 59, 232);
  change.defaultButton = true;
  w.add(change);
  w.add(button("?Delete:3", "&Delete", 107, 232));
  w.add(button("?Close", "Close", 337, 233));
  w.add(button("?Help", "Help", 385, 233));
  return w;
}

BrowseBNFHeadersWindow::BrowseBNFHeadersWindow(Session& session)
    : WindowProcedure(session, browseBNFHeadersWindow()),
      parts_(*this, Handle::SQLParts, control("?Browse:1")),
      clauses_(*this, Handle::Clause, control("?Browse:2")),
      productions_(*this, Handle::X, control("?Browse:3")) {
  parts_.addOrder({-1, -1});  // the order the parts were added in
  parts_.addColumn(fs::PartName, "@s60");
  parts_.addColumn(fs::ANSINumber, "@s40");
  parts_.addColumn(fs::ISONumber, "@s20");
  parts_.addColumn(fs::RatificationDate, "@d4");

  // The clauses are ordered by their part key, then by ClauseNumber, and kept to those whose
  // SQLPartId equals SQLPartId in the SQLParts record buffer. The clauses are therefore read
  // against whatever part that buffer holds, which show() sets to the highlighted part.
  clauses_.addOrder({data::key::Clause::SQLPartFkey, -1, fc::ClauseNumber});
  clauses_.setRange({fc::SQLPartId, Handle::SQLParts, fs::SQLPartId});
  clauses_.addColumn(fc::ClauseNumber, "@s20");
  clauses_.addColumn(fc::ClauseName, "@s120");

  productions_.addOrder({data::key::X::ClauseFkey, -1, fx::XId});
  productions_.setRange({fx::ClauseId, Handle::Clause, fc::ClauseId});
  productions_.addColumn(fx::XId, "@n-14");
  productions_.addColumn(fx::BNF_Header, "@s60");
  // UpdateX may leave other part or clause rows in the thread's records. Putting the selected ones
  // back before returning keeps the range value of the production list's reread after the form
  // equal to the clause still selected.
  productions_.setForm([this](Session& s) {
    Response r = UpdateX(s);
    putBackParents();
    return r;
  });
  productions_.setButtons({control("?Insert:3"), control("?Change:3"), control("?Delete:3"), 0});
}

base::Level BrowseBNFHeadersWindow::openTables() {
  return openUses({Handle::SQLParts, Handle::Clause, Handle::X});
}

// Only the parts list is opened here; follow() then opens the clauses of its first part and the
// productions of that clause. When there are no parts, it clears both lists.
void BrowseBNFHeadersWindow::init() {
  parts_.open();
  follow(parts_);
  screen().setToolEnabled(id(), tool::Help, true);
  setFocus(parts_.control());
}

BrowseList& BrowseBNFHeadersWindow::focusedList() {
  int c = focusedControl();
  if (c == parts_.control()) return parts_;
  if (c == clauses_.control()) return clauses_;
  return productions_;
}

void BrowseBNFHeadersWindow::putBackParents() {
  parts_.putBack();
  clauses_.putBack();
}

void BrowseBNFHeadersWindow::follow(const BrowseList& moved) {
  if (&moved == &parts_) {
    const store::Record* part = parts_.current();
    int64_t now = part ? part->getLong(fs::SQLPartId) : -1;
    // `!part` matters because an empty list gives -1, equal to the starting partShown_. Without
    // it, an empty parts list would never clear the clauses.
    if (now != partShown_ || !part) {
      partShown_ = now;
      if (part)
        clauses_.open();
      else
        clauses_.clear();
      // -2 equals neither a ClauseId nor the -1 of an empty list, so the block below always
      // rereads or clears the productions after the parts change.
      clauseShown_ = -2;  // the productions follow whatever the clauses list now shows
    }
  }
  if (&moved != &productions_) {
    const store::Record* clause = clauses_.current();
    int64_t now = clause ? clause->getLong(fc::ClauseId) : -1;
    if (now != clauseShown_ || !clause) {
      clauseShown_ = now;
      // The production range reads ClauseId from the Clause buffer, so the selected part and
      // clause rows must be in place before the productions are read.
      putBackParents();
      if (clause)
        productions_.open();
      else
        productions_.clear();
    }
  }
  // This runs for every move, including a move within the productions list alone, so the body text
  // and the buttons always match the highlighted production.
  showBody();
  productions_.updateButtons();
}

void BrowseBNFHeadersWindow::showBody() {
  const store::Record* x = productions_.current();
  screen().setText(id(), control("?X:BNF_Text"),
                   x ? Picture::parse("@s4096")->format(*x, fx::BNF_Text) : std::string());
}

void BrowseBNFHeadersWindow::takeEvent(const platform::Event& e) {
  // Each list takes only the events of its own control, and the first list that takes one makes
  // the lists below it follow.
  for (BrowseList* l : {&parts_, &clauses_, &productions_}) {
    if (l->takeEvent(e)) {
      follow(*l);
      return;
    }
  }
  // The lists do not take double-clicks, so one reaches this point. It is turned into a selection
  // of the clicked row, which then opens the change form on that row.
  if (e.kind == platform::EventKind::DoubleClick && e.control == productions_.control()) {
    platform::Event pick = e;
    pick.kind = platform::EventKind::NewSelection;
    productions_.takeEvent(pick);
    productions_.change();
    follow(productions_);
    return;
  }
  WindowProcedure::takeEvent(e);
}

void BrowseBNFHeadersWindow::accepted(const platform::Event& e) {
  const int c = e.control;
  // Insert, change and delete from the tool bar or from the buttons act on the productions
  // whichever list has the focus.
  if (c == tool::Insert || c == control("?Insert:3")) {
    productions_.insert();
  } else if (c == tool::Change || c == control("?Change:3")) {
    productions_.change();
  } else if (c == tool::Delete || c == control("?Delete:3")) {
    productions_.remove();
  } else if (c == control("?Close")) {
    finish(Response::Completed);
    return;
  } else if (c == tool::Help || c == control("?Help")) {
    showHelp();
    return;
  } else {
    // The remaining tools are moves and act on the focused list. A tool that is not a move does
    // nothing.
    BrowseList& l = focusedList();
    if (l.navigate(c)) follow(l);
    return;
  }
  // Updates touch only the productions, so follow() skips the part and clause checks and refreshes
  // just the body text and the buttons.
  follow(productions_);
}

void BrowseBNFHeaders(Session& session) {
  BrowseBNFHeadersWindow(session).run();
}

}  // namespace ormile::windows
