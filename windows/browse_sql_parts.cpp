// The layout, list and buttons of BrowseSQLParts, and its two derivation runs.
#include "windows/browse_sql_parts.h"

#include "bnf/element_extraction.h"
#include "bnf/structure_rows.h"
#include "windows/procedures.h"
#include "windows/window_defs.h"

namespace ormile::windows {

using namespace defs;
using data::Handle;
namespace fs = data::fld::SQLParts;

namespace {
// The counter reaches the screen at most this often while a run works.
constexpr std::chrono::milliseconds kCounterInterval{100};
}  // namespace

platform::WindowDef browseSQLPartsWindow() {
  platform::WindowDef w = window("BrowseSQLParts", "Browse the SQLParts File", 482, 159, "Tahoma");
  platform::ControlDef l = list("?Browse:1", 15, 30, 441, 79);
  l.columns = {column("SQL Part Id", "@n-14", true), column("Part Name", "@s60"),
               column("ANSI Number", "@s40"), column("ISO Number", "@s20"),
               column("Ratification Date", "@d4", true)};
  w.add(l);
  w.add(button("?Button7", "Make Structure Rows", 11, 140, 82, 14));
  platform::ControlDef label;
  label.label = "?String1";
  label.kind = platform::ControlKind::Prompt;
  label.text = "Making Structure Record: ";
  label.x = 100;
  label.y = 143;
  w.add(label);
  platform::ControlDef counter;
  counter.label = "?XSRecordNbr";
  counter.kind = platform::ControlKind::Display;
  counter.picture = "@n-14";
  counter.text = "0";
  counter.x = 184;
  counter.y = 143;
  w.add(counter);
  w.add(button("?Insert:2", "&Insert", 97, 114));
  platform::ControlDef change = button("?Change:2", "&Change", 147, 114);
  change.defaultButton = true;
  w.add(change);
  w.add(button("?Delete:2", "&Delete", 195, 114));
  w.add(sheet("?CurrentTab", 8, 5, 459, 130));
  int partTab = w.add(tab("?Tab:1", "SQL Standard Part Name"));
  platform::ControlDef elements = button("?Button6", "Make BNF Elements", 15, 114, 78, 14);
  elements.parent = partTab;
  w.add(elements);
  w.add(button("?Close", "Close", 267, 141));
  w.add(button("?Help", "Help", 316, 141));
  return w;
}

// Builds one sort order by the part-name key, with PartName as the step locator and no second
// field, so rows are read page by page. The sheet has a single tab, so the tab index 0 that
// BrowseWindow passes to setOrder always matches this order.
BrowseSQLPartsWindow::BrowseSQLPartsWindow(Session& session)
    : BrowseWindow(session, browseSQLPartsWindow(), Handle::SQLParts, "?Browse:1") {
  BrowseList& l = list();
  l.addOrder({data::key::SQLParts::SQLPartNameKey, fs::PartName});
  l.addColumn(fs::SQLPartId, "@n-14");
  l.addColumn(fs::PartName, "@s60");
  l.addColumn(fs::ANSINumber, "@s40");
  l.addColumn(fs::ISONumber, "@s20");
  l.addColumn(fs::RatificationDate, "@d4");
  // UpdateSQLParts is the form the list calls for insert, change and delete, and its response
  // decides where the list stands afterwards.
  l.setForm(UpdateSQLParts);
  // The empty select label binds no select button; bindButtons turns it into id 0, which
  // accepted() never matches.
  bindButtons("?Insert:2", "?Change:2", "?Delete:2", "");
  bindClose("?Close");
  bindHelp("?Help");
}

// XSNoRecur and its aliases are left to the structure run, which takes XSNoRecur for
// exclusive use and closes it when it ends: held open here for the window's life, they
// would refuse that run to every other BrowseSQLParts window.
base::Level BrowseSQLPartsWindow::openTables() {
  return openUses({Handle::BNFElement}, {Handle::AXX, Handle::A_BNFElement, Handle::A_SQLParts});
}

void BrowseSQLPartsWindow::init() {
  BrowseWindow::init();
  // Passing true skips the throttle, so the counter shows its starting value as soon as the window
  // opens.
  showCounter(XSRecordNbr, true);
}

// Receives only the controls that BrowseWindow::accepted did not handle itself; any other id is
// ignored here.
void BrowseSQLPartsWindow::button(int c) {
  if (c == control("?Button6"))
    makeBNFElements();
  else if (c == control("?Button7"))
    makeStructureRows();
}

void BrowseSQLPartsWindow::showCounter(int32_t value, bool always) {
  // The value is stored even when the screen is not updated, so a later forced call shows the
  // latest count. For example, if the counter was shown at 0 ms, a call at 40 ms only stores its
  // value, and a call at 120 ms shows it.
  XSRecordNbr = value;
  auto now = std::chrono::steady_clock::now();
  if (!always && now - shownAt_ < kCounterInterval) return;
  shownAt_ = now;
  screen().setText(id(), control("?XSRecordNbr"), std::to_string(value));
}

void BrowseSQLPartsWindow::runEnded(const char* run, store::ErrorCode error,
                                    const std::string& errorText) {
  // A run that succeeded says nothing; a failed one tells the user that none of its rows were
  // kept.
  if (store::ok(error)) return;
  tell(run,
       std::string(run) + " ended early: " + errorText + ". None of its rows were kept.");
}

void BrowseSQLPartsWindow::makeBNFElements() {
  const store::Record* part = list().current();
  // With no highlighted part, which includes an empty list, neither derivation starts.
  if (!part) return;
  int32_t partId = part->getLong(fs::SQLPartId);
  screen().setWaitCursor(id(), true);
  bnf::ElementRunOutcome o = bnf::MakeBNFElementsForPart(
      session().data(), session().messages(), partId, [this](int32_t n) { showCounter(n, false); });
  // The throttle may have skipped the last count the callback reported, so it is shown here
  // without the throttle.
  showCounter(XSRecordNbr, true);
  screen().setWaitCursor(id(), false);
  runEnded("Make BNF Elements", o.error, o.errorText);
  // The list is read again after every run, whatever its outcome.
  list().reread();
}

void BrowseSQLPartsWindow::makeStructureRows() {
  const store::Record* part = list().current();
  if (!part) return;
  int32_t partId = part->getLong(fs::SQLPartId);
  screen().setWaitCursor(id(), true);
  bnf::StructureRunOutcome o = bnf::MakeStructureRows(
      session().data(), session().messages(), partId, [this](int32_t n) { showCounter(n, false); });
  // The final count comes from the outcome rather than from the last callback value.
  showCounter(o.xsRecordNbr, true);
  screen().setWaitCursor(id(), false);
  // A refused exclusive use of XSNoRecur was told by the run's own stop message.
  if (o.error != store::ErrorCode::AccessDenied || o.productions > 0)
    runEnded("Make Structure Rows", o.error, o.errorText);
  list().reread();
}

// Constructs the window and runs it until it finishes.
void BrowseSQLParts(Session& session) {
  BrowseSQLPartsWindow(session).run();
}

}  // namespace ormile::windows
