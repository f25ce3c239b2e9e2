#pragma once
// Sleeping on a 32-bit word until another thread wakes it: futex natively, WaitOnAddress on
// Windows. Both may return spuriously, so callers re-check the word.

#include <atomic>
#include <cstdint>

namespace tessaron::denoise::platform {

static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t));
static_assert(std::atomic<std::int32_t>::is_always_lock_free);

// Sleeps while `word` holds `expected`; returns at once when it does not. No time-out.
void wait_on_address(std::atomic<std::int32_t>& word, std::int32_t expected) noexcept;
// Wakes one thread sleeping on `word`, if any.
void wake_one_on_address(std::atomic<std::int32_t>& word) noexcept;

}  // namespace tessaron::denoise::platform
