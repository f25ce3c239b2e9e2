#include "apo/src/dsp/voice_stages.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace tessaron::dsp {
namespace {

constexpr float kOutputGainTimeS = 0.02f;  // 20 ms smoothing of the output gain
constexpr std::uint32_t kDeEsserMinRate = 24000;

}  // namespace

float output_gain(float gain_db) noexcept {
  return std::pow(10.0f, std::clamp(gain_db, -24.0f, 24.0f) / 20.0f);
}

VoiceStages::VoiceStages(std::uint32_t rate, bool threaded) noexcept
    : rate_(rate),
      input_high_pass_(rate),
      hum_remover_(rate),
      click_suppressor_(rate),
      plosive_reducer_(rate),
      tone_equalizer_(rate),
      leveler_(rate, threaded),
      de_esser_(rate),
      peak_limiter_(rate),
      gain_coef_(std::exp(-1.0f / (static_cast<float>(rate) * kOutputGainTimeS))),
      ramp_step_(1.0f / std::max(static_cast<float>(rate) * 0.01f, 1.0f)) {}

void VoiceStages::begin_block(const VoiceParams& params) noexcept {
  tone_equalizer_.set_gains(params.warmth_db, params.presence_db, params.air_db);
  target_gain_ = output_gain(params.gain_db);
}

void VoiceStages::start(const VoiceParams& params) noexcept {
  deess_ramp_ = (params.soft_sibilants && rate_ >= kDeEsserMinRate) ? 1.0f : 0.0f;
  level_ramp_ = params.even_loudness ? 1.0f : 0.0f;
  smoothed_gain_ = target_gain_;
}

void VoiceStages::before_denoiser(float* y, std::size_t n, const VoiceParams& params) noexcept {
  input_high_pass_.process(y, n);
  // Hum removal belongs to noise suppression (bit 4); idle, it leaves the samples unchanged.
  if (hum_removal_) hum_remover_.process(y, n, params.noise_suppression);
}

void VoiceStages::after_denoiser(float* y, const std::uint8_t* voice, std::size_t n, const VoiceParams& params,
                                 bool armed) noexcept {
  click_suppressor_.process(y, n, armed, params.noise_suppression && params.quieter_keyboard);
  plosive_reducer_.process(y, n);
  tone_equalizer_.process(y, n);

  const float level_target = params.even_loudness ? 1.0f : 0.0f;
  const float level_step = 0.2f * ramp_step_;
  const float max_gain_db = params.weak_microphone ? 18.0f : 12.0f;
  if (level_ramp_ == 1.0f && level_target == 1.0f) {
    // Fully on for the whole piece (the ramp stays exactly at 1, where mix() is the leveler's
    // output): the leveler in passes.
    leveler_.process(y, voice, n, max_gain_db);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      level_ramp_ = ramp_toward(level_ramp_, level_target, level_step);
      if (level_ramp_ <= 0.0f) {
        leveler_.clear_hold();
      } else {
        y[i] = mix(y[i], leveler_(y[i], max_gain_db, voice[i]), level_ramp_);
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

void VoiceStages::apply_output_gain(float* y, std::size_t n) noexcept {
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

void VoiceStages::reset() noexcept {
  leveler_.reset();
  input_high_pass_.clear();
  tone_equalizer_.clear();
  // After a discontinuity the tracked phase means nothing.
  hum_remover_.reset();
}

}  // namespace tessaron::dsp
