#pragma once
// The noise-suppression stage of the voice chain: one sample in, one sample out.
// Placeholder: passes the signal through until the engines and the worker exist.

#include <cstdint>
#include <memory>

#include "apo/src/denoise/denoise_types.h"

namespace tessaron::denoise {

class Denoiser {
 public:
  // Threaded: the engine runs on a worker thread (processing object).
  static std::unique_ptr<Denoiser> create_threaded(std::uint32_t rate, const EngineTuning& tuning);
  // Inline: the engine runs on the caller's thread (meter and preview).
  static std::unique_ptr<Denoiser> create_inline(std::uint32_t rate, const EngineTuning& tuning);

  Denoiser(const Denoiser&) = delete;
  Denoiser& operator=(const Denoiser&) = delete;
  ~Denoiser();

  bool threaded() const noexcept { return threaded_; }

  // Real-time side. Once per block, before its samples.
  void begin_block(const DenoiseParams& params) noexcept;
  // Once per sample: inline process_sample, threaded push then take.
  float process(float x) noexcept;
  // Once per block, after its samples: wakes a parked worker.
  void end_block() noexcept;

  bool gate_open() const noexcept;
  // kNoVoice, kVoice or kVoiceUnknown.
  int voice_activity() const noexcept;

 private:
  explicit Denoiser(bool threaded) : threaded_(threaded) {}

  bool threaded_;
  DenoiseParams params_{};
};

}  // namespace tessaron::denoise
