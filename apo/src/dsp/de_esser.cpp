#include "apo/src/dsp/de_esser.h"

#include <algorithm>
#include <cmath>

#include "apo/src/dsp/mix.h"
#include "apo/src/dsp/fast_math.h"
#include "apo/src/dsp/sse_lanes.h"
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

// The gain of every sample of the pass from its two envelopes: 1 unless the band stands out
// (above kRelativeThreshold of the full-band envelope and above the floor), else the ratio's
// power, at least kMinGain. The conditions are evaluated four samples at a time and the power
// function runs only on the samples that met them.
void DeEsser::gains(std::size_t m) noexcept {
  const __m128 relative = _mm_set1_ps(kRelativeThreshold);
  const __m128 floor = _mm_set1_ps(kAbsoluteFloor);
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  std::uint32_t* list = pass_list_.data();
  std::size_t count = 0;
  for (std::size_t i = 0; i < m; i += 4) {
    const __m128 e0 = _mm_loadu_ps(&pass_env_[2 * i]);
    const __m128 e1 = _mm_loadu_ps(&pass_env_[2 * i + 4]);
    const __m128 band = _mm_shuffle_ps(e0, e1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 full = _mm_shuffle_ps(e0, e1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 t = _mm_mul_ps(relative, full);
    const __m128 stands_out =
        _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(t, zero), _mm_cmpgt_ps(band, floor)), _mm_cmpgt_ps(band, t));
    _mm_storeu_ps(&pass_ratio_[i], _mm_div_ps(band, t));
    _mm_storeu_ps(&pass_gain_[i], one);
    count = append_lanes(list, count, _mm_movemask_ps(stands_out) & first_lanes(m - i), i);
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
  // Keeps lanes 0 and 1, without their signs.
  const __m128 two_magnitudes = _mm_castsi128_ps(_mm_setr_epi32(0x7FFFFFFF, 0x7FFFFFFF, 0, 0));
  for (std::size_t first = 0; first < n; first += kPass) {
    const std::size_t m = std::min(kPass, n - first);
    float* y = x + first;
    SectionState detector = detector_.state();
    SectionState split = split_.state();
    SectionPair sections(detector, split);
    __m128 env = _mm_setr_ps(env_band_, env_full_, 0.0f, 0.0f);
    for (std::size_t i = 0; i < m; ++i) {
      const __m128 in = _mm_set1_ps(y[i]);
      const __m128 out = sections.run(in);  // detector, low band
      // The band's magnitude and the whole signal's.
      env = follower.follow(env, _mm_and_ps(_mm_move_ss(in, out), two_magnitudes));
      _mm_storel_pi(reinterpret_cast<__m64*>(&pass_env_[2 * i]), env);
      _mm_storel_pi(reinterpret_cast<__m64*>(&pass_out_[2 * i]), out);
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

    const __m128 steady_ramp = _mm_set1_ps(ramp);
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
      const __m128 dry = _mm_loadu_ps(y + i);
      const __m128 lp = _mm_shuffle_ps(_mm_loadu_ps(&pass_out_[2 * i]), _mm_loadu_ps(&pass_out_[2 * i + 4]),
                                       _MM_SHUFFLE(3, 1, 3, 1));
      const __m128 wet = _mm_add_ps(lp, _mm_mul_ps(_mm_sub_ps(dry, lp), _mm_loadu_ps(&pass_gain_[i])));
      const __m128 r = steady ? steady_ramp : _mm_loadu_ps(&pass_ramp_[i]);
      _mm_storeu_ps(y + i, mix_lanes(dry, wet, r));
    }
    for (; i < m; ++i) {
      const float lp = pass_out_[2 * i + 1];
      y[i] = mix(y[i], lp + (y[i] - lp) * pass_gain_[i], steady ? ramp : pass_ramp_[i]);
    }
  }
}

}  // namespace tessaron::dsp
