#include "apo/src/dsp/peak_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "apo/src/dsp/section_lanes.h"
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

// In passes: the target each sample asks for (four at a time), the target and gain recursion
// (scalar state in locals: a member would be stored and reloaded around every write through
// x, which might alias it), then the delayed samples times their gains, clamped (four at a
// time). The delay line is linear: line_ holds the last len inputs before the pass's own.
void PeakLimiter::process(float* x, std::size_t n) noexcept {
  const std::size_t len = len_;
  const float release_coef = release_coef_;
  const float attack_coef = attack_coef_;
  const float attack_rest = 1.0f - attack_coef;
  const F4 ceiling = L4::set1(kCeiling);
  const F4 floor = L4::set1(-kCeiling);
  const F4 one = L4::set1(1.0f);
  float* line = line_.data();
  for (std::size_t first = 0; first < n; first += kPass) {
    const std::size_t m = std::min(kPass, n - first);
    float* y = x + first;
    std::memcpy(line + len, y, m * sizeof(float));

    // A sample at or below the ceiling asks for 1, a louder one for the gain that brings it
    // down to the ceiling.
    int quiet = 0xF;  // lanes whose samples all asked for 1 (lanes past m count as quiet)
    for (std::size_t i = 0; i < m; i += 4) {
      const F4 magnitude = L4::abs(L4::load(line + len + i));
      const F4 at_most = L4::less_equal(magnitude, ceiling);
      L4::store(&pass_target_[i], L4::select(at_most, one, L4::div(ceiling, magnitude)));
      quiet &= L4::lane_bits(at_most) | (0xF & ~first_lanes(m - i));
    }

    float target = target_;
    float gain = gain_;
    std::uint64_t hold = hold_;
    if (target == 1.0f && quiet == 0xF) {
      // No reduction in force and none asked for: every sample finds target >= 1, so the
      // target stays 1 with the hold restarted, and the gain is 1 (it never exceeds 1 and
      // rises to the gain asked for at once).
      hold = len;
      gain = 1.0f;
      std::fill_n(pass_gain_.data(), m, 1.0f);
    } else {
      for (std::size_t i = 0; i < m; ++i) {
        const float t = pass_target_[i];
        // A new peak sets the target at once and holds it for the whole look-ahead window, so
        // the gain has settled by the time that sample leaves the delay.
        if (target >= t) {
          target = t;
          hold = len;
        } else if (hold > 0) {
          --hold;
        } else if (target < 1.0f) {
          const float released = target * release_coef + (1.0f - release_coef);
          // In f32 the approach stalls a little below 1 (about 1e-4 at 48 kHz, where each step
          // falls under half an ulp) and would leave the extra headroom on for good. Once a
          // step no longer gains anything the release is over.
          target = released > target && released < 1.0f ? released : 1.0f;
        }
        const float g = target < 1.0f ? target * kHeadroom : 1.0f;
        const float eased = gain * attack_coef + attack_rest * g;
        gain = gain > g ? eased : g;
        pass_gain_[i] = gain;
      }
    }
    target_ = target;
    gain_ = gain;
    hold_ = hold;

    // std::clamp(v, -c, c) is max(-c, min(c, v)) in this operand order (NaN stays v).
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
      const F4 v = L4::mul(L4::load(line + i), L4::load(&pass_gain_[i]));
      L4::store(y + i, L4::max(floor, L4::min(ceiling, v)));
    }
    for (; i < m; ++i) y[i] = std::clamp(line[i] * pass_gain_[i], -kCeiling, kCeiling);
    std::memmove(line, line + m, len * sizeof(float));
  }
}

}  // namespace tessaron::dsp
