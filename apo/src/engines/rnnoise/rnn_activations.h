#pragma once
// The activations the RNNoise network was trained with: a table-driven tanh (201 points,
// 0.04 apart, six decimals, with a first-order correction between points) and the sigmoid
// built from it. Matching the trained approximation keeps the network's output as trained.

#include <array>

namespace tessaron::rnnoise {

struct TanhTable {
  static constexpr int kPoints = 201;  // tanh(0.04 k), k = 0..200, covers [0, 8]
  std::array<float, kPoints> values;
};

const TanhTable& tanh_table();

// 1 for x >= 8, -1 for x <= -8, 0 for NaN.
float tanh_approx(float x, const TanhTable& table) noexcept;
inline float sigmoid_approx(float x, const TanhTable& table) noexcept {
  return 0.5f + 0.5f * tanh_approx(0.5f * x, table);
}

inline float tanh_approx(float x) noexcept { return tanh_approx(x, tanh_table()); }
inline float sigmoid_approx(float x) noexcept { return sigmoid_approx(x, tanh_table()); }

}  // namespace tessaron::rnnoise
