#pragma once
// The two vector widths the kernels are written over: SSE (four lanes, which every x86-64
// processor has) and AVX2 with FMA (eight lanes, chosen at run time). A kernel written once
// against `W` compiles to either; the operations keep each width's own arithmetic (SSE
// multiplies then adds, AVX2 fuses), so each table gives what its hand-written kernels gave.
// Only for x86-64 builds; the members are inlined into kernels compiled for their width.

#include <immintrin.h>

#include <cstddef>

namespace tessaron::onnx::kernels {

#define TESSARON_SSE_OP __attribute__((always_inline)) static inline
#define TESSARON_AVX2_OP __attribute__((target("avx2,fma"), always_inline)) static inline

struct Sse {
  using V = __m128;
  using VI = __m128i;
  static constexpr size_t kLanes = 4;
  // Tails shorter than a vector go element by element (SSE has no masked loads).
  static constexpr bool kMaskedTail = false;

  TESSARON_SSE_OP V zero() { return _mm_setzero_ps(); }
  TESSARON_SSE_OP V set1(float v) { return _mm_set1_ps(v); }
  TESSARON_SSE_OP V load(const float* p) { return _mm_loadu_ps(p); }
  TESSARON_SSE_OP void store(float* p, V v) { _mm_storeu_ps(p, v); }
  TESSARON_SSE_OP V add(V a, V b) { return _mm_add_ps(a, b); }
  TESSARON_SSE_OP V sub(V a, V b) { return _mm_sub_ps(a, b); }
  TESSARON_SSE_OP V mul(V a, V b) { return _mm_mul_ps(a, b); }
  TESSARON_SSE_OP V div(V a, V b) { return _mm_div_ps(a, b); }
  TESSARON_SSE_OP V min(V a, V b) { return _mm_min_ps(a, b); }
  TESSARON_SSE_OP V max(V a, V b) { return _mm_max_ps(a, b); }
  // a * b + c and c - a * b.
  TESSARON_SSE_OP V madd(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
  TESSARON_SSE_OP V nmadd(V a, V b, V c) { return _mm_sub_ps(c, _mm_mul_ps(a, b)); }
  TESSARON_SSE_OP V bit_and(V a, V b) { return _mm_and_ps(a, b); }
  TESSARON_SSE_OP V bit_andnot(V a, V b) { return _mm_andnot_ps(a, b); }
  TESSARON_SSE_OP V bit_or(V a, V b) { return _mm_or_ps(a, b); }
  TESSARON_SSE_OP V less(V a, V b) { return _mm_cmplt_ps(a, b); }
  // Lanes of `yes` where mask is set, else of `no`.
  TESSARON_SSE_OP V select(V mask, V yes, V no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }
  TESSARON_SSE_OP VI round_to_int(V v) { return _mm_cvtps_epi32(v); }
  TESSARON_SSE_OP V to_float(VI v) { return _mm_cvtepi32_ps(v); }
  // 2^n as floats, for n within the exponent range.
  TESSARON_SSE_OP V pow2(VI n) { return _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23)); }
  TESSARON_SSE_OP float hsum(V v) {
    V shuf = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
    V sums = _mm_add_ps(v, shuf);
    shuf = _mm_movehl_ps(shuf, sums);
    sums = _mm_add_ss(sums, shuf);
    return _mm_cvtss_f32(sums);
  }
};

struct Avx2 {
  using V = __m256;
  using VI = __m256i;
  static constexpr size_t kLanes = 8;
  // Tails go through masked loads and stores, which touch no lane past the end.
  static constexpr bool kMaskedTail = true;

  TESSARON_AVX2_OP V zero() { return _mm256_setzero_ps(); }
  TESSARON_AVX2_OP V set1(float v) { return _mm256_set1_ps(v); }
  TESSARON_AVX2_OP V load(const float* p) { return _mm256_loadu_ps(p); }
  TESSARON_AVX2_OP void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  TESSARON_AVX2_OP V add(V a, V b) { return _mm256_add_ps(a, b); }
  TESSARON_AVX2_OP V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  TESSARON_AVX2_OP V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  TESSARON_AVX2_OP V div(V a, V b) { return _mm256_div_ps(a, b); }
  TESSARON_AVX2_OP V min(V a, V b) { return _mm256_min_ps(a, b); }
  TESSARON_AVX2_OP V max(V a, V b) { return _mm256_max_ps(a, b); }
  TESSARON_AVX2_OP V madd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
  TESSARON_AVX2_OP V nmadd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
  TESSARON_AVX2_OP V bit_and(V a, V b) { return _mm256_and_ps(a, b); }
  TESSARON_AVX2_OP V bit_andnot(V a, V b) { return _mm256_andnot_ps(a, b); }
  TESSARON_AVX2_OP V bit_or(V a, V b) { return _mm256_or_ps(a, b); }
  TESSARON_AVX2_OP V less(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  TESSARON_AVX2_OP V select(V mask, V yes, V no) { return _mm256_blendv_ps(no, yes, mask); }
  TESSARON_AVX2_OP VI round_to_int(V v) { return _mm256_cvtps_epi32(v); }
  TESSARON_AVX2_OP V to_float(VI v) { return _mm256_cvtepi32_ps(v); }
  TESSARON_AVX2_OP V pow2(VI n) {
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(127)), 23));
  }
  TESSARON_AVX2_OP float hsum(V v) { return Sse::hsum(_mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1))); }
  // Lanes below n (n <= 8) set, for the masked tails.
  TESSARON_AVX2_OP VI first_lanes(size_t n) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), lane);
  }
  TESSARON_AVX2_OP V load_first(const float* p, VI mask) { return _mm256_maskload_ps(p, mask); }
  TESSARON_AVX2_OP void store_first(float* p, VI mask, V v) { _mm256_maskstore_ps(p, mask, v); }
};

#undef TESSARON_SSE_OP
#undef TESSARON_AVX2_OP

}  // namespace tessaron::onnx::kernels
