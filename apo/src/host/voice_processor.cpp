#include "apo/src/host/voice_processor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "apo/src/host/denormal_guard.h"

namespace tessaron::host {
namespace {

bool well_formed(const LockSide& side) noexcept { return side.array_present && side.count == 1 && side.first_present; }

bool usable_format(const LockSide& side) noexcept {
  return side.format.state == FormatState::Readable && is_supported_format(side.format.format);
}

}  // namespace

VoiceProcessor::VoiceProcessor(const Guid& class_id, SettingsOpener& settings, ChainFactory& chains) noexcept
    : class_id_(class_id), settings_(settings), chains_(chains) {}

// The chain goes first: its denoiser worker is stopped and joined before anything else of the
// stream is released.
VoiceProcessor::~VoiceProcessor() { chain_.reset(); }

HResult VoiceProcessor::initialize() noexcept {
  if (locked_) return kApoLocked;
  if (initialized_) return kAlreadyInitialized;
  initialized_ = true;
  return kOk;
}

HResult VoiceProcessor::lock(const LockSide& input, const LockSide& output) noexcept {
  if (!initialized_) return kNotInitialized;
  if (locked_) return kApoLocked;
  if (!well_formed(input) || !well_formed(output)) return kNumConnectionsInvalid;
  if (!usable_format(input) || !usable_format(output) || !same_layout(input.format.format, output.format.format)) {
    return kInvalidConnectionFormat;
  }
  const std::uint64_t channels = input.format.format.samples_per_frame;
  const std::uint32_t rate = frame_rate_to_integer(input.format.format.frames_per_second);
  const std::uint32_t max_frames = std::min(input.max_frames, output.max_frames);
  // More than one second per call is not a buffer any engine hands a capture effect.
  if (max_frames == 0 || max_frames > rate) return kInvalidConnectionFormat;

  // Everything for the stream is acquired first and committed only when all of it is there,
  // so a refused lock leaves the object as it was.
  std::unique_ptr<float[]> scratch(new (std::nothrow) float[static_cast<std::size_t>(max_frames) * channels]());
  if (scratch == nullptr) return kOutOfMemory;
  std::unique_ptr<SettingsMapping> mapping = settings_.open_settings(class_tail(class_id_));
  // Only the engine bit matters here; process() decodes the word afresh on every call.
  const std::uint32_t word = mapping != nullptr ? mapping->read_word() : default_word();
  std::unique_ptr<BlockChain> chain;
  try {
    chain = chains_.make_chain(rate, channels, is_economy(word));
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kFail;
  }
  if (chain == nullptr) return kFail;

  channels_ = channels;
  rate_ = rate;
  max_frames_ = max_frames;
  scratch_ = std::move(scratch);
  mapping_ = std::move(mapping);
  chain_ = std::move(chain);
  failed_ = false;
  locked_ = true;
  return kOk;
}

HResult VoiceProcessor::unlock() noexcept {
  if (!locked_) return kAlreadyUnlocked;
  locked_ = false;
  chain_.reset();  // stops and joins the denoiser worker
  mapping_.reset();
  scratch_.reset();
  return kOk;
}

HResult VoiceProcessor::reset() noexcept {
  if (chain_ != nullptr) chain_->reset();
  return kOk;
}

HResult VoiceProcessor::latency_100ns(std::int64_t* time) const noexcept {
  if (time == nullptr) return kPointer;
  *time = reported_latency_100ns(rate_, chain_ != nullptr ? chain_->latency_frames() : 0);
  return kOk;
}

HResult VoiceProcessor::input_channel_count(std::uint32_t* channel_count) const noexcept {
  if (channel_count == nullptr) return kPointer;
  if (!locked_) return kNotInitialized;
  *channel_count = static_cast<std::uint32_t>(channels_);
  return kOk;
}

std::uint32_t VoiceProcessor::default_word() const noexcept {
  return is_generic_voice_class(class_id_) ? kGenericClassWord : 0u;
}

std::uint32_t VoiceProcessor::current_word() const noexcept {
  return mapping_ != nullptr ? mapping_->read_word() : default_word();
}

std::uint32_t VoiceProcessor::process_block(const float* input, bool input_valid, std::uint32_t valid_frames,
                                            float* output) noexcept {
  const std::uint32_t frames = std::min(valid_frames, max_frames_);
  const std::size_t n = static_cast<std::size_t>(frames) * channels_;
  const std::size_t bytes = n * sizeof(float);
  const DenormalGuard denormals;

  const bool in_place = input_valid && input == output;
  if (in_place) {
    // The scratch copy is what a failing chain's block is restored from.
    if (!failed_) std::memcpy(scratch_.get(), input, bytes);
  } else if (input_valid) {
    std::memmove(output, input, bytes);
  } else {
    std::fill_n(output, n, 0.0f);  // silent or invalid input
  }
  if (failed_) return frames;

  const std::uint32_t word = current_word();
  params_ = decode_params(word);
  // Bit 10 clear: the copied input stays, without a crossfade, and the chain keeps its state.
  if ((word & voice_bits::processing_on) == 0) return frames;
  try {
    chain_->process(output, n, params_);
  } catch (...) {
    // The microphone keeps working unprocessed until the engine locks the object again.
    failed_ = true;
    if (in_place) {
      std::memcpy(output, scratch_.get(), bytes);
    } else if (input_valid) {
      std::memmove(output, input, bytes);
    } else {
      std::fill_n(output, n, 0.0f);
    }
  }
  return frames;
}

}  // namespace tessaron::host
