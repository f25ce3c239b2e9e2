/*
 * Scalar formulas for windowed-sinc low-pass design, without shared state: a caller derives beta
 * and the transition width from the attenuation, then multiplies sinc and window values tap by
 * tap.
 */
#include "lib/resample/filter_design.h"

#include <cmath>
#include <numbers>

namespace tessaron::resample::design {

double sinc(double x) noexcept {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double bessel_i0(double x) noexcept {
  // sum_k ((x/2)^k / k!)^2; the terms fall off quickly once k passes x/2.
  const double half = 0.5 * x;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 500; ++k) {
    const double f = half / k;
    // Building each term from the last avoids factorials: x = 2 gives 1, 1, 0.25, 0.0278.
    term *= f * f;
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

double kaiser_beta(double attenuation_db) noexcept {
  if (attenuation_db > 50.0) return 0.1102 * (attenuation_db - 8.7);
  if (attenuation_db > 21.0) {
    const double a = attenuation_db - 21.0;
    return 0.5842 * std::pow(a, 0.4) + 0.07886 * a;
  }
  return 0.0;
}

double kaiser(double t, double beta) noexcept {
  // This range check also keeps the square root's argument from going negative.
  if (t < -1.0 || t > 1.0) return 0.0;
  return bessel_i0(beta * std::sqrt(1.0 - t * t)) / bessel_i0(beta);
}

double kaiser_transition_rad(double attenuation_db, double taps) noexcept {
  // taps must exceed 1; 110 dB with 101 taps gives 102 / 228.5, about 0.446.
  return (attenuation_db - 8.0) / (2.285 * (taps - 1.0));
}

double blackman_harris(double x) noexcept {
  if (x < 0.0 || x > 1.0) return 0.0;
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double w = 2.0 * std::numbers::pi * x;
  return a0 - a1 * std::cos(w) + a2 * std::cos(2.0 * w) - a3 * std::cos(3.0 * w);
}

}  // namespace tessaron::resample::design
