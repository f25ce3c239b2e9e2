#pragma once
// Softens sibilance: when the 7 kHz band stands out against the whole signal, the band above
// 4.5 kHz is turned down (6:1 above the threshold, at most 12 dB). The chain runs it only at
// rates of 24000 Hz and above.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "apo/src/dsp/biquad.h"
#include "apo/src/dsp/mix.h"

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
  float operator()(float x, float ramp) noexcept;
  // operator() for callers that run it inline, several stages per loop.
  float step(float x, float ramp) noexcept;
  // operator() over every sample in place, moving `ramp` toward `target` by at most
  // `ramp_step` before each sample (the chain's crossfade).
  void process(float* x, std::size_t n, float& ramp, float target, float ramp_step) noexcept;

  float band_envelope() const noexcept { return env_band_; }
  float full_envelope() const noexcept { return env_full_; }

 private:
  Biquad detector_;
  Biquad split_;
  float env_band_ = 0.0f;
  float env_full_ = 0.0f;
  float attack_coef_;
  float release_coef_;
};

// The per-sample body, here so that the chain can run several stages in one loop.
inline float DeEsser::step(float x, float ramp) noexcept {
  const float band = std::fabs(detector_.run(x));
  const float full = std::fabs(x);
  const float cb = band > env_band_ ? attack_coef_ : release_coef_;
  env_band_ = cb * env_band_ + (1.0f - cb) * band;
  const float cf = full > env_full_ ? attack_coef_ : release_coef_;
  env_full_ = cf * env_full_ + (1.0f - cf) * full;

  const float lp = split_.run(x);

  const float t = kRelativeThreshold * env_full_;
  float g = 1.0f;
  if (t > 0.0f && env_band_ > kAbsoluteFloor && env_band_ > t) {
    g = std::max(std::pow(env_band_ / t, kRatioExponent), kMinGain);
  }

  if (ramp == 0.0f) return x;
  const float s = lp + (x - lp) * g;
  return mix(x, s, ramp);
}


}  // namespace tessaron::dsp
