#include "apo/src/dsp/click_suppressor.h"

#include <algorithm>
#include <cmath>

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

float ClickSuppressor::operator()(float x, bool armed, bool enable) noexcept {
  const float a = std::fabs(detector_.run(x));
  // env still holds the previous sample's value: the band's peak as it was len samples ago.
  if (enable && armed && a > kMinMagnitude && a > kRise * env_) hold_ = hold_len_;

  const float old = history_[index_];
  history_[index_] = a;
  const float peak = std::max(old, env_ * decay_);
  env_ = std::isnan(peak) ? old : peak;

  float target = 1.0f;
  if (hold_ > 0) {
    --hold_;
    target = kDuckGain;
  }
  if (gain_ > target) {
    gain_ = target;
  } else {
    gain_ = target * (1.0f - gain_coef_) + gain_ * gain_coef_;
  }

  const float d = delay_[index_];
  delay_[index_] = x;
  index_ = index_ + 1 == len_ ? 0 : index_ + 1;

  // The split always runs so that its history is current when a click arrives.
  const float lp = split_.run(d);
  if (!enable && gain_ >= 0.9999f) {
    gain_ = 1.0f;
    return d;
  }
  return lp + (d - lp) * gain_;
}

void ClickSuppressor::process(float* x, std::size_t n, bool armed, bool enable) noexcept {
  for (std::size_t i = 0; i < n; ++i) x[i] = (*this)(x[i], armed, enable);
}

}  // namespace tessaron::dsp
