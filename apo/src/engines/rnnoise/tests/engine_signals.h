#pragma once
// Test signals for the RNNoise engine, in the 16-bit sample scale.

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace tessaron::rnnoise::testing {

// Harmonics of 48000 / period Hz below max_hz, falling as 1/h, with fixed random phases.
inline std::vector<float> harmonic_tone(double period, std::size_t n, double amplitude = 3000.0,
                                        double max_hz = 8000.0, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
  const double f0 = 48000.0 / period;
  std::vector<double> phases;
  for (double f = f0; f < max_hz; f += f0) phases.push_back(phase(rng));
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    double v = 0.0;
    for (std::size_t h = 1; h <= phases.size(); ++h)
      v += amplitude / static_cast<double>(h) *
           std::sin(2.0 * std::numbers::pi * f0 * static_cast<double>(h) * static_cast<double>(i) / 48000.0 + phases[h - 1]);
    x[i] = static_cast<float>(v);
  }
  return x;
}

inline std::vector<float> white_noise(std::size_t n, double rms, unsigned seed = 2) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> v(0.0, rms);
  std::vector<float> x(n);
  for (auto& s : x) s = static_cast<float>(v(rng));
  return x;
}

// The engine's DC-removal high-pass, (1 - z^-1)^2 / (1 - 1.99599 z^-1 + 0.996 z^-2) with the
// coefficients rounded to float as the engine has them, run in double and direct form I: what
// the engine's output must equal, one frame late, when it changes nothing else.
inline std::vector<double> dc_removed(const std::vector<float>& x) {
  std::vector<double> y(x.size());
  const double a1 = static_cast<double>(1.99599f);
  const double a2 = static_cast<double>(0.996f);
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double v = x[i] - 2.0 * x1 + x2 + a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x[i];
    y2 = y1;
    y1 = v;
    y[i] = v;
  }
  return y;
}

}  // namespace tessaron::rnnoise::testing
