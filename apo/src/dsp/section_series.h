#pragma once
// Second-order sections in series over a block, skewed, one section per SSE lane: in pass j of
// the loop section k works on sample j - 2k, so the sections of a pass are independent and one
// packed recursion runs all of them. Run one after the other on the same sample, each section
// would wait for the one before it (its whole multiply-add chain), and few samples fit into the
// core's window at once. The skew is two passes rather than one because a section's input
// enters its sum first and leaves it last (about twice the latency of the section's own
// feedback), so with a lag of one pass that path, not the feedback, would bound the loop.
// Every section still sees the same inputs in the same order and does the same arithmetic, so
// the output is the same bit for bit.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "apo/src/dsp/biquad.h"
#include "apo/src/dsp/sse_lanes.h"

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
  const std::size_t total = n + kSpan;
  // The outputs of the last two passes: lane k-1 of the one before last feeds lane k.
  __m128 back1 = _mm_setzero_ps();
  __m128 back2 = _mm_setzero_ps();
  const auto input = [&](__m128 first) noexcept {
    return _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(back2), 4)), first);
  };
  const auto last_lane = [](__m128 v) noexcept {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(K - 1, K - 1, K - 1, K - 1)));
  };
  // Filling and draining: only the lanes whose sample lies inside the block run.
  const auto edge_pass = [&](std::size_t j) noexcept {
    alignas(16) std::int32_t live[4] = {};
    for (std::size_t k = 0; k < K; ++k) live[k] = j >= 2 * k && j - 2 * k < n ? -1 : 0;
    const __m128 out = s.run_where(_mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(live))),
                                   input(j < n ? _mm_load_ss(x + j) : _mm_setzero_ps()));
    if (j >= kSpan) x[j - kSpan] = last_lane(out);
    back2 = back1;
    back1 = out;
  };

  for (std::size_t j = 0; j < kSpan; ++j) edge_pass(j);
  for (std::size_t j = kSpan; j < n; ++j) {
    const __m128 out = s.run(input(_mm_load_ss(x + j)));
    x[j - kSpan] = last_lane(out);
    back2 = back1;
    back1 = out;
  }
  for (std::size_t j = std::max(kSpan, n); j < total; ++j) edge_pass(j);
  s.history_to(sections.data(), K);
}

}  // namespace tessaron::dsp
