// The layout, list and order of SQL_Clauses.
#include "windows/sql_clauses.h"

#include "windows/procedures.h"
#include "windows/window_defs.h"

namespace ormile::windows {

using namespace defs;
namespace fc = data::fld::Clause;

// The columns match the constructor's four addColumn calls in order. Clause Name alone gets a
// fixed width of 160.
platform::WindowDef sqlClausesWindow() {
  // The caption ends in a backquote, as the window has always been named.
  platform::WindowDef w = window("SQL_Clauses", "Browse SQL Clauses`", 482, 188, "Tahoma");
  platform::ControlDef l = list("?Browse:1", 9, 20, 454, 124);
  l.vscroll = true;
  platform::Column name = column("Clause Name", "@s120");
  name.width = 160;
  l.columns = {column("Clause Id", "@n-14", true), column("Clause Number", "@s20"), name,
               column("Clause Function", "@s120")};
  w.add(l);
  w.add(button("?Insert:2", "&Insert", 322, 149));
  platform::ControlDef change = button("?Change:2", "&Change", 371, 149);
  change.defaultButton = true;
  w.add(change);
  w.add(button("?Delete:2", "&Delete", 420, 149));
  w.add(sheet("?CurrentTab", 4, 4, 469, 162));
  w.add(tab("?Tab:1", "SQL 1999 Clauses"));
  w.add(button("?Close", "Close", 375, 170));
  w.add(button("?Help", "Help", 424, 170));
  return w;
}

SQLClausesWindow::SQLClausesWindow(Session& session)
    : BrowseWindow(session, sqlClausesWindow(), data::Handle::Clause, "?Browse:1") {
  BrowseList& l = list();
  // One order, by clause number, over every clause. No range is set, unlike SelectClause, which
  // limits the list to one part.
  l.addOrder({data::key::Clause::ClauseNumberKey, fc::ClauseNumber});
  l.addColumn(fc::ClauseId, "@n-14");
  l.addColumn(fc::ClauseNumber, "@s20");
  l.addColumn(fc::ClauseName, "@s120");
  l.addColumn(fc::ClauseFunction, "@s120");
  // Insert, Change and Delete run UpdateClause for the highlighted row, or for a new record on
  // insert.
  l.setForm(UpdateClause);
  // The empty select label leaves the select button out, as with any control that is not found.
  bindButtons("?Insert:2", "?Change:2", "?Delete:2", "");
  bindClose("?Close");
  bindHelp("?Help");
}

base::Level SQLClausesWindow::openTables() {
  return openUses({data::Handle::Clause});
}

// Runs until the window closes. The response is dropped, since this top-level procedure returns
// nothing.
void SQL_Clauses(Session& session) {
  SQLClausesWindow(session).run();
}

}  // namespace ormile::windows
