#include "apo/src/dsp/plosive_reducer.h"

#include <cmath>

#include "apo/src/dsp/time_constant.h"

namespace tessaron::dsp {

PlosiveReducer::PlosiveReducer(std::uint32_t rate) noexcept
    : detector_(FilterKind::LowPass, static_cast<float>(rate), kDetectorHz, kDetectorQ),
      split_(static_cast<float>(rate), kSplitHz),
      attack_coef_(one_pole_coef(rate, kAttackS)),
      release_coef_(one_pole_coef(rate, kReleaseS)) {
  detector_.design(0.0f);
}

float PlosiveReducer::operator()(float h) noexcept {
  const float a = std::fabs(detector_.run(h));
  const float c = a > env_ ? attack_coef_ : release_coef_;
  env_ = c * env_ + (1.0f - c) * a;
  // The split runs on every sample so that its history is current when a pop arrives.
  const float hp = split_.run(h);
  const float g = env_ > kThreshold ? std::pow(env_ / kThreshold, kRatioExponent) : 1.0f;
  return h + (1.0f - g) * (hp - h);
}

void PlosiveReducer::process(float* x, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) x[i] = (*this)(x[i]);
}

}  // namespace tessaron::dsp
