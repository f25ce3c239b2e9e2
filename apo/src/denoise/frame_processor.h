#pragma once
// What the denoise engine runs on every 480-sample frame at 48 kHz: the per-frame logic
// around the noise engines. The engine's outer loop (framing, resampling, accumulators) owns
// one of these.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "apo/src/denoise/denoise_types.h"
#include "apo/src/denoise/voice_activity.h"

namespace tessaron::denoise {

inline constexpr std::size_t kFrameSamples = 480;  // 10 ms at 48 kHz
inline constexpr std::uint32_t kEngineRate = 48000;
// Frames by which the frame processing delays its input: the speech gate's lookahead, plus
// RNNoise's own frame in Economy or the model's 1440 samples in HighQuality.
inline constexpr std::uint32_t kEconomyDelayFrames = 2;
inline constexpr std::uint32_t kHighQualityDelayFrames = 4;

class FrameProcessor {
 public:
  virtual ~FrameProcessor() = default;
  // Economy, or HighQuality with its model loaded.
  virtual bool usable() const noexcept = 0;
  // Processes one frame: `in` and `out` hold kFrameSamples each. False on an engine error.
  // Sets the shared voice activity after the frame.
  virtual bool process_frame(const float* in, float* out, const DenoiseParams& params) noexcept = 0;
  // The speech gate's hold counter (0: gate closed).
  virtual std::uint32_t gate_hold() const noexcept = 0;
  // After an error on the inline path: release the model state; usable() is false from now on
  // unless the processor is Economy.
  virtual void drop_model() noexcept = 0;
};

// Builds the frame processor for a tuning; never fails (problems show as !usable()).
using FrameProcessorFactory =
    std::unique_ptr<FrameProcessor> (*)(const EngineTuning& tuning, std::shared_ptr<VoiceActivity> voice);

}  // namespace tessaron::denoise
