#pragma once
// Room apo/src/denoise: the Denoiser and its two variants, the worker, the engine's outer loop
// with the resampling to 48 kHz, and the FrameProcessor interface. Depends on lib/ring and
// lib/resample only: the frame processor is handed in by whoever builds the chain.
//
// The noise-suppression stage of the voice chain, one interface with two implementations.
// Threaded (the processing object, threaded_denoiser.h): a worker thread runs the engine and
// the real-time side only moves samples through rings. Inline (meter and preview,
// inline_denoiser.h): the engine runs on the caller's thread. Every failure ends in the dry
// signal.
//
// Real-time contract: begin_block, process and end_block allocate nothing, lock nothing and
// call the system only to wake a parked worker.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "apo/src/denoise/denoise_engine.h"
#include "apo/src/denoise/denoise_types.h"

namespace tessaron::denoise {

inline constexpr std::size_t kWorkerStackBytes = std::size_t{2} << 20;

// How a threaded denoiser's worker is made.
struct ThreadedOptions {
  FrameProcessorMaker make_processor;
  std::size_t stack_bytes = kWorkerStackBytes;
};

class Denoiser {
 public:
  // The frame processor comes from the caller: the denoiser knows only its interface. The
  // threaded variant makes it on its worker, hence a maker rather than a processor.
  static std::unique_ptr<Denoiser> create_threaded(std::uint32_t rate, const EngineTuning& tuning,
                                                   ThreadedOptions options);
  static std::unique_ptr<Denoiser> create_inline(std::uint32_t rate, const EngineTuning& tuning,
                                                 const FrameProcessorMaker& make_processor);

  Denoiser() = default;
  Denoiser(const Denoiser&) = delete;
  Denoiser& operator=(const Denoiser&) = delete;
  // Threaded: stops the worker and waits for it.
  virtual ~Denoiser() = default;

  // Once per block, before its samples: the threaded variant publishes the parameters to its
  // worker, the inline one keeps them for the block.
  virtual void begin_block(const DenoiseParams& params) noexcept = 0;
  // The block's samples in place (any number of calls per block): `voice` gets the voice
  // activity (kNoVoice, kVoice or kVoiceUnknown) as it stood after each sample, which is what
  // a stage reading it per sample sees.
  virtual void process(float* x, std::size_t n, std::uint8_t* voice) noexcept = 0;
  // Once per block, after its samples: wakes a parked worker.
  virtual void end_block() noexcept {}

  virtual bool gate_open() const noexcept = 0;
  // kNoVoice, kVoice or kVoiceUnknown.
  virtual int voice_activity() const noexcept = 0;
  // What the denoiser played instead of processed audio so far; readable from any thread.
  virtual FallbackCounts fallbacks() const noexcept = 0;
  // Threaded: the worker has caught up with everything pushed (or no longer runs). Inline:
  // always. Lets a test give the worker the time a real audio period would.
  virtual bool settled() const noexcept { return true; }
  // Threaded: device-rate samples from push to take once playback runs. Inline: 0 (its delay
  // is the engine's, and nothing waits for it in real time).
  virtual std::size_t latency_samples() const noexcept { return 0; }

  // One sample through process().
  float process(float x) noexcept {
    std::uint8_t voice = 0;
    process(&x, 1, &voice);
    return x;
  }
};

}  // namespace tessaron::denoise
