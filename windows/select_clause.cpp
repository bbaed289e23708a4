// The layout, list and part choice of SelectClause.
#include "windows/select_clause.h"

#include "windows/procedures.h"
#include "windows/window_defs.h"

namespace ormile::windows {

using namespace defs;
using data::Handle;
namespace fc = data::fld::Clause;

platform::WindowDef selectClauseWindow() {
  platform::WindowDef w =
      window("SelectClause", "Browse the Clause File", 358, 188, "MS Sans Serif");
  platform::ControlDef l = list("?Browse:1", 8, 20, 342, 124);
  l.vscroll = true;
  l.columns = {column("Clause Id", "@n-14", true), column("SQLP art Id", "@n-14", true),
               column("Clause Number", "@s20"), column("Clause Name", "@s120"),
               column("Clause Function", "@s255")};
  w.add(l);
  w.add(selectButton());
  w.add(sheet("?CurrentTab", 4, 4, 350, 162));
  int only = w.add(tab("?Tab:1", "CLS:SQLPartFkey"));
  platform::ControlDef parts = button("?SelectSQLParts", "Select SQLParts", 8, 148, 94, 14);
  parts.parent = only;
  w.add(parts);
  addCloseAndHelp(w);
  return w;
}

SelectClauseWindow::SelectClauseWindow(Session& session)
    : BrowseWindow(session, selectClauseWindow(), Handle::Clause, "?Browse:1") {
  BrowseList& l = list();
  // The clauses of the part in the thread's SQLParts record, in the order they were added.
  l.addOrder({data::key::Clause::SQLPartFkey, -1});
  l.setRange({fc::SQLPartId, Handle::SQLParts, data::fld::SQLParts::SQLPartId});
  l.addColumn(fc::ClauseId, "@n-14");
  l.addColumn(fc::SQLPartId, "@n-14");
  l.addColumn(fc::ClauseNumber, "@s20");
  l.addColumn(fc::ClauseName, "@s120");
  l.addColumn(fc::ClauseFunction, "@s255");
  bindSelectWindowButtons();
}

base::Level SelectClauseWindow::openTables() {
  return openUses({Handle::Clause}, {Handle::SQLParts});
}

void SelectClauseWindow::button(int c) {
  if (c != control("?SelectSQLParts")) return;
  data::TableHandle& parts = session()[Handle::SQLParts];
  const store::Record before = parts.record();
  session().request = Request::Select;
  // Closed without a choice, the part stays the one the list showed: the select list has
  // left its own highlighted row in the buffer meanwhile.
  if (SelectSQLParts(session()) != Response::Completed) parts.record() = before;
  if (parts.getLong(data::fld::SQLParts::SQLPartId) !=
      before.getLong(data::fld::SQLParts::SQLPartId))
    list().open();
  else
    list().reread();
  setFocus(list().control());
}

Response SelectClause(Session& session) {
  return SelectClauseWindow(session).run();
}

}  // namespace ormile::windows
