#pragma once
// Rearranging the lanes of four-float vectors (Lanes4::F): picking lanes of two vectors,
// reversing, shifting, transposing four rows, and moving between split and interleaved pairs.

#include "lib/simd/lanes.h"

namespace tessaron::simd {

using F4 = Lanes4::F;

// Lanes of a and b picked by index (0-3 from a, 4-7 from b).
template <int A, int B, int C, int D>
inline F4 pick(F4 a, F4 b) noexcept {
#if defined(__clang__)
  return __builtin_shufflevector(a, b, A, B, C, D);
#else
  using Index = int __attribute__((vector_size(16)));
  return __builtin_shuffle(a, b, Index{A, B, C, D});
#endif
}

inline F4 reverse4(F4 a) noexcept { return pick<3, 2, 1, 0>(a, a); }

// Lane K of v.
template <int K>
inline float lane(F4 v) noexcept {
  static_assert(K >= 0 && K < 4);
  return v[K];
}

// (first, v0, v1, v2): every lane moved up by one, first into lane 0.
inline F4 shift_in(F4 v, float first) noexcept {
  return _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)), _mm_set_ss(first));
}

// Lanes 0 and 1 of v to p[0] and p[1].
inline void store_pair(float* p, F4 v) noexcept { _mm_storel_pi(reinterpret_cast<__m64*>(p), v); }

// Lanes 0, 2 (1, 3) of a and then of b: the first (second) of each pair of a pair-interleaved
// run of eight floats.
inline F4 even_lanes(F4 a, F4 b) noexcept { return pick<0, 2, 4, 6>(a, b); }
inline F4 odd_lanes(F4 a, F4 b) noexcept { return pick<1, 3, 5, 7>(a, b); }

// Rows a, b, c, d become columns.
inline void transpose4(F4& a, F4& b, F4& c, F4& d) noexcept {
  const F4 t0 = pick<0, 4, 1, 5>(a, b);
  const F4 t1 = pick<0, 4, 1, 5>(c, d);
  const F4 t2 = pick<2, 6, 3, 7>(a, b);
  const F4 t3 = pick<2, 6, 3, 7>(c, d);
  a = pick<0, 1, 4, 5>(t0, t1);
  b = pick<2, 3, 6, 7>(t0, t1);
  c = pick<0, 1, 4, 5>(t2, t3);
  d = pick<2, 3, 6, 7>(t2, t3);
}

// (re0..re3) and (im0..im3) stored as re0 im0 re1 im1 ... at p[0..7].
inline void store_interleaved(float* p, F4 re, F4 im) noexcept {
  Lanes4::store(p, pick<0, 4, 1, 5>(re, im));
  Lanes4::store(p + 4, pick<2, 6, 3, 7>(re, im));
}

// The inverse of store_interleaved.
inline void load_deinterleaved(const float* p, F4& re, F4& im) noexcept {
  const F4 lo = Lanes4::load(p), hi = Lanes4::load(p + 4);
  re = even_lanes(lo, hi);
  im = odd_lanes(lo, hi);
}

}  // namespace tessaron::simd
