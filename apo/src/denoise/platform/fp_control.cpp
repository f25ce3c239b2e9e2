#include "apo/src/denoise/platform/fp_control.h"

// The control word belongs to the processor, not the operating system: both builds target
// x86-64, where SSE is always present, so one implementation serves both.
#include <xmmintrin.h>

namespace tessaron::denoise::platform {

void flush_denormals_to_zero() noexcept { _mm_setcsr(_mm_getcsr() | kFlushDenormalsBits); }

std::uint32_t fp_control_word() noexcept { return _mm_getcsr(); }

}  // namespace tessaron::denoise::platform
