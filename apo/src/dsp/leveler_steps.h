#pragma once
// The leveler's steps between its four recursions (leveler.cpp), for one step of its pipeline
// of chunks: the input level, the slow gain onto the signal, the compressor's target, and the
// compressor's gain onto the signal, each over its own chunk. They are written once over the
// vector width (leveler_steps.inc) and compiled for four and for eight lanes.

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

struct Span {
  std::size_t begin = 0, end = 0;  // empty where the step has no chunk in this pipeline step
  std::size_t size() const noexcept { return end - begin; }
};

// One pipeline step's arrays and ranges. Lanes past a range's end, inside the arrays, may be
// computed and are never used; x is written only inside the ranges.
struct Steps {
  float* x;
  const float* in_powers;
  const std::uint8_t* holding;
  float* levels;
  const float* agc_dbs;
  const float* out_powers;
  float* targets;
  const float* comp_dbs;
  Span level, slow_gain, target, comp_gain;
  // All four ranges are whole chunks: the four run in one loop.
  bool all_full;
};

void own_steps_four(const Steps& s) noexcept;
void own_steps_eight(const Steps& s) noexcept;

}  // namespace tessaron::dsp::leveler_detail
