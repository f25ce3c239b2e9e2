#pragma once
// One noise engine as the frame processing drives it. The frame processing runs RNNoise on
// every frame for its voice probability, eases the attenuation limit with the speech presence,
// and then hands the frame to the engine of the mode: Economy mixes RNNoise's own output with
// the dry signal, HighQuality runs DeepFilterNet 3. What the engine returns decides, with the
// frame's level, whether the frame is voiced and whether the speech gate opens.
//
// Real-time contract: voice_probability and process allocate nothing and lock nothing.

#include <cstddef>
#include <optional>

#include "apo/src/denoise/frame_processor.h"

namespace tessaron::protection {

inline constexpr std::size_t kFrame = denoise::kFrameSamples;
// RNNoise works in the 16-bit scale.
inline constexpr float kSampleScale = 32768.0f;
// A limit of 0.5 dB or less means suppression off.
inline constexpr float kLimitOffDb = 0.5f;

// What the frame processing knows of a frame when the engine runs.
struct EngineFrame {
  const float* input = nullptr;        // kFrame samples, NaN-free
  const float* rnnoise_out = nullptr;  // RNNoise's output for it (16-bit scale, a frame late)
  float vad = 0.0f;                    // the voice probability, after voice_probability()
  float limit_db = kLimitOffDb;        // the user's limit
  float effective_db = kLimitOffDb;    // the limit as the speech presence eased it
  bool noise_only = false;             // clearly unvoiced after a long run of low frames
};

// How the engine rates its output frame.
struct EngineVerdict {
  float speech_score = 0.0f;  // compared with the speech threshold (dB-like)
  bool judged = true;         // false: nothing rated the frame, so it is never voiced
};

class FrameEngine {
 public:
  virtual ~FrameEngine() = default;
  // The engine processes frames (Economy always, HighQuality with its model); the speech gate
  // works only then.
  virtual bool usable() const noexcept = 0;
  // RNNoise's voice probability for the frame, as far as this engine trusts it.
  virtual float voice_probability(float vad, const float* input) const noexcept {
    (void)input;
    return vad;
  }
  // One frame into `out` (kFrame samples). Empty on an engine error: nothing of the frame is
  // emitted.
  virtual std::optional<EngineVerdict> process(const EngineFrame& frame, float* out) noexcept = 0;
  // After an error on the inline path: release what the error left unusable.
  virtual void drop_model() noexcept {}
};

}  // namespace tessaron::protection
