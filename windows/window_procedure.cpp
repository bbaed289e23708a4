// The steps of a window procedure and its event loop.
#include "windows/window_procedure.h"

namespace ormile::windows {

WindowProcedure::WindowProcedure(Session& session, platform::WindowDef def)
    : session_(session), def_(std::move(def)) {}

void WindowProcedure::setFocus(int control) {
  focus_ = control;
  screen().setFocus(id_, control);
}

int WindowProcedure::focusedControl() {
  int c = screen().focusedControl(id_);
  return c ? c : focus_;
}

void WindowProcedure::showHelp() {
  tell("Help", "No help is available for " + def_.procedure + ".");
}

void WindowProcedure::tell(const std::string& title, const std::string& text) {
  base::ShownMessage m;
  m.level = base::Level::Notify;
  m.title = title;
  m.text = text;
  session_.messages().answerer().ask(m);
}

Response WindowProcedure::run() {
  session_.pushProcedure(def_.procedure);
  request_ = session_.request;
  session_.request = Request::None;
  session_.response = Response::None;
  if (openTables() != base::Level::Benign) {
    session_.popProcedure();
    session_.response = Response::Cancelled;
    return Response::Cancelled;
  }
  if (!showsWindow()) {
    runHidden();
  } else {
    platform::PlacementState designed{def_.x, def_.y, def_.width, def_.height};
    placement_ = session_.settings().restore(def_.procedure, designed, def_.resizable);
    id_ = screen().open(def_, session_.events(), session_.topWindow());
    session_.windows.push_back(id_);
    if (placement_.x != designed.x || placement_.y != designed.y ||
        placement_.width != designed.width || placement_.height != designed.height ||
        placement_.maximized || placement_.minimized)
      screen().setPlacement(id_, placement_);
    init();
    std::vector<platform::Event> closesBelow;
    while (!done_) {
      screen().idle(id_);
      platform::Event e = session_.events().take();
      // Events of a window that has closed, or of a caller while a nested window holds the
      // thread, are not this window's to act on; but a window under this one that is to
      // close (the program ends, say) closes after this one: this window closes first, as
      // its close box would have it, and the close goes on down once it has.
      if (e.window != id_) {
        if (e.kind == platform::EventKind::CloseWindow && holds(e.window)) {
          closesBelow.push_back(e);
          closeRequested();
        }
        continue;
      }
      if (e.kind == platform::EventKind::Placement) {
        placement_ = e.placement;
        continue;
      }
      const bool ending =
          e.kind == platform::EventKind::CloseWindow && e.key == platform::kCloseEnding;
      takeEvent(e);
      // The ending program asked this window to close: one that stays open (its user kept
      // the edit) stops the ending; one that closes passes the close on to the window of
      // this thread under it.
      if (ending && !done_) screen().closeRefused(id_);
      endingClose_ = endingClose_ || (ending && done_);
    }
    beforeClose();
    // A window that the user never moved has no place of its own to remember.
    if (placement_.x != platform::kDefaultPosition || placement_.maximized || placement_.minimized)
      session_.settings().save(def_.procedure, placement_, def_.resizable);
    screen().close(id_);
    session_.windows.pop_back();
    const platform::WindowId below = session_.topWindow();
    bool belowCloses = false;
    for (platform::Event& e : closesBelow) {
      if (endingClose_ && e.window == below) e.key = platform::kCloseEnding;
      belowCloses = belowCloses || e.window == below;
      session_.events().post(std::move(e));
    }
    if (endingClose_ && below && !belowCloses) {
      platform::Event e;
      e.kind = platform::EventKind::CloseWindow;
      e.window = below;
      e.key = platform::kCloseEnding;
      session_.events().post(std::move(e));
    }
  }
  closeTables();
  session_.popProcedure();
  session_.response = response_;
  return response_;
}

base::Level WindowProcedure::openUses(std::initializer_list<data::Handle> relations,
                                      std::initializer_list<data::Handle> tables) {
  for (data::Handle h : relations) {
    if (session_.relation(h).open() != base::Level::Benign) {
      closeUses();
      return base::Level::Fatal;
    }
    uses_.push_back({h, true});
  }
  for (data::Handle h : tables) {
    if (session_[h].open() != base::Level::Benign) {
      closeUses();
      return base::Level::Fatal;
    }
    uses_.push_back({h, false});
  }
  return base::Level::Benign;
}

void WindowProcedure::closeUses() {
  for (auto it = uses_.rbegin(); it != uses_.rend(); ++it) {
    if (it->relation)
      session_.relation(it->handle).close();
    else
      session_[it->handle].close();
  }
  uses_.clear();
}

bool WindowProcedure::holds(platform::WindowId window) const {
  for (platform::WindowId w : session_.windows)
    if (w == window && w != id_) return true;
  return false;
}

void WindowProcedure::takeEvent(const platform::Event& e) {
  switch (e.kind) {
    case platform::EventKind::Accepted:
      accepted(e);
      break;
    case platform::EventKind::CloseWindow:
      closeRequested();
      break;
    default:
      break;
  }
}

}  // namespace ormile::windows
