#pragma once
// The voice stages in the chain's order, with the fades and the output gain that run between
// them. The chain runs before_denoiser(), its denoiser, then after_denoiser() over each mono
// piece; the stages' benchmark runs the same two without a denoiser. Per piece of at most
// Leveler::kMaxSpan samples, in place; nothing allocates after construction.

#include <cstddef>
#include <cstdint>

#include "apo/src/dsp/stages.h"
#include "common/voice_settings.h"

namespace tessaron::dsp {

class VoiceStages {
 public:
  // `threaded`: the processing object's chain, whose leveler starts at the process's last gain.
  VoiceStages(std::uint32_t rate, bool threaded) noexcept;

  // Once per block: the tone's gains and the output gain's target.
  void begin_block(const VoiceParams& params) noexcept;
  // At a stream's first frames: every option at full effect and no gain ramp.
  void start(const VoiceParams& params) noexcept;

  // The input high-pass and the hum removal.
  void before_denoiser(float* y, std::size_t n, const VoiceParams& params) noexcept;
  // Everything after the denoiser, to the peak limiter. voice[i] is the denoiser's voice
  // activity after sample i; `armed`: the denoiser's gate has been open long enough for the
  // click suppressor to act.
  void after_denoiser(float* y, const std::uint8_t* voice, std::size_t n, const VoiceParams& params,
                      bool armed) noexcept;

  // Once per block, after its pieces: only a chain built later reads it.
  void end_block() const noexcept { leveler_.publish(); }

  // The leveler's power and hold, the input and tone filters, and any tracked hum.
  void reset() noexcept;

  // Samples of look-ahead: the click suppressor's and the limiter's.
  std::size_t look_ahead() const noexcept { return click_suppressor_.len() + peak_limiter_.len(); }

  float deess_ramp() const noexcept { return deess_ramp_; }
  float level_ramp() const noexcept { return level_ramp_; }
  float smoothed_gain() const noexcept { return smoothed_gain_; }
  const ToneEqualizer& tone_equalizer() const noexcept { return tone_equalizer_; }
  const Leveler& leveler() const noexcept { return leveler_; }
  const HumRemover& hum_remover() const noexcept { return hum_remover_; }

  // For comparisons with the chain as it was before hum removal: false leaves the hum
  // remover out of the path altogether. On by default.
  void set_hum_removal(bool on) noexcept { hum_removal_ = on; }

 private:
  // Output gain, smoothed toward target_gain_.
  void apply_output_gain(float* y, std::size_t n) noexcept;

  std::uint32_t rate_;
  InputHighPass input_high_pass_;
  HumRemover hum_remover_;
  ClickSuppressor click_suppressor_;
  PlosiveReducer plosive_reducer_;
  ToneEqualizer tone_equalizer_;
  Leveler leveler_;
  DeEsser de_esser_;
  PeakLimiter peak_limiter_;

  float deess_ramp_ = 1.0f;
  float level_ramp_ = 1.0f;
  float smoothed_gain_ = 1.0f;
  float target_gain_ = 1.0f;
  float gain_coef_;
  float ramp_step_;
  bool hum_removal_ = true;
};

// 10^(clamp(gain_db, -24, 24) / 20).
float output_gain(float gain_db) noexcept;

}  // namespace tessaron::dsp
