#pragma once
// Gentle tanh saturation. Stateless; the chain calls it only for a positive amount.

#include <algorithm>
#include <cmath>

namespace tessaron::dsp {

// tanh through one exp: 1 - 2 / (e^(2u) + 1). The library's tanhf goes through expm1f and
// costs about a quarter of the whole chain; this form is within about 1e-7 of it (absolute),
// far below anything audible, and saturates cleanly to +-1 when the exp overflows or vanishes.
inline float fast_tanh(float u) noexcept { return 1.0f - 2.0f / (std::exp(2.0f * u) + 1.0f); }

// x + (tanh(2.5 x) / 2.5 - x) * min(amount, 1) * 0.6: unity slope at zero, a soft ceiling of
// 0.4 at full amount, and at most 60 % of the way there.
inline float saturate(float x, float amount) noexcept {
  constexpr float kDrive = 2.5f;
  constexpr float kDepth = 0.6f;
  return x + (fast_tanh(kDrive * x) / kDrive - x) * std::min(amount, 1.0f) * kDepth;
}

}  // namespace tessaron::dsp
