#include "apo/src/engines/rnnoise/rnnoise_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "apo/src/engines/rnnoise/band_layout.h"

namespace tessaron::rnnoise {
namespace {

// Forward scale 1 / sum(w^2) and inverse scale 0.5: with the power-complementary window the
// analysis-synthesis pair reconstructs its input exactly when every gain is 1.
constexpr float kForwardScale = 1.0f / 480.0f;
constexpr float kInverseScale = 0.5f;

// A frame whose band energies sum below this carries nothing worth analysing.
constexpr float kSilenceEnergy = 0.04f;

void check_frame(std::size_t n) noexcept {
  if (n != kFrameSize) std::abort();
}

}  // namespace

std::unique_ptr<RnnoiseEngine> RnnoiseEngine::create() {
  return std::make_unique<RnnoiseEngine>(embedded_rnn_model());
}

RnnoiseEngine::RnnoiseEngine(const RnnModel& model) : tables_(&rnnoise_tables()), network_(model) {
  fft_work_.assign(tables_->fft->work_size(), 0.0f);
}

float RnnoiseEngine::process_frame(std::span<float> out, std::span<const float> in) noexcept {
  return run_frame(out, in, nullptr);
}

void RnnoiseEngine::process_frame_with_gains(std::span<float> out, std::span<const float> in,
                                             std::span<const float> gains) noexcept {
  if (gains.size() != kBands) std::abort();
  run_frame(out, in, gains.data());
}

void RnnoiseEngine::remove_dc(const float* in) noexcept {
  // Second-order high-pass (double zero at DC), transposed direct form II.
  constexpr float kA1 = 1.99599f;
  constexpr float kA2 = 0.996f;
  float m0 = dc_mem_[0];
  float m1 = dc_mem_[1];
  for (std::size_t i = 0; i < kFrameSize; ++i) {
    const float xi = in[i];
    const float yi = xi + m0;
    m0 = m1 - 2.0f * xi + kA1 * yi;
    m1 = xi - kA2 * yi;
    x_[i] = yi;
  }
  dc_mem_[0] = m0;
  dc_mem_[1] = m1;
}

void RnnoiseEngine::forward(const float* block, std::complex<float>* spectrum) noexcept {
  const auto& w = tables_->window;
  for (std::size_t i = 0; i < kWindowSize; ++i) block_[i] = block[i] * w[i];
  tables_->fft->forward(block_.data(), spectrum, fft_work_.data());
  for (std::size_t k = 0; k < kFreqBins; ++k) spectrum[k] *= kForwardScale;
}

bool RnnoiseEngine::compute_features(int period) noexcept {
  float ly[kBands];
  float log_max = -2.0f;
  float follow = -2.0f;
  float energy = 0.0f;
  for (std::size_t b = 0; b < kBands; ++b) {
    // Log energies with a floor that follows the spectrum down by at most 1.5 per band and
    // stays within 7 (70 dB) of the loudest band.
    float l = std::log10(0.01f + ex_[b]);
    l = std::max({log_max - 7.0f, follow - 1.5f, l});
    log_max = std::max(log_max, l);
    follow = std::max(follow - 1.5f, l);
    ly[b] = l;
    energy += ex_[b];
  }
  if (!(energy >= kSilenceEnergy)) {
    features_.fill(0.0f);
    return false;
  }

  float* c = cepstral_mem_[ceps_index_].data();
  dct_forward(*tables_, ly, c, kBands);
  c[0] -= 12.0f;
  c[1] -= 4.0f;
  const float* c1 = cepstral_mem_[(ceps_index_ + kCepsMemory - 1) % kCepsMemory].data();
  const float* c2 = cepstral_mem_[(ceps_index_ + kCepsMemory - 2) % kCepsMemory].data();
  ceps_index_ = (ceps_index_ + 1) % kCepsMemory;

  for (std::size_t i = 0; i < kDeltaCeps; ++i) {
    features_[i] = c[i] + c1[i] + c2[i];
    features_[kBands + i] = c[i] - c2[i];
    features_[kBands + kDeltaCeps + i] = c[i] - 2.0f * c1[i] + c2[i];
  }
  for (std::size_t i = kDeltaCeps; i < kBands; ++i) features_[i] = c[i];

  float pitch_dct[kDeltaCeps];
  dct_forward(*tables_, exp_.data(), pitch_dct, kDeltaCeps);
  for (std::size_t i = 0; i < kDeltaCeps; ++i) features_[kBands + 2 * kDeltaCeps + i] = pitch_dct[i];
  features_[kBands + 2 * kDeltaCeps] -= 1.3f;
  features_[kBands + 2 * kDeltaCeps + 1] -= 0.9f;
  features_[kBands + 3 * kDeltaCeps] = 0.01f * static_cast<float>(period - 300);

  // Spectral variability: how far each remembered cepstrum is from its nearest neighbour.
  float variability = 0.0f;
  for (std::size_t i = 0; i < kCepsMemory; ++i) {
    float nearest = 1e15f;
    for (std::size_t j = 0; j < kCepsMemory; ++j) {
      if (j == i) continue;
      float dist = 0.0f;
      for (std::size_t k = 0; k < kBands; ++k) {
        const float d = cepstral_mem_[i][k] - cepstral_mem_[j][k];
        dist += d * d;
      }
      nearest = std::min(nearest, dist);
    }
    variability += nearest;
  }
  features_[kBands + 3 * kDeltaCeps + 1] = variability / static_cast<float>(kCepsMemory) - 2.1f;
  return true;
}

void RnnoiseEngine::pitch_filter() noexcept {
  // Per band, how much of the pitch-delayed spectrum to add so that the harmonic part of the
  // frame is restored where the gains alone would cut it.
  float r[kBands];
  for (std::size_t b = 0; b < kBands; ++b) {
    const float e = exp_[b];
    const float g = gains_[b];
    float v = 1.0f;
    if (!(e > g)) v = e * e * (1.0f - g * g) / (0.001f + g * g * (1.0f - e * e));
    v = std::sqrt(std::clamp(v, 0.0f, 1.0f));
    r[b] = v * std::sqrt(ex_[b] / (1e-8f + ep_[b]));
  }
  interpolate_bands(r, bins_.data());
  for (std::size_t k = 0; k < kFreqBins; ++k) x_spec_[k] += bins_[k] * p_spec_[k];

  // Restore each band's energy to what it was before the filter.
  float new_e[kBands];
  band_energy(x_spec_.data(), new_e);
  float norm[kBands];
  for (std::size_t b = 0; b < kBands; ++b) norm[b] = std::sqrt(ex_[b] / (1e-8f + new_e[b]));
  interpolate_bands(norm, bins_.data());
  for (std::size_t k = 0; k < kFreqBins; ++k) x_spec_[k] *= bins_[k];
}

void RnnoiseEngine::synthesise(float* out) noexcept {
  tables_->fft->inverse(x_spec_.data(), block_.data(), fft_work_.data());
  const auto& w = tables_->window;
  for (std::size_t i = 0; i < kWindowSize; ++i) block_[i] *= kInverseScale * w[i];
  for (std::size_t i = 0; i < kFrameSize; ++i) {
    out[i] = block_[i] + synthesis_mem_[i];
    synthesis_mem_[i] = block_[kFrameSize + i];
  }
}

float RnnoiseEngine::run_frame(std::span<float> out, std::span<const float> in, const float* forced_gains) noexcept {
  check_frame(out.size());
  check_frame(in.size());

  remove_dc(in.data());

  // Analysis of [previous frame, this frame].
  std::copy(analysis_mem_.begin(), analysis_mem_.end(), block_.begin());
  std::copy(x_.begin(), x_.end(), block_.begin() + kFrameSize);
  std::copy(x_.begin(), x_.end(), analysis_mem_.begin());
  forward(block_.data(), x_spec_.data());
  band_energy(x_spec_.data(), ex_.data());

  std::copy(pitch_buf_.begin() + kFrameSize, pitch_buf_.end(), pitch_buf_.begin());
  std::copy(x_.begin(), x_.end(), pitch_buf_.end() - kFrameSize);
  const int period = pitch_.analyze(pitch_buf_.data());

  // The window's worth of signal one pitch period back.
  forward(pitch_buf_.data() + (kPitchBufSize - kWindowSize - static_cast<std::size_t>(period)), p_spec_.data());
  band_energy(p_spec_.data(), ep_.data());
  band_correlation(x_spec_.data(), p_spec_.data(), exp_.data());
  for (std::size_t b = 0; b < kBands; ++b) exp_[b] /= std::sqrt(0.001f + ex_[b] * ep_[b]);

  float vad = 0.0f;
  if (compute_features(period)) {
    if (forced_gains != nullptr) {
      std::copy_n(forced_gains, kBands, gains_.begin());
    } else {
      vad = network_.run(features_.data(), gains_.data());
    }
    pitch_filter();
    for (std::size_t b = 0; b < kBands; ++b) {
      // Gains fall by at most 0.6 per frame; a NaN bound leaves the new gain in place.
      const float floor = 0.6f * last_gains_[b];
      if (floor > gains_[b]) gains_[b] = floor;
      last_gains_[b] = gains_[b];
    }
    interpolate_bands(gains_.data(), bins_.data());
    for (std::size_t k = 0; k < kFreqBins; ++k) x_spec_[k] *= bins_[k];
  }
  synthesise(out.data());
  return vad;
}

}  // namespace tessaron::rnnoise
