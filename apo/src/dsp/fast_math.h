#pragma once
// exp, log and pow of f32 for the voice stages, four values at a time with SSE2 and, over
// blocks, eight at a time with AVX2 where the processor has it (the same bits either way).
//
// The stages call an elementary function several times per sample (the leveler four times,
// the saturation once, the de-esser and the plosive reducer where they act), and the C
// library's scalar calls took about a quarter of the stages' time. These are a few ulp from
// the exact value (fast_math_test measures them over the stages' ranges), far below anything
// audible, and they give the same bits on every platform, so the stages' per-sample gains do
// not depend on how the DLL's C runtime or glibc round.
//
// Every lane does the same operations, so a value computed alone (exp1, log1, pow1) equals the
// same value computed among three or seven others; the stages' per-sample and block paths stay
// identical bit for bit.

#include <cstddef>

#include "lib/simd/lanes.h"
#include "lib/simd/width.h"

namespace tessaron::dsp {

namespace fast_math_detail::four {
using L = simd::Lanes4;
#include "apo/src/dsp/lane_math.inc"
}  // namespace fast_math_detail::four

// One value, the same bits as in a lane of the block functions.
inline float exp1(float x) noexcept {
  using L = simd::Lanes4;
  return L::first(fast_math_detail::four::exp_lanes(L::set1(x)));
}
inline float log1(float x) noexcept {
  using L = simd::Lanes4;
  return L::first(fast_math_detail::four::log_lanes(L::set1(x)));
}
inline float pow1(float x, float y) noexcept {
  using L = simd::Lanes4;
  return L::first(fast_math_detail::four::pow_lanes(L::set1(x), y));
}

namespace fast_math_detail {
// The eight-lane forms (fast_math_avx2.cpp) over the full groups of eight of n values; they
// return how many values they did.
std::size_t exp_eight(const float* in, float* out, std::size_t n) noexcept;
std::size_t pow_eight(const float* in, float y, float* out, std::size_t n) noexcept;

// f over n values, out may be in: `eight` over the groups of eight it can where the width is
// eight (it returns how many it did), `four` four at a time over the rest, and the tail one by
// one (in lane 0, which computes what every lane computes).
template <class Four, class Eight>
inline void over_n(const float* in, float* out, std::size_t n, simd::Width width, Four four, Eight eight) noexcept {
  using L = simd::Lanes4;
  const std::size_t full = n - n % 4;
  std::size_t i = simd::usable(width) == simd::Width::eight ? eight(in, out, n) : 0;
  for (; i < full; i += 4) L::store(out + i, four(L::load(in + i)));
  for (; i < n; ++i) out[i] = L::first(four(L::set1(in[i])));
}
}  // namespace fast_math_detail

// The functions over n values; out may be in. `width` is the processor's unless a caller
// (a test comparing the two) asks for one.
inline void exp_n(const float* in, float* out, std::size_t n, simd::Width width = simd::widest()) noexcept {
  fast_math_detail::over_n(
      in, out, n, width, [](simd::Lanes4::F v) { return fast_math_detail::four::exp_lanes(v); },
      [](const float* a, float* b, std::size_t m) { return fast_math_detail::exp_eight(a, b, m); });
}
inline void pow_n(const float* in, float y, float* out, std::size_t n, simd::Width width = simd::widest()) noexcept {
  fast_math_detail::over_n(
      in, out, n, width, [y](simd::Lanes4::F v) { return fast_math_detail::four::pow_lanes(v, y); },
      [y](const float* a, float* b, std::size_t m) { return fast_math_detail::pow_eight(a, y, b, m); });
}

}  // namespace tessaron::dsp
