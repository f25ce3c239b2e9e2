#pragma once
// The profile's tone: warmth (150 Hz low shelf, with a mud cut at 350 Hz that grows with it),
// presence (4 kHz peak) and air (9 kHz high shelf). The air shelf exists only at rates of
// 24000 Hz and above, where 9 kHz sits comfortably below the Nyquist frequency.
//
// set_gains() runs once per block; a section is redesigned only when its gain changed, so a
// constant profile costs no trigonometry after the first block.

#include <array>
#include <cstddef>
#include <cstdint>

#include "apo/src/dsp/biquad.h"

namespace tessaron::dsp {

class ToneEqualizer {
 public:
  static constexpr std::size_t kSections = 4;
  static constexpr std::uint32_t kAirMinRate = 24000;
  // The 350 Hz cut follows positive warmth at this factor.
  static constexpr float kMudPerWarmth = -0.4f;

  explicit ToneEqualizer(std::uint32_t rate) noexcept;

  void set_gains(float warmth_db, float presence_db, float air_db) noexcept;

  float operator()(float x) noexcept {
    float y = sections_[0].run(x);
    y = sections_[1].run(y);
    y = sections_[2].run(y);
    if (air_on_) y = sections_[3].run(y);
    return y;
  }

  // operator() over every sample, in place: the sections in one skewed loop on local copies of
  // their state (section_series.h).
  void process(float* x, std::size_t n) noexcept;

  // Forgets the history of all four sections (the chain's reset); coefficients stay.
  void clear() noexcept;

  bool air_on() const noexcept { return air_on_; }
  // 0 warmth, 1 mud cut, 2 presence, 3 air.
  const Biquad& section(std::size_t i) const noexcept { return sections_[i]; }
  // Total number of coefficient recomputations over the four sections.
  std::uint32_t design_count() const noexcept;

 private:
  std::array<Biquad, kSections> sections_;
  bool air_on_;
};

}  // namespace tessaron::dsp
