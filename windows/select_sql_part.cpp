// The layout, list and order of SelectSQLPart.
#include "windows/select_sql_part.h"

#include "windows/procedures.h"
#include "windows/window_defs.h"

namespace ormile::windows {

using namespace defs;
namespace fs = data::fld::SQLParts;

// The four list columns match, one for one and in order, the four addColumn calls of the
// constructor.
platform::WindowDef selectSQLPartWindow() {
  platform::WindowDef w = window("SelectSQLPart", "Browse SQL Parts", 358, 188, "Tahoma");
  platform::ControlDef l = list("?Browse:1", 9, 20, 342, 124);
  l.columns = {column("Part Name", "@s60"), column("ANSI Number", "@s40"),
               column("ISO Number", "@s20"), column("Ratification Date", "@d4", true)};
  w.add(l);
  w.add(selectButton());
  w.add(sheet("?CurrentTab", 4, 4, 350, 162));
  w.add(tab("?Tab:1", "SQL Parts"));
  addCloseAndHelp(w);
  return w;
}

SelectSQLPartWindow::SelectSQLPartWindow(Session& session)
    : BrowseWindow(session, selectSQLPartWindow(), data::Handle::SQLParts, "?Browse:1") {
  BrowseList& l = list();
  // The only order, by part name. With a single tab, no order sheet is bound.
  l.addOrder({data::key::SQLParts::SQLPartNameKey, fs::PartName});
  // STD:SQLPartId rides along in each row's record without a column of its own.
  l.addColumn(fs::PartName, "@s60");
  l.addColumn(fs::ANSINumber, "@s40");
  l.addColumn(fs::ISONumber, "@s20");
  l.addColumn(fs::RatificationDate, "@d4");
  // Binds ?Select:2, ?Close and ?Help, the labels that selectButton() and addCloseAndHelp() put in
  // the window.
  bindSelectWindowButtons();
}

base::Level SelectSQLPartWindow::openTables() {
  return openUses({data::Handle::SQLParts});
}

// Returns the window's answer. Completed leaves the chosen part in the thread's SQLParts record;
// Close gives cancelled.
Response SelectSQLPart(Session& session) {
  return SelectSQLPartWindow(session).run();
}

}  // namespace ormile::windows
