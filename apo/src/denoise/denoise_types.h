#pragma once
// Records that cross between the voice chain, the denoiser, its worker and the engine.

#include <atomic>
#include <cstdint>

namespace tessaron::denoise {

// A fixed record handed to every engine; only `economy` depends on the settings word.
struct EngineTuning {
  float pre_gain_db = 0.0f;
  float residual_scale = 1.0f;
  float speech_limit_db = 6.0f;
  bool economy = true;
};

inline EngineTuning make_tuning(bool economy) {
  EngineTuning tuning;
  tuning.economy = economy;
  return tuning;
}

// What the chain supplies with every block.
struct DenoiseParams {
  float limit_db = 0.5f;
  float threshold_db = 2.0f;
  bool gate_enabled = false;
  bool long_hold = false;
};

// Voice activity as the chain's stages read it.
enum : int { kNoVoice = 0, kVoice = 1, kVoiceUnknown = 2 };

}  // namespace tessaron::denoise
