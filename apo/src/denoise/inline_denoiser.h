#pragma once
// The denoiser of the meter and preview entry points: the engine runs on the caller's thread,
// one sample per call, and a FIFO turns its frame-sized output back into one sample per call.
// The first error ends processing for good: from then on every sample comes back unchanged
// and without delay.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "apo/src/denoise/denoise_engine.h"
#include "apo/src/denoise/sample_queue.h"

namespace tessaron::denoise {

class InlineDenoiser {
 public:
  // Builds the engine at once (a HighQuality model load happens here). Never fails: an engine
  // that cannot be built leaves the denoiser passing samples through.
  InlineDenoiser(std::uint32_t rate, const EngineTuning& tuning, std::shared_ptr<VoiceActivity> voice,
                 const FrameProcessorMaker& make_processor) noexcept;

  float process_sample(float x, const DenoiseParams& params) noexcept;
  // The same as process_sample over every sample of `x`, in place, with the voice activity as
  // it stood after each sample in `voice`: the engine is fed in the pieces after which it can
  // produce output, so frames complete at the same samples as one at a time.
  void process(float* x, std::size_t n, const DenoiseParams& params, std::uint8_t* voice) noexcept;
  // Economy or a loaded model, and the speech gate holding; false after an error.
  bool gate_open() const noexcept;
  // The shared flag with Economy or a loaded model, otherwise kVoiceUnknown.
  int voice_activity() const noexcept;

  // Processing has ended for good.
  bool bypassed() const noexcept { return bypassed_; }
  const DenoiseEngine* engine() const noexcept { return engine_.get(); }

 private:
  void fail() noexcept;

  std::shared_ptr<VoiceActivity> voice_;
  std::unique_ptr<DenoiseEngine> engine_;
  SampleQueue fifo_;
  std::vector<float> scratch_;
  bool bypassed_ = false;
};

}  // namespace tessaron::denoise
