#include "apo/src/denoise/parker.h"

#include "apo/src/denoise/platform/address_wait.h"

namespace tessaron::denoise {

void Parker::park() noexcept {
  // Token -> Idle: consume it and go on. Idle -> Parked: go to sleep.
  if (state_.fetch_sub(1, std::memory_order_acq_rel) == kToken) return;
  for (;;) {
    platform::wait_on_address(state_, kParked);
    std::int32_t token = kToken;
    if (state_.compare_exchange_strong(token, kIdle, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
      return;
    }
    // Woken without a token (a spurious return): still parked.
  }
}

bool Parker::unpark() noexcept {
  if (state_.exchange(kToken, std::memory_order_release) != kParked) return false;
  platform::wake_one_on_address(state_);
  return true;
}

}  // namespace tessaron::denoise
