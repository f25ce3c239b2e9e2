/*
 * Registers the calling thread with the multimedia scheduler through avrt and reverts it.
 */
#include "apo/src/denoise/platform/pro_audio.h"

#include <windows.h>

#include <avrt.h>

namespace tessaron::denoise::platform {

void* enter_pro_audio() noexcept {
  // Must be zero on a thread's first registration; the index written back is not kept.
  DWORD task_index = 0;
  return AvSetMmThreadCharacteristicsW(L"Pro Audio", &task_index);
}

void leave_pro_audio(void* registration) noexcept {
  if (registration != nullptr) AvRevertMmThreadCharacteristics(registration);
}

}  // namespace tessaron::denoise::platform
