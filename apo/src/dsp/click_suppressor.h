#pragma once
// Keyboard clicks: a sharp transient above 1.5 kHz, seen 2 ms ahead of the output, turns the
// band above 1.5 kHz down by 12 dB for 8 ms. It only acts while the chain says the user has
// been talking for a while (`armed`); in pauses the denoiser deals with the noise.
//
// The output is the input delayed by len samples (2 ms, at most 1024). Fixed buffers, no
// allocation after construction.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "apo/src/dsp/biquad.h"

namespace tessaron::dsp {

class ClickSuppressor {
 public:
  static constexpr std::size_t kMaxLen = 1024;
  static constexpr float kSplitHz = 1500.0f;
  static constexpr float kSplitQ = 0.7f;
  // A click rises above this magnitude and above kRise times the band's recent peak.
  static constexpr float kMinMagnitude = 0.02f;
  static constexpr float kRise = 6.0f;
  static constexpr float kDuckGain = 0.25f;  // -12 dB
  static constexpr float kEnvelopeDecayS = 0.04f;
  static constexpr float kRecoveryS = 0.006f;

  explicit ClickSuppressor(std::uint32_t rate) noexcept;

  float operator()(float x, bool armed, bool enable) noexcept {
    process(&x, 1, armed, enable);
    return x;
  }
  // Every sample in place, in order.
  void process(float* x, std::size_t n, bool armed, bool enable) noexcept;

  std::size_t len() const noexcept { return len_; }
  std::uint32_t hold_len() const noexcept { return hold_len_; }
  std::uint32_t hold() const noexcept { return hold_; }
  float gain() const noexcept { return gain_; }

 private:
  ButterworthHighPass detector_;
  Biquad split_;
  std::array<float, kMaxLen> history_{};
  std::array<float, kMaxLen> delay_{};
  std::size_t len_;
  std::size_t index_ = 0;
  float env_ = 0.0f;
  float decay_;
  float gain_ = 1.0f;
  std::uint32_t hold_ = 0;
  std::uint32_t hold_len_;
  float gain_coef_;
};

}  // namespace tessaron::dsp
