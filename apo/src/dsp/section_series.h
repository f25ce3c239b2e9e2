#pragma once
// Second-order sections in series over a block, skewed, one section per lane: in pass j of the
// loop section k works on sample j - 2k, so the sections of a pass are independent and one
// packed recursion runs all of them. Run one after the other on the same sample, each section
// would wait for the one before it (its whole multiply-add chain), and few samples fit into the
// core's window at once. The skew is two passes rather than one because a section's input
// enters its sum first and leaves it last (about twice the latency of the section's own
// feedback), so with a lag of one pass that path, not the feedback, would bound the loop.
// Every section still sees the same inputs in the same order and does the same arithmetic, so
// the output is the same bit for bit.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "apo/src/dsp/biquad.h"
#include "apo/src/dsp/section_lanes.h"
#include "lib/simd/shuffle.h"

namespace tessaron::dsp {

// x[i] = s[K-1].run(... s[0].run(x[i])) for every i, in place, on the sections' states.
template <std::size_t K>
inline void run_in_series(std::array<SectionState, K>& sections, float* x, std::size_t n) noexcept {
  static_assert(K >= 2 && K <= 4);
  // The last section works on the sample this many places behind the first.
  constexpr std::size_t kSpan = 2 * (K - 1);
  if (n == 0) return;
  // A local copy, which the writes through x cannot alias (see biquad.h).
  SectionLanes s(sections.data(), K);
  // The outputs of the last two passes: lane k - 1 of the one before last feeds lane k, lane 0
  // takes the new sample.
  F4 back1 = L4::zero();
  F4 back2 = L4::zero();
  const auto step = [&](F4 out) noexcept {
    back2 = back1;
    back1 = out;
    return simd::lane<K - 1>(out);
  };
  // Filling and draining: only the lanes whose sample lies inside the block run.
  const auto edge_pass = [&](std::size_t j) noexcept {
    constexpr float kLive = std::bit_cast<float>(~std::uint32_t{0});
    float live[4] = {};
    for (std::size_t k = 0; k < K; ++k) live[k] = j >= 2 * k && j - 2 * k < n ? kLive : 0.0f;
    const float last = step(s.run_where(L4::load(live), simd::shift_in(back2, j < n ? x[j] : 0.0f)));
    if (j >= kSpan) x[j - kSpan] = last;
  };

  for (std::size_t j = 0; j < kSpan; ++j) edge_pass(j);
  for (std::size_t j = kSpan; j < n; ++j) x[j - kSpan] = step(s.run(simd::shift_in(back2, x[j])));
  for (std::size_t j = std::max(kSpan, n); j < n + kSpan; ++j) edge_pass(j);
  s.history_to(sections.data(), K);
}

}  // namespace tessaron::dsp
