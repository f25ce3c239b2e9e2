#pragma once
// Second-order sections in series over a block, skewed: in one pass of the loop section k
// works on sample i - k, so the K recursions of a pass depend only on the previous pass and
// the core runs them side by side. Run one after the other on the same sample, each section
// would wait for the one before it (its whole multiply-add chain), and few samples fit into
// the core's window at once. Every section still sees the same inputs in the same order and
// does the same arithmetic, so the output is the same bit for bit.

#include <array>
#include <cstddef>

#include "apo/src/dsp/biquad.h"

namespace tessaron::dsp {

// x[i] = s[K-1].run(... s[0].run(x[i])) for every i, in place, on the sections' states.
template <std::size_t K>
inline void run_in_series(std::array<SectionState, K>& sections, float* x, std::size_t n) noexcept {
  static_assert(K >= 2);
  // A local copy, which the writes through x cannot alias (see biquad.h).
  std::array<SectionState, K> s = sections;
  if (n < K) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < K; ++k) x[i] = s[k].run(x[i]);
    }
    sections = s;
    return;
  }
  // wait[k]: section k-1's output that section k takes in the next pass (wait[0] unused).
  std::array<float, K> wait{};
  // Filling: pass j starts sample j and moves the samples already in flight one section on.
  for (std::size_t j = 0; j + 1 < K; ++j) {
    for (std::size_t k = j; k >= 1; --k) wait[k + 1] = s[k].run(wait[k]);
    wait[1] = s[0].run(x[j]);
  }
  for (std::size_t i = K - 1; i < n; ++i) {
    const float out = s[K - 1].run(wait[K - 1]);
    for (std::size_t k = K - 2; k >= 1; --k) wait[k + 1] = s[k].run(wait[k]);
    wait[1] = s[0].run(x[i]);
    x[i - (K - 1)] = out;
  }
  // Draining: the last K-1 samples leave one after another.
  for (std::size_t d = 1; d < K; ++d) {
    const float out = s[K - 1].run(wait[K - 1]);
    for (std::size_t k = K - 2; k >= d; --k) wait[k + 1] = s[k].run(wait[k]);
    x[n - K + d] = out;
  }
  sections = s;
}

}  // namespace tessaron::dsp
