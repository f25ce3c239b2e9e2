/*
 * A stateless processor that copies its input, so what an engine built on it changes comes from
 * framing and resampling alone.
 */
#include "apo/src/denoise/identity_frame_processor.h"

#include <algorithm>

namespace tessaron::denoise {
namespace {

class IdentityFrameProcessor final : public FrameProcessor {
 public:
  bool usable() const noexcept override { return true; }
  bool process_frame(const float* in, float* out, const DenoiseParams&) noexcept override {
    std::copy(in, in + kFrameSamples, out);
    return true;
  }
  std::uint32_t gate_hold() const noexcept override { return 0; }
  void drop_model() noexcept override {}
};

}  // namespace

// Both arguments are ignored, so the voice flag keeps whatever value its other holders give it.
std::unique_ptr<FrameProcessor> make_identity_frame_processor(const EngineTuning&, std::shared_ptr<VoiceActivity>) {
  return std::make_unique<IdentityFrameProcessor>();
}

}  // namespace tessaron::denoise
