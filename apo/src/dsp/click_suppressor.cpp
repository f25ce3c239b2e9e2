#include "apo/src/dsp/click_suppressor.h"

#include <algorithm>
#include <cmath>

#include "apo/src/dsp/section_lanes.h"
#include "lib/simd/shuffle.h"
#include "apo/src/dsp/time_constant.h"

namespace tessaron::dsp {
namespace {

// trunc(rate * 0.002) and trunc(rate * 0.008), in integers so that no rate lands one short.
std::size_t lookahead_samples(std::uint32_t rate) noexcept {
  return std::clamp<std::size_t>(rate / 500u, 1, ClickSuppressor::kMaxLen);
}

std::uint32_t hold_samples(std::uint32_t rate) noexcept { return rate / 125u; }

}  // namespace

ClickSuppressor::ClickSuppressor(std::uint32_t rate) noexcept
    : detector_(static_cast<float>(rate), kSplitHz),
      split_(FilterKind::LowPass, static_cast<float>(rate), kSplitHz, kSplitQ),
      len_(lookahead_samples(rate)),
      decay_(one_pole_coef(rate, kEnvelopeDecayS)),
      hold_len_(hold_samples(rate)),
      gain_coef_(one_pole_coef(rate, kRecoveryS)) {
  split_.design(0.0f);
}

// Every scalar of the state lives in a local for the block (see biquad.h for why). The
// detector (on the input) and the split (on the delayed input) run as one paired recursion.
void ClickSuppressor::process(float* x, std::size_t n, bool armed, bool enable) noexcept {
  SectionState detector = detector_.state();
  SectionState split = split_.state();
  SectionPair sections(detector, split);
  const bool may_trigger = enable && armed;
  const std::size_t len = len_;
  const float decay = decay_;
  const std::uint32_t hold_len = hold_len_;
  const float gain_coef = gain_coef_;
  std::size_t index = index_;
  float env = env_;
  float gain = gain_;
  std::uint32_t hold = hold_;
  float* history = history_.data();
  float* delay = delay_.data();

  for (std::size_t i = 0; i < n; ++i) {
    const float in = x[i];
    const float d = delay[index];
    const F4 in_d{in, d, 0.0f, 0.0f};
    delay[index] = in;
    // The split always runs so that its history is current when a click arrives.
    const F4 out = sections.run(in_d);
    const float a = std::fabs(simd::lane<0>(out));
    // env still holds the previous sample's value: the band's peak as it was len samples ago.
    // Evaluated without short cuts: the magnitude test alone would be a branch that the
    // signal flips unpredictably.
    const bool trigger = may_trigger & (a > kMinMagnitude) & (a > kRise * env);
    hold = trigger ? hold_len : hold;

    const float old = history[index];
    history[index] = a;
    // std::max keeps `old` unless env * decay compares greater, so a NaN never replaces it; a
    // plain max also keeps the recursion in the vector registers.
    env = std::max(old, env * decay);

    float target = 1.0f;
    if (hold > 0) {
      --hold;
      target = kDuckGain;
    }
    const float eased = target * (1.0f - gain_coef) + gain * gain_coef;
    gain = gain > target ? target : eased;

    index = index + 1 == len ? 0 : index + 1;

    const float lp = simd::lane<1>(out);
    if (!enable && gain >= 0.9999f) {
      gain = 1.0f;
      x[i] = d;
    } else {
      x[i] = lp + (d - lp) * gain;
    }
  }

  sections.history_to(detector, split);
  detector_.set_history(detector);
  split_.set_history(split);
  index_ = index;
  env_ = env;
  gain_ = gain;
  hold_ = hold;
}

}  // namespace tessaron::dsp
