#include "apo/src/protection/denoise_frame_processor.h"

#include <algorithm>
#include <cmath>

#include "apo/src/engines/deepfilter/df_model.h"
#include "apo/src/protection/frame_processing.h"

namespace tessaron::protection {
namespace {

// A limit of 0.5 dB or less means suppression off.
constexpr float kLimitOffDb = 0.5f;
// Below this probability, after a long low run, a frame counts as noise only.
constexpr float kNoiseOnlyVad = 0.1f;
constexpr std::uint32_t kNoiseOnlyRun = 15;
// The model's limit follows the effective limit once it has moved by more than this.
constexpr float kLimitStepDb = 0.01f;

float frame_rms(const float* f, std::size_t n) noexcept {
  float sum = 0.0f;
  for (std::size_t i = 0; i < n; ++i) sum += f[i] * f[i];
  return std::sqrt(sum / static_cast<float>(n));
}

}  // namespace

float sanitized_speech_limit_db(float speech_limit_db) noexcept {
  if (!std::isfinite(speech_limit_db)) return 6.0f;
  return std::clamp(speech_limit_db, 0.5f, 100.0f);
}

DenoiseFrameProcessor::DenoiseFrameProcessor(const denoise::EngineTuning& tuning,
                                             std::shared_ptr<denoise::VoiceActivity> voice,
                                             std::unique_ptr<rnnoise::RnnoiseEngine> rnnoise,
                                             std::unique_ptr<deepfilter::DfEngine> model)
    : economy_(tuning.economy),
      speech_limit_db_(sanitized_speech_limit_db(tuning.speech_limit_db)),
      voice_(voice ? std::move(voice) : std::make_shared<denoise::VoiceActivity>()),
      rnnoise_(std::move(rnnoise)) {
  if (economy_ || !model) return;
  // The frame layout is fixed at 480 samples of 48 kHz; any other model is of no use here.
  if (model->sample_rate() != denoise::kEngineRate || model->hop_size() != kFrame) return;
  model_ = std::move(model);
  const float pre_gain_db = std::isfinite(tuning.pre_gain_db) ? std::clamp(tuning.pre_gain_db, 0.0f, 18.0f) : 0.0f;
  pre_gain_ = std::pow(10.0f, pre_gain_db / 20.0f);
  if (std::isfinite(tuning.residual_scale) && tuning.residual_scale > 0.0f) {
    residual_.emplace(model_->stft(), model_->lookahead(), tuning.residual_scale);
  }
}

bool DenoiseFrameProcessor::usable() const noexcept { return economy_ || model_loaded(); }

void DenoiseFrameProcessor::drop_model() noexcept {
  residual_.reset();
  model_.reset();
}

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

  // 2. Broadband noise can look like speech to the network; an unvoiced frame cannot be.
  if (economy_) vad *= voicing_factor(input_.data(), kFrame);
  last_vad_ = vad;

  // Noise only: a clearly unvoiced frame after a long low run (the run before this frame).
  const bool noise_only = vad < kNoiseOnlyVad && tracker_.low_vad_run() >= kNoiseOnlyRun;

  // 3-5. Speech presence and the limit it eases.
  tracker_.begin_frame(vad);
  const float effective_db = effective_limit_db(limit_db, speech_limit_db_, floor, tracker_.presence());
  last_limit_db_ = effective_db;

  // 6-7. Engine branch.
  BranchResult branch{};
  if (economy_) {
    branch = economy_branch(limit_db, effective_db, branch_out_.data());
  } else if (model_) {
    const auto result = model_branch(effective_db, noise_only, branch_out_.data());
    if (!result) return false;  // nothing of this frame is emitted
    branch = *result;
  } else {
    branch = passthrough_branch(branch_out_.data());
  }
  const bool voiced = branch.voiced_known && frame_rms(branch_out_.data(), kFrame) >= SpeechGate::kLevelFloorRms &&
                      branch.speech_score >= weak_threshold;

  // 8. Hangover and the shared voice flag.
  tracker_.end_frame(vad, voiced);
  voice_->set(tracker_.speaking());

  // 9. Speech gate, one frame of lookahead.
  const bool gate_on = params.gate_enabled && (economy_ || model_loaded());
  gate_.process(branch_out_.data(), out, branch.speech_score, params.threshold_db, gate_on, params.long_hold);
  return true;
}

DenoiseFrameProcessor::BranchResult DenoiseFrameProcessor::economy_branch(float limit_db, float effective_db,
                                                                          float* out) noexcept {
  // The dry signal is the previous input frame: it lines up with RNNoise's one-frame delay.
  const float mix = limit_db <= kLimitOffDb ? 1.0f : std::pow(10.0f, -effective_db / 20.0f);
  if (mix == 1.0f) {
    // Suppression off: exactly the dry signal (d + (dry - d) need not round back to dry).
    std::copy(prev_input_.begin(), prev_input_.end(), out);
  } else {
    for (std::size_t i = 0; i < kFrame; ++i) {
      const float d = denoised_[i] / kSampleScale;
      out[i] = std::isfinite(d) ? d + mix * (prev_input_[i] - d) : prev_input_[i];
    }
  }
  prev_input_ = input_;
  return {(last_vad_ - 0.45f) * 30.0f, true};
}

std::optional<DenoiseFrameProcessor::BranchResult> DenoiseFrameProcessor::model_branch(float effective_db,
                                                                                      bool noise_only,
                                                                                      float* out) noexcept {
  if (std::fabs(effective_db - model_limit_db_) > kLimitStepDb) {
    model_->set_attenuation_limit(effective_db);
    model_limit_db_ = effective_db;
  }
  for (std::size_t i = 0; i < kFrame; ++i) model_in_[i] = input_[i] * pre_gain_;
  std::optional<float> lsnr;
  try {
    const auto result = model_->process(model_in_.data(), model_out_.data());
    if (result) lsnr = *result;
  } catch (...) {
    lsnr.reset();
  }
  if (!lsnr) return std::nullopt;
  // The reducer's spectra must stay in step with the model's: it runs exactly on the frames the
  // model ran on.
  if (residual_ && !model_->skipped_last_frame()) {
    residual_->process(model_in_.data(), noise_only && *lsnr < 0.0f, model_limit_db_, model_out_.data());
  }
  for (std::size_t i = 0; i < kFrame; ++i) {
    out[i] = std::isfinite(model_out_[i]) ? model_out_[i] / pre_gain_ : 0.0f;
  }
  return BranchResult{*lsnr, true};
}

DenoiseFrameProcessor::BranchResult DenoiseFrameProcessor::passthrough_branch(float* out) noexcept {
  std::copy(input_.begin(), input_.end(), out);
  return {kNoEngineScore, false};
}

std::unique_ptr<denoise::FrameProcessor> make_frame_processor(const denoise::EngineTuning& tuning,
                                                              std::shared_ptr<denoise::VoiceActivity> voice) {
  std::unique_ptr<deepfilter::DfEngine> model;
  if (!tuning.economy) {
    // A model that does not load leaves HighQuality without one; the denoiser then passes the
    // signal through (inline) or stops (threaded).
    auto loaded = deepfilter::load_embedded_model();
    if (loaded) model = std::move(*loaded);
  }
  return std::make_unique<DenoiseFrameProcessor>(tuning, std::move(voice), rnnoise::RnnoiseEngine::create(),
                                                 std::move(model));
}

}  // namespace tessaron::protection
