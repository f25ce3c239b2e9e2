#include "apo/src/denoise/denoise_worker.h"

#include <vector>

#include "apo/src/denoise/platform/fp_control.h"
#include "apo/src/denoise/platform/pro_audio.h"

namespace tessaron::denoise {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

DenoiseParams read_params(const DenoiseControl& control) noexcept {
  DenoiseParams params;
  params.limit_db = control.limit_db.load(kRelaxed);
  params.threshold_db = control.threshold_db.load(kRelaxed);
  params.gate_enabled = control.gate_enabled.load(kRelaxed);
  params.long_hold = control.long_hold.load(kRelaxed);
  return params;
}

// False when the worker must end with failure. The engine and the buffers are released on
// return, before the caller publishes the state.
bool build_and_run(WorkerContext& context) {
  DenoiseControl& control = *context.control;
  // A HighQuality model is unpacked and prepared here; the real-time side passes the dry signal
  // meanwhile because the state is still Starting.
  DenoiseEngine engine(context.rate, context.tuning, control.voice, context.make_processor);
  std::vector<float> batch(context.ring_capacity);
  std::vector<float> out;
  out.reserve(context.ring_capacity);
  if (!engine.usable()) return false;
  control.state.store(WorkerState::Running, kRelaxed);

  for (;;) {
    if (control.stop.load(kRelaxed)) return true;
    const std::size_t queued = context.input.available();
    if (queued == 0) {
      control.worker_parker.park();
      continue;
    }
    const std::size_t n = context.input.pop(batch.data(), queued);
    out.clear();
    if (!engine.process(batch.data(), n, read_params(control), out)) return false;
    control.gate_open.store(engine.gate_hold() != 0, kRelaxed);
    // What does not fit, even after a fresh look at the consumer's position, is dropped: the
    // real-time side is far behind and skips queued audio anyway.
    const std::size_t queued_out = context.output.push(out.data(), out.size());
    if (queued_out < out.size()) {
      control.discarded_output.store(control.discarded_output.load(kRelaxed) + (out.size() - queued_out), kRelaxed);
    }
  }
}

}  // namespace

void run_denoise_worker(void* raw) noexcept {
  std::unique_ptr<WorkerContext> context(static_cast<WorkerContext*>(raw));
  platform::flush_denormals_to_zero();
  void* registration = platform::enter_pro_audio();  // on failure: normal priority
  bool ok = false;
  try {
    ok = build_and_run(*context);
  } catch (...) {
    ok = false;
  }
  if (!ok) context->control->state.store(WorkerState::Stopped, kRelaxed);
  platform::leave_pro_audio(registration);
}

}  // namespace tessaron::denoise
