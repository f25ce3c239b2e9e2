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

float PeakLimiter::operator()(float x) noexcept { return step(x); }

void PeakLimiter::process(float* x, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) x[i] = step(x[i]);
}

}  // namespace tessaron::dsp
