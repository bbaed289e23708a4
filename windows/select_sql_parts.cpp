// The layout, list and two orders of SelectSQLParts.
#include "windows/select_sql_parts.h"

#include "windows/procedures.h"
#include "windows/window_defs.h"

namespace ormile::windows {

using namespace defs;
namespace fs = data::fld::SQLParts;
namespace ks = data::key::SQLParts;

// The six columns match, one for one and in order, the six addColumn calls of the constructor.
platform::WindowDef selectSQLPartsWindow() {
  platform::WindowDef w =
      window("SelectSQLParts", "Select a SQLParts Record", 358, 188, "MS Sans Serif");
  platform::ControlDef l = list("?Browse:1", 8, 20, 342, 124);
  l.columns = {column("SQLP art Id", "@n-14", true), column("Part Name", "@s60"),
               column("Description", "@s255"),       column("ANSIN umber", "@s40"),
               column("ISON umber", "@s20"),         column("Ratification Date", "@d4", true)};
  w.add(l);
  w.add(selectButton());
  w.add(sheet("?CurrentTab", 4, 4, 350, 162));
  // Tab 1 and tab 2 follow the order of the addOrder calls, so the first tab lists by id and the
  // second by name.
  w.add(tab("?Tab:1", "STD:SQLPartPkey"));
  w.add(tab("?Tab:2", "STD:SQLPartNameKey"));
  addCloseAndHelp(w);
  return w;
}

SelectSQLPartsWindow::SelectSQLPartsWindow(Session& session)
    : BrowseWindow(session, selectSQLPartsWindow(), data::Handle::SQLParts, "?Browse:1") {
  BrowseList& l = list();
  // Added in sheet-tab order: the id order for the first tab, then the name order for the second.
  l.addOrder({ks::SQLPartPkey, fs::SQLPartId});
  l.addOrder({ks::SQLPartNameKey, fs::PartName});
  l.addColumn(fs::SQLPartId, "@n-14");
  l.addColumn(fs::PartName, "@s60");
  l.addColumn(fs::Description, "@s255");
  l.addColumn(fs::ANSINumber, "@s40");
  l.addColumn(fs::ISONumber, "@s20");
  l.addColumn(fs::RatificationDate, "@d4");
  bindSelectWindowButtons();
  // Ties the two tabs of ?CurrentTab to the two orders above, so picking a tab changes the sort.
  bindOrderSheet("?CurrentTab");
}

base::Level SelectSQLPartsWindow::openTables() {
  return openUses({data::Handle::SQLParts});
}

// Returns completed with the chosen part in the SQLParts record, or cancelled when closed.
Response SelectSQLParts(Session& session) {
  return SelectSQLPartsWindow(session).run();
}

}  // namespace ormile::windows
