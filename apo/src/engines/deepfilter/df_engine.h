#pragma once
// Room apo/src/engines/deepfilter: DeepFilterNet 3 (package, configuration, graphs, STFT and
// the engine) with its embedded model. Depends on lib/onnx, lib/archive and lib/fft only;
// knows nothing of the denoiser or the frame processing.
//
// DeepFilterNet 3 around its graphs: per 480-sample hop, normalised ERB and spectral features,
// the encoder with its local SNR estimate, the ERB mask and the deep filter chosen by that
// estimate, the attenuation limit, and synthesis. Output lags input by
// fft_size - hop_size + lookahead * hop_size samples.

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apo/src/engines/deepfilter/df_config.h"
#include "apo/src/engines/deepfilter/df_diagnostics.h"
#include "apo/src/engines/deepfilter/df_graphs.h"
#include "apo/src/engines/deepfilter/df_stft.h"
#include "apo/src/engines/deepfilter/spectrum_fifo.h"
#include "lib/onnx/core/status.h"

namespace tessaron::deepfilter {

struct DfRuntime {
  std::uint32_t channels = 1;
  bool post_filter = false;
  float atten_lim_db = 100.0f;
  float lsnr_min_db = -10.0f;
  float lsnr_max_mask_db = 30.0f;
  float lsnr_max_df_db = 20.0f;
};

// A silent frame (mean square below 1e-7) does not run the model once the frames before it
// have left its delay line: until then silent frames are processed like any other, so that
// the output keeps its constant delay and nothing from before a silent stretch comes out after
// it. Once flushed, silence costs only the energy test and changes no state.
//
// Local SNR reported for a silent frame that was skipped and for a pass-through frame.
inline constexpr float kSilentLsnrDb = -15.0f;
inline constexpr float kPassThroughLsnrDb = 35.0f;

class DfEngine {
 public:
  // An error when the configuration cannot be used.
  static onnx::Result<std::unique_ptr<DfEngine>> create(const DfConfig& config, const DfRuntime& runtime,
                                                        std::unique_ptr<DfGraphs> graphs, const Diagnostics& diagnostics = {});

  std::uint32_t sample_rate() const noexcept { return config_.sr; }
  std::uint32_t hop_size() const noexcept { return config_.hop_size; }
  std::uint32_t lookahead() const noexcept { return config_.lookahead; }
  const DfConfig& config() const noexcept { return config_; }
  const DfStft& stft() const noexcept { return stft_; }

  void set_attenuation_limit(float db);
  // The linear limit in (0, 1], or none.
  std::optional<float> attenuation_limit() const noexcept { return limit_; }

  // One hop of noisy samples in, one hop of enhanced samples out; returns the local SNR in dB,
  // or the failing graph's Status. Runs once per frame on the worker: it makes no text unless
  // a graph fails.
  onnx::Result<float> process(const float* noisy, float* enhanced);
  // The last process() call was a silent frame after the flush: nothing ran, nothing changed.
  bool skipped_last_frame() const noexcept { return skipped_; }
  // Silent frames that still run after sound: the spectra the deep filter reaches back to,
  // the analysis window's overlap and the synthesis overlap.
  std::uint32_t flush_frames() const noexcept { return flush_frames_; }

 private:
  DfEngine(const DfConfig& config, const DfRuntime& runtime, std::unique_ptr<DfGraphs> graphs,
           const Diagnostics& diagnostics);

  using Spectrum = std::vector<Complex>;

  DfConfig config_;
  DfRuntime runtime_;
  Diagnostics diagnostics_;
  std::unique_ptr<DfGraphs> graphs_;
  DfStft stft_;
  std::optional<float> limit_;
  std::uint32_t flush_frames_ = 0;
  std::uint32_t flush_left_ = 0;  // silent frames still to process before skipping
  bool skipped_ = false;

  std::vector<float> erb_norm_;
  std::vector<float> unit_norm_;
  SpectrumFifo y_;  // df_order + lookahead newest spectra, oldest first
  SpectrumFifo x_;  // max(df_order, lookahead) newest spectra, oldest first

  std::vector<float> feat_erb_;
  std::vector<float> feat_spec_;
  EncoderOutputs enc_;
  std::vector<float> mask_;
  std::vector<float> coefs_;
  Spectrum z_;
};

}  // namespace tessaron::deepfilter
