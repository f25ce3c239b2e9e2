#pragma once
// The engine's outer loop: device-rate samples in any count, resampled to 48 kHz, cut into
// 480-sample frames for the frame processor, and the results resampled back. Samples that do
// not complete a frame or a converter chunk wait in accumulators for the next call; nothing
// is dropped or padded. Runs on the denoiser worker, or on the caller's thread inline.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "apo/src/denoise/denoise_types.h"
#include "apo/src/denoise/engine_resamplers.h"
#include "apo/src/denoise/frame_processor.h"
#include "apo/src/denoise/sample_queue.h"
#include "apo/src/denoise/voice_activity.h"

namespace tessaron::denoise {

// Makes the frame processor; a plain FrameProcessorFactory converts to it, and tests hand in
// processors with their own behaviour.
using FrameProcessorMaker =
    std::function<std::unique_ptr<FrameProcessor>(const EngineTuning& tuning, std::shared_ptr<VoiceActivity> voice)>;

class DenoiseEngine {
 public:
  // Never fails by result: a rate without converters shows as bypass, a missing model or a
  // null processor as !usable(). Throws only what allocation or `make_processor` throws.
  DenoiseEngine(std::uint32_t rate, const EngineTuning& tuning, std::shared_ptr<VoiceActivity> voice,
                const FrameProcessorMaker& make_processor);
  // With converters made elsewhere (tests hand in their own); `resamplers.built` false means
  // bypass.
  DenoiseEngine(ResamplerPair resamplers, const EngineTuning& tuning, std::shared_ptr<VoiceActivity> voice,
                const FrameProcessorMaker& make_processor);

  DenoiseEngine(const DenoiseEngine&) = delete;
  DenoiseEngine& operator=(const DenoiseEngine&) = delete;

  // Economy or a loaded model, and converters for the rate.
  bool usable() const noexcept;
  // Appends every output sample that became ready to `out`; false on an engine or converter
  // error. In bypass the input is appended unchanged. May throw std::bad_alloc.
  bool process(const float* input, std::size_t count, const DenoiseParams& params, std::vector<float>& out);
  // Device-rate samples that can go in before the next call may produce output (at least 1):
  // the rest of the frame being filled, or of the converter chunk being gathered. Feeding the
  // engine in pieces of this size gives the same output, at the same input samples, as
  // feeding it one sample at a time.
  std::size_t samples_until_output() const noexcept;
  // The speech gate's hold counter (0 without a processor).
  std::uint32_t gate_hold() const noexcept;

  // Economy or a loaded model: what the inline variant reports voice activity for.
  bool processor_usable() const noexcept { return processor_ && processor_->usable(); }
  bool bypass() const noexcept { return bypass_; }
  // After an error on the inline path: release the model and pass everything through.
  void drop_model_and_bypass() noexcept;

  // An upper bound on the samples one converter chunk takes or gives at either rate (at least
  // one frame); buffers of a few of these never need to grow on the one-sample inline path.
  std::size_t chunk_bound() const noexcept { return chunk_bound_; }

  Resampling resampling() const noexcept { return resamplers_.kind; }
  const resample::Resampler* to_engine() const noexcept { return resamplers_.to_engine.get(); }
  const resample::Resampler* from_engine() const noexcept { return resamplers_.from_engine.get(); }

 private:
  ResamplerPair resamplers_;
  std::unique_ptr<FrameProcessor> processor_;
  bool bypass_ = false;
  std::size_t chunk_bound_ = kFrameSamples;

  SampleQueue device_in_;  // device-rate input waiting for the input converter
  SampleQueue engine_in_;  // 48 kHz input waiting to fill a frame
  SampleQueue engine_out_;  // 48 kHz output waiting for the output converter
  std::vector<float> scratch_;  // one converter chunk
  std::array<float, kFrameSamples> frame_out_{};
};

}  // namespace tessaron::denoise
