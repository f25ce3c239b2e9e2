#pragma once
// The last stage of the chain, always on: keeps the output below -1 dBFS whatever the profile,
// the options and the output gain do. 1.5 ms look-ahead with a hold over the window, a 0.3 ms
// smoothed attack, a 60 ms release, and a hard clamp at the ceiling as a last resort.
//
// The output is the input delayed by len samples. Fixed buffers, no allocation.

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
  // Samples per pass of process() (a multiple of 4).
  static constexpr std::size_t kPass = 256;

  // The delay line: the last len inputs, oldest first, then the inputs of the current pass.
  alignas(16) std::array<float, kMaxLen + kPass> line_{};
  // Per sample of a pass: the target the sample asks for, then the gain applied to it.
  alignas(16) std::array<float, kPass> pass_target_{};
  alignas(16) std::array<float, kPass> pass_gain_{};
  std::size_t len_;
  float target_ = 1.0f;
  float gain_ = 1.0f;
  std::uint64_t hold_ = 0;
  float release_coef_;
  float attack_coef_;
};

}  // namespace tessaron::dsp
