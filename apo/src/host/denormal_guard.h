#pragma once
// Flush-to-zero and denormals-are-zero for the duration of one processing call. Recursive
// filters decaying toward silence otherwise crawl through denormal numbers, which cost a
// hundred times more per operation on x86 and can blow the engine's deadline. The engine's
// thread gets its own control word back when the call returns.

#include <cstdint>

#include <xmmintrin.h>

#include "apo/src/denoise/platform/fp_control.h"

namespace tessaron::host {

// The same bits the denoiser worker sets for its whole life.
using denoise::platform::kFlushDenormalsBits;

class DenormalGuard {
 public:
  DenormalGuard() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushDenormalsBits); }
  ~DenormalGuard() { _mm_setcsr(saved_); }
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
  unsigned int saved_;
};

}  // namespace tessaron::host
