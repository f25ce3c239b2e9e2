#pragma once
// Inputs and error measures shared by the FFT tests.

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace tessaron::fft::testing {

inline std::vector<float> random_signal(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (auto& v : x) v = dist(gen);
  return x;
}

// Work space filled with NaN: a transform that reads work it has not written shows it at once.
inline std::vector<float> poisoned_work(std::size_t n) {
  return std::vector<float>(n, std::numeric_limits<float>::quiet_NaN());
}

// sqrt(sum |a - b|^2 / sum |b|^2) over the first n entries.
template <typename A, typename B>
double relative_rms_error(const A& a, const B& b, std::size_t n) {
  double err = 0.0, ref = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    err += std::norm(std::complex<double>(a[i]) - std::complex<double>(b[i]));
    ref += std::norm(std::complex<double>(b[i]));
  }
  return ref > 0.0 ? std::sqrt(err / ref) : std::sqrt(err);
}

template <typename A, typename B>
double max_abs_error(const A& a, const B& b, std::size_t n) {
  double worst = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double e = std::abs(std::complex<double>(a[i]) - std::complex<double>(b[i]));
    if (std::isnan(e)) return std::numeric_limits<double>::infinity();
    if (e > worst) worst = e;
  }
  return worst;
}

}  // namespace tessaron::fft::testing
