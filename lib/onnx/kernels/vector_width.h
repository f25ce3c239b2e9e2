#pragma once
// The two vector widths the kernels are written over: SSE (four lanes, which every x86-64
// processor has) and AVX2 with FMA (eight lanes, chosen at run time). A kernel written once
// against `W` compiles to either. Both take their lanes from lib/simd and add the kernels' own
// multiply-add, which keeps each width's arithmetic (SSE multiplies then adds, AVX2 fuses), so
// each table gives what its hand-written kernels gave. Only for x86-64 builds; the members are
// inlined into kernels compiled for their width.

#include <immintrin.h>

#include <cstddef>

#include "lib/simd/lanes.h"

namespace tessaron::onnx::kernels {

#define TESSARON_SSE_OP __attribute__((always_inline)) static inline
#define TESSARON_AVX2_OP __attribute__((target("avx2,fma"), always_inline)) static inline

struct Sse : simd::Lanes4 {
  // Tails shorter than a vector go element by element (SSE has no masked loads).
  static constexpr bool kMaskedTail = false;

  // a * b + c and c - a * b.
  TESSARON_SSE_OP F madd(F a, F b, F c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
  TESSARON_SSE_OP F nmadd(F a, F b, F c) { return _mm_sub_ps(c, _mm_mul_ps(a, b)); }
};

struct Avx2 : simd::Lanes8 {
  // Tails go through masked loads and stores, which touch no lane past the end.
  static constexpr bool kMaskedTail = true;

  TESSARON_AVX2_OP F madd(F a, F b, F c) { return _mm256_fmadd_ps(a, b, c); }
  TESSARON_AVX2_OP F nmadd(F a, F b, F c) { return _mm256_fnmadd_ps(a, b, c); }
  // Lanes below n (n <= 8) set, for the masked tails.
  TESSARON_AVX2_OP I first_lanes(size_t n) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), lane);
  }
  TESSARON_AVX2_OP F load_first(const float* p, I mask) { return _mm256_maskload_ps(p, mask); }
  TESSARON_AVX2_OP void store_first(float* p, I mask, F v) { _mm256_maskstore_ps(p, mask, v); }
};

#undef TESSARON_SSE_OP
#undef TESSARON_AVX2_OP

}  // namespace tessaron::onnx::kernels
