#include "apo/src/protection/economy_engine.h"

#include <emmintrin.h>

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
    // Four samples at a time, each as d + mix * (dry - d), or the dry sample where d is not
    // finite (|d| <= FLT_MAX fails for both infinities and NaN).
    static_assert(kFrame % 4 == 0);
    const __m128 scale = _mm_set1_ps(kSampleScale);
    const __m128 m = _mm_set1_ps(mix);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    for (std::size_t i = 0; i < kFrame; i += 4) {
      const __m128 d = _mm_div_ps(_mm_loadu_ps(frame.rnnoise_out + i), scale);
      const __m128 dry = _mm_loadu_ps(prev_input_.data() + i);
      const __m128 mixed = _mm_add_ps(d, _mm_mul_ps(m, _mm_sub_ps(dry, d)));
      const __m128 finite = _mm_cmple_ps(_mm_and_ps(d, magnitude), largest);
      _mm_storeu_ps(out + i, _mm_or_ps(_mm_and_ps(finite, mixed), _mm_andnot_ps(finite, dry)));
    }
  }
  std::copy(frame.input, frame.input + kFrame, prev_input_.begin());
  return EngineVerdict{(frame.vad - 0.45f) * 30.0f, true};
}

}  // namespace tessaron::protection
