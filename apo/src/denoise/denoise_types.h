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

// What the threaded denoiser fell back to instead of playing processed audio, counted since it
// was built. The inline variant never falls back (its counts stay 0 unless it bypassed).
struct FallbackCounts {
  std::uint64_t priming_silence_samples = 0;   // silence before the first processed sample
  std::uint64_t underruns = 0;                 // the queue ran dry after playback had begun
  std::uint64_t underrun_silence_samples = 0;  // silence played while re-priming after those
  std::uint64_t skipped_samples = 0;           // dropped because more than 50 ms were queued
  std::uint64_t lost_input_samples = 0;        // not queued for the worker: its ring was full
  std::uint64_t discarded_output_samples = 0;  // the worker's output did not fit its ring
  bool bypassed = false;                       // the dry signal for good
};

// Voice activity as the chain's stages read it.
enum : int { kNoVoice = 0, kVoice = 1, kVoiceUnknown = 2 };

}  // namespace tessaron::denoise
