/*
 * Turns the user's settings into denoiser and stage parameters, and filters interleaved audio in
 * place through a mono mix. For each block, process() first hands over the parameters and updates
 * the arming counter, then cuts the block into pieces. Each piece is averaged into mono_, run
 * through process_piece() and copied back to all channels. Filters, ramps and the smoothed gain
 * keep their state between pieces and blocks. reset() clears part of that state and makes the next
 * block start afresh.
 */
#include "apo/src/dsp/voice_chain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

namespace tessaron::dsp {
namespace {

constexpr std::uint32_t kMinRate = 8000;
constexpr float kOutputGainTimeS = 0.02f;  // 20 ms smoothing of the output gain
constexpr std::uint32_t kDeEsserMinRate = 24000;

std::unique_ptr<denoise::Denoiser> make_denoiser(std::uint32_t rate, bool threaded,
                                                 const denoise::EngineTuning& tuning,
                                                 const denoise::FrameProcessorMaker& make_processor) {
  if (!threaded) return denoise::Denoiser::create_inline(rate, tuning, make_processor);
  denoise::ThreadedOptions options;
  options.make_processor = make_processor;
  return denoise::Denoiser::create_threaded(rate, tuning, std::move(options));
}

}  // namespace

denoise::DenoiseParams denoise_params(const VoiceParams& params) noexcept {
  denoise::DenoiseParams out;
  // Half a dB is the limit when suppression is off or its strength is zero.
  out.limit_db = 0.5f;
  if (params.noise_suppression && params.suppression_strength > 0.0f) {
    // A strength just above zero already gives about 6 dB, 0.5 gives 18 dB, and 1 or more gives 30
    // dB.
    out.limit_db = std::max(0.5f, 6.0f + 24.0f * std::min(params.suppression_strength, 1.0f));
  }
  // Higher sensitivity lowers the threshold: 0 gives 12 dB, 0.5 gives 2 dB and 1 gives -8 dB.
  out.threshold_db = 12.0f - 20.0f * std::clamp(params.speech_sensitivity, 0.0f, 1.0f);
  out.gate_enabled = params.noise_suppression && params.silence_in_pauses;
  out.long_hold = params.weak_microphone;
  return out;
}

// Decibels to a linear amplitude factor: 6 dB gives about 2.0, and the clamp keeps the factor
// between about 0.063 and 15.8.
float output_gain(float gain_db) noexcept {
  return std::pow(10.0f, std::clamp(gain_db, -24.0f, 24.0f) / 20.0f);
}

// Rates below 8000 Hz count as 8000 and zero channels as one, so later divisions by either never
// meet zero. rate_ is declared first because the stages are built from its clamped value. At 48
// kHz, arm_frames_ is 2400 (50 ms) and ramp_step_ is 1/480 (a full ramp in 10 ms).
VoiceChain::VoiceChain(std::uint32_t device_rate, std::uint64_t channel_count, bool threaded,
                       const denoise::EngineTuning& tuning, const denoise::FrameProcessorMaker& make_processor)
    : rate_(std::max(device_rate, kMinRate)),
      channels_(std::max<std::uint64_t>(channel_count, 1)),
      denoiser_(make_denoiser(rate_, threaded, tuning, make_processor)),
      input_high_pass_(rate_),
      hum_remover_(rate_),
      click_suppressor_(rate_),
      plosive_reducer_(rate_),
      tone_equalizer_(rate_),
      leveler_(rate_, threaded),
      de_esser_(rate_),
      peak_limiter_(rate_),
      arm_frames_(static_cast<std::uint32_t>(static_cast<double>(rate_) * 0.05)),
      gain_coef_(std::exp(-1.0f / (static_cast<float>(rate_) * kOutputGainTimeS))),
      ramp_step_(1.0f / std::max(static_cast<float>(rate_) * 0.01f, 1.0f)) {}

VoiceChain::~VoiceChain() = default;

void VoiceChain::process(float* samples, std::size_t count, const VoiceParams& params) noexcept {
  denoiser_->begin_block(denoise_params(params));
  tone_equalizer_.set_gains(params.warmth_db, params.presence_db, params.air_db);
  target_gain_ = output_gain(params.gain_db);

  const std::uint64_t frames = count / channels_;
  if (denoiser_->gate_open()) {
    // The counter saturates at its maximum. If it wrapped, a gate that stayed open very long would
    // drop below arm_frames_ and disarm the click suppressor.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    voice_frames_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(voice_frames_ + frames, kMax));
  } else {
    // One block with the gate closed starts the count again, so arming needs an unbroken run of
    // open blocks.
    voice_frames_ = 0;
  }

  // The first block with at least one whole frame sets the ramps and gain straight to their
  // targets, so a stream doesn't begin with a fade. An empty block leaves the start pending.
  if (frames > 0 && !started_) {
    started_ = true;
    deess_ramp_ = (params.soft_sibilants && rate_ >= kDeEsserMinRate) ? 1.0f : 0.0f;
    level_ramp_ = params.even_loudness ? 1.0f : 0.0f;
    smoothed_gain_ = target_gain_;
  }

  const std::size_t channels = static_cast<std::size_t>(channels_);
  const float channel_count = static_cast<float>(channels);
  // Decided once for the block, with its own frames already counted, and the same for every piece.
  const bool armed = voice_frames_ >= arm_frames_;
  for (std::uint64_t first = 0; first < frames; first += kPieceFrames) {
    // The last piece may be shorter: 2500 frames run as 1024, 1024 and 452.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceFrames, frames - first));
    float* piece = samples + first * channels;
    if (channels == 1) {
      for (std::size_t f = 0; f < n; ++f) {
        const float mono = 0.0f + piece[f];  // as the sum over one channel: -0 becomes +0
        // A NaN or infinity becomes silence here, because in a recursive filter it would stay in
        // the state and spoil later samples too.
        mono_[f] = std::isfinite(mono) ? mono : 0.0f;
      }
    } else {
      for (std::size_t f = 0; f < n; ++f) {
        const float* frame = piece + f * channels;
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += frame[c];
        const float mono = sum / channel_count;
        // One non-finite channel makes the whole sum non-finite, so the entire frame is silenced.
        mono_[f] = std::isfinite(mono) ? mono : 0.0f;
      }
    }
    process_piece(n, params, armed);
    if (channels == 1) {
      std::copy_n(mono_.data(), n, piece);
    } else {
      for (std::size_t f = 0; f < n; ++f) std::fill_n(piece + f * channels, channels, mono_[f]);
    }
  }

  // Once per block, not per sample: only a chain built later reads it.
  leveler_.publish();
  denoiser_->end_block();
}

// Runs the first n samples of mono_ through the stages in a fixed order. The denoiser must come
// before the leveler, which reads the voice_ values the denoiser writes for this piece.
void VoiceChain::process_piece(std::size_t n, const VoiceParams& params, bool armed) noexcept {
  float* y = mono_.data();
  input_high_pass_.process(y, n);
  // Hum removal belongs to noise suppression (bit 4); idle, it leaves the samples unchanged.
  if (hum_removal_) hum_remover_.process(y, n, params.noise_suppression);
  denoiser_->process(y, n, voice_.data());
  click_suppressor_.process(y, n, armed, params.noise_suppression && params.quieter_keyboard);
  // The tone's passes run inside the plosive reducer's recursion loop.
  tone_equalizer_.process_with(y, n, [&](auto& tone) { plosive_reducer_.process_before(tone, y, n); });

  const float level_target = params.even_loudness ? 1.0f : 0.0f;
  // A fifth of the de-esser's step: at 48 kHz, 1/2400 per sample instead of 1/480.
  const float level_step = 0.2f * ramp_step_;
  const float max_gain_db = params.weak_microphone ? 18.0f : 12.0f;
  if (level_ramp_ == 1.0f && level_target == 1.0f) {
    // Fully on for the whole piece (the ramp stays exactly at 1, where mix() is the leveler's
    // output): the leveler in passes.
    leveler_.process(y, voice_.data(), n, max_gain_db);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      level_ramp_ = ramp_toward(level_ramp_, level_target, level_step);
      // At zero the sample passes unchanged and the leveler doesn't run; its hold is dropped so
      // that it isn't carried into the next fade-in.
      if (level_ramp_ <= 0.0f) {
        leveler_.clear_hold();
      } else {
        y[i] = mix(y[i], leveler_(y[i], max_gain_db, voice_[i]), level_ramp_);
      }
    }
  }

