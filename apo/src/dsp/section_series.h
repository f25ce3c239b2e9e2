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

// The passes of that loop over one span, for a caller that runs them inside a loop of its own
// (the leveler runs them among its recursions, see Leveler::process_after): pass j reads x[j]
// and writes x[j - kSpan], for j from 0 to total() - 1, in order.
template <std::size_t K>
class SeriesPasses {
 public:
  static_assert(K >= 2 && K <= 4);
  // The last section works on the sample this many places behind the first.
  static constexpr std::size_t kSpan = 2 * (K - 1);

  SeriesPasses(const std::array<SectionState, K>& sections, float* x, std::size_t n) noexcept
      : s_(sections.data(), K), x_(x), n_(n) {}

  std::size_t total() const noexcept { return n_ + kSpan; }
  // Pass j for kSpan <= j < n: every lane's sample lies inside the span.
  void pass(std::size_t j) noexcept {
    const __m128 out = s_.run(input(_mm_load_ss(x_ + j)));
    x_[j - kSpan] = last_lane(out);
    back2_ = back1_;
    back1_ = out;
  }
  // Filling and draining (j < kSpan or j >= n): only the lanes whose sample lies inside the
  // span run.
  void edge_pass(std::size_t j) noexcept {
    alignas(16) std::int32_t live[4] = {};
    for (std::size_t k = 0; k < K; ++k) live[k] = j >= 2 * k && j - 2 * k < n_ ? -1 : 0;
    const __m128 out = s_.run_where(_mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(live))),
                                    input(j < n_ ? _mm_load_ss(x_ + j) : _mm_setzero_ps()));
    if (j >= kSpan) x_[j - kSpan] = last_lane(out);
    back2_ = back1_;
    back1_ = out;
  }
  // Passes from..to-1, whichever kind each is.
  void passes(std::size_t from, std::size_t to) noexcept {
    for (std::size_t j = from; j < to; ++j) {
      if (j < kSpan || j >= n_) {
        edge_pass(j);
      } else {
        pass(j);
      }
    }
  }
  void history_to(std::array<SectionState, K>& sections) const noexcept { s_.history_to(sections.data(), K); }

 private:
  // Lane 0 takes the new sample, lane k the output of lane k - 1 two passes ago.
  __m128 input(__m128 first) const noexcept {
    return _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(back2_), 4)), first);
  }
  static float last_lane(__m128 v) noexcept {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(K - 1, K - 1, K - 1, K - 1)));
  }

  SectionLanes s_;
  float* x_;
  std::size_t n_;
  // The outputs of the last two passes.
  __m128 back1_ = _mm_setzero_ps();
  __m128 back2_ = _mm_setzero_ps();
};

// x[i] = s[K-1].run(... s[0].run(x[i])) for every i, in place, on the sections' states.
template <std::size_t K>
inline void run_in_series(std::array<SectionState, K>& sections, float* x, std::size_t n) noexcept {
  if (n == 0) return;
  // A local object, which the writes through x cannot alias (see biquad.h).
  SeriesPasses<K> p(sections, x, n);
  constexpr std::size_t kSpan = SeriesPasses<K>::kSpan;
  for (std::size_t j = 0; j < kSpan; ++j) p.edge_pass(j);
  for (std::size_t j = kSpan; j < n; ++j) p.pass(j);
  for (std::size_t j = std::max(kSpan, n); j < p.total(); ++j) p.edge_pass(j);
  p.history_to(sections);
}

}  // namespace tessaron::dsp
