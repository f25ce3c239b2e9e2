#pragma once
// Sums over a frame of samples in eight partial sums (partial k takes samples k, k + 8, ...,
// in order; the partials are added pairwise at the end). In one running sum every addition
// waits on the one before; eight side by side take about an eighth of the time, and round
// differently only in the last bits. The loops are plain: the compiler keeps the eight
// partials in two vector registers.

#include <array>
#include <cstddef>

namespace tessaron::protection {

namespace frame_sums_detail {
constexpr std::size_t kPartials = 8;
using Partials = std::array<float, kPartials>;

// (p0 + p4) + (p2 + p6) + ((p1 + p5) + (p3 + p7)), the order the partials are added in.
inline float total(const Partials& p) noexcept {
  const float s0 = p[0] + p[4], s1 = p[1] + p[5], s2 = p[2] + p[6], s3 = p[3] + p[7];
  return (s0 + s2) + (s1 + s3);
}
}  // namespace frame_sums_detail

// The sum of x[i]^2.
inline float sum_of_squares(const float* x, std::size_t n) noexcept {
  using namespace frame_sums_detail;
  Partials p{};
  const std::size_t full = n - n % kPartials;
  for (std::size_t i = 0; i < full; i += kPartials) {
    for (std::size_t k = 0; k < kPartials; ++k) p[k] += x[i + k] * x[i + k];
  }
  float sum = total(p);
  for (std::size_t i = full; i < n; ++i) sum += x[i] * x[i];
  return sum;
}

// The sum of x[i]^2 and the sum of x[i] x[i + 1] (n - 1 products).
struct EnergyAndLag {
  float energy;
  float lag1;
};
inline EnergyAndLag energy_and_lag1(const float* x, std::size_t n) noexcept {
  using namespace frame_sums_detail;
  Partials e{}, l{};
  std::size_t i = 0;
  // Whole groups while x[i + 8], the last group's lag partner, is inside the frame.
  for (; i + kPartials + 1 <= n; i += kPartials) {
    for (std::size_t k = 0; k < kPartials; ++k) {
      e[k] += x[i + k] * x[i + k];
      l[k] += x[i + k] * x[i + k + 1];
    }
  }
  EnergyAndLag r{total(e), total(l)};
  for (; i + 1 < n; ++i) {
    r.energy += x[i] * x[i];
    r.lag1 += x[i] * x[i + 1];
  }
  if (n > 0) r.energy += x[n - 1] * x[n - 1];
  return r;
}

}  // namespace tessaron::protection
