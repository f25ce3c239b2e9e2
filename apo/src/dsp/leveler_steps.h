#pragma once
// The leveler's conversions between its recursions (leveler.cpp), each over a whole span: the
// input level, the compressor's target, and a gain in dB onto the signal. They are written
// once over the vector width (leveler_steps.inc) and compiled for four and for eight lanes.

#include <cstddef>
#include <cstdint>

namespace tessaron::dsp::leveler_detail {

constexpr float kThresholdDb = -31.0f;
constexpr float kKneeHalfDb = 4.0f;     // an 8 dB knee
constexpr float kSlope = 0.71428573f;   // 1 - 1 / 3.5
constexpr float kKneeScale = 0.0625f;   // 1 / (2 * 8 dB)
constexpr float kMakeupDb = 5.714286f;  // the compression at -23 dB: 0 dB there
constexpr float kMakeupZeroDb = 55.0f;  // no makeup at -55 dB and below...
constexpr float kMakeupFadeDb = 10.0f;  // ...full makeup from -45 dB up
// 10^(db / 20) = e^(db ln10 / 20), and 10 log10(p) = 10 / ln10 ln p.
constexpr float kLn10Over20 = 0.115129255f;
constexpr float kTenOverLn10 = 4.34294482f;

enum class Step : std::uint8_t {
  Levels,   // levels[i] from in_powers[i], -inf where holding[i] is 0
  Targets,  // targets[i] from out_powers[i] and makeup[i]
  Gains,    // x[i] *= 10^(dbs[i] / 20)
};

// One conversion over [0, n). Lanes past n, inside the arrays, may be computed and are never
// used; x is written only below n. Each step reads and writes only its own arrays.
struct Steps {
  Step step;
  std::size_t n;
  const float* in_powers = nullptr;
  const std::uint8_t* holding = nullptr;
  float* levels = nullptr;
  const float* out_powers = nullptr;
  const float* makeup = nullptr;
  float* targets = nullptr;
  float* x = nullptr;
  const float* dbs = nullptr;
};

void own_steps_four(const Steps& s) noexcept;
void own_steps_eight(const Steps& s) noexcept;

}  // namespace tessaron::dsp::leveler_detail
