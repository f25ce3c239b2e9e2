/*
 * Registers nothing: callers always get null, the not-registered result.
 */
#include "apo/src/denoise/platform/pro_audio.h"

namespace tessaron::denoise::platform {

void* enter_pro_audio() noexcept { return nullptr; }

void leave_pro_audio(void*) noexcept {}

}  // namespace tessaron::denoise::platform
