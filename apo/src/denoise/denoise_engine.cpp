#include "apo/src/denoise/denoise_engine.h"

#include <algorithm>

namespace tessaron::denoise {

DenoiseEngine::DenoiseEngine(std::uint32_t rate, const EngineTuning& tuning, std::shared_ptr<VoiceActivity> voice,
                             const FrameProcessorMaker& make_processor)
    : DenoiseEngine(make_resampler_pair(rate), tuning, std::move(voice), make_processor) {}

DenoiseEngine::DenoiseEngine(ResamplerPair resamplers, const EngineTuning& tuning,
                             std::shared_ptr<VoiceActivity> voice, const FrameProcessorMaker& make_processor)
    : resamplers_(std::move(resamplers)) {
  // Both converters or neither; one alone cannot make a round trip.
  const bool paired = (resamplers_.to_engine == nullptr) == (resamplers_.from_engine == nullptr);
  bypass_ = !resamplers_.built || !paired;
  // The processor is made even in bypass: its voice flag and model state are part of what the
  // inline variant reports.
  if (make_processor) processor_ = make_processor(tuning, std::move(voice));
  if (!processor_) bypass_ = true;

  // Sized so that steady streaming allocates nothing: each accumulator holds less than two
  // chunks between calls. The sinc converter's demand varies by a sample or two per chunk.
  constexpr std::size_t kSlack = 16;
  if (resamplers_.to_engine && resamplers_.from_engine) {
    chunk_bound_ = std::max({kFrameSamples, resamplers_.to_engine->next_input_frames(),
                             resamplers_.from_engine->next_output_frames()}) + kSlack;
  }
  device_in_.reserve(2 * chunk_bound_);
  engine_in_.reserve(2 * kFrameSamples);
  engine_out_.reserve(2 * kFrameSamples);
  scratch_.reserve(chunk_bound_);
}

bool DenoiseEngine::usable() const noexcept { return processor_usable() && !bypass_; }

std::size_t DenoiseEngine::samples_until_output() const noexcept {
  if (bypass_) return 1;  // every sample comes straight back
  const std::size_t want = resamplers_.to_engine ? resamplers_.to_engine->next_input_frames() : kFrameSamples;
  const std::size_t have = resamplers_.to_engine ? device_in_.size() : engine_in_.size();
  return want > have ? want - have : 1;
}

std::uint32_t DenoiseEngine::gate_hold() const noexcept { return processor_ ? processor_->gate_hold() : 0; }

void DenoiseEngine::drop_model_and_bypass() noexcept {
  if (processor_) processor_->drop_model();
  bypass_ = true;
  device_in_.clear();
  engine_in_.clear();
  engine_out_.clear();
}

bool DenoiseEngine::process(const float* input, std::size_t count, const DenoiseParams& params,
                            std::vector<float>& out) {
  if (bypass_) {
    out.insert(out.end(), input, input + count);
    return true;
  }
  const bool converting = resamplers_.to_engine != nullptr;
  if (converting) {
    device_in_.append(input, count);
    if (!feed_resampler(*resamplers_.to_engine, device_in_, scratch_, engine_in_)) return false;
  } else {
    engine_in_.append(input, count);
  }
  while (engine_in_.size() >= kFrameSamples) {
    if (!processor_->process_frame(engine_in_.data(), frame_out_.data(), params)) return false;
    engine_in_.consume(kFrameSamples);
    if (converting) {
      engine_out_.append(frame_out_.data(), kFrameSamples);
    } else {
      out.insert(out.end(), frame_out_.begin(), frame_out_.end());
    }
  }
  if (converting) return feed_resampler(*resamplers_.from_engine, engine_out_, scratch_, out);
  return true;
}

}  // namespace tessaron::denoise
