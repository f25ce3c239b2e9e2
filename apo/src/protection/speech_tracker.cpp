/*
 * Turns voice probabilities into a speech hangover and an eased presence, and computes the limit
 * and voicing values. Each frame calls begin_frame, which moves the presence using the hangover
 * left by the previous frame, and then end_frame, which settles the hangover.
 */
#include "apo/src/protection/speech_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "apo/src/protection/frame_sums.h"

namespace tessaron::protection {

void SpeechTracker::begin_frame(float vad) noexcept {
  if (vad >= kSpeechVad) {
    hangover_ = kHangoverFrames;
    low_vad_run_ = 0;
  }
  const float target = (vad >= kSpeechVad || hangover_ > 0) ? 1.0f : 0.0f;
  const float step = target > presence_ ? 0.2f : 0.1f;
  presence_ += std::clamp(target - presence_, -step, step);
}

void SpeechTracker::end_frame(float vad, bool voiced) noexcept {
  if (vad >= kSpeechVad || voiced) {
    hangover_ = kHangoverFrames;
    low_vad_run_ = 0;
  } else if (vad < kLowVad) {
    if (low_vad_run_ < std::numeric_limits<std::uint32_t>::max()) ++low_vad_run_;
    // From 30, five low frames count down to 25 and the sixth clears the hangover.
    hangover_ = low_vad_run_ <= kLowRunCut && hangover_ > 0 ? hangover_ - 1 : 0;
  } else {
    low_vad_run_ = 0;
    if (hangover_ > 0) --hangover_;
  }
}

float effective_limit_db(float limit_db, float speech_limit_db, float floor, float presence) noexcept {
  if (speech_limit_db >= limit_db) return limit_db;
  const float speech_floor = std::pow(10.0f, -speech_limit_db / 20.0f);
  // With limits of 30 and 6 dB, presence 0.5 gives an amplitude of about 0.266, or 11.5 dB.
  return -20.0f * std::log10((speech_floor - floor) * presence + floor);
}

float voicing_factor(const float* x, std::size_t n) noexcept {
  const EnergyAndLag sums = energy_and_lag1(x, n);
  // The lower bound on energy makes a silent frame unvoiced instead of dividing by zero.
  const float ratio = std::fabs(sums.lag1) / std::max(sums.energy, 1e-12f);
  return std::clamp((ratio - 0.08f) / 0.22f, 0.0f, 1.0f);
}

}  // namespace tessaron::protection
