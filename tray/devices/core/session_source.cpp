/*
 * Passes session events from the pushing threads to the taking one in batches, with one wake for
 * each batch.
 */
#include "tray/devices/core/session_source.h"

#include <utility>

namespace tessaron::devices {

void SessionEventQueue::push(SessionEvent event) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = events_.empty();
    events_.push_back(std::move(event));
  }
  if (first && wake_) wake_();
}

std::vector<SessionEvent> SessionEventQueue::take() {
  std::lock_guard lock(mutex_);
  // Leaves the queue empty, so the next push wakes again.
  return std::exchange(events_, {});
}

void SessionEventQueue::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace tessaron::devices
