/*
 * Moves samples between a real-time caller and a worker thread through two rings, and decides per
 * sample whether the caller hears processed output, silence or its own input. push() fills the
 * input ring, take() plays the output ring once enough is queued, and process() does both for a
 * block. Parameters, the worker's state and the stop request cross between the threads as relaxed
 * atomics in control_. Bypass is one-way: once take() falls back to it, nothing here clears it.
 */
#include "apo/src/denoise/threaded_denoiser.h"

#include <limits>

#include "apo/src/denoise/denoise_worker.h"

namespace tessaron::denoise {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// One writer: a load and a store, no read-modify-write on the real-time path.
void bump(std::atomic<std::uint64_t>& counter) noexcept { counter.store(counter.load(kRelaxed) + 1, kRelaxed); }

}  // namespace

// sizes_ is declared before latency_samples_, so it is already filled when the latency is computed
// from it.
ThreadedDenoiser::ThreadedDenoiser(std::uint32_t rate, const EngineTuning& tuning, Options options)
    : sizes_(threaded_sizes(rate)),
      latency_samples_(sizes_.prime_samples + engine_latency_samples(rate, tuning.economy)),
      control_(std::make_shared<DenoiseControl>(std::make_shared<VoiceActivity>())) {
  auto input = ring::make_sample_ring(sizes_.ring_capacity);
  auto output = ring::make_sample_ring(sizes_.ring_capacity);
  // Without both rings no worker is started; Stopped with primed_ still false makes the first
  // take() bypass.
  if (!input || !output) {
    control_->state.store(WorkerState::Stopped, kRelaxed);
    return;
  }
  input_ = std::move(input->producer);
  output_ = std::move(output->consumer);

  auto context = std::make_unique<WorkerContext>();
  context->input = std::move(input->consumer);
  context->output = std::move(output->producer);
  context->control = control_;
  context->rate = rate;
  context->tuning = tuning;
  context->make_processor = std::move(options.make_processor);
  context->ring_capacity = sizes_.ring_capacity;
  // The worker gets a raw pointer, so ownership is released only after a successful start; on
  // failure the unique_ptr still frees the context.
  if (worker_.start(&run_denoise_worker, context.get(), options.stack_bytes, kWorkerThreadName)) {
    context.release();  // the worker owns it now
  } else {
    control_->state.store(WorkerState::Stopped, kRelaxed);
  }
}

ThreadedDenoiser::~ThreadedDenoiser() {
  // The stop request is stored before the wake-up, so that a sleeping worker has a reason to leave
  // its loop; join() would otherwise wait on it.
  control_->stop.store(true, kRelaxed);
  wake();
  worker_.join();
}

void ThreadedDenoiser::set_params(const DenoiseParams& params) noexcept {
  // Four independent stores: the worker may briefly see a mix of old and new values.
  control_->limit_db.store(params.limit_db, kRelaxed);
  control_->threshold_db.store(params.threshold_db, kRelaxed);
  control_->gate_enabled.store(params.gate_enabled, kRelaxed);
  control_->long_hold.store(params.long_hold, kRelaxed);
}

void ThreadedDenoiser::push(float x) noexcept {
  if (bypassed_ || state() != WorkerState::Running) return;
  // A full ring loses the sample for the worker; take() follows regardless.
  if (!input_.push(x)) bump(counters_.lost_input);
}

float ThreadedDenoiser::take(float x) noexcept {
  if (bypassed_) return x;
  const WorkerState s = state();
  if (s == WorkerState::Starting) return x;
  // A stopped worker's output is drained only when playback of it had already begun.
  if (s == WorkerState::Stopped && !primed_) return bypass(x);
  // One reading of the queue length serves the drain, priming and skip decisions below.
  const std::size_t avail = output_.available();
  if (s == WorkerState::Stopped && avail == 0) return bypass(x);
  if (s == WorkerState::Running && !primed_) {
    // At 48000 Hz prime_samples is 960: a call that finds 959 queued returns silence, one that
    // finds 960 starts playback.
    if (avail < sizes_.prime_samples) return starve(x);
    primed_ = true;
    ever_primed_ = true;
  }
  // Consuming two queued samples per call pulls the latency back without a gap.
  if (avail > sizes_.max_backlog_samples && output_.discard_one()) bump(counters_.skipped);
  float y = 0.0f;
  if (!output_.pop(y)) {
    // Playback resumes only after the queue has refilled to prime_samples; ever_primed_ stays set,
    // so this silence counts as underrun, not priming.
    primed_ = false;
    bump(counters_.underruns);
    return starve(x);
  }
  starve_count_ = 0;
  return y;
}

