#include "apo/src/dsp/de_esser.h"

#include <algorithm>
#include <cmath>

#include "apo/src/dsp/mix.h"
#include "apo/src/dsp/time_constant.h"

namespace tessaron::dsp {

DeEsser::DeEsser(std::uint32_t rate) noexcept
    : detector_(FilterKind::BandPass, static_cast<float>(rate), kDetectorHz, kDetectorQ),
      split_(FilterKind::LowPass, static_cast<float>(rate), kSplitHz, kSplitQ),
      attack_coef_(one_pole_coef(rate, kAttackS)),
      release_coef_(one_pole_coef(rate, kReleaseS)) {
  detector_.design(0.0f);
  split_.design(0.0f);
}

float DeEsser::operator()(float x, float ramp) noexcept {
  const float band = std::fabs(detector_.run(x));
  const float full = std::fabs(x);
  const float cb = band > env_band_ ? attack_coef_ : release_coef_;
  env_band_ = cb * env_band_ + (1.0f - cb) * band;
  const float cf = full > env_full_ ? attack_coef_ : release_coef_;
  env_full_ = cf * env_full_ + (1.0f - cf) * full;

  const float lp = split_.run(x);

  const float t = kRelativeThreshold * env_full_;
  float g = 1.0f;
  if (t > 0.0f && env_band_ > kAbsoluteFloor && env_band_ > t) {
    g = std::max(std::pow(env_band_ / t, kRatioExponent), kMinGain);
  }

  if (ramp == 0.0f) return x;
  const float s = lp + (x - lp) * g;
  return mix(x, s, ramp);
}

}  // namespace tessaron::dsp
