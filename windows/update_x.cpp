// The production form: layout, caption, the part and clause shown from X:ClauseId, the clause
// look-up, the element list and the one-production element run.
#include "windows/update_x.h"

#include "base/text.h"
#include "bnf/element_extraction.h"
#include "data/tables/range_walk.h"
#include "windows/procedures.h"
#include "windows/window_defs.h"

namespace ormile::windows {

using namespace defs;
using data::Handle;
namespace fx = data::fld::X;
namespace fc = data::fld::Clause;
namespace fs = data::fld::SQLParts;
namespace fe = data::fld::BNFElement;

// Builds the production window. Above the sheet it shows the part and clause read-only, with the
// Clause Id entry beside them. The General tab holds the XId display, the header and the two text
// boxes, with the element list and the Make BNF Elements button under them. Help is bound but
// hidden.
platform::WindowDef updateXWindow() {
  platform::WindowDef w = window("UpdateX", "Update the SQL Component", 461, 222, "Tahoma");
  w.add(prompt("?PartPrompt", "Part:", 59, 7));
  w.add(display("?STD:ANSINumber", "@s40", 79, 7));
  w.add(display("?STD:PartName", "@s60", 227, 7));
  w.add(prompt("?ClausePrompt", "Clause:", 61, 18));
  w.add(display("?CLS:ClauseNumber", "@s20", 87, 18, 48, 11));
  w.add(display("?CLS:ClauseName", "@s120", 139, 18, 240, 10));
  w.add(prompt("?X:ClauseId:Prompt", "Clause Id:", 299, 39));
  w.add(entry("?X:ClauseId", "@n-14", 335, 39, 64, 10));
  w.add(sheet("?CurrentTab", 9, 21, 432, 178));
  int general = w.add(tab("?Tab:1", "General"));
  // XId is only displayed, not bound, and refreshed() writes its text.
  platform::ControlDef xId = display("?X:XId", "@n-14", 17, 39, 48, 11, general);
  xId.transparent = true;
  w.add(xId);
  w.add(prompt("?X:BNF_Text:Prompt", "BNF Text:", 13, 71, general));
  w.add(textBox("?X:XText", 55, 97, 377, 37, true, general));
  w.add(prompt("?X:XText:Prompt", "Desc:", 27, 103, general));
  w.add(prompt("?X:BNF_Header:Prompt", "BNF Header:", 70, 39, general));
  w.add(entry("?X:BNF_Header", "@s60", 116, 39, 177, 12, general));
  w.add(textBox("?X:BNF_Text", 55, 55, 377, 37, true, general));
  platform::ControlDef l = list("?Browse:1", 31, 142, 406, 50);
  l.vscroll = true;
  platform::Column seq = column("Seq", "@n-14");
  seq.width = 26;
  platform::Column element = column("BNF Elements within the BNF text", "@s120");
  element.width = 140;
  l.columns = {seq, element};
  w.add(l);
  w.add(button("?MakeBNFElements", "Make BNF Elements", 17, 202, 77, 14));
  platform::ControlDef ok = button("?OK", "OK", 348, 202);
  ok.defaultButton = true;
  w.add(ok);
  w.add(button("?Cancel", "Cancel", 398, 202));
  platform::ControlDef help = button("?Help", "Help", 394, 17);
  help.hidden = true;
  w.add(help);
  return w;
}

// The element list is built after the base, so control() can already find "?Browse:1" in the
// window definition the base was given.
UpdateXForm::UpdateXForm(Session& session)
    : UpdateForm(session, updateXWindow(), Handle::X,
                 {"Record Will Be Added", "Record Will Be Changed", "View Record"}),
      elements_(*this, Handle::BNFElement, control("?Browse:1")) {
  // ClauseId is bound first, so checkFields runs the clause look-up before it looks at the other
  // fields.
  bindField("?X:ClauseId", fx::ClauseId);
  bindField("?X:BNF_Header", fx::BNF_Header);
  bindField("?X:BNF_Text", fx::BNF_Text);
  bindField("?X:XText", fx::XText);
  bindOk("?OK");
  bindCancel("?Cancel");
  bindHelp("?Help");
  elements_.addOrder({data::key::BNFElement::XFkey, -1});
  // The range keeps the list to elements whose XId equals the XId of the current production.
  elements_.setRange({fe::XId, Handle::X, fx::XId});
  elements_.addColumn(fe::BNFElementSequence, "@n-14");
  elements_.addColumn(fe::BNFElement, "@s120");
}

// X is the primary table; the other three are read for the displays, the look-up and the list.
base::Level UpdateXForm::openTables() {
  return openUses({Handle::X}, {Handle::Clause, Handle::SQLParts, Handle::BNFElement});
}

// For a change on a production named "where", the result is "Record Will Be Changed  (where"
// padded with blanks to 60 characters, then ")". An insert gets "  (New)".
std::string UpdateXForm::caption() {
  std::string text = request() == Request::View     ? "View Record"
                     : request() == Request::Insert ? "Record Will Be Added"
                     : request() == Request::Change ? "Record Will Be Changed"
                                                    : "";
  if (request() == Request::Insert) return text + "  (New)";
  if (request() == Request::Change || request() == Request::Delete) {
    std::string name(session()[Handle::X].getString(fx::XName));
    // resize pads a short name and cuts a longer one to 60 characters before the conversion from
    // cp1252.
    name.resize(60, ' ');  // the name in its full width, its blanks included
    return text + "  (" + base::cp1252ToUtf8(name) + ")";
  }
  return text;
}

// The base init sets the caption from captions_ and enables History and Help; both steps come
// first so this caption and tool state replace them.
void UpdateXForm::init() {
  UpdateForm::init();
  screen().setCaption(id(), caption());
  elements_.open();
  // The form's own tool bar state: the list's moves apart, nothing to insert or change.
  for (int t : {tool::Insert, tool::Change, tool::Delete, tool::Select})
    screen().setToolEnabled(id(), t, false);
}

// The list sees each event first, and what it takes never reaches the history key handling.
void UpdateXForm::takeEvent(const platform::Event& e) {
  if (elements_.takeEvent(e)) return;
  UpdateForm::takeEvent(e);
}

// The button comes first, then the list's moves, then OK, Cancel and the tool bar.
void UpdateXForm::accepted(const platform::Event& e) {
  if (e.control == control("?MakeBNFElements")) return makeElements();
  if (elements_.navigate(e.control)) return;
  UpdateForm::accepted(e);
}

// A final check draws nothing here. Otherwise the clause is read by X:ClauseId and the part by
// that clause's SQLPartId, and a buffer cleared after a miss shows blanks and zeros.
void UpdateXForm::refreshed(bool finalCheck) {
  if (finalCheck) return;
  // The clause of X:ClauseId and its part; a row not found shows blank.
  data::TableHandle& clause = session()[Handle::Clause];
  data::TableHandle& part = session()[Handle::SQLParts];
  clause.clear();
  clause.setLong(fc::ClauseId, table().getLong(fx::ClauseId));
  if (!store::ok(clause.get(data::key::Clause::ClausePkey))) clause.clear();
  part.clear();
  part.setLong(fs::SQLPartId, clause.getLong(fc::SQLPartId));
  if (!store::ok(part.get(data::key::SQLParts::SQLPartPkey))) part.clear();
  struct Shown {
    const char* label;
    Handle handle;
    int field;
    const char* picture;
  };
  static const Shown shown[] = {
      {"?STD:ANSINumber", Handle::SQLParts, fs::ANSINumber, "@s40"},
      {"?STD:PartName", Handle::SQLParts, fs::PartName, "@s60"},
      {"?CLS:ClauseNumber", Handle::Clause, fc::ClauseNumber, "@s20"},
      {"?CLS:ClauseName", Handle::Clause, fc::ClauseName, "@s120"},
      {"?X:XId", Handle::X, fx::XId, "@n-14"},
  };
  // Each picture is a fixed literal, so the parse result is dereferenced directly.
  for (const Shown& s : shown)
    screen().setText(id(), control(s.label),
                     Picture::parse(s.picture)->format(session()[s.handle].record(), s.field));
}

// finalCheck is ignored, so leaving the entry and saving run the same look-up.
bool UpdateXForm::fieldLeft(int c, bool finalCheck) {
  if (c != control("?X:ClauseId")) return true;
  (void)finalCheck;
  return lookUpClause();
}

// Finds the clause named by X:ClauseId, or offers the selection outside a view. A completed
// selection copies the chosen id into X. refresh() then redraws the part and clause through
// refreshed().
bool UpdateXForm::lookUpClause() {
  data::TableHandle& x = table();
  data::TableHandle& clause = session()[Handle::Clause];
  const int entry = control("?X:ClauseId");
  clause.clear();
  clause.setLong(fc::ClauseId, x.getLong(fx::ClauseId));
  if (!store::ok(clause.get(data::key::Clause::ClausePkey))) {
    Response chosen = Response::Cancelled;
    if (request() != Request::View) {
      session().request = Request::Select;
      chosen = SelectClause(session());
    }
    if (chosen != Response::Completed) {
      setFocus(entry);
      return false;
    }
    x.setLong(fx::ClauseId, clause.getLong(fc::ClauseId));
  }
  refresh();
  // The parent check with its message: the clause must exist now.
  if (x.validateRecord() != base::Level::Benign) {
    setFocus(entry);
    return false;
  }
  return true;
}

// Does nothing in a view. The production it works on comes from the session data, not from this
// form.
void UpdateXForm::makeElements() {
  if (request() == Request::View) return;
  screen().setWaitCursor(id(), true);
  bnf::ElementRunOutcome o = bnf::MakeBNFElementsForProduction(session().data());
  screen().setWaitCursor(id(), false);
  // Remembered so beforeClose knows an abandoned insert left rows behind; nothing is set when no
  // row was added.
  if (o.inserted > 0) madeElements_ = true;
  // The list is reopened even after an error, so any rows added before the failure still appear.
  if (!store::ok(o.error))
    tell("Make BNF Elements", "Make BNF Elements failed: " + o.errorText + ".");
  // The new rows are shown at once: the user pressed the button to see them.
  elements_.open();
}

// Runs only for an insert that ends without Completed after at least one element was made.
void UpdateXForm::beforeClose() {
  // An insert given up takes the elements made for it along, as its reserved production
  // row is given back: they would name a production that never was. All of them go in one
  // transaction, or none; when they cannot go, the reserved production stays with them and
  // the user is told.
  if (request() != Request::Insert || response() == Response::Completed || !madeElements_) return;
  data::Tables& tables = session().data().tables();
  data::TableHandle& e = session()[Handle::BNFElement];
  const int32_t xId = table().getLong(fx::XId);
  // The transaction covers only the element handle and waits up to kTransactionWaitSeconds to
  // begin.
  store::ErrorCode failure =
      tables.logout(data::Session::kTransactionWaitSeconds, std::vector<data::TableHandle*>{&e});
  std::string why;
  if (!store::ok(failure)) {
    why = tables.connection().errorTextOf(failure);
  } else {
    // The walk only gathers positions, and the rows are erased after it ends. A failed walk leaves
    // failure set, so the loop erases nothing.
    std::vector<store::Position> rows;
    failure = data::forEachInRange(
        e, data::recordsWith(e, data::key::BNFElement::XFkey, fe::XId, xId),
        [&](data::TableHandle&) {
          rows.push_back(e.position());
          return data::Walk::Next;
        });
    for (const store::Position& p : rows) {
      if (!store::ok(failure)) break;
      failure = e.reget(p);
      if (store::ok(failure)) failure = e.erase();
      // A row another window deleted meanwhile is gone all the same.
      if (!data::isStoreFailure(failure)) failure = store::ErrorCode::None;
    }
    // Rollback undoes the erasures made so far. A failed commit takes its text from the
    // connection.
    if (!store::ok(failure)) {
      why = e.errorText();
      tables.rollback();
    } else {
      failure = tables.commit();
      if (!store::ok(failure)) why = tables.connection().errorTextOf(failure);
    }
  }
  if (store::ok(failure)) return;
  // Keeps the reserved production row so the elements still have a production to point to, and
  // names its id in the message.
  table().keepPrimed();
  tell("Record Will Be Added",
       "The BNF elements made for production " + std::to_string(xId) +
           " could not be deleted (" + why +
           "). The production is kept with them, without its changes; delete it when the "
           "file can be written.");
}

// Each call builds a fresh form and answers with its run's Response.
Response UpdateX(Session& session) {
  return UpdateXForm(session).run();
}

}  // namespace ormile::windows