void ThreadedDenoiser::process(float* x, std::size_t n, std::uint8_t* voice) noexcept {
  if (!bypassed_ && state() == WorkerState::Running) {
    // The whole block is queued before any output is written, because x is both input and output.
    const std::size_t queued = input_.push(x, n);
    for (std::size_t k = queued; k < n; ++k) bump(counters_.lost_input);
  }
  // Playing, and a block's worth queued without reaching the backlog limit: one bulk pop.
  if (!bypassed_ && primed_ && state() == WorkerState::Running) {
    // A backlog above the limit goes to the per-sample loop, since only take() skips samples.
    const std::size_t avail = output_.available();
    if (avail >= n && avail <= sizes_.max_backlog_samples && output_.pop(x, n) == n) {
      // An empty block delivers nothing, so it must not restart the starve count.
      if (n > 0) starve_count_ = 0;
      const std::uint8_t v = static_cast<std::uint8_t>(voice_activity());
      for (std::size_t i = 0; i < n; ++i) voice[i] = v;
      return;
    }
  }
  // The voice flag is read after each take(), which may switch to bypass in mid-block; from that
  // sample on it reads kVoiceUnknown.
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = take(x[i]);
    voice[i] = static_cast<std::uint8_t>(voice_activity());
  }
}

float ThreadedDenoiser::starve(float x) noexcept {
  if (starve_count_ < std::numeric_limits<std::uint64_t>::max()) ++starve_count_;
  // At 48000 Hz the limit is 19200: calls 1 to 19199 return silence and the next returns x and
  // bypasses.
  if (starve_count_ < sizes_.starve_limit_samples) {
    bump(ever_primed_ ? counters_.underrun_silence : counters_.priming_silence);
    return 0.0f;
  }
  return bypass(x);
}

float ThreadedDenoiser::bypass(float x) noexcept {
  // The plain flag serves the real-time thread; the atomic copy lets fallbacks() and settled() see
  // the bypass from other threads.
  bypassed_ = true;
  counters_.bypassed.store(true, kRelaxed);
  control_->stop.store(true, kRelaxed);
  wake();
  return x;
}

void ThreadedDenoiser::wake() noexcept {
  if (worker_.started()) control_->worker_parker.unpark();
}

FallbackCounts ThreadedDenoiser::fallbacks() const noexcept {
  FallbackCounts c;
  c.priming_silence_samples = counters_.priming_silence.load(kRelaxed);
  c.underruns = counters_.underruns.load(kRelaxed);
  c.underrun_silence_samples = counters_.underrun_silence.load(kRelaxed);
  c.skipped_samples = counters_.skipped.load(kRelaxed);
  c.lost_input_samples = counters_.lost_input.load(kRelaxed);
  c.discarded_output_samples = control_->discarded_output.load(kRelaxed);
  c.bypassed = counters_.bypassed.load(kRelaxed);
  return c;
}

bool ThreadedDenoiser::settled() const noexcept {
  const WorkerState s = state();
  if (s == WorkerState::Stopped || counters_.bypassed.load(kRelaxed)) return true;
  return s == WorkerState::Running && worker_parked();
}

bool ThreadedDenoiser::gate_open() const noexcept {
  return !bypassed_ && state() == WorkerState::Running && control_->gate_open.load(kRelaxed);
}

int ThreadedDenoiser::voice_activity() const noexcept {
  if (bypassed_ || state() != WorkerState::Running) return kVoiceUnknown;
  return control_->voice->get() ? kVoice : kNoVoice;
}

}  // namespace tessaron::denoise
