#pragma once
// Room apo/src/engines/rnnoise: the RNNoise engine and its embedded weights. Depends on
// lib/fft only; knows nothing of the denoiser or the frame processing.
//
// The RNNoise speech enhancer for 48 kHz mono: per 10 ms frame it extracts 42 features,
// lets the recurrent network estimate 22 band gains and a voice probability, applies a pitch
// (comb) filter and the smoothed gains to the spectrum, and resynthesises by overlap-add.
//
// Samples are in the 16-bit scale ([-32768, 32767]); the output lags the input by one frame.
// Real-time contract: process_frame allocates nothing, locks nothing and never fails; all
// buffers are sized at construction. One engine serves one thread at a time.

#include <array>
#include <complex>
#include <memory>
#include <span>
#include <vector>

#include "apo/src/engines/rnnoise/pitch_analysis.h"
#include "apo/src/engines/rnnoise/rnn_model.h"
#include "apo/src/engines/rnnoise/rnn_network.h"
#include "apo/src/engines/rnnoise/rnnoise_layout.h"
#include "apo/src/engines/rnnoise/rnnoise_tables.h"

namespace tessaron::rnnoise {

class RnnoiseEngine {
 public:
  // An engine with the model embedded in this module.
  static std::unique_ptr<RnnoiseEngine> create();

  // The model must outlive the engine.
  explicit RnnoiseEngine(const RnnModel& model);

  // out and in hold kFrameSize samples each (any other length aborts: a programming error).
  // Returns the voice probability of the frame in [0, 1]; 0 for a silent frame.
  float process_frame(std::span<float> out, std::span<const float> in) noexcept;

  // The same frame path with the network's gains replaced by gains (kBands values): DC
  // removal, analysis, pitch filter, smoothing and synthesis are unchanged. For measuring the
  // signal path on its own.
  void process_frame_with_gains(std::span<float> out, std::span<const float> in,
                                std::span<const float> gains) noexcept;

  // The pitch period found for the last frame, in samples.
  int pitch_period() const noexcept { return pitch_.last_period(); }
  // The spectrum resynthesised by the last frame, after every gain (kFreqBins bins).
  std::span<const std::complex<float>> spectrum() const noexcept { return x_spec_; }
  // The features of the last frame (all zero for a silent frame).
  std::span<const float> features() const noexcept { return features_; }

 private:
  float run_frame(std::span<float> out, std::span<const float> in, const float* forced_gains) noexcept;
  void remove_dc(const float* in) noexcept;
  void forward(const float* block, std::complex<float>* spectrum) noexcept;
  bool compute_features(int period) noexcept;  // false for a silent frame
  void pitch_filter() noexcept;
  void synthesise(float* out) noexcept;

  const RnnoiseTables* tables_;
  RnnNetwork network_;
  PitchAnalyzer pitch_;

  // State carried between frames.
  float dc_mem_[2] = {0.0f, 0.0f};
  std::array<float, kFrameSize> analysis_mem_{};
  std::array<float, kFrameSize> synthesis_mem_{};
  std::array<float, kPitchBufSize> pitch_buf_{};
  std::array<std::array<float, kBands>, kCepsMemory> cepstral_mem_{};
  std::size_t ceps_index_ = 0;
  std::array<float, kBands> last_gains_{};

  // Per-frame work space.
  std::array<float, kFrameSize> x_{};
  std::array<float, kWindowSize> block_{};
  std::array<std::complex<float>, kFreqBins> x_spec_{};
  std::array<std::complex<float>, kFreqBins> p_spec_{};
  std::array<float, kBands> ex_{};
  std::array<float, kBands> ep_{};
  std::array<float, kBands> exp_{};
  std::array<float, kBands> gains_{};
  std::array<float, kFeatures> features_{};
  std::array<float, kFreqBins> bins_{};
  std::vector<float> fft_work_;
};

}  // namespace tessaron::rnnoise
