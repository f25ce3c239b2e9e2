#include "apo/src/dsp/plosive_reducer.h"

#include <algorithm>
#include <cmath>

#include "apo/src/dsp/fast_math.h"
#include "apo/src/dsp/sse_lanes.h"
#include "apo/src/dsp/time_constant.h"

namespace tessaron::dsp {

PlosiveReducer::PlosiveReducer(std::uint32_t rate) noexcept
    : detector_(FilterKind::LowPass, static_cast<float>(rate), kDetectorHz, kDetectorQ),
      split_(static_cast<float>(rate), kSplitHz),
      attack_coef_(one_pole_coef(rate, kAttackS)),
      release_coef_(one_pole_coef(rate, kReleaseS)) {
  detector_.design(0.0f);
}

// In passes: the recursions (both sections in one paired recursion and the envelope, state in
// locals, see biquad.h), then the gain, whose power function runs only on the samples above
// the threshold (found four at a time), then the mix, four samples at a time.
void PlosiveReducer::process(float* x, std::size_t n) noexcept {
  const AttackRelease follower(attack_coef_, release_coef_);
  const __m128 threshold = _mm_set1_ps(kThreshold);
  const __m128 one = _mm_set1_ps(1.0f);
  for (std::size_t first = 0; first < n; first += kPass) {
    const std::size_t m = std::min(kPass, n - first);
    float* h = x + first;
    SectionState detector = detector_.state();
    SectionState split = split_.state();
    // The split runs on every sample so that its history is current when a pop arrives.
    SectionPair sections(detector, split);
    float env = env_;
    for (std::size_t i = 0; i < m; ++i) {
      const __m128 out = sections.run(_mm_set1_ps(h[i]));  // detector, high band
      env = follower.follow(env, std::fabs(_mm_cvtss_f32(out)));
      pass_env_[i] = env;
      _mm_storel_pi(reinterpret_cast<__m64*>(&pass_out_[2 * i]), out);
    }
    sections.history_to(detector, split);
    detector_.set_history(detector);
    split_.set_history(split);
    env_ = env;

    std::uint32_t* list = pass_list_.data();
    std::size_t count = 0;
    for (std::size_t i = 0; i < m; i += 4) {
      const __m128 e = _mm_loadu_ps(&pass_env_[i]);
      _mm_storeu_ps(&pass_ratio_[i], _mm_div_ps(e, threshold));
      _mm_storeu_ps(&pass_gain_[i], one);
      count = append_lanes(list, count, _mm_movemask_ps(_mm_cmpgt_ps(e, threshold)) & first_lanes(m - i), i);
    }
    // The power of the samples that need it, gathered so that four go at a time.
    float picked[kPass];
    for (std::size_t k = 0; k < count; ++k) picked[k] = pass_ratio_[list[k]];
    pow_n(picked, kRatioExponent, picked, count);
    for (std::size_t k = 0; k < count; ++k) pass_gain_[list[k]] = picked[k];

    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
      const __m128 v = _mm_loadu_ps(h + i);
      const __m128 high = _mm_shuffle_ps(_mm_loadu_ps(&pass_out_[2 * i]), _mm_loadu_ps(&pass_out_[2 * i + 4]),
                                         _MM_SHUFFLE(3, 1, 3, 1));
      const __m128 cut = _mm_sub_ps(one, _mm_loadu_ps(&pass_gain_[i]));
      _mm_storeu_ps(h + i, _mm_add_ps(v, _mm_mul_ps(cut, _mm_sub_ps(high, v))));
    }
    for (; i < m; ++i) h[i] = h[i] + (1.0f - pass_gain_[i]) * (pass_out_[2 * i + 1] - h[i]);
  }
}

}  // namespace tessaron::dsp
