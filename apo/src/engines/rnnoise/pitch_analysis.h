#pragma once
// Pitch analysis of the RNNoise engine: the pitch buffer (1728 samples at 48 kHz) is decimated
// by two and whitened with a fourth-order LPC, the best period is searched coarse to fine, and
// a check against sub-multiples of that period (with the last frame's period and gain as a
// hint) removes period doubling. Work buffers are members: analyze() allocates nothing.

#include <array>
#include <cstddef>

#include "apo/src/engines/rnnoise/rnnoise_layout.h"

namespace tessaron::rnnoise {

namespace pitch {

inline constexpr std::size_t kDecimatedSize = kPitchBufSize / 2;                // 864
inline constexpr std::size_t kSearchRange = kPitchMaxPeriod - 3 * kPitchMinPeriod;  // 588 lags

// out[i] = 0.5 (0.5 (x[2i-1] + x[2i+1]) + x[2i]), with x[-1] = 0; n even, n/2 outputs.
void decimate(const float* x, std::size_t n, float* out) noexcept;

// Fourth-order LPC of x from its (noise-floored, lag-windowed) autocorrelation, bandwidth
// expanded by 0.9 per order, times an extra zero at 0.8; returns the five FIR coefficients
// b such that y[n] = x[n] + sum_k b[k] x[n - 1 - k].
std::array<float, 5> whitening_filter(const float* x, std::size_t n) noexcept;

// Applies the whitening FIR in place (x[n] = 0 before the start).
void apply_fir5(float* x, std::size_t n, const std::array<float, 5>& b) noexcept;

// Searches the lag i < max_pitch (in 48 kHz samples, even resolution plus a half-step
// refinement) that best matches x (len/2 decimated samples) against y starting at i/2.
// x and y are decimated signals; work needs max_pitch / 2 floats.
int search(const float* x, const float* y, std::size_t len, std::size_t max_pitch, float* work) noexcept;

// Replaces a period that is a multiple of the true one. x is the whole decimated buffer;
// period is in 48 kHz samples, updated in place. Returns the pitch gain in [0, 1].
// yy_lookup needs max_period / 2 + 1 floats.
float remove_doubling(const float* x, std::size_t max_period, std::size_t min_period, std::size_t n,
                      int& period, int prev_period, float prev_gain, float* yy_lookup) noexcept;

}  // namespace pitch

class PitchAnalyzer {
 public:
  // buffer holds kPitchBufSize samples, oldest first. Returns the period in 48 kHz samples
  // (kPitchMinPeriod..kPitchMaxPeriod) and remembers it with its gain for the next frame.
  int analyze(const float* buffer) noexcept;

  int last_period() const noexcept { return last_period_; }
  float last_gain() const noexcept { return last_gain_; }

 private:
  std::array<float, pitch::kDecimatedSize> decimated_{};
  std::array<float, pitch::kSearchRange / 2> xcorr_{};
  std::array<float, kPitchMaxPeriod / 2 + 1> yy_lookup_{};
  int last_period_ = 0;
  float last_gain_ = 0.0f;
};

}  // namespace tessaron::rnnoise
