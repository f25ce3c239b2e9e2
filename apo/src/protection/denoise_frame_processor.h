#pragma once
// The frame processor of one denoise engine (see frame_processing.h). One frame of 480
// samples at 48 kHz in, one out; the first output frame is silence (the gate's lookahead) and
// Economy output lags a further frame behind its input (RNNoise's own delay).
// Real-time: process_frame allocates nothing and locks nothing.

#include <array>
#include <memory>
#include <optional>

#include "apo/src/denoise/frame_processor.h"
#include "apo/src/engines/deepfilter/df_engine.h"
#include "apo/src/engines/rnnoise/rnnoise_engine.h"
#include "apo/src/protection/residual_noise_reducer.h"
#include "apo/src/protection/speech_gate.h"
#include "apo/src/protection/speech_tracker.h"

namespace tessaron::protection {

class DenoiseFrameProcessor final : public denoise::FrameProcessor {
 public:
  static constexpr std::size_t kFrame = denoise::kFrameSamples;
  static constexpr float kSampleScale = 32768.0f;  // RNNoise works in the 16-bit scale
  static constexpr float kNoEngineScore = 35.0f;

  // `model` is the HighQuality engine (null: none loaded); ignored in Economy.
  DenoiseFrameProcessor(const denoise::EngineTuning& tuning, std::shared_ptr<denoise::VoiceActivity> voice,
                        std::unique_ptr<rnnoise::RnnoiseEngine> rnnoise,
                        std::unique_ptr<deepfilter::DfEngine> model = nullptr);

  bool usable() const noexcept override;
  bool process_frame(const float* in, float* out, const denoise::DenoiseParams& params) noexcept override;
  std::uint32_t gate_hold() const noexcept override { return gate_.hold(); }
  void drop_model() noexcept override;

  // For inspection.
  const SpeechTracker& tracker() const noexcept { return tracker_; }
  const SpeechGate& gate() const noexcept { return gate_; }
  float last_vad() const noexcept { return last_vad_; }
  float last_limit_db() const noexcept { return last_limit_db_; }
  bool model_loaded() const noexcept { return model_ != nullptr; }
  const ResidualNoiseReducer* residual() const noexcept { return residual_ ? &*residual_ : nullptr; }
  float model_limit_db() const noexcept { return model_limit_db_; }

 private:
  struct BranchResult {
    float speech_score;
    bool voiced_known;  // false: the frame is never voiced (no engine judged it)
  };

  BranchResult economy_branch(float limit_db, float effective_db, float* out) noexcept;
  BranchResult passthrough_branch(float* out) noexcept;
  std::optional<BranchResult> model_branch(float effective_db, bool noise_only, float* out) noexcept;

  bool economy_;
  float speech_limit_db_;
  std::shared_ptr<denoise::VoiceActivity> voice_;
  std::unique_ptr<rnnoise::RnnoiseEngine> rnnoise_;

  SpeechTracker tracker_;
  SpeechGate gate_;

  std::array<float, kFrame> input_{};       // this frame, NaN-free
  std::array<float, kFrame> prev_input_{};  // the previous frame, Economy's dry path
  std::array<float, kFrame> scaled_{};      // input in the 16-bit scale
  std::array<float, kFrame> denoised_{};    // RNNoise output in the 16-bit scale
  std::array<float, kFrame> branch_out_{};

  // HighQuality with a model.
  std::unique_ptr<deepfilter::DfEngine> model_;
  std::optional<ResidualNoiseReducer> residual_;
  float model_limit_db_ = 100.0f;  // the limit last handed to the model
  float pre_gain_ = 1.0f;
  std::array<float, kFrame> model_in_{};
  std::array<float, kFrame> model_out_{};
  float last_vad_ = 0.0f;
  float last_limit_db_ = 0.0f;
};

}  // namespace tessaron::protection
