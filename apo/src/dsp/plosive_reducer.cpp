#include "apo/src/dsp/plosive_reducer.h"

#include <algorithm>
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

// In two passes: the recursions (the two sections and the envelope, state in locals, see
// biquad.h), then the gain, whose power function would otherwise sit between the recursions.
void PlosiveReducer::process(float* x, std::size_t n) noexcept {
  for (std::size_t first = 0; first < n; first += kPass) {
    const std::size_t m = std::min(kPass, n - first);
    float* h = x + first;
    SectionState detector = detector_.state();
    SectionState split = split_.state();
    const AttackRelease follower(attack_coef_, release_coef_);
    float env = env_;
    for (std::size_t i = 0; i < m; ++i) {
      env = follower.follow(env, std::fabs(detector.run(h[i])));
      pass_env_[i] = env;
      // The split runs on every sample so that its history is current when a pop arrives.
      pass_high_[i] = split.run(h[i]);
    }
    detector_.set_history(detector);
    split_.set_history(split);
    env_ = env;

    for (std::size_t i = 0; i < m; ++i) {
      const float e = pass_env_[i];
      const float g = e > kThreshold ? std::pow(e / kThreshold, kRatioExponent) : 1.0f;
      h[i] = h[i] + (1.0f - g) * (pass_high_[i] - h[i]);
    }
  }
}

}  // namespace tessaron::dsp
