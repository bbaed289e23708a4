// Helpers of the Qt tests: waiting for events while the GUI thread serves the display, and
// finding widgets. GUI thread only.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <chrono>
#include <optional>

#include "platform/events.h"
#include "platform/qt/qt_screen.h"

namespace ormile::platform::testing {

// Long enough for a loaded machine; a bound, not a measurement.
constexpr std::chrono::seconds kPatience{20};

// Serves the display until `queue` has an event and returns it; nullopt when none came.
inline std::optional<Event> nextEvent(QtScreen& screen, EventQueue& queue) {
  if (!screen.serveUntil([&] { return !queue.empty(); }, kPatience)) return std::nullopt;
  return queue.take();
}

// The next event of `kind`, skipping others (focus and placement reports come and go).
inline std::optional<Event> nextOf(QtScreen& screen, EventQueue& queue, EventKind kind) {
  for (;;) {
    auto e = nextEvent(screen, queue);
    if (!e || e->kind == kind) return e;
  }
}

// Events that are not about focus, placement or the rows a list holds, which the display
// reports on its own.
inline std::optional<Event> nextInput(QtScreen& screen, EventQueue& queue) {
  for (;;) {
    auto e = nextEvent(screen, queue);
    if (!e) return e;
    if (e->kind != EventKind::Placement && e->kind != EventKind::GainedFocus &&
        e->kind != EventKind::LostFocus && e->kind != EventKind::ListRows)
      return e;
  }
}

// Lets the display finish what it does on its own after a change (layouts, resizes, focus:
// events of the GUI thread, handled here to the last) and drops what it reported so far.
// No time is waited: the calls of a test on the GUI thread take effect as they are made.
inline void settle() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}
inline void drain(QtScreen& screen, EventQueue& queue) {
  (void)screen;
  settle();
  while (!queue.empty()) queue.take();
}

// The visible message box, once it is up; null when none came.
inline QMessageBox* waitForBox(QtScreen& screen) {
  QMessageBox* found = nullptr;
  screen.serveUntil(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) found = b;
        return found != nullptr;
      },
      kPatience);
  return found;
}

}  // namespace ormile::platform::testing
