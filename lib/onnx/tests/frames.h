#pragma once
// Helpers for tests that cut tensors into frames along a time axis and compare them.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/onnx/core/tensor.h"

namespace tessaron::onnx::testing {

// Deterministic values in [lo, hi): the same inputs on every machine and in every build.
inline std::vector<float> pseudo_random(size_t n, uint32_t seed, float lo, float hi) {
  std::vector<float> v(n);
  uint32_t s = seed * 2654435761u + 1u;
  for (auto& x : v) {
    s = s * 1664525u + 1013904223u;
    x = lo + (hi - lo) * static_cast<float>(s >> 8) / 16777216.0f;
  }
  return v;
}

// Copies frame t of `whole` (time axis `axis`) into `frame`, whose extent on that axis is 1.
inline void take_frame(const Tensor& whole, int64_t axis, int64_t t, Tensor& frame) {
  int64_t outer = 1, inner = 1;
  for (int64_t i = 0; i < axis; ++i) outer *= whole.dim(i);
  for (int64_t i = axis + 1; i < whole.rank(); ++i) inner *= whole.dim(i);
  const int64_t len = whole.dim(axis);
  for (int64_t o = 0; o < outer; ++o) {
    for (int64_t i = 0; i < inner; ++i) frame.f32()[o * inner + i] = whole.f32()[(o * len + t) * inner + i];
  }
}

// Largest |a - b| / (|b| + floor) between a frame and frame t of a whole tensor.
inline double frame_error(const Tensor& frame, const Tensor& whole, int64_t axis, int64_t t, double floor = 1e-3) {
  Tensor expected(DataType::Float, frame.shape());
  take_frame(whole, axis, t, expected);
  double worst = 0.0;
  for (int64_t i = 0; i < frame.size(); ++i) {
    const double a = frame.f32()[i], b = expected.f32()[i];
    const double e = std::fabs(a - b) / (std::fabs(b) + floor);
    if (!(e <= worst)) worst = std::isnan(e) ? INFINITY : e;
  }
  return worst;
}

}  // namespace tessaron::onnx::testing
