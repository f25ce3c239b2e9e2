#pragma once
// The last stage of the chain, always on: keeps the output below -1 dBFS whatever the profile,
// the options and the output gain do. 1.5 ms look-ahead with a hold over the window, a 0.3 ms
// smoothed attack, a 60 ms release, and a hard clamp at the ceiling as a last resort.
//
// The output is the input delayed by len samples. Fixed buffer, no allocation.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>


namespace tessaron::dsp {

class PeakLimiter {
 public:
  static constexpr std::size_t kMaxLen = 1024;
  static constexpr float kCeiling = 0.8912509f;  // 10^(-1/20): -1 dBFS
  // Extra headroom while any reduction is in force (about -0.2 dB).
  static constexpr float kHeadroom = 0.977f;
  static constexpr float kReleaseS = 0.06f;
  static constexpr float kAttackS = 0.0003f;

  explicit PeakLimiter(std::uint32_t rate) noexcept;

  float operator()(float x) noexcept;
  // operator() for callers that run it inline, several stages per loop.
  float step(float x) noexcept;
  // operator() over every sample, in place.
  void process(float* x, std::size_t n) noexcept;

  std::size_t len() const noexcept { return len_; }
  float target() const noexcept { return target_; }
  float gain() const noexcept { return gain_; }

 private:
  std::array<float, kMaxLen> delay_{};
  std::size_t len_;
  std::size_t index_ = 0;
  float target_ = 1.0f;
  float gain_ = 1.0f;
  std::uint64_t hold_ = 0;
  float release_coef_;
  float attack_coef_;
};

// The per-sample body, here so that the chain can run several stages in one loop.
inline float PeakLimiter::step(float x) noexcept {
  const float magnitude = std::fabs(x);
  const float t = magnitude <= kCeiling ? 1.0f : kCeiling / magnitude;

  // A new peak sets the target at once and holds it for the whole look-ahead window, so the
  // gain has settled by the time that sample leaves the delay.
  if (target_ >= t) {
    target_ = t;
    hold_ = len_;
  } else if (hold_ > 0) {
    --hold_;
  } else if (target_ < 1.0f) {
    const float released = target_ * release_coef_ + (1.0f - release_coef_);
    // In f32 the approach stalls a little below 1 (about 1e-4 at 48 kHz, where each step
    // falls under half an ulp) and would leave the extra headroom on for good. Once a step
    // no longer gains anything the release is over.
    target_ = released > target_ && released < 1.0f ? released : 1.0f;
  }

  const float g = target_ < 1.0f ? target_ * kHeadroom : 1.0f;
  if (gain_ > g) {
    gain_ = gain_ * attack_coef_ + (1.0f - attack_coef_) * g;
  } else {
    gain_ = g;
  }

  const float d = delay_[index_];
  delay_[index_] = x;
  index_ = index_ + 1 == len_ ? 0 : index_ + 1;
  return std::clamp(d * gain_, -kCeiling, kCeiling);
}


}  // namespace tessaron::dsp
