#include "apo/src/protection/denoise_frame_processor.h"

#include <algorithm>
#include <cmath>

#include "apo/src/protection/frame_processing.h"

namespace tessaron::protection {
namespace {

// Below this probability, after a long low run, a frame counts as noise only.
constexpr float kNoiseOnlyVad = 0.1f;
constexpr std::uint32_t kNoiseOnlyRun = 15;

}  // namespace

DenoiseFrameProcessor::DenoiseFrameProcessor(const denoise::EngineTuning& tuning,
                                             std::shared_ptr<denoise::VoiceActivity> voice,
                                             std::unique_ptr<rnnoise::RnnoiseEngine> rnnoise,
                                             std::unique_ptr<FrameEngine> engine)
    : speech_limit_db_(sanitized_speech_limit_db(tuning.speech_limit_db)),
      voice_(voice ? std::move(voice) : std::make_shared<denoise::VoiceActivity>()),
      rnnoise_(std::move(rnnoise)),
      engine_(std::move(engine)) {}

bool DenoiseFrameProcessor::process_frame(const float* in, float* out, const denoise::DenoiseParams& params) noexcept {
  // A NaN sample would poison every recursive state downstream for good; it counts as silence.
  for (std::size_t i = 0; i < kFrame; ++i) input_[i] = std::isnan(in[i]) ? 0.0f : in[i];

  // A limit that is not a number means no safe suppression: treat it as off.
  const float limit_db = std::isnan(params.limit_db) ? kLimitOffDb : params.limit_db;
  const float floor = std::pow(10.0f, -limit_db / 20.0f);
  const float weak_threshold = params.threshold_db - 5.0f - (params.long_hold ? 3.0f : 0.0f);

  // 1. Voice probability from RNNoise, on every frame and in both modes.
  for (std::size_t i = 0; i < kFrame; ++i) scaled_[i] = std::clamp(input_[i] * kSampleScale, -32768.0f, 32767.0f);
  float vad = rnnoise_->process_frame(denoised_, scaled_);
  if (!std::isfinite(vad)) vad = 0.5f;

  // 2. As far as the engine trusts it.
  vad = engine_->voice_probability(vad, input_.data());
  last_vad_ = vad;

  // Noise only: a clearly unvoiced frame after a long low run (the run before this frame).
  const bool noise_only = vad < kNoiseOnlyVad && tracker_.low_vad_run() >= kNoiseOnlyRun;

  // 3-5. Speech presence and the limit it eases.
  tracker_.begin_frame(vad);
  const float effective_db = effective_limit_db(limit_db, speech_limit_db_, floor, tracker_.presence());
  last_limit_db_ = effective_db;

  // 6-7. The engine.
  EngineFrame frame;
  frame.input = input_.data();
  frame.rnnoise_out = denoised_.data();
  frame.vad = vad;
  frame.limit_db = limit_db;
  frame.effective_db = effective_db;
  frame.noise_only = noise_only;
  const std::optional<EngineVerdict> verdict = engine_->process(frame, engine_out_.data());
  if (!verdict) return false;  // nothing of this frame is emitted
  // The gate measures the same frame's loudness: one measurement serves both.
  static_assert(SpeechGate::kFrame == kFrame);
  const float out_rms = SpeechGate::rms(engine_out_.data());
  const bool voiced = verdict->judged && out_rms >= SpeechGate::kLevelFloorRms &&
                      verdict->speech_score >= weak_threshold;

  // 8. Hangover and the shared voice flag.
  tracker_.end_frame(vad, voiced);
  voice_->set(tracker_.speaking());

  // 9. Speech gate, one frame of lookahead.
  const bool gate_on = params.gate_enabled && engine_->usable();
  gate_.process(engine_out_.data(), out_rms, out, verdict->speech_score, params.threshold_db, gate_on,
                params.long_hold);
  return true;
}

}  // namespace tessaron::protection
