#pragma once
// Room apo/src/host: the processing object, its COM shell (com/) and the settings-file
// reader. A composition root: it builds the chain with the product's frame processing.
// Depends on apo/src/dsp, apo/src/denoise, apo/src/protection and common/.
//
// The voice processing object's behaviour without COM: initialisation, the stream lock with
// its settings mapping and chain, and the real-time block path. The COM shell (com/) only
// translates the engine's records into these calls, so every decision here is tested natively.
//
// Threading: the audio engine never calls lock, unlock, reset or initialize while process
// runs on the same object, and calls process from one real-time thread at a time. The object
// therefore takes no locks.
//
// Real-time contract of process(): no allocation, no lock, no system call; at most two copies
// of the block, one decode of the settings word and the chain.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "apo/src/host/apo_result.h"
#include "apo/src/host/class_identifier.h"
#include "apo/src/host/processing_chain.h"
#include "apo/src/host/settings_source.h"
#include "apo/src/host/stream_format.h"
#include "common/voice_settings.h"

namespace tessaron::host {

// APO_BUFFER_FLAGS.
inline constexpr std::uint32_t kBufferInvalid = 0;
inline constexpr std::uint32_t kBufferValid = 1;
inline constexpr std::uint32_t kBufferSilent = 2;

// One side (input or output) of a LockForProcess call, as the engine described it.
struct LockSide {
  bool array_present = false;  // the descriptor array pointer is not null
  std::uint32_t count = 0;
  bool first_present = false;  // its first descriptor is not null
  FormatView format;           // that descriptor's media type
  std::uint32_t max_frames = 0;
};

// Reads one side of LockForProcess from the engine's descriptor array (a record with
// u32MaxFrameCount and pFormat). The media type is only read when the side is well formed;
// `read_format` turns a non-null pFormat into a Readable or Unreadable view.
template <class Descriptor, class ReadFormat>
LockSide describe_lock_side(std::uint32_t count, Descriptor* const* descriptors, ReadFormat&& read_format) {
  LockSide side;
  side.array_present = descriptors != nullptr;
  side.count = count;
  if (descriptors == nullptr || count != 1) return side;
  const Descriptor* first = descriptors[0];
  side.first_present = first != nullptr;
  if (first == nullptr) return side;
  side.max_frames = first->u32MaxFrameCount;
  if (first->pFormat != nullptr) side.format = read_format(first->pFormat);
  return side;
}

class VoiceProcessor {
 public:
  // `settings` and `chains` must outlive the object.
  VoiceProcessor(const Guid& class_id, SettingsOpener& settings, ChainFactory& chains) noexcept;
  ~VoiceProcessor();
  VoiceProcessor(const VoiceProcessor&) = delete;
  VoiceProcessor& operator=(const VoiceProcessor&) = delete;

  const Guid& class_id() const noexcept { return class_id_; }

  // Not real-time. Each returns the HRESULT of the matching COM method.
  HResult initialize() noexcept;
  HResult lock(const LockSide& input, const LockSide& output) noexcept;
  HResult unlock() noexcept;
  HResult reset() noexcept;
  HResult latency_100ns(std::int64_t* time) const noexcept;
  HResult input_channel_count(std::uint32_t* channel_count) const noexcept;

  // Real-time. One APOProcess call on the engine's connection records (pBuffer,
  // u32ValidFrameCount, u32BufferFlags). Bad arguments, or no locked stream, leave everything
  // untouched.
  template <class Connection>
  void process(std::uint32_t input_count, Connection* const* inputs, std::uint32_t output_count,
               Connection* const* outputs) noexcept;

  // Real-time. The word in force: the mapped file's, read anew; without a file 0x7F1 under the
  // generic class identifier and 0 (no processing) under a microphone's own.
  std::uint32_t current_word() const noexcept;

  bool initialized() const noexcept { return initialized_; }
  bool locked() const noexcept { return locked_; }
  bool failed() const noexcept { return failed_; }
  bool has_settings_file() const noexcept { return mapping_ != nullptr; }
  std::uint64_t channels() const noexcept { return channels_; }
  std::uint32_t rate() const noexcept { return rate_; }
  std::uint32_t max_frames() const noexcept { return max_frames_; }

 private:
  // The word without a settings file.
  std::uint32_t default_word() const noexcept;
  // The block path after the argument checks; returns the frame count to report.
  std::uint32_t process_block(const float* input, bool input_valid, std::uint32_t valid_frames,
                              float* output) noexcept;

  const Guid class_id_;
  SettingsOpener& settings_;
  ChainFactory& chains_;

  bool initialized_ = false;
  bool locked_ = false;
  bool failed_ = false;
  std::uint64_t channels_ = 0;
  std::uint32_t rate_ = 0;
  std::uint32_t max_frames_ = 0;
  std::unique_ptr<float[]> scratch_;  // max_frames_ * channels_ samples
  std::unique_ptr<SettingsMapping> mapping_;
  VoiceParams params_;
  std::unique_ptr<BlockChain> chain_;
};

template <class Connection>
void VoiceProcessor::process(std::uint32_t input_count, Connection* const* inputs, std::uint32_t output_count,
                             Connection* const* outputs) noexcept {
  if (inputs == nullptr || outputs == nullptr || input_count != 1 || output_count != 1) return;
  Connection* input = inputs[0];
  Connection* output = outputs[0];
  if (input == nullptr || output == nullptr || !locked_ || chain_ == nullptr) return;
  float* out_samples = reinterpret_cast<float*>(output->pBuffer);
  if (out_samples == nullptr) return;
  const float* in_samples = reinterpret_cast<const float*>(input->pBuffer);
  const bool input_valid =
      static_cast<std::uint32_t>(input->u32BufferFlags) == kBufferValid && in_samples != nullptr;
  output->u32ValidFrameCount = process_block(in_samples, input_valid, input->u32ValidFrameCount, out_samples);
  // Also after a silent input: the block now holds what the object produced.
  output->u32BufferFlags = static_cast<decltype(output->u32BufferFlags)>(kBufferValid);
}

}  // namespace tessaron::host
