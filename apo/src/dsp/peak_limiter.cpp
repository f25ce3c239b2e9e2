#include "apo/src/dsp/peak_limiter.h"

#include <algorithm>
#include <cmath>

#include "apo/src/dsp/time_constant.h"

namespace tessaron::dsp {
namespace {

// trunc(rate * 0.0015) in integers, so that no rate lands one short.
std::size_t lookahead_samples(std::uint32_t rate) noexcept {
  return std::clamp<std::size_t>(static_cast<std::size_t>(rate) * 3u / 2000u, 1,
                                 PeakLimiter::kMaxLen);
}

}  // namespace

PeakLimiter::PeakLimiter(std::uint32_t rate) noexcept
    : len_(lookahead_samples(rate)),
      release_coef_(one_pole_coef(rate, kReleaseS)),
      attack_coef_(one_pole_coef(rate, kAttackS)) {}

float PeakLimiter::operator()(float x) noexcept {
  const float magnitude = std::fabs(x);
  const float t = magnitude <= kCeiling ? 1.0f : kCeiling / magnitude;

  // A new peak sets the target at once and holds it for the whole look-ahead window, so the
  // gain has settled by the time that sample leaves the delay.
  if (target_ >= t) {
    target_ = t;
    hold_ = len_;
  } else if (hold_ > 0) {
    --hold_;
  } else if (target_ < 1.0f) {
    const float released = target_ * release_coef_ + (1.0f - release_coef_);
    // In f32 the approach stalls a little below 1 (about 1e-4 at 48 kHz, where each step
    // falls under half an ulp) and would leave the extra headroom on for good. Once a step
    // no longer gains anything the release is over.
    target_ = released > target_ && released < 1.0f ? released : 1.0f;
  }

  const float g = target_ < 1.0f ? target_ * kHeadroom : 1.0f;
  if (gain_ > g) {
    gain_ = gain_ * attack_coef_ + (1.0f - attack_coef_) * g;
  } else {
    gain_ = g;
  }

  const float d = delay_[index_];
  delay_[index_] = x;
  index_ = index_ + 1 == len_ ? 0 : index_ + 1;
  return std::clamp(d * gain_, -kCeiling, kCeiling);
}

void PeakLimiter::process(float* x, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) x[i] = (*this)(x[i]);
}

}  // namespace tessaron::dsp
