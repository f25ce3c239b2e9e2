#pragma once
// exp, log and pow of f32 for the voice stages, four values at a time with SSE2.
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

namespace tessaron::dsp {

namespace fast_math_detail {
inline std::atomic<bool> library_math{false};
}  // namespace fast_math_detail

inline void use_library_math(bool on) noexcept {
  fast_math_detail::library_math.store(on, std::memory_order_relaxed);
}
inline bool library_math() noexcept { return fast_math_detail::library_math.load(std::memory_order_relaxed); }

// e^x. Beyond [-87, 88] the argument is held at the end (the result stays a normal float); NaN
// stays NaN.
inline __m128 exp4(__m128 x) noexcept {
  // max and min return their second operand when either is NaN: x.
  x = _mm_min_ps(_mm_set1_ps(88.0f), _mm_max_ps(_mm_set1_ps(-87.0f), x));
  // x = n ln2 + r, |r| <= ln2 / 2, with ln2 in two parts so that n * hi is exact.
  const __m128i ni = _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(1.44269504f)));
  const __m128 n = _mm_cvtepi32_ps(ni);
  __m128 r = _mm_sub_ps(x, _mm_mul_ps(n, _mm_set1_ps(0.693359375f)));
  r = _mm_sub_ps(r, _mm_mul_ps(n, _mm_set1_ps(-2.12194440e-4f)));
  // e^r by its Taylor series to r^7 (the first term left out is below 5e-9 of the result),
  // in pairs of terms (Estrin's scheme) so that its chain of dependent operations is short.
  const __m128 r2 = _mm_mul_ps(r, r);
  const __m128 r4 = _mm_mul_ps(r2, r2);
  const __m128 t01 = _mm_add_ps(_mm_set1_ps(1.0f), r);
  const __m128 t23 = _mm_add_ps(_mm_set1_ps(0.5f), _mm_mul_ps(_mm_set1_ps(1.0f / 6.0f), r));
  const __m128 t45 = _mm_add_ps(_mm_set1_ps(1.0f / 24.0f), _mm_mul_ps(_mm_set1_ps(1.0f / 120.0f), r));
  const __m128 t67 = _mm_add_ps(_mm_set1_ps(1.0f / 720.0f), _mm_mul_ps(_mm_set1_ps(1.0f / 5040.0f), r));
  const __m128 t03 = _mm_add_ps(t01, _mm_mul_ps(t23, r2));
  const __m128 t47 = _mm_add_ps(t45, _mm_mul_ps(t67, r2));
  const __m128 p = _mm_add_ps(t03, _mm_mul_ps(t47, r4));
  // Times 2^n, built in the exponent field (n is within [-126, 127] here).
  const __m128i scale = _mm_slli_epi32(_mm_add_epi32(ni, _mm_set1_epi32(127)), 23);
  return _mm_mul_ps(p, _mm_castsi128_ps(scale));
}

// ln x for positive normal x (the stages floor their powers well above the normal range's
// end); other inputs give meaningless values.
inline __m128 log4(__m128 x) noexcept {
  // x = 2^e m with m in [1/sqrt 2, sqrt 2): e from the bits of x relative to 1/sqrt 2.
  const __m128i bits = _mm_castps_si128(x);
  const __m128i e = _mm_srai_epi32(_mm_sub_epi32(bits, _mm_set1_epi32(0x3F3504F3)), 23);
  const __m128 m = _mm_castsi128_ps(_mm_sub_epi32(bits, _mm_slli_epi32(e, 23)));
  // ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| <= 0.172: the series to s^9 leaves out
  // less than 2e-9 of the result.
  const __m128 f = _mm_sub_ps(m, _mm_set1_ps(1.0f));
  const __m128 s = _mm_div_ps(f, _mm_add_ps(f, _mm_set1_ps(2.0f)));
  const __m128 s2 = _mm_mul_ps(s, s);
  __m128 p = _mm_set1_ps(2.0f / 9.0f);
  p = _mm_add_ps(_mm_mul_ps(p, s2), _mm_set1_ps(2.0f / 7.0f));
  p = _mm_add_ps(_mm_mul_ps(p, s2), _mm_set1_ps(2.0f / 5.0f));
  p = _mm_add_ps(_mm_mul_ps(p, s2), _mm_set1_ps(2.0f / 3.0f));
  p = _mm_add_ps(_mm_mul_ps(p, s2), _mm_set1_ps(2.0f));
  const __m128 ln_m = _mm_mul_ps(p, s);
  // e ln2, in two parts so that e * hi is exact.
  const __m128 ef = _mm_cvtepi32_ps(e);
  const __m128 low = _mm_add_ps(ln_m, _mm_mul_ps(ef, _mm_set1_ps(-2.12194440e-4f)));
  return _mm_add_ps(_mm_mul_ps(ef, _mm_set1_ps(0.693359375f)), low);
}

// x^y for positive normal x.
inline __m128 pow4(__m128 x, float y) noexcept { return exp4(_mm_mul_ps(_mm_set1_ps(y), log4(x))); }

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
// f over n values, out may be in: `library` one value at a time, or `own` four at a time and
// the tail one by one (in lane 0, which computes what every lane computes).
template <class Library, class Own>
inline void over_n(const float* in, float* out, std::size_t n, Library library, Own own) noexcept {
  if (tessaron::dsp::library_math()) {
    for (std::size_t i = 0; i < n; ++i) out[i] = library(in[i]);
    return;
  }
  const std::size_t full = n - n % 4;
  std::size_t i = 0;
  for (; i < full; i += 4) _mm_storeu_ps(out + i, own(_mm_loadu_ps(in + i)));
  for (; i < n; ++i) out[i] = _mm_cvtss_f32(own(_mm_set1_ps(in[i])));
}
}  // namespace fast_math_detail

// The functions over n values; out may be in.
inline void exp_n(const float* in, float* out, std::size_t n) noexcept {
  fast_math_detail::over_n(in, out, n, [](float v) { return std::exp(v); }, [](__m128 v) { return exp4(v); });
}
inline void log_n(const float* in, float* out, std::size_t n) noexcept {
  fast_math_detail::over_n(in, out, n, [](float v) { return std::log(v); }, [](__m128 v) { return log4(v); });
}
inline void pow_n(const float* in, float y, float* out, std::size_t n) noexcept {
  fast_math_detail::over_n(in, out, n, [y](float v) { return std::pow(v, y); }, [y](__m128 v) { return pow4(v, y); });
}

}  // namespace tessaron::dsp
