#include "apo/src/denoise/platform/address_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessaron::denoise::platform {
namespace {

// The atomic's object representation is the plain 32-bit word the kernel compares.
std::int32_t* raw(std::atomic<std::int32_t>& word) noexcept {
  return reinterpret_cast<std::int32_t*>(&word);
}

}  // namespace

void wait_on_address(std::atomic<std::int32_t>& word, std::int32_t expected) noexcept {
  syscall(SYS_futex, raw(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void wake_one_on_address(std::atomic<std::int32_t>& word) noexcept {
  syscall(SYS_futex, raw(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace tessaron::denoise::platform
