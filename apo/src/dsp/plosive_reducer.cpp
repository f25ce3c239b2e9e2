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

float PlosiveReducer::operator()(float h) noexcept { return step(h); }

void PlosiveReducer::process(float* x, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) x[i] = step(x[i]);
}

}  // namespace tessaron::dsp
