#include "apo/src/protection/high_quality_engine.h"

#include <algorithm>
#include <cmath>

namespace tessaron::protection {
namespace {

// The model's limit follows the effective limit once it has moved by more than this.
constexpr float kLimitStepDb = 0.01f;

}  // namespace

HighQualityEngine::HighQualityEngine(const denoise::EngineTuning& tuning, std::unique_ptr<deepfilter::DfEngine> model) {
  if (!model) return;
  // The frame layout is fixed at 480 samples of 48 kHz; any other model is of no use here.
  if (model->sample_rate() != denoise::kEngineRate || model->hop_size() != kFrame) return;
  model_ = std::move(model);
  const float pre_gain_db = std::isfinite(tuning.pre_gain_db) ? std::clamp(tuning.pre_gain_db, 0.0f, 18.0f) : 0.0f;
  pre_gain_ = std::pow(10.0f, pre_gain_db / 20.0f);
  if (std::isfinite(tuning.residual_scale) && tuning.residual_scale > 0.0f) {
    residual_.emplace(model_->stft(), model_->lookahead(), tuning.residual_scale);
  }
}

void HighQualityEngine::drop_model() noexcept {
  residual_.reset();
  model_.reset();
}

std::optional<EngineVerdict> HighQualityEngine::process(const EngineFrame& frame, float* out) noexcept {
  if (!model_) {
    std::copy(frame.input, frame.input + kFrame, out);
    return EngineVerdict{kNoEngineScore, false};
  }
  if (std::fabs(frame.effective_db - model_limit_db_) > kLimitStepDb) {
    model_->set_attenuation_limit(frame.effective_db);
    model_limit_db_ = frame.effective_db;
  }
  for (std::size_t i = 0; i < kFrame; ++i) model_in_[i] = frame.input[i] * pre_gain_;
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
    residual_->process(model_in_.data(), frame.noise_only && *lsnr < 0.0f, model_limit_db_, model_out_.data());
  }
  for (std::size_t i = 0; i < kFrame; ++i) {
    out[i] = std::isfinite(model_out_[i]) ? model_out_[i] / pre_gain_ : 0.0f;
  }
  return EngineVerdict{*lsnr, true};
}

}  // namespace tessaron::protection
