#pragma once
// A frame processor that passes every frame through unchanged: always usable, gate closed,
// voice activity untouched. The denoiser runs on it until the noise engines are wired in, and
// tests use it to see the plumbing around the frames.

#include <memory>

#include "apo/src/denoise/frame_processor.h"

namespace tessaron::denoise {

std::unique_ptr<FrameProcessor> make_identity_frame_processor(const EngineTuning& tuning,
                                                              std::shared_ptr<VoiceActivity> voice);

}  // namespace tessaron::denoise
