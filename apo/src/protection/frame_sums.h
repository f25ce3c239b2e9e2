#pragma once
// Sums over a frame of samples in eight partial sums (two registers of four lanes, each lane in
// sample order, the partial sums added pairwise at the end). In one running sum every addition
// waits on the one before; eight side by side take about an eighth of the time, and round
// differently only in the last bits.
//
// use_sequential_sums(true) makes them add in sample order, one running sum, for the whole
// process: the chain's digest test does so, as its digests were recorded that way.

#include <emmintrin.h>

#include <atomic>
#include <cstddef>

namespace tessaron::protection {

namespace frame_sums_detail {
inline std::atomic<bool> sequential{false};

inline float total(__m128 a, __m128 b) noexcept {
  const __m128 s = _mm_add_ps(a, b);
  const __m128 pairs = _mm_add_ps(s, _mm_movehl_ps(s, s));  // lanes 0+2, 1+3
  return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1))));
}
}  // namespace frame_sums_detail

inline void use_sequential_sums(bool on) noexcept {
  frame_sums_detail::sequential.store(on, std::memory_order_relaxed);
}
inline bool sequential_sums() noexcept { return frame_sums_detail::sequential.load(std::memory_order_relaxed); }

// The sum of x[i]^2.
inline float sum_of_squares(const float* x, std::size_t n) noexcept {
  if (sequential_sums()) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) sum += x[i] * x[i];
    return sum;
  }
  __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
  const std::size_t full = n - n % 8;
  for (std::size_t i = 0; i < full; i += 8) {
    const __m128 u = _mm_loadu_ps(x + i), v = _mm_loadu_ps(x + i + 4);
    a = _mm_add_ps(a, _mm_mul_ps(u, u));
    b = _mm_add_ps(b, _mm_mul_ps(v, v));
  }
  float sum = frame_sums_detail::total(a, b);
  for (std::size_t i = full; i < n; ++i) sum += x[i] * x[i];
  return sum;
}

// The sum of x[i]^2 and the sum of x[i] x[i + 1] (n - 1 products).
struct EnergyAndLag {
  float energy;
  float lag1;
};
inline EnergyAndLag energy_and_lag1(const float* x, std::size_t n) noexcept {
  EnergyAndLag r{0.0f, 0.0f};
  if (sequential_sums()) {
    // Both sums in one loop, each in sample order.
    for (std::size_t i = 0; i + 1 < n; ++i) {
      r.energy += x[i] * x[i];
      r.lag1 += x[i] * x[i + 1];
    }
    if (n > 0) r.energy += x[n - 1] * x[n - 1];
    return r;
  }
  __m128 ea = _mm_setzero_ps(), eb = _mm_setzero_ps(), la = _mm_setzero_ps(), lb = _mm_setzero_ps();
  std::size_t i = 0;
  for (; i + 9 <= n; i += 8) {
    const __m128 u = _mm_loadu_ps(x + i), v = _mm_loadu_ps(x + i + 4);
    ea = _mm_add_ps(ea, _mm_mul_ps(u, u));
    eb = _mm_add_ps(eb, _mm_mul_ps(v, v));
    la = _mm_add_ps(la, _mm_mul_ps(u, _mm_loadu_ps(x + i + 1)));
    lb = _mm_add_ps(lb, _mm_mul_ps(v, _mm_loadu_ps(x + i + 5)));
  }
  r.energy = frame_sums_detail::total(ea, eb);
  r.lag1 = frame_sums_detail::total(la, lb);
  for (; i + 1 < n; ++i) {
    r.energy += x[i] * x[i];
    r.lag1 += x[i] * x[i + 1];
  }
  if (n > 0) r.energy += x[n - 1] * x[n - 1];
  return r;
}

}  // namespace tessaron::protection
