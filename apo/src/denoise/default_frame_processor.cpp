#include "apo/src/denoise/default_frame_processor.h"

#include "apo/src/denoise/identity_frame_processor.h"

namespace tessaron::denoise {

// Pass-through until the engines' per-frame logic is linked in.
FrameProcessorFactory default_frame_processor_factory() noexcept { return &make_identity_frame_processor; }

}  // namespace tessaron::denoise
