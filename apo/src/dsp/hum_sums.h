#pragma once
// The hum detector's sums in four-float vectors (SSE on x86-64): the
// decimation filter's dot products, sums of squares and the 32 ms frames' powers.
//
// The four-at-once forms compute four independent results side by side, each with exactly the
// operations, in exactly the order, of the one-at-a-time form (no fused multiply-add, no
// reassociation), so the detector's decisions do not depend on which form ran.

#include <cstddef>

#include "lib/simd/shuffle.h"

namespace tessaron::dsp::hum_sums {

using V4 = simd::F4;
inline V4 load4(const float* p) noexcept { return simd::Lanes4::load(p); }

// The four lane sums of x[i] * h[i] over the first n rounded down to a multiple of four, with
// independent partial sums (16 floats a step) so that the additions overlap. A nonzero N is n,
// known when compiled: the loops unroll and the taps can stay in registers.
template <std::size_t N = 0>
inline V4 lane_partials(const float* x, const float* h, std::size_t n) noexcept {
  if constexpr (N != 0) n = N;
  V4 a0{}, a1{}, a2{}, a3{};
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    a0 += load4(x + i) * load4(h + i);
    a1 += load4(x + i + 4) * load4(h + i + 4);
    a2 += load4(x + i + 8) * load4(h + i + 8);
    a3 += load4(x + i + 12) * load4(h + i + 12);
  }
  for (; i + 4 <= n; i += 4) a0 += load4(x + i) * load4(h + i);
  return (a0 + a1) + (a2 + a3);
}

// Dot product of n floats.
inline float dot(const float* x, const float* h, std::size_t n) noexcept {
  const V4 a = lane_partials(x, h, n);
  float v = (a[0] + a[2]) + (a[1] + a[3]);
  for (std::size_t i = n & ~std::size_t{3}; i < n; ++i) v += x[i] * h[i];
  return v;
}

// dot(x + m * stride, h, n) for m = 0..3 in lane m. One dot product's partial sums are four
// dependent additions on the end; here the four products' are done together. N as for
// lane_partials.
template <std::size_t N = 0>
inline V4 dot4(const float* x, std::size_t stride, const float* h, std::size_t n) noexcept {
  if constexpr (N != 0) n = N;
  V4 a = lane_partials<N>(x, h, n), b = lane_partials<N>(x + stride, h, n);
  V4 c = lane_partials<N>(x + 2 * stride, h, n), d = lane_partials<N>(x + 3 * stride, h, n);
  simd::transpose4(a, b, c, d);  // a: lane 0 of each, b: lane 1, ...
  V4 v = (a + c) + (b + d);
  for (std::size_t i = n & ~std::size_t{3}; i < n; ++i) {
    v += V4{x[i], x[stride + i], x[2 * stride + i], x[3 * stride + i]} * simd::Lanes4::set1(h[i]);
  }
  return v;
}

// Sum of squares of n floats, in lanes.
inline float sum_squares(const float* x, std::size_t n) noexcept {
  V4 a{}, b{};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const V4 u = load4(x + i), v = load4(x + i + 4);
    a += u * u;
    b += v * v;
  }
  for (; i + 4 <= n; i += 4) {
    const V4 v = load4(x + i);
    a += v * v;
  }
  a += b;
  float s = (a[0] + a[2]) + (a[1] + a[3]);
  for (; i < n; ++i) s += x[i] * x[i];
  return s;
}

// The plain running sum of squares of n floats, one float after the other.
inline float serial_sum_squares(const float* x, std::size_t n) noexcept {
  float sum = 0.0f;
  for (std::size_t i = 0; i < n; ++i) sum += x[i] * x[i];
  return sum;
}

// serial_sum_squares(f[m], n) for m = 0..3 in lane m, n a multiple of four: four runs of
// additions side by side instead of one four times as long.
inline V4 serial_sum_squares4(const float* const f[4], std::size_t n) noexcept {
  V4 sum{};
  for (std::size_t i = 0; i < n; i += 4) {
    V4 a = load4(f[0] + i), b = load4(f[1] + i), c = load4(f[2] + i), d = load4(f[3] + i);
    simd::transpose4(a, b, c, d);  // a: element i of each, b: element i + 1, ...
    sum += a * a;
    sum += b * b;
    sum += c * c;
    sum += d * d;
  }
  return sum;
}

}  // namespace tessaron::dsp::hum_sums
