/*
 * Keeps a per-thread pointer to the Session built last on that thread, so ScreenAnswerer can make
 * each message box modal to the asking thread's top window, or to none.
 */
#include "windows/session.h"

namespace ormile::windows {
namespace {
thread_local Session* tCurrent = nullptr;
}

Session::Session(const Services& services)
    : services_(services), data_(services.storeLocation(), *services.messages) {
  tCurrent = this;
}

Session::~Session() {
  // Cleared only while it still points here, so destroying an older session leaves a newer one
  // current.
  if (tCurrent == this) tCurrent = nullptr;
}

Session* Session::current() {
  return tCurrent;
}

base::Answer ScreenAnswerer::ask(const base::ShownMessage& message) {
  Session* s = Session::current();
  return screen_.ask(s ? s->topWindow() : 0, message);
}

}  // namespace ormile::windows
