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

float DeEsser::operator()(float x, float ramp) noexcept { return step(x, ramp); }

void DeEsser::process(float* x, std::size_t n, float& ramp, float target, float ramp_step) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    ramp = ramp_toward(ramp, target, ramp_step);
    x[i] = step(x[i], ramp);
  }
}

}  // namespace tessaron::dsp
