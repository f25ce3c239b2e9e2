#pragma once
// A frame processor whose behaviour a test scripts: pass frames through (optionally scaled),
// fail on a chosen frame, stall inside a frame until released, block or throw while being
// built, report itself unusable, and publish a chosen gate hold and voice flag. It records
// what it saw so tests can check what reached it and on which thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "apo/src/denoise/denoise_engine.h"

namespace tessaron::denoise::testing {

// Polls `done` until it holds or `timeout` passes; true when it held. Yields at first, for
// the short waits of a worker catching up, then sleeps between polls.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (int polls = 0; !done(); ++polls) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (polls < 2000) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return true;
}

struct ProcessorScript {
  // Set before the denoiser is created.
  bool usable = true;
  bool throw_in_build = false;
  std::int64_t fail_at_frame = -1;  // process_frame returns false on this frame (0-based)
  float gain = 1.0f;

  // Changed by the test while the worker runs.
  std::atomic<bool> hold_build{false};  // the factory waits while this is set
  std::atomic<bool> stall{false};       // process_frame waits while this is set
  std::atomic<std::uint32_t> gate_hold{0};
  std::atomic<bool> voice{false};

  // Recorded.
  std::atomic<bool> build_entered{false};
  std::atomic<bool> build_finished{false};
  std::atomic<std::int64_t> frames_entered{0};
  std::atomic<std::int64_t> frames_done{0};
  std::atomic<int> alive{0};
  std::atomic<bool> dropped{false};
  std::atomic<float> last_limit_db{0.0f};
  std::atomic<float> last_threshold_db{0.0f};
  std::atomic<bool> last_gate_enabled{false};
  std::atomic<bool> last_long_hold{false};
  std::function<void()> on_build;  // runs on the building thread, before the processor exists
};

class ScriptedProcessor final : public FrameProcessor {
 public:
  ScriptedProcessor(std::shared_ptr<ProcessorScript> script, std::shared_ptr<VoiceActivity> voice, bool economy)
      : script_(std::move(script)), voice_(std::move(voice)), economy_(economy) {
    script_->alive.fetch_add(1);
  }
  ~ScriptedProcessor() override { script_->alive.fetch_sub(1); }

  // Economy needs no model, so dropping the model leaves it usable.
  bool usable() const noexcept override { return script_->usable && (economy_ || !dropped_); }
  bool process_frame(const float* in, float* out, const DenoiseParams& params) noexcept override {
    const std::int64_t frame = script_->frames_entered.fetch_add(1);
    script_->last_limit_db = params.limit_db;
    script_->last_threshold_db = params.threshold_db;
    script_->last_gate_enabled = params.gate_enabled;
    script_->last_long_hold = params.long_hold;
    while (script_->stall.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (frame == script_->fail_at_frame) return false;
    for (std::size_t i = 0; i < kFrameSamples; ++i) out[i] = in[i] * script_->gain;
    if (voice_) voice_->set(script_->voice.load());
    script_->frames_done.fetch_add(1);
    return true;
  }
  std::uint32_t gate_hold() const noexcept override { return script_->gate_hold.load(); }
  void drop_model() noexcept override {
    dropped_ = true;
    script_->dropped = true;
  }

 private:
  std::shared_ptr<ProcessorScript> script_;
  std::shared_ptr<VoiceActivity> voice_;
  bool economy_;
  bool dropped_ = false;
};

inline FrameProcessorMaker scripted_maker(std::shared_ptr<ProcessorScript> script) {
  return [script](const EngineTuning& tuning,
                  std::shared_ptr<VoiceActivity> voice) -> std::unique_ptr<FrameProcessor> {
    script->build_entered = true;
    if (script->on_build) script->on_build();
    while (script->hold_build.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    script->build_finished = true;
    if (script->throw_in_build) throw std::runtime_error("scripted build failure");
    return std::make_unique<ScriptedProcessor>(script, std::move(voice), tuning.economy);
  };
}

}  // namespace tessaron::denoise::testing
