#pragma once
// Room apo/src/protection: the frame processing around the noise engines, which implements the
// denoiser's FrameProcessor, with the two engines behind one FrameEngine interface. Depends on
// the denoiser's interfaces and on apo/src/engines; the chain and the composition roots above
// it are unknown here.
//
// The per-frame logic around the noise engines: RNNoise on every frame for its voice
// probability, the speech-aware attenuation limit, the engine of the mode (Economy: RNNoise's
// output mixed with the dry signal; HighQuality: DeepFilterNet 3 and the residual noise
// reducer), the speech decision with hangover that feeds VoiceActivity, and the speech gate.

#include <memory>

#include "apo/src/denoise/frame_processor.h"
#include "apo/src/protection/frame_engine.h"

namespace tessaron::protection {

// A FrameProcessorFactory: the product's frame processing, which the composition roots hand
// to the chain. Economy is always usable; HighQuality is usable only with its model, and
// without one passes frames through (RNNoise still supplies voice activity).
std::unique_ptr<denoise::FrameProcessor> make_frame_processor(const denoise::EngineTuning& tuning,
                                                              std::shared_ptr<denoise::VoiceActivity> voice);

// The engine of the tuning's mode; HighQuality loads the embedded model here.
std::unique_ptr<FrameEngine> make_frame_engine(const denoise::EngineTuning& tuning);

// speech_limit_db as the engines use it: clamped to [0.5, 100], 6 when not finite.
float sanitized_speech_limit_db(float speech_limit_db) noexcept;

}  // namespace tessaron::protection
