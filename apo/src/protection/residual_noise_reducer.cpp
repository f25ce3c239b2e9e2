/*
 * Delays each input spectrum in a ring until it belongs to the frame the model emits, then updates
 * per-band power estimates from it and adds a resynthesised correction to that output. The noise
 * label travels through the ring with its spectrum, so both apply to the same frame. The ring,
 * both STFT memories and the estimates all advance by one frame per call, so calls must match the
 * frames the model ran on.
 */
#include "apo/src/protection/residual_noise_reducer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaron::protection {
namespace {

// A band's power follows its input over about four frames, its noise estimate over about fifty.
constexpr float kBandPowerRate = 0.25f;
constexpr float kNoisePowerRate = 0.02f;
constexpr float kGainAttack = 0.65f;   // toward a higher gain
constexpr float kGainRelease = 0.08f;  // toward a lower gain
constexpr float kGainFloor = 0.2511886f;  // -12 dB
constexpr std::uint32_t kWarmUpFrames = 20;
constexpr float kLimitOffDb = 0.5f;

}  // namespace

ResidualNoiseReducer::ResidualNoiseReducer(const deepfilter::DfStft& model_stft, std::uint32_t lookahead, float scale)
    : analysis_(model_stft.fft_size(), model_stft.hop_size(), model_stft.erb_widths()),
      synthesis_(model_stft.fft_size(), model_stft.hop_size(), model_stft.erb_widths()),
      slots_(lookahead + 1, Slot{std::vector<deepfilter::Complex>(model_stft.freq_size()), false}),
      band_power_(model_stft.erb_widths().size(), 0.0f),
      noise_power_(model_stft.erb_widths().size(), 0.0f),
      band_gain_(model_stft.erb_widths().size(), 1.0f),
      scratch_(model_stft.freq_size()),
      out_(model_stft.hop_size(), 0.0f),
      scale_(std::min(scale, 1.0f)) {}

void ResidualNoiseReducer::process(const float* v, bool noise, float limit_db, float* model_out) noexcept {
  // The oldest slot takes the newest spectrum; the front is then the frame the model emits now.
  Slot& newest = slots_[head_];
  analysis_.analysis(v, newest.spectrum.data());
  newest.noise = noise;
  // With a look-ahead of 2 there are three slots: after writing slot 0 the front is slot 1, filled
  // two calls ago.
  head_ = (head_ + 1) % slots_.size();
  const Slot& front = slots_[head_];

  // Returning only after the ring has advanced keeps the delay aligned; the noise estimate and its
  // frame count survive, so no new warm-up follows.
  if (limit_db <= kLimitOffDb) {
    std::fill(band_gain_.begin(), band_gain_.end(), 1.0f);
    synthesis_.reset_synthesis();
    return;
  }

  const auto& widths = analysis_.erb_widths();
  // Read before the count rises, so the twentieth noise frame still adds no correction.
  const bool warmed_up = noise_frames_ >= kWarmUpFrames;
  std::size_t k = 0;
  for (std::size_t b = 0; b < widths.size(); ++b) {
    float sum = 0.0f;
    for (std::uint32_t j = 0; j < widths[b]; ++j, ++k) sum += std::norm(front.spectrum[k]);
    const float e = sum / static_cast<float>(widths[b]);
    band_power_[b] += kBandPowerRate * (e - band_power_[b]);
    if (front.noise) {
      // The first noise frame sets the estimate outright instead of creeping up from 0.
      const float rate = noise_frames_ == 0 ? 1.0f : kNoisePowerRate;
      noise_power_[b] += rate * (e - noise_power_[b]);
    }
    float gain = 1.0f;
    if (warmed_up) {
      const float ratio = noise_power_[b] / std::max(band_power_[b], 1e-20f);
      // A band that is half noise gets sqrt(0.5), about 0.71; from about 94% noise the floor
      // holds.
      gain = std::max(std::sqrt(std::max(1.0f - ratio, 0.0f)), kGainFloor);
    }
    band_gain_[b] += (gain > band_gain_[b] ? kGainAttack : kGainRelease) * (gain - band_gain_[b]);
  }
  if (front.noise && noise_frames_ < std::numeric_limits<std::uint32_t>::max()) ++noise_frames_;

  if (!warmed_up) return;
  std::copy(front.spectrum.begin(), front.spectrum.end(), scratch_.begin());
  deepfilter::apply_band_gain(scratch_, widths, band_gain_.data());
  const float c = std::pow(10.0f, -limit_db / 20.0f) * scale_;
  for (std::size_t j = 0; j < scratch_.size(); ++j) scratch_[j] = (scratch_[j] - front.spectrum[j]) * c;
  synthesis_.synthesis(scratch_.data(), out_.data());
  for (std::size_t i = 0; i < out_.size(); ++i) model_out[i] += out_[i];
}

}  // namespace tessaron::protection
