/*
 * Sleeps and wakes threads of one process through WaitOnAddress.
 */
#include "apo/src/denoise/platform/address_wait.h"

#include <windows.h>

#include <synchapi.h>

namespace tessaron::denoise::platform {

void wait_on_address(std::atomic<std::int32_t>& word, std::int32_t expected) noexcept {
  // The comparison value is passed by address; the by-value parameter stays alive for the whole
  // wait.
  WaitOnAddress(reinterpret_cast<volatile VOID*>(&word), &expected, sizeof(expected), INFINITE);
}

void wake_one_on_address(std::atomic<std::int32_t>& word) noexcept {
  WakeByAddressSingle(reinterpret_cast<PVOID>(&word));
}

}  // namespace tessaron::denoise::platform
