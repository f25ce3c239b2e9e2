#pragma once
// The noise-suppression stage of the voice chain: one sample in, one sample out, in one of two
// variants. Threaded (the processing object): a worker thread runs the engine and the
// real-time side only moves samples through rings. Inline (meter and preview): the engine runs
// on the caller's thread. Every failure ends in the dry signal.

#include <cstdint>
#include <memory>

#include "apo/src/denoise/denoise_engine.h"
#include "apo/src/denoise/denoise_types.h"
#include "apo/src/denoise/inline_denoiser.h"
#include "apo/src/denoise/threaded_denoiser.h"

namespace tessaron::denoise {

class Denoiser {
 public:
  // With the default frame processor.
  static std::unique_ptr<Denoiser> create_threaded(std::uint32_t rate, const EngineTuning& tuning);
  static std::unique_ptr<Denoiser> create_inline(std::uint32_t rate, const EngineTuning& tuning);
  // With a caller's frame processor.
  static std::unique_ptr<Denoiser> create_threaded(std::uint32_t rate, const EngineTuning& tuning,
                                                   ThreadedDenoiser::Options options);
  static std::unique_ptr<Denoiser> create_inline(std::uint32_t rate, const EngineTuning& tuning,
                                                 const FrameProcessorMaker& make_processor);

  Denoiser(const Denoiser&) = delete;
  Denoiser& operator=(const Denoiser&) = delete;
  // Threaded: stops the worker and waits for it.
  ~Denoiser();

  bool threaded() const noexcept { return threaded_ != nullptr; }

  // Real-time side. Once per block, before its samples: the threaded variant publishes the
  // parameters to its worker, the inline one keeps them for every sample.
  void begin_block(const DenoiseParams& params) noexcept;
  // Once per sample: inline process_sample, threaded push then take.
  float process(float x) noexcept {
    if (threaded_) {
      threaded_->push(x);
      return threaded_->take(x);
    }
    return inline_->process_sample(x, params_);
  }
  // The same over a span, in place: `voice` gets the voice activity (kNoVoice, kVoice or
  // kVoiceUnknown) as it stood after each sample, which is what a stage that reads it per
  // sample saw when the chain ran one sample at a time.
  void process(float* x, std::size_t n, std::uint8_t* voice) noexcept {
    if (threaded_) {
      threaded_->process(x, n, voice);
    } else {
      inline_->process(x, n, params_, voice);
    }
  }
  // Once per block, after its samples: wakes a parked worker.
  void end_block() noexcept;

  bool gate_open() const noexcept;
  // kNoVoice, kVoice or kVoiceUnknown.
  int voice_activity() const noexcept;

  // Threaded: device-rate samples from push to take once playback runs. Inline: 0 (its delay
  // is the engine's, and nothing waits for it in real time).
  std::size_t latency_samples() const noexcept { return threaded_ ? threaded_->latency_samples() : 0; }
  // What the denoiser played instead of processed audio so far; readable from any thread.
  FallbackCounts fallbacks() const noexcept;
  // Threaded: the worker has caught up with everything pushed (or no longer runs). Inline:
  // always. Lets a test give the worker the time a real audio period would.
  bool settled() const noexcept;

  // The variant behind this denoiser (exactly one is set).
  ThreadedDenoiser* threaded_denoiser() noexcept { return threaded_.get(); }
  InlineDenoiser* inline_denoiser() noexcept { return inline_.get(); }

 private:
  Denoiser() = default;

  std::unique_ptr<ThreadedDenoiser> threaded_;
  std::unique_ptr<InlineDenoiser> inline_;
  DenoiseParams params_{};
};

}  // namespace tessaron::denoise
