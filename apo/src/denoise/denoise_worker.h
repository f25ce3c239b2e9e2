#pragma once
// The DenoiseWorker thread's body: builds the engine, then moves batches from the input ring
// through the engine into the output ring, sleeping while the input ring is empty.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "apo/src/denoise/denoise_control.h"
#include "apo/src/denoise/denoise_engine.h"
#include "lib/ring/sample_ring.h"

namespace tessaron::denoise {

// Everything the worker owns; handed over whole when the thread starts.
struct WorkerContext {
  ring::SampleRingConsumer input;
  ring::SampleRingProducer output;
  std::shared_ptr<DenoiseControl> control;
  std::uint32_t rate = 0;
  EngineTuning tuning;
  FrameProcessorMaker make_processor;
  std::size_t ring_capacity = 0;
};

// Thread entry; takes ownership of a heap-allocated WorkerContext. Leaves the state at Running
// when it ends because stop was set, at Stopped after any failure, exceptions included.
void run_denoise_worker(void* context) noexcept;

}  // namespace tessaron::denoise
