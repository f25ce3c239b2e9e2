/*
 * Turns hops of noisy samples into hops of enhanced samples. create checks the configuration, and
 * process carries a frame from analysis through feature normalisation and the encoder to the
 * optional mask and deep filter, the attenuation limit and synthesis. Spectrum FIFOs, running
 * norms, graph states and STFT memories carry over between calls, so the hops of one signal must
 * arrive in order.
 */
#include "apo/src/engines/deepfilter/df_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaron::deepfilter {
namespace {

// Mean square 1e-7 is -70 dB relative to a full-scale value of 1.
constexpr float kSilenceMeanSquare = 1e-7f;

}  // namespace

onnx::Result<std::unique_ptr<DfEngine>> DfEngine::create(const DfConfig& config, const DfRuntime& runtime,
                                                         std::unique_ptr<DfGraphs> graphs, const Diagnostics& diagnostics) {
  if (!graphs) return onnx::Status::error("No graphs");
  // process indexes erb_widths once per band and the first nb_df bins of a spectrum, so both sizes
  // must fit before the engine exists.
  if (config.hop_size * 2 > config.fft_size || config.nb_erb == 0 || config.nb_df > config.freq_size ||
      config.erb_widths.size() != config.nb_erb) {
    return onnx::Status::error("Inconsistent model configuration");
  }
  std::unique_ptr<DfEngine> engine(new DfEngine(config, runtime, std::move(graphs), diagnostics));
  // analysis and synthesis dereference the FFT plan without testing it, so an engine without one
  // must not leave here.
  if (!engine->stft_.valid()) return onnx::Status::error("FFT forward failed");
  engine->set_attenuation_limit(runtime.atten_lim_db);
  return engine;
}

DfEngine::DfEngine(const DfConfig& config, const DfRuntime& runtime, std::unique_ptr<DfGraphs> graphs,
                   const Diagnostics& diagnostics)
    : config_(config),
      runtime_(runtime),
      diagnostics_(diagnostics),
      graphs_(std::move(graphs)),
      stft_(config.fft_size, config.hop_size, config.erb_widths),
      erb_norm_(config.nb_erb),
      unit_norm_(config.nb_df),
      y_(config.df_order + config.lookahead, config.freq_size),
      x_(std::max(config.df_order, config.lookahead), config.freq_size),
      feat_erb_(config.nb_erb),
      feat_spec_(2 * config.nb_df),
      mask_(config.nb_erb),
      coefs_(2 * config.nb_df * config.df_order),
      z_(config.freq_size) {
  // A frame's spectrum overlaps the frame before it; the enhanced spectrum of a call draws on
  // spectra up to x_.size() - 1 calls old; synthesis overlaps the previous call's output.
  const std::uint32_t overlap = (config.fft_size - config.hop_size + config.hop_size - 1) / config.hop_size;
  // With fft_size 960, hop_size 480, df_order 5 and look-ahead 2, overlap is 1 and reach is 4,
  // giving 6 flush frames.
  const std::uint32_t reach = std::max(static_cast<std::uint32_t>(x_.size()) - 1, config.lookahead);
  flush_frames_ = reach + 2 * overlap;
  // Start values of the running normalisation: -60 .. -90 dB and 0.001 .. 0.0001.
  for (std::uint32_t b = 0; b < config.nb_erb; ++b) {
    erb_norm_[b] = config.nb_erb > 1 ? -60.0f + static_cast<float>(b) * (-30.0f / static_cast<float>(config.nb_erb - 1))
                                     : -60.0f;
  }
  for (std::uint32_t k = 0; k < config.nb_df; ++k) {
    unit_norm_[k] = config.nb_df > 1 ? 0.001f - static_cast<float>(k) * (0.0009f / static_cast<float>(config.nb_df - 1))
                                     : 0.001f;
  }
}

// Only the magnitude of db counts: 20 and -20 both give a linear limit of 0.1. From 100 dB up
// there is no limit at all.
void DfEngine::set_attenuation_limit(float db) {
  const float lim = std::fabs(db);
  if (lim >= 100.0f) {
    limit_.reset();
  } else if (lim < 0.01f) {
    // Exactly 1 is the value process tests for pass-through. The branch below cannot produce it,
    // since 0.01 dB already gives about 0.9988.
    limit_ = 1.0f;
    if (diagnostics_.connected()) diagnostics_.emit("Attenuation limit too strong. No noise reduction will be performed");
  } else {
    limit_ = std::pow(10.0f, -lim / 20.0f);
    if (diagnostics_.connected()) {
      char text[64];
      std::snprintf(text, sizeof text, "Setting attenuation limit to %g", static_cast<double>(lim));
      diagnostics_.emit(text);
    }
  }
}

