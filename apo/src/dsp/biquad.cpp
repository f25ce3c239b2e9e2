/*
 * Computes the coefficients of second-order sections, either redesigned when the gain changes or
 * fixed at construction. Both paths normalize by a0 and store the result in a SectionState, whose
 * run() then filters sample by sample. design() must run once before a Biquad filters anything;
 * until then the section passes its input through.
 */
#include "apo/src/dsp/biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaron::dsp {
namespace {

// Keeps w0 below the Nyquist frequency at low rates (at 8000 Hz a 4500 Hz section lands on
// 3920 Hz instead of folding over).
constexpr double kMaxNormalizedFrequency = 0.49;

}  // namespace

// The formulas are evaluated in double and the results stored as f32: at high rates cos(w0)
// is so close to 1 that single-precision intermediates would move low corners audibly.
void Biquad::design(float gain_db) noexcept {
  // The initial NaN compares unequal to everything, so the first call gets past this test.
  if (gain_db == last_gain_db_) return;

  // Dividing by 40 rather than 20 makes a the square root of the amplitude gain: +6 dB gives about
  // 1.413, and a * a is about 1.995.
  const double a = std::pow(10.0, static_cast<double>(gain_db) / 40.0);
  const double w0 = 2.0 * std::numbers::pi *
                    std::min(static_cast<double>(f0_hz_) / static_cast<double>(fs_hz_),
                             kMaxNormalizedFrequency);
  const double cs = std::cos(w0);
  const double sn = std::sin(w0);
  const double alpha = sn / (2.0 * static_cast<double>(q_));
  const double shelf = 2.0 * std::sqrt(a) * alpha;

  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
  // At 0 dB a is 1, and for both shelves and the peak the b terms equal the a terms, so the
  // section is transparent.
  switch (kind_) {
    case FilterKind::LowShelf:
      b0 = a * ((a + 1.0) - (a - 1.0) * cs + shelf);
      b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cs);
      b2 = a * ((a + 1.0) - (a - 1.0) * cs - shelf);
      a0 = (a + 1.0) + (a - 1.0) * cs + shelf;
      a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cs);
      a2 = (a + 1.0) + (a - 1.0) * cs - shelf;
      break;
    case FilterKind::Peaking:
      b0 = 1.0 + alpha * a;
      b1 = -2.0 * cs;
      b2 = 1.0 - alpha * a;
      a0 = 1.0 + alpha / a;
      a1 = -2.0 * cs;
      a2 = 1.0 - alpha / a;
      break;
    case FilterKind::HighShelf:
      b0 = a * ((a + 1.0) + (a - 1.0) * cs + shelf);
      b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cs);
      b2 = a * ((a + 1.0) + (a - 1.0) * cs - shelf);
      a0 = (a + 1.0) - (a - 1.0) * cs + shelf;
      a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cs);
      a2 = (a + 1.0) - (a - 1.0) * cs - shelf;
      break;
    case FilterKind::LowPass:
      b0 = (1.0 - cs) / 2.0;
      b1 = 1.0 - cs;
      b2 = (1.0 - cs) / 2.0;
      a0 = 1.0 + alpha;
      a1 = -2.0 * cs;
      a2 = 1.0 - alpha;
      break;
    case FilterKind::BandPass:  // 0 dB peak gain
      b0 = alpha;
      b1 = 0.0;
      b2 = -alpha;
      a0 = 1.0 + alpha;
      a1 = -2.0 * cs;
      a2 = 1.0 - alpha;
      break;
  }

  // Only coefficients are replaced; x1 to y2 carry on, so a gain change in mid-stream does not
  // restart the filter.
  state_.b0 = static_cast<float>(b0 / a0);
  state_.b1 = static_cast<float>(b1 / a0);
  state_.b2 = static_cast<float>(b2 / a0);
  state_.a1 = static_cast<float>(a1 / a0);
  state_.a2 = static_cast<float>(a2 / a0);
  last_gain_db_ = gain_db;
  ++design_count_;
}

ButterworthHighPass::ButterworthHighPass(float fs_hz, float corner_hz) noexcept {
  const double w = 2.0 * std::numbers::pi * static_cast<double>(corner_hz) /
                   static_cast<double>(fs_hz);
  const double cs = std::cos(w);
  // This is sin(w) / (2 * Q) with the Butterworth Q of 1 / sqrt(2).
  const double alpha = std::sin(w) / std::numbers::sqrt2;
  const double a0 = 1.0 + alpha;
  const double b0 = (1.0 + cs) / 2.0 / a0;
  state_.b0 = static_cast<float>(b0);
  // b1 is -2 * b0, so the three b terms sum to zero and a constant input is rejected.
  state_.b1 = static_cast<float>(-(1.0 + cs) / a0);
  state_.b2 = static_cast<float>(b0);
  state_.a1 = static_cast<float>(-2.0 * cs / a0);
  state_.a2 = static_cast<float>((1.0 - alpha) / (1.0 + alpha));
}

}  // namespace tessaron::dsp
