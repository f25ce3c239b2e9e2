#pragma once
// Removes the stationary part of the noise that DeepFilterNet's attenuation limit mixes back
// into its output: per ERB band, a slow noise-power estimate from noise-only frames gives a
// Wiener-like gain (down to -12 dB), and the correction (gain - 1) * limit * noisy is added to
// the model's output. It works on the same STFT layout as the model and lags by the model's
// look-ahead, so its spectra line up with the model's output frame.

#include <cstdint>
#include <vector>

#include "apo/src/engines/deepfilter/df_stft.h"

namespace tessaron::protection {

class ResidualNoiseReducer {
 public:
  // `model_stft` supplies the transform layout (fresh memories); `lookahead` is the model's
  // look-ahead in frames; `scale` the share of the correction (min(residual_scale, 1)).
  ResidualNoiseReducer(const deepfilter::DfStft& model_stft, std::uint32_t lookahead, float scale);

  // v: the model's input frame (pre-gain applied); noise: the frame is noise only;
  // limit_db: the limit currently handed to the model. Adds the correction to `model_out`.
  void process(const float* v, bool noise, float limit_db, float* model_out) noexcept;

  std::uint32_t noise_frames() const noexcept { return noise_frames_; }
  const std::vector<float>& band_gain() const noexcept { return band_gain_; }

 private:
  struct Slot {
    std::vector<deepfilter::Complex> spectrum;
    bool noise = false;
  };

  deepfilter::DfStft analysis_;
  deepfilter::DfStft synthesis_;
  std::vector<Slot> slots_;  // lookahead + 1, oldest at head_
  std::size_t head_ = 0;
  std::vector<float> band_power_;
  std::vector<float> noise_power_;
  std::vector<float> band_gain_;
  std::vector<deepfilter::Complex> scratch_;
  std::vector<float> out_;
  std::uint32_t noise_frames_ = 0;
  float scale_;
};

}  // namespace tessaron::protection
