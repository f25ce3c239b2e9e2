#pragma once
// The denoiser of the processing object: a worker thread builds and runs the engine while the
// audio engine's real-time thread only moves samples through two rings and never waits.
//
// Real-time side (one thread): set_params once per block, then push(x) and take(x) for every
// sample, then wake(). These allocate nothing, lock nothing, and call the system only to wake
// a worker that is actually asleep. Construction and destruction belong to the owner's thread.
//
// What take(x) returns:
//   worker still building its engine            x (dry)
//   running, fewer than prime_samples queued    0.0, counted toward the starve limit
//   running and primed                          the next processed sample; while more than
//                                               max_backlog_samples are queued one is skipped
//   running, primed, queue ran dry              0.0 and priming starts over
//   worker stopped, primed, samples queued      the next processed sample (draining)
//   worker stopped otherwise                    x, and bypassed from then on
//   starve_limit_samples calls without output   x, and bypassed from then on
//
// Every fall-back (silence, a skipped or lost sample, the bypass) is counted, so that a test
// or a diagnostic can tell scheduling trouble apart from what the engine did.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "apo/src/denoise/denoise_control.h"
#include "apo/src/denoise/denoise_engine.h"
#include "apo/src/denoise/denoise_types.h"
#include "apo/src/denoise/platform/worker_thread.h"
#include "apo/src/denoise/threaded_sizes.h"
#include "lib/ring/sample_ring.h"

namespace tessaron::denoise {

inline constexpr std::size_t kWorkerStackBytes = std::size_t{2} << 20;
inline constexpr const char* kWorkerThreadName = "TessaronDenoise";

class ThreadedDenoiser {
 public:
  struct Options {
    FrameProcessorMaker make_processor;
    std::size_t stack_bytes = kWorkerStackBytes;
  };

  // Never fails by result: a worker that cannot be started shows as state Stopped, and the
  // first take() then bypasses. Throws only std::bad_alloc.
  ThreadedDenoiser(std::uint32_t rate, const EngineTuning& tuning, Options options);
  ThreadedDenoiser(const ThreadedDenoiser&) = delete;
  ThreadedDenoiser& operator=(const ThreadedDenoiser&) = delete;
  // Tells the worker to stop, wakes it and waits for it, an engine build in progress included.
  ~ThreadedDenoiser();

  // Real-time side.
  void set_params(const DenoiseParams& params) noexcept;
  void push(float x) noexcept;
  float take(float x) noexcept;
  // push and take for every sample of `x`, in place, through the rings' bulk operations; the
  // voice activity seen after each sample goes to `voice`.
  void process(float* x, std::size_t n, std::uint8_t* voice) noexcept;
  void wake() noexcept;
  // False once bypassed; otherwise running and the worker's last gate report.
  bool gate_open() const noexcept;
  // kVoiceUnknown once bypassed or while the worker is not running; else the shared flag.
  int voice_activity() const noexcept;

  // Inspection, for tests and diagnostics. output_queued() belongs to the real-time thread.
  WorkerState state() const noexcept { return control_->state.load(std::memory_order_relaxed); }
  bool bypassed() const noexcept { return bypassed_; }
  bool primed() const noexcept { return primed_; }
  bool has_worker() const noexcept { return worker_.started(); }
  // The worker sleeps on an empty input ring with no wake-up pending.
  bool worker_parked() const noexcept { return control_->worker_parker.parked(); }
  std::size_t output_queued() noexcept { return output_.available(); }
  const ThreadedSizes& sizes() const noexcept { return sizes_; }
  // Device-rate samples from push to take once playback runs: the queue primed to
  // prime_samples, the frame processing's delay and the converters'.
  std::size_t latency_samples() const noexcept { return latency_samples_; }
  // Readable from any thread while the real-time side runs.
  FallbackCounts fallbacks() const noexcept;
  // Nothing is in flight: the worker sleeps on an empty input ring, or no longer runs.
  bool settled() const noexcept;

 private:
  float starve(float x) noexcept;
  float bypass(float x) noexcept;

  const ThreadedSizes sizes_;
  std::size_t latency_samples_ = 0;
  std::shared_ptr<DenoiseControl> control_;
  ring::SampleRingProducer input_;
  ring::SampleRingConsumer output_;
  platform::WorkerThread worker_;
  std::uint64_t starve_count_ = 0;
  bool primed_ = false;
  bool ever_primed_ = false;
  bool bypassed_ = false;

  // Written by the real-time thread only (plain stores), read by anyone.
  struct Counters {
    std::atomic<std::uint64_t> priming_silence{0};
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::uint64_t> underrun_silence{0};
    std::atomic<std::uint64_t> skipped{0};
    std::atomic<std::uint64_t> lost_input{0};
    std::atomic<bool> bypassed{false};
  };
  Counters counters_;
};

}  // namespace tessaron::denoise
