#pragma once
// One thread parks, any thread unparks. An unpark that finds nobody parked leaves a token, and
// the next park consumes it and returns at once, so a wake-up sent just before the sleeper
// gets to sleep is never lost. Only an unpark that finds the sleeper actually asleep calls the
// system; the real-time side relies on that to stay free of system calls in the common case.

#include <atomic>
#include <cstdint>

namespace tessaron::denoise {

class Parker {
 public:
  // Returns after an unpark, at once when a token is waiting. Only one thread may park.
  void park() noexcept;
  // Wakes the parked thread or leaves a token. True when it had to call the system, that is
  // when the other thread was asleep.
  bool unpark() noexcept;
  // The parking thread is asleep (or about to sleep) with no token waiting; what it wrote
  // before it parked is visible to the caller that sees this.
  bool parked() const noexcept { return state_.load(std::memory_order_acquire) == kParked; }

 private:
  static constexpr std::int32_t kParked = -1;
  static constexpr std::int32_t kIdle = 0;
  static constexpr std::int32_t kToken = 1;

  std::atomic<std::int32_t> state_{kIdle};
};

}  // namespace tessaron::denoise
