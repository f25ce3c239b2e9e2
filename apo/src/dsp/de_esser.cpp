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

float DeEsser::gain(float env_band, float env_full) noexcept {
  const float t = kRelativeThreshold * env_full;
  float g = 1.0f;
  if (t > 0.0f && env_band > kAbsoluteFloor && env_band > t) {
    g = std::max(std::pow(env_band / t, kRatioExponent), kMinGain);
  }
  return g;
}

// In two passes: the recursions (both sections and both envelopes, state in locals, see
// biquad.h), then the gain and the crossfade, whose power function would otherwise sit between
// the recursions. The detectors run whatever the ramp, so that a fade-in starts from current
// envelopes.
void DeEsser::process(float* x, std::size_t n, float& ramp, float target, float ramp_step) noexcept {
  for (std::size_t first = 0; first < n; first += kPass) {
    const std::size_t m = std::min(kPass, n - first);
    float* y = x + first;
    SectionState detector = detector_.state();
    SectionState split = split_.state();
    const AttackRelease follower(attack_coef_, release_coef_);
    float env_band = env_band_;
    float env_full = env_full_;
    for (std::size_t i = 0; i < m; ++i) {
      const float band = std::fabs(detector.run(y[i]));
      const float full = std::fabs(y[i]);
      env_band = follower.follow(env_band, band);
      env_full = follower.follow(env_full, full);
      pass_band_[i] = env_band;
      pass_full_[i] = env_full;
      pass_low_[i] = split.run(y[i]);
    }
    detector_.set_history(detector);
    split_.set_history(split);
    env_band_ = env_band;
    env_full_ = env_full;

    // A ramp already at its target stays there exactly (r + 0 is r for every r but -0), so
    // the whole pass has one crossfade position; at 0 the output is the input.
    if (ramp == target && !std::signbit(ramp)) {
      if (ramp == 0.0f) continue;
      const float r = ramp;
      for (std::size_t i = 0; i < m; ++i) {
        const float lp = pass_low_[i];
        y[i] = mix(y[i], lp + (y[i] - lp) * gain(pass_band_[i], pass_full_[i]), r);
      }
      continue;
    }
    for (std::size_t i = 0; i < m; ++i) {
      ramp = ramp_toward(ramp, target, ramp_step);
      if (ramp == 0.0f) continue;
      const float lp = pass_low_[i];
      y[i] = mix(y[i], lp + (y[i] - lp) * gain(pass_band_[i], pass_full_[i]), ramp);
    }
  }
}

}  // namespace tessaron::dsp
