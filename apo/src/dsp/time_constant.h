#pragma once
// One-pole smoothing used throughout the chain: c = exp(-1 / (fs * T)), and a follower moves by
// value = c * value + (1 - c) * input.

#include <cmath>
#include <cstdint>

namespace tessaron::dsp {

inline float one_pole_coef(std::uint32_t rate, float time_s) noexcept {
  return std::exp(-1.0f / (static_cast<float>(rate) * time_s));
}

}  // namespace tessaron::dsp
