// Buttons, double-click, tabs and tool bar of a browse window.
#include "windows/browse_window.h"

namespace ormile::windows {

// The list's control is looked up by listLabel, so the window definition must contain a control
// with that label.
BrowseWindow::BrowseWindow(Session& session, platform::WindowDef def, data::Handle handle,
                           const std::string& listLabel)
    : WindowProcedure(session, std::move(def)), list_(*this, handle, control(listLabel)) {}

void BrowseWindow::bindButtons(const std::string& insert, const std::string& change,
                               const std::string& remove, const std::string& select) {
  // An empty label becomes 0, meaning no button. Each check in accepted() also requires a nonzero
  // id, so 0 never matches.
  buttons_.insert = insert.empty() ? 0 : control(insert);
  buttons_.change = change.empty() ? 0 : control(change);
  buttons_.remove = remove.empty() ? 0 : control(remove);
  buttons_.select = select.empty() ? 0 : control(select);
  select_ = buttons_.select;
  list_.setButtons(buttons_);
}

void BrowseWindow::init() {
  list_.setSelectMode(selectMode());
  // The select button is shown only in select mode.
  if (select_) screen().setVisible(id(), select_, selectMode());
  list_.open();
  screen().setToolEnabled(id(), tool::Help, help_ != 0);
  setFocus(list_.control());
}

void BrowseWindow::takeEvent(const platform::Event& e) {
  if (list_.takeEvent(e)) return;
  // A double-click is first passed to the list as a NewSelection, so the clicked row is
  // highlighted before select() or change() acts on it.
  if (e.kind == platform::EventKind::DoubleClick && e.control == list_.control()) {
    platform::Event pick = e;
    pick.kind = platform::EventKind::NewSelection;
    list_.takeEvent(pick);
    if (selectMode())
      select();
    else
      list_.change();
    return;
  }
  if (e.kind == platform::EventKind::TabChanged && sheet_ && e.control == sheet_) {
    // The tab index becomes the sort-order index, so tabs must be added in the same order as
    // addOrder calls.
    list_.setOrder(size_t(e.row));
    return;
  }
  WindowProcedure::takeEvent(e);
}

void BrowseWindow::accepted(const platform::Event& e) {
  const int c = e.control;
  if (c == tool::Insert || (c == buttons_.insert && c)) {
    list_.insert();
  } else if (c == tool::Change || (c == buttons_.change && c)) {
    list_.change();
  } else if (c == tool::Delete || (c == buttons_.remove && c)) {
    list_.remove();
  } else if ((c == tool::Select || (c == select_ && c)) && selectMode()) {
    select();
  } else if (c == close_ && c) {
    closeRequested();
  } else if (c == tool::Help || (c == help_ && c)) {
    showHelp();
  } else if (c == tool::Locate) {
    setFocus(list_.control());
  } else if (!list_.navigate(c)) {
    button(c);
  }
}

void BrowseWindow::closeRequested() {
  // Closing in select mode reports Cancelled, since no record was picked.
  finish(selectMode() ? Response::Cancelled : Response::Completed);
}

void BrowseWindow::select() {
  // If the list is empty or the row has gone, the window stays open.
  if (list_.loadSelected()) finish(Response::Completed);
}

}  // namespace ormile::windows