  if (params.saturation > 0.0f) {
    saturate(y, n, params.saturation);
  }

  // The ramp moves on every frame; the stage itself only runs where sibilants fit the band.
  const float deess_target = (params.soft_sibilants && rate_ >= kDeEsserMinRate) ? 1.0f : 0.0f;
  if (rate_ >= kDeEsserMinRate) {
    de_esser_.process(y, n, deess_ramp_, deess_target, ramp_step_);
  } else {
    for (std::size_t i = 0; i < n; ++i) deess_ramp_ = ramp_toward(deess_ramp_, deess_target, ramp_step_);
  }

  apply_output_gain(y, n);
  peak_limiter_.process(y, n);
}

// Each sample is scaled before the gain moves, and the last gain is stored so the next piece
// continues from it. At 48 kHz the gain covers about 0.1 % of the remaining distance per sample.
void VoiceChain::apply_output_gain(float* y, std::size_t n) noexcept {
  float gain = smoothed_gain_;
  const float target = target_gain_;
  // At its target the smoothing adds exactly zero each sample (the gain is positive and
  // finite), so the gain is one constant for the whole piece.
  if (gain == target) {
    for (std::size_t i = 0; i < n; ++i) y[i] *= gain;
    return;
  }
  const float step = 1.0f - gain_coef_;
  for (std::size_t i = 0; i < n; ++i) {
    y[i] *= gain;
    gain += step * (target - gain);
  }
  smoothed_gain_ = gain;
}

void VoiceChain::reset() noexcept {
  // Makes the next process() call with a whole frame set the ramps and output gain to their
  // targets again.
  started_ = false;
  leveler_.reset();
  input_high_pass_.clear();
  tone_equalizer_.clear();
  // After a discontinuity the tracked phase means nothing.
  hum_remover_.reset();
}

}  // namespace tessaron::dsp
