#pragma once
// Gentle tanh saturation. Stateless; the chain calls it only for a positive amount.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "apo/src/dsp/fast_math.h"

namespace tessaron::dsp {

// tanh through one exp: 1 - 2 / (e^(2u) + 1). The library's tanhf goes through expm1f and
// costs about a quarter of the whole chain; this form is within about 1e-7 of it (absolute),
// far below anything audible, and saturates cleanly to +-1 when the exp overflows or vanishes.
inline float fast_tanh(float u) noexcept { return 1.0f - 2.0f / (exp1(2.0f * u) + 1.0f); }

// x + (tanh(2.5 x) / 2.5 - x) * min(amount, 1) * 0.6: unity slope at zero, a soft ceiling of
// 0.4 at full amount, and at most 60 % of the way there.
inline constexpr float kSaturationDrive = 2.5f;
inline constexpr float kSaturationDepth = 0.6f;

inline float saturate(float x, float amount) noexcept {
  return x + (fast_tanh(kSaturationDrive * x) / kSaturationDrive - x) * std::min(amount, 1.0f) *
                 kSaturationDepth;
}

// saturate() over every sample in place: the exponentials in one loop, the rest (a division
// among it) in another that the compiler can vectorise. Same operations in the same order.
inline void saturate(float* x, std::size_t n, float amount) noexcept {
  constexpr std::size_t kPass = 64;
  float e[kPass];
  const float depth = std::min(amount, 1.0f);
  for (std::size_t first = 0; first < n; first += kPass) {
    const std::size_t m = std::min(kPass, n - first);
    float* y = x + first;
    for (std::size_t i = 0; i < m; ++i) e[i] = 2.0f * (kSaturationDrive * y[i]);
    exp_n(e, e, m);
    for (std::size_t i = 0; i < m; ++i) {
      const float tanh = 1.0f - 2.0f / (e[i] + 1.0f);
      y[i] = y[i] + (tanh / kSaturationDrive - y[i]) * depth * kSaturationDepth;
    }
  }
}

}  // namespace tessaron::dsp
