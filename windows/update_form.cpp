// The steps of an update form: loading, entry, checks, writing under the relation rules,
// the "Save Record" question and the history key.
#include "windows/update_form.h"

#include "base/text.h"

namespace ormile::windows {

using base::Level;

UpdateForm::UpdateForm(Session& session, platform::WindowDef def, data::Handle primary,
                       Captions captions)
    : WindowProcedure(session, std::move(def)), primary_(primary), captions_(std::move(captions)) {}

void UpdateForm::bindField(const std::string& label, int field) {
  const platform::ControlDef* c = def().control(label);
  if (!c) return;
  auto picture = Picture::parse(c->picture);
  std::string title = label;
  if (const platform::ControlDef* prompt = def().control(label + ":Prompt")) {
    title.clear();
    for (char ch : prompt->text)
      if (ch != '&') title += ch;
    while (!title.empty() && (title.back() == ':' || title.back() == ' ')) title.pop_back();
  }
  fields_.push_back({c->id, field, picture ? *picture : *Picture::parse("@s255"), title,
                     c->required, c->skip, std::nullopt});
}

Level UpdateForm::openTables() {
  return openUses({primary_});
}

void UpdateForm::runHidden() {
  // The record to delete is the one the caller left in the buffer.
  Level l = session().relation(primary_).deleteRecord(true);
  finish(l == Level::Benign ? Response::Completed : Response::Cancelled);
}

UpdateForm::Field* UpdateForm::fieldOf(int control) {
  for (Field& f : fields_)
    if (f.control == control) return &f;
  return nullptr;
}

void UpdateForm::showField(const Field& f) {
  screen().setText(id(), f.control, f.picture.format(table().record(), f.field));
}

void UpdateForm::refresh(bool finalCheck) {
  for (const Field& f : fields_) showField(f);
  refreshed(finalCheck);
}

int UpdateForm::controlOf(int field) const {
  for (const Field& f : fields_)
    if (f.field == field) return f.control;
  return 0;
}

int UpdateForm::firstField() const {
  for (const Field& f : fields_)
    if (!f.skip) return f.control;
  return fields_.empty() ? 0 : fields_.front().control;
}

void UpdateForm::init() {
  loaded_ = table().record();
  if (request() == Request::Change) loadedAt_ = table().position();
  if (request() == Request::Change || request() == Request::Insert)
    session().relation(primary_).save();
  const std::string& caption = request() == Request::Insert   ? captions_.insert
                               : request() == Request::Change ? captions_.change
                                                              : captions_.view;
  if (!caption.empty()) screen().setCaption(id(), caption);
  if (request() == Request::View)
    for (const Field& f : fields_) screen().setEnabled(id(), f.control, false);
  for (int t = tool::Insert; t <= tool::Help; ++t) screen().setToolEnabled(id(), t, false);
  screen().setToolEnabled(
      id(), tool::History,
      request() != Request::View && session().savedRecords.count(def().procedure) > 0);
  screen().setToolEnabled(id(), tool::Help, true);
  refresh();
  setFocus(firstField());
}

void UpdateForm::entryLeft(Field& f, const std::string& text) {
  if (request() == Request::View) return showField(f);
  if (auto error = f.picture.store(text, table().record(), f.field)) {
    // The buffer keeps its value; the entry keeps what was typed, so it can be corrected.
    f.unreadable = text;
    tell("Invalid Entry", f.title + ": " + *error);
    setFocus(f.control);
    return;
  }
  f.unreadable.reset();
  showField(f);
  // The field that "must not be empty" was corrected: its status text goes.
  if (f.control == refused_ && !isEmpty(f)) clearRefusal();
  fieldLeft(f.control, false);
}

bool UpdateForm::isEmpty(const Field& f) {
  const store::Record& r = table().record();
  return r.schema().columns[size_t(f.field)].type == store::ColumnType::Long
             ? r.getLong(f.field) == 0
             : base::rtrim(r.getText(f.field)).empty();
}

void UpdateForm::clearRefusal() {
  if (!refused_) return;
  refused_ = 0;
  screen().setStatus(0, {});
}

void UpdateForm::takeEvent(const platform::Event& e) {
  if (e.kind == platform::EventKind::Key && e.key == kHistoryKey) return restoreHistory(e.control);
  WindowProcedure::takeEvent(e);
  // A form that closes takes the status text of its refused field with it.
  if (done()) clearRefusal();
}

void UpdateForm::accepted(const platform::Event& e) {
  if (Field* f = fieldOf(e.control)) return entryLeft(*f, e.text);
  if (e.control == ok_ && ok_) {
    if (request() == Request::View)
      finish(Response::Completed);
    else
      save();
  } else if (e.control == cancel_ && cancel_) {
    leave();
  } else if ((e.control == help_ && help_) || e.control == tool::Help) {
    showHelp();
  } else if (e.control == tool::History) {
    restoreHistory(focusedControl());
  }
}

void UpdateForm::closeRequested() {
  leave();
}

bool UpdateForm::changed() {
  for (const Field& f : fields_)
    if (f.unreadable) return true;
  return loaded_ && !(*loaded_ == session()[primary_].record());
}

void UpdateForm::leave() {
  if (request() == Request::View || !changed()) return finish(Response::Cancelled);
  base::Answer a = session().messages().show(base::Msg::SaveRecord);
  if (a == base::Answer::Yes) {
    save(true);
  } else if (a == base::Answer::No) {
    table().record() = *loaded_;  // the thread's record as it was, the edits discarded
    finish(Response::Cancelled);
  } else {
    setFocus(firstField());
  }
}

bool UpdateForm::checkFields() {
  // Field by field in the order of the form: each is read, must not be empty when required,
  // and gets its own check (a look-up) before the next one is looked at.
  for (Field& f : fields_) {
    if (f.unreadable) {
      // Re-read what is in the entry: the user may have typed it again meanwhile.
      entryLeft(f, *f.unreadable);
      if (f.unreadable) return false;
    }
    if (f.required && isEmpty(f)) {
      screen().setStatus(0, f.title + " must not be empty.");
      refused_ = f.control;
      setFocus(f.control);
      return false;
    }
    if (!fieldLeft(f.control, true)) return false;
  }
  return true;
}

bool UpdateForm::write() {
  data::TableHandle& h = table();
  if (h.validateRecord() != Level::Benign) {
    setFocus(firstField());
    return false;
  }
  // An insert writes the row the browse reserved (and numbered) for it; a table without
  // numbering adds it here.
  bool reserved = request() == Request::Insert && h.table().autoNumberKey >= 0;
  for (;;) {
    // A change is written only over the record as the form loaded it.
    if (request() == Request::Change) h.watch();
    Level l = request() == Request::Insert && !reserved ? h.insert()
                                                        : session().relation(primary_).update();
    if (l == Level::Benign) {
      if (reserved) h.keepPrimed();
      return true;
    }
    if (request() == Request::Insert && !reserved) return false;  // insert() told why
    if (h.error() == store::ErrorCode::RecordChanged) {
      changedElsewhere();
      return false;
    }
    if (h.error() == store::ErrorCode::DuplicateKey) {
      setFocus(firstField());
      return false;
    }
    if (h.error() == store::ErrorCode::LossyText) {
      // Saving again would meet the same field: the user is told which one, and a new
      // value in it lets the record be saved.
      base::MessageArgs args;
      args.file = h.label();
      args.errorText = h.errorText();
      session().messages().show(base::Msg::UpdateRefused, args);
      setFocus(firstField());
      return false;
    }
    if (session().messages().show(base::Msg::RetryUpdate) != base::Answer::Yes) {
      setFocus(firstField());
      return false;
    }
  }
}

void UpdateForm::changedElsewhere() {
  data::TableHandle& h = table();
  base::MessageArgs args;
  args.file = h.label();
  args.errorText = h.errorText();
  if (session().messages().show(base::Msg::RecordChangedElsewhere, args) != base::Answer::Yes) {
    setFocus(firstField());
    return;
  }
  const store::Record typed = h.record();
  const store::Record before = *loaded_;
  if (store::ErrorCode e = h.reget(loadedAt_); !store::ok(e)) {
    h.record() = typed;
    tell("Record Changed", "The record could not be read again (" + h.errorText() +
                               "): another user may have deleted it. What you typed is kept; "
                               "Cancel leaves the form.");
    setFocus(firstField());
    return;
  }
  // The record as it is now is what the form watches from here on; what the user changed
  // goes back over it, field by field. Fields both users changed are named.
  loaded_ = h.record();
  session().relation(primary_).save();
  std::string both;
  for (const Field& f : fields_) {
    const std::string mine = typed.getText(f.field);
    if (mine == before.getText(f.field)) continue;
    if (loaded_->getText(f.field) != before.getText(f.field) &&
        loaded_->getText(f.field) != mine)
      both += (both.empty() ? "" : ", ") + f.title;
    h.record().setText(f.field, mine);
  }
  refresh();
  for (const Field& f : fields_)
    if (f.unreadable) screen().setText(id(), f.control, *f.unreadable);
  screen().setStatus(0, both.empty() ? "Reloaded: your changes are over the record as it is now."
                                     : "Reloaded: the other user changed " + both +
                                           " too; yours are shown.");
  setFocus(firstField());
}

bool UpdateForm::save(bool closing) {
  if (!checkFields() || !write()) return false;
  session().savedRecords.insert_or_assign(def().procedure, table().record());
  refused_ = 0;
  screen().setStatus(0, {});
  if (staysOpen_ && request() == Request::Insert) {
    if (closing) {
      finish(Response::Cancelled);
      return true;
    }
    // The next record, prepared as the browse prepared the first.
    data::TableHandle& h = table();
    h.clear();
    if (h.primeAutoNumber() != Level::Benign) {
      finish(Response::Cancelled);
      return true;
    }
    loaded_ = h.record();
    session().relation(primary_).save();
    screen().setToolEnabled(id(), tool::History, true);
    refresh();
    setFocus(firstField());
    return true;
  }
  finish(Response::Completed);
  return true;
}

void UpdateForm::restoreHistory(int control) {
  if (request() == Request::View) return;
  Field* f = fieldOf(control);
  auto it = session().savedRecords.find(def().procedure);
  if (!f || it == session().savedRecords.end()) return;
  table().record().setText(f->field, it->second.getText(f->field));
  f->unreadable.reset();
  showField(*f);
  setFocus(f->control);
}

}  // namespace ormile::windows
