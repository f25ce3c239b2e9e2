#pragma once
// HighQuality: DeepFilterNet 3 with the eased limit, a pre-gain applied to its input and
// removed from its output, and the ResidualNoiseReducer on exactly the frames the model ran
// on. Its local SNR is the frame's speech score. Without a model (none loaded, or dropped
// after an error) frames pass through unrated, one frame late like the rest.

#include <array>
#include <memory>
#include <optional>

#include "apo/src/engines/deepfilter/df_engine.h"
#include "apo/src/protection/frame_engine.h"
#include "apo/src/protection/residual_noise_reducer.h"

namespace tessaron::protection {

class HighQualityEngine final : public FrameEngine {
 public:
  static constexpr float kNoEngineScore = 35.0f;

  // `model` null: none loaded. A model of another rate or hop than the frames is of no use
  // here and counts as none.
  HighQualityEngine(const denoise::EngineTuning& tuning, std::unique_ptr<deepfilter::DfEngine> model);

  bool usable() const noexcept override { return model_loaded(); }
  std::optional<EngineVerdict> process(const EngineFrame& frame, float* out) noexcept override;
  void drop_model() noexcept override;

  // For inspection.
  bool model_loaded() const noexcept { return model_ != nullptr; }
  const ResidualNoiseReducer* residual() const noexcept { return residual_ ? &*residual_ : nullptr; }
  float model_limit_db() const noexcept { return model_limit_db_; }

 private:
  std::unique_ptr<deepfilter::DfEngine> model_;
  std::optional<ResidualNoiseReducer> residual_;
  float model_limit_db_ = 100.0f;  // the limit last handed to the model
  float pre_gain_ = 1.0f;
  std::array<float, kFrame> model_in_{};
  std::array<float, kFrame> model_out_{};
};

}  // namespace tessaron::protection
