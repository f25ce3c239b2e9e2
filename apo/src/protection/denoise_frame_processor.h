#pragma once
// The frame processor of one denoise engine (see frame_processing.h). One frame of 480
// samples at 48 kHz in, one out; the first output frame is silence (the gate's lookahead), and
// the engine adds its own delay (Economy: RNNoise's frame).
// Real-time: process_frame allocates nothing and locks nothing.

#include <array>
#include <memory>

#include "apo/src/denoise/frame_processor.h"
#include "apo/src/engines/rnnoise/rnnoise_engine.h"
#include "apo/src/protection/frame_engine.h"
#include "apo/src/protection/speech_gate.h"
#include "apo/src/protection/speech_tracker.h"

namespace tessaron::protection {

class DenoiseFrameProcessor final : public denoise::FrameProcessor {
 public:
  // `rnnoise` rates every frame's voice probability; `engine` (not null) makes the output.
  DenoiseFrameProcessor(const denoise::EngineTuning& tuning, std::shared_ptr<denoise::VoiceActivity> voice,
                        std::unique_ptr<rnnoise::RnnoiseEngine> rnnoise, std::unique_ptr<FrameEngine> engine);

  bool usable() const noexcept override { return engine_->usable(); }
  bool process_frame(const float* in, float* out, const denoise::DenoiseParams& params) noexcept override;
  std::uint32_t gate_hold() const noexcept override { return gate_.hold(); }
  void drop_model() noexcept override { engine_->drop_model(); }

  // For inspection.
  const SpeechTracker& tracker() const noexcept { return tracker_; }
  const SpeechGate& gate() const noexcept { return gate_; }
  const FrameEngine& engine() const noexcept { return *engine_; }
  float last_vad() const noexcept { return last_vad_; }
  float last_limit_db() const noexcept { return last_limit_db_; }

 private:
  float speech_limit_db_;
  std::shared_ptr<denoise::VoiceActivity> voice_;
  std::unique_ptr<rnnoise::RnnoiseEngine> rnnoise_;
  std::unique_ptr<FrameEngine> engine_;

  SpeechTracker tracker_;
  SpeechGate gate_;

  std::array<float, kFrame> input_{};       // this frame, NaN-free
  std::array<float, kFrame> scaled_{};      // input in the 16-bit scale
  std::array<float, kFrame> denoised_{};    // RNNoise output in the 16-bit scale
  std::array<float, kFrame> engine_out_{};

  float last_vad_ = 0.0f;
  float last_limit_db_ = 0.0f;
};

}  // namespace tessaron::protection
