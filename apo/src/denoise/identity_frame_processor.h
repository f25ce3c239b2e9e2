#pragma once
// A frame processor that passes every frame through unchanged: always usable, gate closed,
// voice activity untouched. Tests and benchmarks use it to see the plumbing around the frames
// without the cost or behaviour of the noise engines.

#include <memory>

#include "apo/src/denoise/frame_processor.h"

namespace tessaron::denoise {

std::unique_ptr<FrameProcessor> make_identity_frame_processor(const EngineTuning& tuning,
                                                              std::shared_ptr<VoiceActivity> voice);

}  // namespace tessaron::denoise
