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

// The scalar state lives in locals for the block (a member would be stored and reloaded around
// every write through x, which might alias it).
void PeakLimiter::process(float* x, std::size_t n) noexcept {
  const std::size_t len = len_;
  const float release_coef = release_coef_;
  const float attack_coef = attack_coef_;
  std::size_t index = index_;
  float target = target_;
  float gain = gain_;
  std::uint64_t hold = hold_;
  float* delay = delay_.data();

  for (std::size_t i = 0; i < n; ++i) {
    const float in = x[i];
    const float magnitude = std::fabs(in);
    const float t = magnitude <= kCeiling ? 1.0f : kCeiling / magnitude;
    // A new peak sets the target at once and holds it for the whole look-ahead window, so the
    // gain has settled by the time that sample leaves the delay.
    if (target >= t) {
      target = t;
      hold = len;
    } else if (hold > 0) {
      --hold;
    } else if (target < 1.0f) {
      const float released = target * release_coef + (1.0f - release_coef);
      // In f32 the approach stalls a little below 1 (about 1e-4 at 48 kHz, where each step
      // falls under half an ulp) and would leave the extra headroom on for good. Once a step
      // no longer gains anything the release is over.
      target = released > target && released < 1.0f ? released : 1.0f;
    }

    const float g = target < 1.0f ? target * kHeadroom : 1.0f;
    const float eased = gain * attack_coef + (1.0f - attack_coef) * g;
    gain = gain > g ? eased : g;

    const float d = delay[index];
    delay[index] = in;
    index = index + 1 == len ? 0 : index + 1;
    x[i] = std::clamp(d * gain, -kCeiling, kCeiling);
  }

  index_ = index;
  target_ = target;
  gain_ = gain;
  hold_ = hold;
}

}  // namespace tessaron::dsp
