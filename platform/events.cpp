/*
 * A mutex-guarded FIFO of events: post appends and wakes one waiting taker, both take overloads
 * block (one up to a timeout) for the front event, and the posted and taken counters let a caller
 * tell when a numbered post has been consumed.
 */
#include "platform/events.h"

namespace ormile::platform {

uint64_t EventQueue::post(Event e) {
  uint64_t n = 0;
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
    n = ++posted_;
  }
  // Notifying after the lock is released lets the woken taker acquire the mutex at once.
  ready_.notify_one();
  return n;
}

Event EventQueue::take() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !events_.empty(); });
  Event e = std::move(events_.front());
  events_.pop_front();
  ++taken_;
  return e;
}

std::optional<Event> EventQueue::take(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_for(lock, timeout, [&] { return !events_.empty(); })) return std::nullopt;
  Event e = std::move(events_.front());
  events_.pop_front();
  ++taken_;
  return e;
}

uint64_t EventQueue::taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

bool EventQueue::empty() const {
  std::lock_guard lock(mutex_);
  return events_.empty();
}

}  // namespace ormile::platform