onnx::Result<float> DfEngine::process(const float* noisy, float* enhanced) {
  const std::uint32_t hop = config_.hop_size;
  float energy = 0.0f;
  float peak = 0.0f;
  for (std::uint32_t i = 0; i < hop; ++i) {
    energy += noisy[i] * noisy[i];
    peak = std::max(peak, std::fabs(noisy[i]));
  }
  skipped_ = false;
  if (energy / static_cast<float>(hop) < kSilenceMeanSquare) {
    // The counter starts at 0, so silence before the first sound is skipped at once. Each louder
    // frame rearms it below; with 6 flush frames, the seventh silent frame in a row is the first
    // one skipped.
    if (flush_left_ == 0) {
      skipped_ = true;
      std::fill(enhanced, enhanced + hop, 0.0f);
      return kSilentLsnrDb;
    }
    --flush_left_;
  } else {
    flush_left_ = flush_frames_;
  }
  if (peak > 0.9999f && diagnostics_.connected()) diagnostics_.emit("Possible clipping detected (>0.9999).");

  // Analysis: the newest spectrum joins both FIFOs, recycling the oldest slots.
  Spectrum& current = y_.push();
  stft_.analysis(noisy, current.data());
  Spectrum& unmasked = x_.push();
  std::copy(current.begin(), current.end(), unmasked.begin());

  // Tested after the analysis, so the FIFOs and the analysis overlap stay current if the limit is
  // later relaxed. The norms, graphs and synthesis do not advance here.
  if (limit_ && *limit_ == 1.0f) {
    std::copy(noisy, noisy + hop, enhanced);
    return kPassThroughLsnrDb;
  }

  const float alpha = config_.norm_alpha;
  std::size_t k = 0;
  // k runs on across the bands, so they cover adjacent bins from 0 upwards. The 1e-10 term keeps
  // the logarithm finite: a band without power reads -100 dB.
  for (std::uint32_t b = 0; b < config_.nb_erb; ++b) {
    const std::uint32_t width = config_.erb_widths[b];
    float power = 0.0f;
    for (std::uint32_t j = 0; j < width; ++j, ++k) power += std::norm(current[k]);
    const float v = 10.0f * std::log10(power / static_cast<float>(width) + 1e-10f);
    // The norm is updated before it is subtracted. With alpha 0.99, a band at -40 dB over a norm
    // of -60 moves the norm to -59.8 and yields 19.8 / 40 = 0.495.
    erb_norm_[b] = v * (1.0f - alpha) + erb_norm_[b] * alpha;
    feat_erb_[b] = (v - erb_norm_[b]) / 40.0f;
  }
  for (std::uint32_t j = 0; j < config_.nb_df; ++j) {
    // The norm tracks the mean magnitude, and dividing by its square root leaves a steady bin at
    // the root of its magnitude: 0.01 becomes 0.1.
    unit_norm_[j] = std::abs(current[j]) * (1.0f - alpha) + unit_norm_[j] * alpha;
    const Complex f = current[j] / std::sqrt(unit_norm_[j]);
    feat_spec_[j] = f.real();
    feat_spec_[config_.nb_df + j] = f.imag();
  }

  // The encoder runs on every frame that gets this far, while a decoder's streaming state advances
  // only on frames that call it.
  TESSARON_ONNX_TRY(graphs_->encode(feat_erb_.data(), feat_spec_.data(), enc_));
  const float lsnr = enc_.lsnr;

  // Which stages run follows from the local SNR; NaN takes the full path.
  bool apply_mask = true;
  bool run_erb = true;
  bool run_df = true;
  // With the default thresholds, -12 dB zeroes the bands, 15 dB runs mask and deep filter, 25 dB
  // the mask alone, and 35 dB leaves the spectrum as it is. The comparisons are strict, so exactly
  // 20 dB still runs both.
  if (lsnr < runtime_.lsnr_min_db) {
    run_erb = false;
    run_df = false;
  } else if (lsnr > runtime_.lsnr_max_mask_db) {
    apply_mask = false;
    run_erb = false;
    run_df = false;
  } else if (lsnr > runtime_.lsnr_max_df_db) {
    run_df = false;
  }

  // The spectrum `lookahead` frames older than the newest; it is also the noisy reference.
  const Spectrum& reference = y_[config_.df_order - 1];
  // A copy, because the untouched reference is needed again for the attenuation limit.
  z_ = reference;
  if (apply_mask) {
    if (run_erb) {
      TESSARON_ONNX_TRY(graphs_->decode_erb(enc_, mask_.data()));
    } else {
      std::fill(mask_.begin(), mask_.end(), 0.0f);
    }
    apply_band_gain(z_, config_.erb_widths, mask_.data());
  }
  if (run_df) {
    TESSARON_ONNX_TRY(graphs_->decode_df(enc_, coefs_.data()));
    const std::uint32_t taps = std::min<std::uint32_t>(config_.df_order, static_cast<std::uint32_t>(x_.size()));
    // The deep filter replaces the lowest nb_df bins outright, discarding their masked values; the
    // bins above keep the mask's result.
    for (std::uint32_t j = 0; j < config_.nb_df; ++j) z_[j] = Complex(0.0f, 0.0f);
    for (std::uint32_t t = 0; t < taps; ++t) {
      // Taps read the unmasked spectra, oldest first. With df_order 5 and look-ahead 2 they span
      // two frames either side of the reference.
      const Spectrum& xt = x_[t];
      for (std::uint32_t j = 0; j < config_.nb_df; ++j) {
        // Taps of one bin lie together: with df_order 5, bin 2 and tap 1 start at (10 + 1) * 2 =
        // 22.
        const float* c = &coefs_[(j * config_.df_order + t) * 2];
        z_[j] += xt[j] * Complex(c[0], c[1]);
      }
    }
  }
  if (limit_) {
    const float lim = *limit_;
    // Mixing in the aligned noisy spectrum sets a floor: at limit 0.1, a bin masked to zero keeps
    // a tenth of its amplitude, 20 dB down.
    for (std::uint32_t j = 0; j < config_.freq_size; ++j) z_[j] = z_[j] * (1.0f - lim) + reference[j] * lim;
  }
  stft_.synthesis(z_.data(), enhanced);
  return lsnr;
}

}  // namespace tessaron::deepfilter
