#pragma once
// The SSE control word of the calling thread. Denormal arithmetic is many times slower than
// normal arithmetic, and recursive filters decaying toward silence produce it constantly.

#include <cstdint>

namespace tessaron::denoise::platform {

// MXCSR flush-to-zero (bit 15) and denormals-are-zero (bit 6).
inline constexpr std::uint32_t kFlushDenormalsBits = 0x8040;

// Sets both bits on the calling thread; the rest of the control word is kept.
void flush_denormals_to_zero() noexcept;
// The calling thread's control word.
std::uint32_t fp_control_word() noexcept;

}  // namespace tessaron::denoise::platform
