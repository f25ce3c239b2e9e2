#include "apo/src/denoise/denoiser.h"

#include "apo/src/denoise/default_frame_processor.h"

namespace tessaron::denoise {

std::unique_ptr<Denoiser> Denoiser::create_threaded(std::uint32_t rate, const EngineTuning& tuning) {
  ThreadedDenoiser::Options options;
  options.make_processor = default_frame_processor_factory();
  return create_threaded(rate, tuning, std::move(options));
}

std::unique_ptr<Denoiser> Denoiser::create_inline(std::uint32_t rate, const EngineTuning& tuning) {
  return create_inline(rate, tuning, FrameProcessorMaker(default_frame_processor_factory()));
}

std::unique_ptr<Denoiser> Denoiser::create_threaded(std::uint32_t rate, const EngineTuning& tuning,
                                                    ThreadedDenoiser::Options options) {
  std::unique_ptr<Denoiser> denoiser(new Denoiser());
  denoiser->threaded_ = std::make_unique<ThreadedDenoiser>(rate, tuning, std::move(options));
  return denoiser;
}

std::unique_ptr<Denoiser> Denoiser::create_inline(std::uint32_t rate, const EngineTuning& tuning,
                                                  const FrameProcessorMaker& make_processor) {
  std::unique_ptr<Denoiser> denoiser(new Denoiser());
  denoiser->inline_ =
      std::make_unique<InlineDenoiser>(rate, tuning, std::make_shared<VoiceActivity>(), make_processor);
  return denoiser;
}

Denoiser::~Denoiser() = default;

void Denoiser::begin_block(const DenoiseParams& params) noexcept {
  if (threaded_) {
    threaded_->set_params(params);
  } else {
    params_ = params;
  }
}

void Denoiser::end_block() noexcept {
  if (threaded_) threaded_->wake();
}

bool Denoiser::gate_open() const noexcept {
  return threaded_ ? threaded_->gate_open() : inline_->gate_open();
}

FallbackCounts Denoiser::fallbacks() const noexcept {
  if (threaded_) return threaded_->fallbacks();
  FallbackCounts counts;
  counts.bypassed = inline_->bypassed();
  return counts;
}

bool Denoiser::settled() const noexcept { return threaded_ ? threaded_->settled() : true; }

int Denoiser::voice_activity() const noexcept {
  return threaded_ ? threaded_->voice_activity() : inline_->voice_activity();
}

}  // namespace tessaron::denoise
