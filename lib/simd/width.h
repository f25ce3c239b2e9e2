#pragma once
// Which vector width runs. The processor decides once per process; a caller that must run a
// given width (a test comparing the two, a benchmark) passes it in.

namespace tessaron::simd {

enum class Width { four, eight };

// Whether the processor has AVX2 (and FMA) and the system saves the wide registers.
bool has_avx2() noexcept;
bool has_avx2_fma() noexcept;

// eight where has_avx2(), else four.
Width widest() noexcept;

// The width asked for where the processor runs it, else four.
inline Width usable(Width asked) noexcept { return asked == Width::eight && !has_avx2() ? Width::four : asked; }

}  // namespace tessaron::simd
