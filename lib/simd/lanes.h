#pragma once
// Lanes of four floats (SSE2, which every x86-64 processor has) and of eight (AVX2, for code
// compiled for it and run only where widest() says so), with the same operations under the
// same names, so that code written once over `L` compiles to either width.
//
// Every operation is the plain IEEE one in each lane; neither width fuses a multiply and an
// add, so a value computed eight at a time has the bits it has four at a time. Code that wants
// fused multiply-adds adds them itself (lib/onnx's kernels do).
//
// Lanes4::F is the compiler's own vector type as well: +, -, * and brace initialisation work on
// it directly, which the FFT's butterflies use.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessaron::simd {

#define TESSARON_LANES4 __attribute__((always_inline)) static inline
#define TESSARON_LANES8 __attribute__((target("avx2"), always_inline)) static inline

struct Lanes4 {
  using F = __m128;
  using I = __m128i;
  static constexpr std::size_t kCount = 4;

  TESSARON_LANES4 F set1(float v) { return _mm_set1_ps(v); }
  TESSARON_LANES4 F zero() { return _mm_setzero_ps(); }
  TESSARON_LANES4 F load(const float* p) { return _mm_loadu_ps(p); }
  TESSARON_LANES4 void store(float* p, F v) { _mm_storeu_ps(p, v); }
  TESSARON_LANES4 float first(F v) { return _mm_cvtss_f32(v); }
  TESSARON_LANES4 F add(F a, F b) { return _mm_add_ps(a, b); }
  TESSARON_LANES4 F sub(F a, F b) { return _mm_sub_ps(a, b); }
  TESSARON_LANES4 F mul(F a, F b) { return _mm_mul_ps(a, b); }
  TESSARON_LANES4 F div(F a, F b) { return _mm_div_ps(a, b); }
  // The second operand unless the first compares less (greater): NaN gives the second.
  TESSARON_LANES4 F min(F a, F b) { return _mm_min_ps(a, b); }
  TESSARON_LANES4 F max(F a, F b) { return _mm_max_ps(a, b); }
  // Comparisons give all ones where true, all zeros where false (false where either is NaN).
  TESSARON_LANES4 F less(F a, F b) { return _mm_cmplt_ps(a, b); }
  TESSARON_LANES4 F less_equal(F a, F b) { return _mm_cmple_ps(a, b); }
  TESSARON_LANES4 F greater(F a, F b) { return _mm_cmpgt_ps(a, b); }
  TESSARON_LANES4 F greater_equal(F a, F b) { return _mm_cmpge_ps(a, b); }
  TESSARON_LANES4 F equal(F a, F b) { return _mm_cmpeq_ps(a, b); }
  TESSARON_LANES4 F bit_and(F a, F b) { return _mm_and_ps(a, b); }
  TESSARON_LANES4 F bit_andnot(F a, F b) { return _mm_andnot_ps(a, b); }
  TESSARON_LANES4 F bit_or(F a, F b) { return _mm_or_ps(a, b); }
  // yes where the comparison mask is set, no elsewhere.
  TESSARON_LANES4 F select(F mask, F yes, F no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }
  // |v|: the sign bit cleared, as std::fabs.
  TESSARON_LANES4 F abs(F v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
  // One bit per lane (lane k in bit k), set where the lane's sign bit is: a mask's lanes.
  TESSARON_LANES4 int lane_bits(F mask) { return _mm_movemask_ps(mask); }
  TESSARON_LANES4 I round_to_int(F v) { return _mm_cvtps_epi32(v); }
  TESSARON_LANES4 F to_float(I v) { return _mm_cvtepi32_ps(v); }
  TESSARON_LANES4 I bits(F v) { return _mm_castps_si128(v); }
  TESSARON_LANES4 F from_bits(I v) { return _mm_castsi128_ps(v); }
  TESSARON_LANES4 I set1_int(std::int32_t v) { return _mm_set1_epi32(v); }
  TESSARON_LANES4 I add_int(I a, I b) { return _mm_add_epi32(a, b); }
  TESSARON_LANES4 I sub_int(I a, I b) { return _mm_sub_epi32(a, b); }
  TESSARON_LANES4 I shift_left_23(I v) { return _mm_slli_epi32(v, 23); }
  TESSARON_LANES4 I shift_right_23(I v) { return _mm_srai_epi32(v, 23); }
  // 2^n as floats, for n within the normal exponents.
  TESSARON_LANES4 F pow2(I n) { return from_bits(shift_left_23(add_int(n, set1_int(127)))); }
  // The lanes' sum, ((0 + 1) + (2 + 3)).
  TESSARON_LANES4 float sum(F v) {
    const F pairs = _mm_add_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
  }
  // All ones in the lanes whose byte at p[k] is zero.
  TESSARON_LANES4 F zero_bytes(const std::uint8_t* p) {
    std::int32_t four;
    std::memcpy(&four, p, sizeof four);
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128());
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_unpacklo_epi16(words, _mm_setzero_si128()), _mm_setzero_si128()));
  }
};

