#pragma once
// Softens sibilance: when the 7 kHz band stands out against the whole signal, the band above
// 4.5 kHz is turned down (6:1 above the threshold, at most 12 dB). The chain runs it only at
// rates of 24000 Hz and above.

#include <array>
#include <cstddef>
#include <cstdint>

#include "apo/src/dsp/biquad.h"

namespace tessaron::dsp {

class DeEsser {
 public:
  static constexpr float kDetectorHz = 7000.0f;
  static constexpr float kDetectorQ = 0.8f;
  static constexpr float kSplitHz = 4500.0f;
  static constexpr float kSplitQ = 0.7f;
  // The band counts as sibilant above 40 % of the full-band envelope...
  static constexpr float kRelativeThreshold = 0.4f;
  // ...and only above an absolute floor, so hiss in pauses is left alone.
  static constexpr float kAbsoluteFloor = 0.003f;
  // 1 / 6 - 1: a 6:1 ratio.
  static constexpr float kRatioExponent = -0.8333333f;
  static constexpr float kMinGain = 0.25f;  // -12 dB
  static constexpr float kAttackS = 0.001f;
  static constexpr float kReleaseS = 0.06f;

  explicit DeEsser(std::uint32_t rate) noexcept;

  // `ramp` is the chain's crossfade position: 0 returns x bit for bit (the detectors still run
  // so that a fade-in starts from current envelopes), 1 the full effect.
  float operator()(float x, float ramp) noexcept {
    process(&x, 1, ramp, ramp, 0.0f);
    return x;
  }
  // Every sample in place, in order, moving `ramp` toward `target` by at most `ramp_step`
  // before each sample (the chain's crossfade).
  void process(float* x, std::size_t n, float& ramp, float target, float ramp_step) noexcept;

  float band_envelope() const noexcept { return env_band_; }
  float full_envelope() const noexcept { return env_full_; }

 private:
  Biquad detector_;
  Biquad split_;
  // Samples per pass of process() (a multiple of 4).
  static constexpr std::size_t kPass = 256;

  // pass_gain_ of the first m samples of a pass, from pass_env_.
  void gains(std::size_t m) noexcept;

  float env_band_ = 0.0f;
  float env_full_ = 0.0f;
  float attack_coef_;
  float release_coef_;
  // Per sample of a pass: the two envelopes (band, full) and the two sections' outputs
  // (detector, low band), interleaved as they leave the paired recursion; then the power
  // function's base, the gain, the crossfade position, and the samples that need the power.
  alignas(16) std::array<float, 2 * kPass> pass_env_{};
  alignas(16) std::array<float, 2 * kPass> pass_out_{};
  alignas(16) std::array<float, kPass> pass_ratio_{};
  alignas(16) std::array<float, kPass> pass_gain_{};
  alignas(16) std::array<float, kPass> pass_ramp_{};
  std::array<std::uint32_t, kPass + 4> pass_list_{};
};

}  // namespace tessaron::dsp
