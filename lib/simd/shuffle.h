#pragma once
// Rearranging the lanes of four-float vectors (Lanes4::F): picking lanes of two vectors,
// reversing, transposing four rows, and moving between split and interleaved complex values.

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
  re = pick<0, 2, 4, 6>(lo, hi);
  im = pick<1, 3, 5, 7>(lo, hi);
}

}  // namespace tessaron::simd
