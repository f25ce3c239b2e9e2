#include "apo/src/denoise/inline_denoiser.h"

namespace tessaron::denoise {

InlineDenoiser::InlineDenoiser(std::uint32_t rate, const EngineTuning& tuning, std::shared_ptr<VoiceActivity> voice,
                               const FrameProcessorMaker& make_processor) noexcept
    : voice_(std::move(voice)) {
  try {
    engine_ = std::make_unique<DenoiseEngine>(rate, tuning, voice_, make_processor);
    // One call makes at most one chunk; the FIFO drains one sample per call.
    scratch_.reserve(2 * engine_->chunk_bound());
    fifo_.reserve(4 * engine_->chunk_bound());
  } catch (...) {
    engine_.reset();
    bypassed_ = true;
    if (voice_) voice_->set(false);
  }
}

float InlineDenoiser::process_sample(float x, const DenoiseParams& params) noexcept {
  if (bypassed_) return x;
  scratch_.clear();
  bool ok = false;
  try {
    ok = engine_->process(&x, 1, params, scratch_);
    if (ok) fifo_.append(scratch_.data(), scratch_.size());
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    fail();
    return x;
  }
  return fifo_.empty() ? 0.0f : fifo_.pop_front();
}

void InlineDenoiser::fail() noexcept {
  engine_->drop_model_and_bypass();
  bypassed_ = true;
  fifo_.clear();
  if (voice_) voice_->set(false);
}

bool InlineDenoiser::gate_open() const noexcept {
  // The hold counter freezes when frames stop, so after an error it no longer means anything.
  return !bypassed_ && engine_->processor_usable() && engine_->gate_hold() != 0;
}

int InlineDenoiser::voice_activity() const noexcept {
  if (!engine_ || !engine_->processor_usable() || !voice_) return kVoiceUnknown;
  return voice_->get() ? kVoice : kNoVoice;
}

}  // namespace tessaron::denoise
