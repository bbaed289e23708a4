// The clause form: its layout, its fields and the look-up of the clause's part.
#include "windows/update_clause.h"

#include "windows/procedures.h"
#include "windows/window_defs.h"

namespace ormile::windows {

using namespace defs;
using data::Handle;
namespace fc = data::fld::Clause;
namespace fs = data::fld::SQLParts;

// Builds the clause window with two tabs: General holds the clause id, the part id and three
// required entries, and ClauseDescription holds a multi-line text box. Prompts are labelled with
// the entry's label plus ":Prompt", which is how UpdateForm::bindField finds each field's title.
platform::WindowDef updateClauseWindow() {
  platform::WindowDef w = window("UpdateClause", "Update the Clause File", 359, 140, "Tahoma");
  w.add(sheet("?CurrentTab", 4, 6, 350, 112));
  int general = w.add(tab("?Tab:1", "General"));
  w.add(prompt("?CLS:ClauseId:Prompt", "Clause Id:", 31, 25, general));
  platform::ControlDef id = entry("?CLS:ClauseId", "@n-14", 66, 26, 64, 10, general);
  // With skip set, UpdateForm::firstField passes over the id, so the first focus and every refocus
  // after a failed save land on SQL Part Id instead.
  id.skip = true;
  w.add(id);
  w.add(prompt("?CLS:SQLPartId:Prompt", "SQL Part Id:", 23, 40, general));
  platform::ControlDef part = entry("?CLS:SQLPartId", "@n-14", 66, 41, 64, 10, general);
  // Leaving it always looks the part up, edited or not.
  part.acceptAlways = true;
  w.add(part);
  // Each required entry gets a prompt whose text becomes its title, for example "Clause Number:"
  // becomes "Clause Number" in "Clause Number must not be empty."
  auto required = [&](const char* label, const char* prompted, int promptX, int promptY,
                      const char* picture, int y, int width) {
    w.add(prompt(std::string(label) + ":Prompt", prompted, promptX, promptY, general));
    platform::ControlDef c = entry(label, picture, 66, y, width, 10, general);
    // checkFields refuses the save while a required text field is blank after trimming trailing
    // blanks.
    c.required = true;
    w.add(c);
  };
  required("?CLS:ClauseNumber", "Clause Number:", 12, 55, "@s20", 55, 84);
  required("?CLS:ClauseName", "Clause Name:", 18, 70, "@s120", 71, 262);
  required("?CLS:ClauseFunction", "Clause Function:", 9, 84, "@s120", 84, 262);
  int description = w.add(tab("?Tab:3", "ClauseDescription"));
  w.add(prompt("?CLS:ClauseDescription:Prompt", "Clause Description:", 8, 22, description));
  w.add(textBox("?CLS:ClauseDescription", 89, 23, 262, 92, true, description));
  platform::ControlDef ok = button("?OK", "OK", 211, 123);
  ok.defaultButton = true;
  w.add(ok);
  w.add(button("?Cancel", "Cancel", 260, 123));
  w.add(button("?Help", "Help", 309, 123));
  return w;
}

// Binding order is the order checkFields follows, so the part look-up runs before the three
// required entries are tested.
UpdateClauseForm::UpdateClauseForm(Session& session)
    : UpdateForm(session, updateClauseWindow(), Handle::Clause,
                 {"Adding a Clause Record", "Changing a Clause Record", "View Record"}) {
  bindField("?CLS:ClauseId", fc::ClauseId);
  bindField("?CLS:SQLPartId", fc::SQLPartId);
  bindField("?CLS:ClauseNumber", fc::ClauseNumber);
  bindField("?CLS:ClauseName", fc::ClauseName);
  bindField("?CLS:ClauseFunction", fc::ClauseFunction);
  bindField("?CLS:ClauseDescription", fc::ClauseDescription);
  bindOk("?OK");
  bindCancel("?Cancel");
  bindHelp("?Help");
  staysOpenForNext();
}

// Only the part entry has a check; every other entry passes.
bool UpdateClauseForm::fieldLeft(int c, bool finalCheck) {
  if (c != control("?CLS:SQLPartId")) return true;
  return lookUpPart(finalCheck);
}

bool UpdateClauseForm::lookUpPart(bool finalCheck) {
  data::TableHandle& clause = table();
  data::TableHandle& part = session()[Handle::SQLParts];
  const int entry = control("?CLS:SQLPartId");
  // Clearing first leaves nothing of an earlier part in the buffer for the key read.
  part.clear();
  part.setLong(fs::SQLPartId, clause.getLong(fc::SQLPartId));
  if (!store::ok(part.get(data::key::SQLParts::SQLPartPkey))) {
    // No such part: the user chooses one (a view chooses nothing).
    Response chosen = Response::Cancelled;
    // A view never opens the selection, so chosen stays Cancelled and the entry keeps the focus.
    if (request() != Request::View) {
      session().request = Request::Select;
      chosen = SelectSQLPart(session());
    }
    if (chosen != Response::Completed) {
      setFocus(entry);
      return false;
    }
    // The selected part's id, taken from the part buffer after the selection, replaces the
    // clause's value.
    clause.setLong(fc::SQLPartId, part.getLong(fs::SQLPartId));
  }
  // On a plain leave the part is read again so every bound field can be redrawn. On the final
  // check only the entry's text is set, as the plain decimal of the id (42 shows as "42").
  if (!finalCheck) {
    part.clear();
    part.setLong(fs::SQLPartId, clause.getLong(fc::SQLPartId));
    if (!store::ok(part.get(data::key::SQLParts::SQLPartPkey))) part.clear();
    refresh();
  } else {
    screen().setText(id(), entry, std::to_string(clause.getLong(fc::SQLPartId)));
  }
  // The parent check, without its message: the part must exist now.
  part.clear();
  // This last read alone decides the result, so true means the clause now names an existing part.
  part.setLong(fs::SQLPartId, clause.getLong(fc::SQLPartId));
  if (!store::ok(part.get(data::key::SQLParts::SQLPartPkey))) {
    setFocus(entry);
    return false;
  }
  return true;
}

Response UpdateClause(Session& session) {
  return UpdateClauseForm(session).run();
}

}  // namespace ormile::windows
