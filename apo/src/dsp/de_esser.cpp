#include "apo/src/dsp/de_esser.h"

#include <algorithm>
#include <cmath>

#include "apo/src/dsp/fast_math.h"
#include "apo/src/dsp/mix.h"
#include "apo/src/dsp/section_lanes.h"
#include "apo/src/dsp/time_constant.h"
#include "lib/simd/shuffle.h"

namespace tessaron::dsp {

DeEsser::DeEsser(std::uint32_t rate) noexcept
    : detector_(FilterKind::BandPass, static_cast<float>(rate), kDetectorHz, kDetectorQ),
      split_(FilterKind::LowPass, static_cast<float>(rate), kSplitHz, kSplitQ),
      attack_coef_(one_pole_coef(rate, kAttackS)),
      release_coef_(one_pole_coef(rate, kReleaseS)) {
  detector_.design(0.0f);
  split_.design(0.0f);
}

// The gain of every sample of the pass from its two envelopes: 1 unless the band stands out
// (above kRelativeThreshold of the full-band envelope and above the floor), else the ratio's
// power, at least kMinGain. The conditions are evaluated four samples at a time and the power
// function runs only on the samples that met them.
void DeEsser::gains(std::size_t m) noexcept {
  const F4 relative = L4::set1(kRelativeThreshold);
  const F4 floor = L4::set1(kAbsoluteFloor);
  const F4 zero = L4::zero();
  const F4 one = L4::set1(1.0f);
  std::uint32_t* list = pass_list_.data();
  std::size_t count = 0;
  for (std::size_t i = 0; i < m; i += 4) {
    const F4 e0 = L4::load(&pass_env_[2 * i]);
    const F4 e1 = L4::load(&pass_env_[2 * i + 4]);
    const F4 band = simd::even_lanes(e0, e1);
    const F4 full = simd::odd_lanes(e0, e1);
    const F4 t = L4::mul(relative, full);
    const F4 stands_out = L4::bit_and(L4::bit_and(L4::greater(t, zero), L4::greater(band, floor)), L4::greater(band, t));
    L4::store(&pass_ratio_[i], L4::div(band, t));
    L4::store(&pass_gain_[i], one);
    count = append_lanes(list, count, L4::lane_bits(stands_out) & first_lanes(m - i), i);
  }
  // The power of the samples that need it, gathered so that four go at a time.
  float picked[kPass];
  for (std::size_t k = 0; k < count; ++k) picked[k] = pass_ratio_[list[k]];
  pow_n(picked, kRatioExponent, picked, count);
  for (std::size_t k = 0; k < count; ++k) pass_gain_[list[k]] = std::max(picked[k], kMinGain);
}

// In passes: the recursions (both sections in one paired recursion, both envelopes in one
// paired follower, state in locals, see biquad.h), then the gains, then the crossfade, four
// samples at a time. The detectors run whatever the ramp, so that a fade-in starts from current
// envelopes.
void DeEsser::process(float* x, std::size_t n, float& ramp, float target, float ramp_step) noexcept {
  const FollowerPair follower(AttackRelease(attack_coef_, release_coef_));
  for (std::size_t first = 0; first < n; first += kPass) {
    const std::size_t m = std::min(kPass, n - first);
    float* y = x + first;
    SectionState detector = detector_.state();
    SectionState split = split_.state();
    SectionPair sections(detector, split);
    // Lanes 0 and 1 (band, full); the other two follow the full band too and go unused.
    F4 env{env_band_, env_full_, 0.0f, 0.0f};
    for (std::size_t i = 0; i < m; ++i) {
      const F4 in = L4::set1(y[i]);
      const F4 out = sections.run(in);  // detector, low band
      // The band's magnitude and the whole signal's.
      env = follower.follow(env, L4::abs(simd::pick<4, 1, 2, 3>(in, out)));
      simd::store_pair(&pass_env_[2 * i], env);
      simd::store_pair(&pass_out_[2 * i], out);
    }
    sections.history_to(detector, split);
    detector_.set_history(detector);
    split_.set_history(split);
    env_band_ = pass_env_[2 * (m - 1)];
    env_full_ = pass_env_[2 * (m - 1) + 1];

    // A ramp already at its target stays there exactly (r + 0 is r for every r but -0), so
    // the whole pass has one crossfade position; at 0 the output is the input.
    const bool steady = ramp == target && !std::signbit(ramp);
    if (steady && ramp == 0.0f) continue;
    if (!steady) {
      for (std::size_t i = 0; i < m; ++i) {
        ramp = ramp_toward(ramp, target, ramp_step);
        pass_ramp_[i] = ramp;
      }
    }
    gains(m);

    const F4 steady_ramp = L4::set1(ramp);
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
      const F4 dry = L4::load(y + i);
      const F4 lp = simd::odd_lanes(L4::load(&pass_out_[2 * i]), L4::load(&pass_out_[2 * i + 4]));
      const F4 wet = L4::add(lp, L4::mul(L4::sub(dry, lp), L4::load(&pass_gain_[i])));
      const F4 r = steady ? steady_ramp : L4::load(&pass_ramp_[i]);
      L4::store(y + i, mix_lanes(dry, wet, r));
    }
    for (; i < m; ++i) {
      const float lp = pass_out_[2 * i + 1];
      y[i] = mix(y[i], lp + (y[i] - lp) * pass_gain_[i], steady ? ramp : pass_ramp_[i]);
    }
  }
}

}  // namespace tessaron::dsp
