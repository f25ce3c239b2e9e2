#pragma once
// Four-float vectors through the compiler's generic vector extension: SSE on x86-64, NEON or
// plain scalar code elsewhere, with no intrinsics header. Loads and stores go through memcpy, so
// no pointer needs any alignment.

#include <cstring>

namespace tessaron::fft::detail {

#if !defined(__GNUC__)
#error "the FFT kernels use the GCC/Clang vector extension"
#endif

using V4 = float __attribute__((vector_size(16)));
using I4 = int __attribute__((vector_size(16)));

inline V4 load4(const float* p) noexcept {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store4(float* p, V4 v) noexcept { std::memcpy(p, &v, sizeof v); }

inline V4 splat4(float x) noexcept { return V4{x, x, x, x}; }

// Lanes of a and b picked by index (0-3 from a, 4-7 from b).
template <int A, int B, int C, int D>
inline V4 pick(V4 a, V4 b) noexcept {
#if defined(__clang__)
  return __builtin_shufflevector(a, b, A, B, C, D);
#else
  return __builtin_shuffle(a, b, I4{A, B, C, D});
#endif
}

inline V4 reverse4(V4 a) noexcept { return pick<3, 2, 1, 0>(a, a); }

// Rows a, b, c, d become columns.
inline void transpose4(V4& a, V4& b, V4& c, V4& d) noexcept {
  const V4 t0 = pick<0, 4, 1, 5>(a, b);
  const V4 t1 = pick<0, 4, 1, 5>(c, d);
  const V4 t2 = pick<2, 6, 3, 7>(a, b);
  const V4 t3 = pick<2, 6, 3, 7>(c, d);
  a = pick<0, 1, 4, 5>(t0, t1);
  b = pick<2, 3, 6, 7>(t0, t1);
  c = pick<0, 1, 4, 5>(t2, t3);
  d = pick<2, 3, 6, 7>(t2, t3);
}

// (re0..re3) and (im0..im3) stored as re0 im0 re1 im1 ... at p[0..7].
inline void store_interleaved(float* p, V4 re, V4 im) noexcept {
  store4(p, pick<0, 4, 1, 5>(re, im));
  store4(p + 4, pick<2, 6, 3, 7>(re, im));
}

// The inverse of store_interleaved.
inline void load_deinterleaved(const float* p, V4& re, V4& im) noexcept {
  const V4 lo = load4(p), hi = load4(p + 4);
  re = pick<0, 2, 4, 6>(lo, hi);
  im = pick<1, 3, 5, 7>(lo, hi);
}

}  // namespace tessaron::fft::detail
