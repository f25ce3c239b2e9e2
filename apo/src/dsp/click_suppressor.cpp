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

float ClickSuppressor::operator()(float x, bool armed, bool enable) noexcept { return step(x, armed, enable); }

void ClickSuppressor::process(float* x, std::size_t n, bool armed, bool enable) noexcept {
  for (std::size_t i = 0; i < n; ++i) x[i] = step(x[i], armed, enable);
}

}  // namespace tessaron::dsp
