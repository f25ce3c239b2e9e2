#include "apo/src/denoise/default_frame_processor.h"

#include "apo/src/protection/frame_processing.h"

namespace tessaron::denoise {

// The engines' per-frame logic: RNNoise, and DeepFilterNet 3 in HighQuality.
FrameProcessorFactory default_frame_processor_factory() noexcept { return &protection::make_frame_processor; }

}  // namespace tessaron::denoise
