#include "apo/src/protection/economy_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "apo/src/protection/speech_tracker.h"

namespace tessaron::protection {

float EconomyEngine::voice_probability(float vad, const float* input) const noexcept {
  return vad * voicing_factor(input, kFrame);
}

std::optional<EngineVerdict> EconomyEngine::process(const EngineFrame& frame, float* out) noexcept {
  // The dry signal is the previous input frame: it lines up with RNNoise's one-frame delay.
  const float mix = frame.limit_db <= kLimitOffDb ? 1.0f : std::pow(10.0f, -frame.effective_db / 20.0f);
  if (mix == 1.0f) {
    // Suppression off: exactly the dry signal (d + (dry - d) need not round back to dry).
    std::copy(prev_input_.begin(), prev_input_.end(), out);
  } else {
    // d + mix * (dry - d), or the dry sample where d is not finite (|d| <= FLT_MAX fails for
    // both infinities and NaN).
    constexpr float kLargest = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < kFrame; ++i) {
      const float d = frame.rnnoise_out[i] / kSampleScale;
      const float dry = prev_input_[i];
      out[i] = std::fabs(d) <= kLargest ? d + mix * (dry - d) : dry;
    }
  }
  std::copy(frame.input, frame.input + kFrame, prev_input_.begin());
  return EngineVerdict{(frame.vad - 0.45f) * 30.0f, true};
}

}  // namespace tessaron::protection
