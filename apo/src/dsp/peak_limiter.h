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

  float operator()(float x) noexcept {
    process(&x, 1);
    return x;
  }
  // Every sample in place, in order.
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

}  // namespace tessaron::dsp