struct Lanes8 {
  using F = __m256;
  using I = __m256i;
  static constexpr std::size_t kCount = 8;

  TESSARON_LANES8 F set1(float v) { return _mm256_set1_ps(v); }
  TESSARON_LANES8 F zero() { return _mm256_setzero_ps(); }
  TESSARON_LANES8 F load(const float* p) { return _mm256_loadu_ps(p); }
  TESSARON_LANES8 void store(float* p, F v) { _mm256_storeu_ps(p, v); }
  TESSARON_LANES8 float first(F v) { return _mm256_cvtss_f32(v); }
  TESSARON_LANES8 F add(F a, F b) { return _mm256_add_ps(a, b); }
  TESSARON_LANES8 F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  TESSARON_LANES8 F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  TESSARON_LANES8 F div(F a, F b) { return _mm256_div_ps(a, b); }
  TESSARON_LANES8 F min(F a, F b) { return _mm256_min_ps(a, b); }
  TESSARON_LANES8 F max(F a, F b) { return _mm256_max_ps(a, b); }
  // Ordered, like SSE's comparisons: false where either is NaN.
  TESSARON_LANES8 F less(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  TESSARON_LANES8 F less_equal(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
  TESSARON_LANES8 F greater(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
  TESSARON_LANES8 F greater_equal(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }
  TESSARON_LANES8 F equal(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  TESSARON_LANES8 F bit_and(F a, F b) { return _mm256_and_ps(a, b); }
  TESSARON_LANES8 F bit_andnot(F a, F b) { return _mm256_andnot_ps(a, b); }
  TESSARON_LANES8 F bit_or(F a, F b) { return _mm256_or_ps(a, b); }
  TESSARON_LANES8 F select(F mask, F yes, F no) { return _mm256_blendv_ps(no, yes, mask); }
  TESSARON_LANES8 F abs(F v) { return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }
  TESSARON_LANES8 int lane_bits(F mask) { return _mm256_movemask_ps(mask); }
  TESSARON_LANES8 I round_to_int(F v) { return _mm256_cvtps_epi32(v); }
  TESSARON_LANES8 F to_float(I v) { return _mm256_cvtepi32_ps(v); }
  TESSARON_LANES8 I bits(F v) { return _mm256_castps_si256(v); }
  TESSARON_LANES8 F from_bits(I v) { return _mm256_castsi256_ps(v); }
  TESSARON_LANES8 I set1_int(std::int32_t v) { return _mm256_set1_epi32(v); }
  TESSARON_LANES8 I add_int(I a, I b) { return _mm256_add_epi32(a, b); }
  TESSARON_LANES8 I sub_int(I a, I b) { return _mm256_sub_epi32(a, b); }
  TESSARON_LANES8 I shift_left_23(I v) { return _mm256_slli_epi32(v, 23); }
  TESSARON_LANES8 I shift_right_23(I v) { return _mm256_srai_epi32(v, 23); }
  TESSARON_LANES8 F pow2(I n) { return from_bits(shift_left_23(add_int(n, set1_int(127)))); }
  // The lanes' sum: the two halves added, then as Lanes4::sum.
  TESSARON_LANES8 float sum(F v) { return Lanes4::sum(_mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1))); }
  TESSARON_LANES8 F zero_bytes(const std::uint8_t* p) {
    std::int64_t eight;
    std::memcpy(&eight, p, sizeof eight);
    const __m256i words = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight));
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(words, _mm256_setzero_si256()));
  }
};

#undef TESSARON_LANES4
#undef TESSARON_LANES8

}  // namespace tessaron::simd

// Between these two every function is compiled for AVX2 (without FMA): a unit's eight-lane
// code, which runs only where has_avx2() (width.h). A lambda's call operator does not take the
// target: code that must be eight lanes wide is written out as functions.
#if defined(__clang__)
#define TESSARON_BEGIN_AVX2 _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define TESSARON_END_AVX2 _Pragma("clang attribute pop")
#else
#define TESSARON_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define TESSARON_END_AVX2 _Pragma("GCC pop_options")
#endif
