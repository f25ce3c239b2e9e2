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
  // Samples per pass of process().
  static constexpr std::size_t kPass = 256;

  float env_ = 0.0f;
  float attack_coef_;
  float release_coef_;
  // The envelope and the split's high band of every sample of a pass.
  std::array<float, kPass> pass_env_{};
  std::array<float, kPass> pass_high_{};
};

}  // namespace tessaron::dsp
