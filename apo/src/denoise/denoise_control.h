#pragma once
// The block shared by the chain's real-time thread, the worker and the owner. Every field is
// its own atomic with relaxed order: each reader samples the values afresh (the worker once
// per batch, the chain once per block) and no field's meaning depends on another's.

#include <atomic>
#include <cstdint>
#include <memory>

#include "apo/src/denoise/parker.h"
#include "apo/src/denoise/voice_activity.h"

namespace tessaron::denoise {

enum class WorkerState : std::uint8_t {
  Starting = 0,  // the worker is building its engine
  Running = 1,   // the engine is usable; also after a worker that left because stop was set
  Stopped = 2,   // the engine is not usable, the worker failed, or the thread never started
};

struct DenoiseControl {
  explicit DenoiseControl(std::shared_ptr<VoiceActivity> voice_flag) : voice(std::move(voice_flag)) {}

  const std::shared_ptr<VoiceActivity> voice;  // written by the engine, read by the chain
  std::atomic<float> limit_db{100.0f};
  std::atomic<float> threshold_db{2.0f};
  std::atomic<bool> stop{false};
  std::atomic<bool> gate_enabled{true};
  std::atomic<bool> long_hold{true};
  std::atomic<bool> gate_open{false};
  std::atomic<WorkerState> state{WorkerState::Starting};
  // Output samples the worker could not queue (written by the worker only).
  std::atomic<std::uint64_t> discarded_output{0};
  // Where the worker sleeps while its input ring is empty.
  Parker worker_parker;
};

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<WorkerState>::is_always_lock_free);

}  // namespace tessaron::denoise
