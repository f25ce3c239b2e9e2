#pragma once
// Even loudness: a slow gain that pulls speech toward -23 dB (mean square over about 300 ms,
// full scale 0 dB) and adapts only while the denoiser reports voice, followed by a soft-knee
// 3.5:1 compressor whose makeup lifts quiet speech by up to 5.7 dB without lifting the floor.
// The makeup follows the voice: it is full while the hold says voice (and when there is no
// information), and otherwise fades to nothing over the hold's length, so that the residual
// noise of the pauses gets no lift.
//
// Per-sample arithmetic, no allocation. The slow gain is published once per block (publish())
// to the process-wide last_agc_gain_db, from which the next processing-object chain starts.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "lib/simd/width.h"

namespace tessaron::dsp {

// The slow gain most recently reached by any Leveler of the process. Read only when a chain
// with the threaded denoiser is built; last writer wins, so relaxed single-value access is
// all it needs.
extern std::atomic<float> last_agc_gain_db;

// The compressor's static target in dB for a level l in dB: threshold -31 dB, knee 8 dB,
// ratio 3.5:1, plus 5.714286 dB of makeup that is full from -45 dB up and gone at -55 dB,
// times the makeup's share (1 in speech, 0 in the pauses).
float leveler_compressor_target_db(float level_db, float makeup = 1.0f) noexcept;

class Leveler {
 public:
  static constexpr float kTargetDb = -23.0f;
  static constexpr float kMinAdaptLevelDb = -50.0f;
  static constexpr float kMinAgcGainDb = -10.0f;
  static constexpr float kUpDbPerS = 3.0f;
  static constexpr float kDownDbPerS = 12.0f;
  static constexpr float kPowerFloor = 1e-12f;

  // A chain with the threaded denoiser (the processing object) starts at last_agc_gain_db;
  // the meter and preview chains start at 0 dB. process() computes its steps at `width` (the
  // same bits at either).
  Leveler(std::uint32_t rate, bool threaded, simd::Width width = simd::widest()) noexcept;

  // Samples one process() call takes at most.
  static constexpr std::size_t kMaxSpan = 1024;

  // voice: 1 speech, 0 no speech, 2 no information (denoiser not running).
  float operator()(float x, float max_gain_db, int voice) noexcept;
  // operator() over `n` <= kMaxSpan samples in place, voice[i] for sample i: the same results,
  // computed step by step over the span, so that the logarithms and powers between the
  // recursions run over many samples at once.
  void process(float* x, const std::uint8_t* voice, std::size_t n, float max_gain_db) noexcept;

  // Stores the slow gain in last_agc_gain_db; the chain calls it after every block.
  void publish() const noexcept { last_agc_gain_db.store(agc_gain_db_, std::memory_order_relaxed); }

  // While the chain has the leveler faded out.
  void clear_hold() noexcept { hold_ = 0; }
  // The chain's reset: power estimate and hold only; the gains persist.
  void reset() noexcept {
    in_power_ = 0.0f;
    hold_ = 0;
  }

  float agc_gain_db() const noexcept { return agc_gain_db_; }
  float comp_gain_db() const noexcept { return comp_gain_db_; }
  std::uint32_t hold() const noexcept { return hold_; }
  std::uint32_t hold_len() const noexcept { return hold_len_; }
  float makeup() const noexcept { return makeup_; }

 private:
  float in_power_ = 0.0f;
  float in_coef_;
  float agc_gain_db_;
  float agc_factor_db_;  // the gain agc_factor_ was computed for
  float agc_factor_;     // 10^(agc_gain_db_ / 20)
  float up_step_;
  float down_step_;
  std::uint32_t hold_ = 0;
  std::uint32_t hold_len_;
  float makeup_ = 1.0f;  // the makeup's share
  float makeup_step_;    // 1 / hold_len_: its fall per sample
  float out_power_ = 0.0f;
  float out_coef_;
  float comp_gain_db_ = 0.0f;
  float attack_coef_;
  float release_coef_;
  simd::Width width_;

  // process()'s steps.
  void follow_input(const float* x, const std::uint8_t* voice, std::size_t n) noexcept;
  void follow_slow_gain(std::size_t n, float max_gain_db) noexcept;
  void follow_output(const float* x, std::size_t n) noexcept;
  void follow_compressor(std::size_t n) noexcept;

  // Per-sample values between process()'s steps; the conversions read whole groups of eight,
  // so the arrays are a multiple of eight long.
  static_assert(kMaxSpan % 8 == 0);
  std::array<float, kMaxSpan> in_powers_{};
  std::array<std::uint8_t, kMaxSpan> holding_{};
  std::array<float, kMaxSpan> makeups_{};
  std::array<float, kMaxSpan> levels_{};
  std::array<float, kMaxSpan> agc_dbs_{};
  std::array<float, kMaxSpan> out_powers_{};
  std::array<float, kMaxSpan> targets_{};
  std::array<float, kMaxSpan> comp_dbs_{};
};

}  // namespace tessaron::dsp
