#include "apo/src/dsp/plosive_reducer.h"

#include <algorithm>
#include <cmath>

#include "apo/src/dsp/fast_math.h"
#include "apo/src/dsp/section_lanes.h"
#include "apo/src/dsp/time_constant.h"
#include "lib/simd/shuffle.h"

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
  const F4 threshold = L4::set1(kThreshold);
  const F4 one = L4::set1(1.0f);
  for (std::size_t first = 0; first < n; first += kPass) {
    const std::size_t m = std::min(kPass, n - first);
    float* h = x + first;
    SectionState detector = detector_.state();
    SectionState split = split_.state();
    // The split runs on every sample so that its history is current when a pop arrives.
    SectionPair sections(detector, split);
    float env = env_;
    for (std::size_t i = 0; i < m; ++i) {
      const F4 out = sections.run(L4::set1(h[i]));  // detector, high band
      env = follower.follow(env, std::fabs(simd::lane<0>(out)));
      pass_env_[i] = env;
      simd::store_pair(&pass_out_[2 * i], out);
    }
    sections.history_to(detector, split);
    detector_.set_history(detector);
    split_.set_history(split);
    env_ = env;

    std::uint32_t* list = pass_list_.data();
    std::size_t count = 0;
    for (std::size_t i = 0; i < m; i += 4) {
      const F4 e = L4::load(&pass_env_[i]);
      L4::store(&pass_ratio_[i], L4::div(e, threshold));
      L4::store(&pass_gain_[i], one);
      count = append_lanes(list, count, L4::lane_bits(L4::greater(e, threshold)) & first_lanes(m - i), i);
    }
    // The power of the samples that need it, gathered so that four go at a time.
    float picked[kPass];
    for (std::size_t k = 0; k < count; ++k) picked[k] = pass_ratio_[list[k]];
    pow_n(picked, kRatioExponent, picked, count);
    for (std::size_t k = 0; k < count; ++k) pass_gain_[list[k]] = picked[k];

    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
      const F4 v = L4::load(h + i);
      const F4 high = simd::odd_lanes(L4::load(&pass_out_[2 * i]), L4::load(&pass_out_[2 * i + 4]));
      const F4 cut = L4::sub(one, L4::load(&pass_gain_[i]));
      L4::store(h + i, L4::add(v, L4::mul(cut, L4::sub(high, v))));
    }
    for (; i < m; ++i) h[i] = h[i] + (1.0f - pass_gain_[i]) * (pass_out_[2 * i + 1] - h[i]);
  }
}

}  // namespace tessaron::dsp
