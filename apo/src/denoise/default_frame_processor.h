#pragma once
// The frame processor every denoiser uses unless a caller hands in another.

#include "apo/src/denoise/frame_processor.h"

namespace tessaron::denoise {

FrameProcessorFactory default_frame_processor_factory() noexcept;

}  // namespace tessaron::denoise
