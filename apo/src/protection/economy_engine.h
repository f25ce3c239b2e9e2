#pragma once
// Economy: RNNoise's denoised frame mixed with the time-aligned dry signal at the limit's
// linear gain. Broadband noise can look like speech to the network, so the voice probability
// is scaled by how voiced the frame is. The output lags the input by RNNoise's one frame.

#include <array>

#include "apo/src/protection/frame_engine.h"

namespace tessaron::protection {

class EconomyEngine final : public FrameEngine {
 public:
  bool usable() const noexcept override { return true; }
  float voice_probability(float vad, const float* input) const noexcept override;
  std::optional<EngineVerdict> process(const EngineFrame& frame, float* out) noexcept override;

 private:
  std::array<float, kFrame> prev_input_{};  // the dry path: the previous input frame
};

}  // namespace tessaron::protection
