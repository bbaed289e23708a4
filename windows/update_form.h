// An update form: edits the thread's record of its primary table for one request. Insert and
// change show the window; "OK" checks every field in turn (an entry the user left unreadable
// or an empty required entry takes the focus and stops the save), then writes the record
// under the relation rules (an insert writes the row the browse reserved for it). A delete
// request asks "Confirm Delete" and deletes without showing the window; a view request saves
// nothing. A change watches the record it loaded: a save that finds it changed by another
// user meanwhile writes nothing, says so ("Record Changed") and offers to reload it with
// the user's typing kept. Closing with unsaved changes asks "Save Record". The history key (0x2DE) and the
// tool bar's history button restore the focused field from the record this thread saved
// last with this form.
// Procedure thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/tables/table_handle.h"
#include "windows/picture.h"
#include "windows/window_procedure.h"

namespace ormile::windows {

// The alert key of the history action: Ctrl with virtual key DEh.
constexpr int kHistoryKey = 0x2DE;

class UpdateForm : public WindowProcedure {
 public:
  struct Captions {
    std::string insert, change, view;  // the action messages shown as the caption
  };

  UpdateForm(Session& session, platform::WindowDef def, data::Handle primary, Captions captions);

 protected:
  // Binds the entry `label` to `field` of the primary record; its picture, required flag
  // and place in the Tab order come from the entry's definition.
  void bindField(const std::string& label, int field);
  void bindOk(const std::string& label) { ok_ = control(label); }
  void bindCancel(const std::string& label) { cancel_ = control(label); }
  void bindHelp(const std::string& label) { help_ = control(label); }

  base::Level openTables() override;
  bool showsWindow() override { return request() != Request::Delete; }
  void runHidden() override;
  void init() override;
  void takeEvent(const platform::Event& e) override;
  void accepted(const platform::Event& e) override;
  void closeRequested() override;

  data::TableHandle& table() { return session()[primary_]; }

  // After an insert is saved the form stays open with a new prepared record (numbered, every
  // other field blank) for the next one; it closes only through "Cancel" or the close box,
  // answering cancelled.
  void staysOpenForNext() { staysOpen_ = true; }
  // A bound entry was left with a value now in the record (finalCheck false), or the check
  // of all fields before a save reached it (finalCheck true). False stops there: the form
  // stays open, the focus where the override put it.
  virtual bool fieldLeft(int control, bool finalCheck) {
    (void)control, (void)finalCheck;
    return true;
  }
  // After the form showed its fields from the record: what the window shows beside them.
  virtual void refreshed(bool finalCheck) { (void)finalCheck; }
  // Shows every bound field from the record, then refreshed().
  void refresh(bool finalCheck = false);
  // The entry bound to `field`, or 0.
  int controlOf(int field) const;

 private:
  struct Field {
    int control;
    int field;
    Picture picture;
    std::string title;  // the prompt's text without "&" and ":", for messages
    bool required;
    bool skip;
    std::optional<std::string> unreadable;  // the text the user typed that could not be stored
  };

  Field* fieldOf(int control);
  void showField(const Field& f);
  void entryLeft(Field& f, const std::string& text);
  bool changed();
  bool isEmpty(const Field& f);
  // Takes the status text of a refused field ("... must not be empty.") off the bar.
  void clearRefusal();
  int firstField() const;
  // "OK": checks, writes, closes with completed (or, staying open for the next insert,
  // prepares it; `closing` closes all the same). False when the save failed.
  bool save(bool closing = false);
  bool checkFields();
  bool write();
  // After a save refused because another user changed the record: asks, and on Yes reads
  // the record again and puts the user's typing back over it.
  void changedElsewhere();
  void restoreHistory(int control);
  void leave();

  data::Handle primary_;
  Captions captions_;
  std::vector<Field> fields_;
  int ok_ = 0, cancel_ = 0, help_ = 0;
  std::optional<store::Record> loaded_;  // the record as the form got it
  store::Position loadedAt_;              // where it is (a change request), for a reload
  bool staysOpen_ = false;
  int refused_ = 0;  // the entry whose "must not be empty" the status bar shows
};

}  // namespace ormile::windows
