#include "apo/src/denoise/inline_denoiser.h"

#include <algorithm>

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

void InlineDenoiser::process(float* x, std::size_t n, const DenoiseParams& params, std::uint8_t* voice) noexcept {
  std::size_t i = 0;
  while (i < n && !bypassed_) {
    // Nothing comes out of the engine before the last sample of this piece.
    const std::size_t piece = std::min(n - i, engine_->samples_until_output());
    const std::uint8_t before = static_cast<std::uint8_t>(voice_activity());
    scratch_.clear();
    bool ok = false;
    try {
      ok = engine_->process(x + i, piece, params, scratch_);
    } catch (...) {
      ok = false;
    }
    // The samples before the last one of the piece see the queue as it was: what it holds,
    // then silence.
    const std::size_t got = fifo_.take(x + i, piece - 1);
    std::fill(x + i + got, x + i + piece - 1, 0.0f);
    std::fill_n(voice + i, piece - 1, before);
    const std::size_t last = i + piece - 1;
    if (!ok) {
      fail();  // the sample of the error and every later one come back unchanged
      i = last;
      break;
    }
    try {
      fifo_.append(scratch_.data(), scratch_.size());
    } catch (...) {
      fail();
      i = last;
      break;
    }
    x[last] = fifo_.empty() ? 0.0f : fifo_.pop_front();
    voice[last] = static_cast<std::uint8_t>(voice_activity());
    i = last + 1;
  }
  const std::uint8_t after = static_cast<std::uint8_t>(voice_activity());
  for (; i < n; ++i) voice[i] = after;  // bypassed: x stays as it is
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
