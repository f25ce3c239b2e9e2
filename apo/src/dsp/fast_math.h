#pragma once
// exp, log and pow of f32 for the voice stages, four values at a time with SSE2 and, over
// blocks, eight at a time with AVX2 where the processor has it (the same bits either way).
//
// The stages call an elementary function several times per sample (the leveler four times,
// the saturation once, the de-esser and the plosive reducer where they act), and the C
// library's scalar calls took about a quarter of the stages' time. These are a few ulp from
// the exact value (fast_math_test measures them over the stages' ranges), far below anything
// audible, and they give the same bits on every platform, so the stages' per-sample gains no
// longer depend on how the DLL's C runtime or glibc round.
//
// Every lane does the same operations, so a value computed alone (exp1, log1, pow1) equals the
// same value computed among three others; the stages' per-sample and block paths stay
// identical bit for bit.
//
// use_library_math(true) switches the block and scalar functions to the C library's expf,
// logf and powf for the whole process: the chain's digest test does so, because its digests
// pin the chain's arithmetic as it was recorded with glibc's functions.

#include <emmintrin.h>

#include <atomic>
#include <cmath>
#include <cstddef>

#include "apo/src/dsp/vector_lanes.h"

namespace tessaron::dsp {

namespace fast_math_detail {
inline std::atomic<bool> library_math{false};
}  // namespace fast_math_detail

inline void use_library_math(bool on) noexcept {
  fast_math_detail::library_math.store(on, std::memory_order_relaxed);
}
inline bool library_math() noexcept { return fast_math_detail::library_math.load(std::memory_order_relaxed); }

namespace fast_math_detail::four {
using L = Lanes4;
#include "apo/src/dsp/lane_math.inc"
}  // namespace fast_math_detail::four

inline __m128 exp4(__m128 x) noexcept { return fast_math_detail::four::exp_lanes(x); }
inline __m128 log4(__m128 x) noexcept { return fast_math_detail::four::log_lanes(x); }
inline __m128 pow4(__m128 x, float y) noexcept { return fast_math_detail::four::pow_lanes(x, y); }

// One value, the same bits as in a lane of the four-wide functions.
inline float exp1(float x) noexcept {
  return library_math() ? std::exp(x) : _mm_cvtss_f32(exp4(_mm_set1_ps(x)));
}
inline float log1(float x) noexcept {
  return library_math() ? std::log(x) : _mm_cvtss_f32(log4(_mm_set1_ps(x)));
}
inline float pow1(float x, float y) noexcept {
  return library_math() ? std::pow(x, y) : _mm_cvtss_f32(pow4(_mm_set1_ps(x), y));
}

namespace fast_math_detail {
// The eight-lane forms (eight_lanes.cpp) over the full groups of eight of n values; they return
// how many values they did.
std::size_t exp_eight(const float* in, float* out, std::size_t n) noexcept;
std::size_t log_eight(const float* in, float* out, std::size_t n) noexcept;
std::size_t pow_eight(const float* in, float y, float* out, std::size_t n) noexcept;

// f over n values, out may be in: `library` one value at a time, or `eight` over the groups of
// eight it can (it returns how many it did), `own` four at a time over the rest and the tail one
// by one (in lane 0, which computes what every lane computes).
template <class Library, class Own, class Eight>
inline void over_n(const float* in, float* out, std::size_t n, Library library, Own own, Eight eight) noexcept {
  if (tessaron::dsp::library_math()) {
    for (std::size_t i = 0; i < n; ++i) out[i] = library(in[i]);
    return;
  }
  const std::size_t full = n - n % 4;
  std::size_t i = eight_lanes() ? eight(in, out, n) : 0;
  for (; i < full; i += 4) _mm_storeu_ps(out + i, own(_mm_loadu_ps(in + i)));
  for (; i < n; ++i) out[i] = _mm_cvtss_f32(own(_mm_set1_ps(in[i])));
}
}  // namespace fast_math_detail

// The functions over n values; out may be in.
inline void exp_n(const float* in, float* out, std::size_t n) noexcept {
  fast_math_detail::over_n(in, out, n, [](float v) { return std::exp(v); }, [](__m128 v) { return exp4(v); },
                           [](const float* a, float* b, std::size_t m) { return fast_math_detail::exp_eight(a, b, m); });
}
inline void log_n(const float* in, float* out, std::size_t n) noexcept {
  fast_math_detail::over_n(in, out, n, [](float v) { return std::log(v); }, [](__m128 v) { return log4(v); },
                           [](const float* a, float* b, std::size_t m) { return fast_math_detail::log_eight(a, b, m); });
}
inline void pow_n(const float* in, float y, float* out, std::size_t n) noexcept {
  fast_math_detail::over_n(in, out, n, [y](float v) { return std::pow(v, y); }, [y](__m128 v) { return pow4(v, y); },
                           [y](const float* a, float* b, std::size_t m) { return fast_math_detail::pow_eight(a, y, b, m); });
}

}  // namespace tessaron::dsp
