/*
 * Factories for the two denoiser variants; the concrete headers are included here, so code that
 * includes denoiser.h depends on the interface alone.
 */
#include "apo/src/denoise/denoiser.h"

#include "apo/src/denoise/inline_denoiser.h"
#include "apo/src/denoise/threaded_denoiser.h"

namespace tessaron::denoise {

std::unique_ptr<Denoiser> Denoiser::create_threaded(std::uint32_t rate, const EngineTuning& tuning,
                                                    ThreadedOptions options) {
  return std::make_unique<ThreadedDenoiser>(rate, tuning, std::move(options));
}

// The voice flag made here is shared: the frame processor sets it and the denoiser reads it back.
std::unique_ptr<Denoiser> Denoiser::create_inline(std::uint32_t rate, const EngineTuning& tuning,
                                                  const FrameProcessorMaker& make_processor) {
  return std::make_unique<InlineDenoiser>(rate, tuning, std::make_shared<VoiceActivity>(), make_processor);
}

}  // namespace tessaron::denoise
