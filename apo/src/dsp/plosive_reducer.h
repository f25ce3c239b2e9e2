#pragma once
// Cuts the band below 150 Hz only while low-frequency energy is high: pops, bumps and breath on
// the capsule. Quiet or voiced low end below about -24 dBFS passes untouched.

#include <array>
#include <cstddef>
#include <cstdint>

#include "apo/src/dsp/biquad.h"

namespace tessaron::dsp {

class PlosiveReducer {
 public:
  static constexpr float kDetectorHz = 160.0f;
  static constexpr float kDetectorQ = 0.7f;
  static constexpr float kSplitHz = 150.0f;
  // About -24 dBFS of low-band envelope before any reduction.
  static constexpr float kThreshold = 0.063f;
  // Exponent of an 8:1 ratio: 1 / 8 - 1.
  static constexpr float kRatioExponent = -0.875f;
  static constexpr float kAttackS = 0.001f;
  static constexpr float kReleaseS = 0.08f;

  explicit PlosiveReducer(std::uint32_t rate) noexcept;

  float operator()(float h) noexcept {
    process(&h, 1);
    return h;
  }
  // Every sample in place, in order.
  void process(float* x, std::size_t n) noexcept;

  float envelope() const noexcept { return env_; }

 private:
  Biquad detector_;
  ButterworthHighPass split_;
  // Samples per pass of process() (a multiple of 4).
  static constexpr std::size_t kPass = 256;

  float env_ = 0.0f;
  float attack_coef_;
  float release_coef_;
  // Per sample of a pass: the envelope, the two sections' outputs (detector, high band)
  // interleaved as they leave the paired recursion, the power function's base, the gain, and
  // the samples that need the power.
  alignas(16) std::array<float, kPass> pass_env_{};
  alignas(16) std::array<float, 2 * kPass> pass_out_{};
  alignas(16) std::array<float, kPass> pass_ratio_{};
  alignas(16) std::array<float, kPass> pass_gain_{};
  std::array<std::uint32_t, kPass + 4> pass_list_{};
};

}  // namespace tessaron::dsp
