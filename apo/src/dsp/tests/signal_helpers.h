#pragma once
// Test signals and measurements for the stage tests: sines computed in double, steady-state
// amplitude by correlation over whole periods, and the analog prototypes of the filter kinds.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <functional>
#include <numbers>
#include <vector>

namespace tessaron::dsp::test_signal {

inline std::vector<float> sine(double freq_hz, double rate, double amplitude, std::size_t n,
                               std::size_t start = 0) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i + start) / rate;
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * freq_hz * t));
  }
  return out;
}

// Samples in a whole number of periods of freq_hz, about `seconds` long.
inline std::size_t whole_periods(double freq_hz, double rate, double seconds) {
  const double periods = std::ceil(freq_hz * seconds);
  return static_cast<std::size_t>(std::llround(periods * rate / freq_hz));
}

// Amplitude of the freq_hz component of y[begin, begin + n).
inline double amplitude_at(const std::vector<float>& y, std::size_t begin, std::size_t n,
                           double freq_hz, double rate) {
  std::complex<double> acc = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double phase = 2.0 * std::numbers::pi * freq_hz * static_cast<double>(begin + i) / rate;
    acc += static_cast<double>(y[begin + i]) * std::polar(1.0, -phase);
  }
  return 2.0 * std::abs(acc) / static_cast<double>(n);
}

inline double to_db(double ratio) { return 20.0 * std::log10(ratio); }

// Steady-state gain of `stage` (float -> float) at freq_hz: a sine of `amplitude` runs for
// `settle_s`, then the output is compared with the input over whole periods.
inline double measured_gain(const std::function<float(float)>& stage, double freq_hz,
                            double rate, double amplitude = 0.25, double settle_s = 0.5) {
  const std::size_t settle = static_cast<std::size_t>(settle_s * rate);
  const std::size_t n = whole_periods(freq_hz, rate, 0.25);
  const std::vector<float> x = sine(freq_hz, rate, amplitude, settle + n);
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = stage(x[i]);
  return amplitude_at(y, settle, n, freq_hz, rate) / amplitude_at(x, settle, n, freq_hz, rate);
}

// The analog prototypes that the cookbook sections are the bilinear transforms of, evaluated
// at the digital frequency w: s = j tan(w / 2) / tan(w0 / 2).
namespace analog {

inline std::complex<double> s_at(double freq_hz, double corner_hz, double rate) {
  const double w0 = 2.0 * std::numbers::pi * std::min(corner_hz / rate, 0.49);
  const double w = 2.0 * std::numbers::pi * freq_hz / rate;
  return {0.0, std::tan(w / 2.0) / std::tan(w0 / 2.0)};
}

inline std::complex<double> low_shelf(std::complex<double> s, double q, double gain_db) {
  const double a = std::pow(10.0, gain_db / 40.0);
  const double k = std::sqrt(a) / q;
  return a * (s * s + k * s + a) / (a * s * s + k * s + 1.0);
}

inline std::complex<double> high_shelf(std::complex<double> s, double q, double gain_db) {
  const double a = std::pow(10.0, gain_db / 40.0);
  const double k = std::sqrt(a) / q;
  return a * (a * s * s + k * s + 1.0) / (s * s + k * s + a);
}

inline std::complex<double> peaking(std::complex<double> s, double q, double gain_db) {
  const double a = std::pow(10.0, gain_db / 40.0);
  return (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0);
}

inline std::complex<double> low_pass(std::complex<double> s, double q) {
  return 1.0 / (s * s + s / q + 1.0);
}

inline std::complex<double> band_pass(std::complex<double> s, double q) {
  return (s / q) / (s * s + s / q + 1.0);
}

// Second-order Butterworth high-pass: |H| = W^2 / sqrt(1 + W^4).
inline std::complex<double> butterworth_high_pass(std::complex<double> s) {
  return s * s / (s * s + std::numbers::sqrt2 * s + 1.0);
}

}  // namespace analog
}  // namespace tessaron::dsp::test_signal
