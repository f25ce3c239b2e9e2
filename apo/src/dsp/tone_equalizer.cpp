/*
 * Runs audio through a series of biquad sections, each fed by the one before. set_gains() designs
 * their coefficients from the profile's gains. process() copies the sections' states into a local
 * array, filters the block in place and writes the histories back, so the next block continues the
 * same filters without a break.
 */
#include "apo/src/dsp/tone_equalizer.h"

#include <algorithm>

#include "apo/src/dsp/section_series.h"

namespace tessaron::dsp {

ToneEqualizer::ToneEqualizer(std::uint32_t rate) noexcept
    : sections_{Biquad(FilterKind::LowShelf, static_cast<float>(rate), 150.0f, 0.7f),
                Biquad(FilterKind::Peaking, static_cast<float>(rate), 350.0f, 1.2f),
                Biquad(FilterKind::Peaking, static_cast<float>(rate), 4000.0f, 0.7f),
                Biquad(FilterKind::HighShelf, static_cast<float>(rate), 9000.0f, 0.7f)},
      air_on_(rate >= kAirMinRate) {
  for (Biquad& s : sections_) s.design(0.0f);
}

void ToneEqualizer::set_gains(float warmth_db, float presence_db, float air_db) noexcept {
  sections_[0].design(warmth_db);
  // Only boosted warmth cuts here: +5 dB gives -2 dB at 350 Hz, while zero or negative warmth
  // gives 0 dB.
  sections_[1].design(kMudPerWarmth * std::max(warmth_db, 0.0f));
  sections_[2].design(presence_db);
  sections_[3].design(air_on_ ? air_db : 0.0f);
}

void ToneEqualizer::process(float* x, std::size_t n) noexcept {
  // Below kAirMinRate the last section stays out of the series, and its history is untouched.
  if (air_on_) {
    std::array<SectionState, 4> s{sections_[0].state(), sections_[1].state(), sections_[2].state(),
                                  sections_[3].state()};
    run_in_series(s, x, n);
    for (std::size_t k = 0; k < 4; ++k) sections_[k].set_history(s[k]);
  } else {
    std::array<SectionState, 3> s{sections_[0].state(), sections_[1].state(), sections_[2].state()};
    run_in_series(s, x, n);
    for (std::size_t k = 0; k < 3; ++k) sections_[k].set_history(s[k]);
  }
}

void ToneEqualizer::clear() noexcept {
  for (Biquad& s : sections_) s.clear();
}

std::uint32_t ToneEqualizer::design_count() const noexcept {
  std::uint32_t n = 0;
  for (const Biquad& s : sections_) n += s.design_count();
  return n;
}

}  // namespace tessaron::dsp
