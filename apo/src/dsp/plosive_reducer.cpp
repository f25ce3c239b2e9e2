#include "apo/src/dsp/plosive_reducer.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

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

namespace {
// No stage after it in the same loops.
struct NoTone {
  static constexpr std::size_t kSpan = 0;
  void pass(std::size_t) noexcept {}
  void passes(std::size_t, std::size_t) noexcept {}
};
}  // namespace

void PlosiveReducer::process(float* x, std::size_t n) noexcept {
  NoTone none;
  run(none, x, n);
}
void PlosiveReducer::process_before(SeriesPasses<3>& tone, float* x, std::size_t n) noexcept { run(tone, x, n); }
void PlosiveReducer::process_before(SeriesPasses<4>& tone, float* x, std::size_t n) noexcept { run(tone, x, n); }

// In passes: the recursions (both sections in one paired recursion and the envelope, state in
// locals, see biquad.h), then the gain, whose power function runs only on the samples above
// the threshold (found four at a time), then the mix, four samples at a time. With a tone
// stage, its passes over the previous pass's samples (finished there) run in the recursion
// loop; pass j of the tone reads sample j and writes j - kSpan, both before this pass's
// samples, which the loop reads and the mix writes.
template <class Tone>
void PlosiveReducer::run(Tone& tone_passes, float* x, std::size_t n) noexcept {
  constexpr bool kWithTone = !std::is_same_v<Tone, NoTone>;
  // A local copy: its state stays in registers (see biquad.h on locals).
  Tone tone = tone_passes;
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
    const auto recursion = [&](std::size_t i) {
      const __m128 out = sections.run(_mm_set1_ps(h[i]));  // detector, high band
      env = follower.follow(env, std::fabs(_mm_cvtss_f32(out)));
      pass_env_[i] = env;
      _mm_storel_pi(reinterpret_cast<__m64*>(&pass_out_[2 * i]), out);
    };
    // The previous pass's samples for the tone: in this loop where that pass and this one are
    // whole and the skew has filled (its passes are all of one kind there), else before it.
    const std::size_t previous = first - kPass;
    if (kWithTone && first >= kPass && previous >= Tone::kSpan && m == kPass) {
      for (std::size_t i = 0; i < m; ++i) {
        tone.pass(previous + i);
        recursion(i);
      }
    } else {
      if (kWithTone && first >= kPass) tone.passes(previous, first);
      for (std::size_t i = 0; i < m; ++i) recursion(i);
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
  if constexpr (kWithTone) {
    // The last pass's samples, and the passes after the span's end.
    if (n > 0) tone.passes((n - 1) / kPass * kPass, n + Tone::kSpan);
    tone_passes = tone;
  }
}

}  // namespace tessaron::dsp
