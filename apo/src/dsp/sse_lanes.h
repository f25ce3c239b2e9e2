#pragma once
// SSE2 building blocks for the voice stages' block loops. Every lane does exactly the scalar
// arithmetic of the code it replaces (the same IEEE operations in the same order, no fused
// multiply-add), so the output is the same bit for bit; SSE2 is in every x86-64 processor.
//
// - SectionLanes / SectionPair: up to four second-order sections side by side in the lanes of
//   one register. Their recursions then cost the latency of one, which is what bounds a
//   section on its own.
// - FollowerPair: AttackRelease (time_constant.h) on two envelopes at once.
// - mix_lanes: the chain's crossfade rule.
// - append_lanes: the index list of the samples that need a libm call, built without a branch
//   per sample, so that the call runs only where it is needed and no unpredictable branch sits
//   in the loop that decides it.

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "apo/src/dsp/biquad.h"
#include "apo/src/dsp/time_constant.h"

namespace tessaron::dsp {

// |v| in every lane (the sign bit cleared, as std::fabs).
inline __m128 abs_lanes(__m128 v) noexcept {
  return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}

// m ? a : b in every lane, m being a comparison's all-ones or all-zeros.
inline __m128 select_lanes(__m128 m, __m128 a, __m128 b) noexcept {
  return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
}

// mix() of mix.h in every lane: a where r is 0, b where r is 1, otherwise a + (b - a) * r.
inline __m128 mix_lanes(__m128 a, __m128 b, __m128 r) noexcept {
  const __m128 between = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), r));
  const __m128 ends = select_lanes(_mm_cmpeq_ps(r, _mm_set1_ps(1.0f)), b, between);
  return select_lanes(_mm_cmpeq_ps(r, _mm_setzero_ps()), a, ends);
}

// Up to four second-order sections side by side, section k in lane k; unused lanes have zero
// coefficients and history.
struct SectionLanes {
  __m128 b0, b1, b2, a1, a2;
  __m128 x1, x2, y1, y2;

  SectionLanes(const SectionState* s, std::size_t count) noexcept {
    alignas(16) float v[9][4] = {};
    for (std::size_t k = 0; k < count; ++k) {
      v[0][k] = s[k].b0;
      v[1][k] = s[k].b1;
      v[2][k] = s[k].b2;
      v[3][k] = s[k].a1;
      v[4][k] = s[k].a2;
      v[5][k] = s[k].x1;
      v[6][k] = s[k].x2;
      v[7][k] = s[k].y1;
      v[8][k] = s[k].y2;
    }
    b0 = _mm_load_ps(v[0]);
    b1 = _mm_load_ps(v[1]);
    b2 = _mm_load_ps(v[2]);
    a1 = _mm_load_ps(v[3]);
    a2 = _mm_load_ps(v[4]);
    x1 = _mm_load_ps(v[5]);
    x2 = _mm_load_ps(v[6]);
    y1 = _mm_load_ps(v[7]);
    y2 = _mm_load_ps(v[8]);
  }

  // SectionState::run in every lane, term by term in the same order.
  __m128 run(__m128 x) noexcept {
    const __m128 y = out(x);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }

  // run() in the lanes of `live` (a comparison mask); the other lanes keep their history.
  __m128 run_where(__m128 live, __m128 x) noexcept {
    const __m128 y = out(x);
    x2 = select_lanes(live, x1, x2);
    x1 = select_lanes(live, x, x1);
    y2 = select_lanes(live, y1, y2);
    y1 = select_lanes(live, y, y1);
    return y;
  }

  // The histories back into the sections' states (coefficients untouched).
  void history_to(SectionState* s, std::size_t count) const noexcept {
    alignas(16) float v[4][4];
    _mm_store_ps(v[0], x1);
    _mm_store_ps(v[1], x2);
    _mm_store_ps(v[2], y1);
    _mm_store_ps(v[3], y2);
    for (std::size_t k = 0; k < count; ++k) {
      s[k].x1 = v[0][k];
      s[k].x2 = v[1][k];
      s[k].y1 = v[2][k];
      s[k].y2 = v[3][k];
    }
  }

 private:
  __m128 out(__m128 x) const noexcept {
    return _mm_sub_ps(
        _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, x), _mm_mul_ps(b1, x1)), _mm_mul_ps(b2, x2)),
                   _mm_mul_ps(a1, y1)),
        _mm_mul_ps(a2, y2));
  }
};

// Two sections on lanes 0 and 1, each with its own input.
struct SectionPair : SectionLanes {
  SectionPair(const SectionState& p, const SectionState& q) noexcept : SectionLanes(pair(p, q).data(), 2) {}

  void history_to(SectionState& p, SectionState& q) const noexcept {
    std::array<SectionState, 2> s{p, q};
    SectionLanes::history_to(s.data(), 2);
    p = s[0];
    q = s[1];
  }

 private:
  static std::array<SectionState, 2> pair(const SectionState& p, const SectionState& q) noexcept { return {p, q}; }
};

// AttackRelease::follow in every lane.
struct FollowerPair {
  __m128 attack, attack_rest, release, release_rest;

  explicit FollowerPair(const AttackRelease& f) noexcept
      : attack(_mm_set1_ps(f.attack)),
        attack_rest(_mm_set1_ps(f.attack_rest)),
        release(_mm_set1_ps(f.release)),
        release_rest(_mm_set1_ps(f.release_rest)) {}

  __m128 follow(__m128 env, __m128 in) const noexcept {
    const __m128 rising = _mm_add_ps(_mm_mul_ps(attack, env), _mm_mul_ps(attack_rest, in));
    const __m128 falling = _mm_add_ps(_mm_mul_ps(release, env), _mm_mul_ps(release_rest, in));
    return select_lanes(_mm_cmpgt_ps(in, env), rising, falling);
  }
};

// Appends first + k to list for every set bit k of a 4-lane mask (_mm_movemask_ps) and returns
// the new count.
inline std::size_t append_lanes(std::uint32_t* list, std::size_t count, int bits, std::size_t first) noexcept {
  for (std::size_t k = 0; k < 4; ++k) {
    list[count] = static_cast<std::uint32_t>(first + k);
    count += static_cast<std::size_t>((bits >> k) & 1);
  }
  return count;
}

// A mask of the lanes [0, valid) of a group of four.
inline int first_lanes(std::size_t valid) noexcept {
  return valid >= 4 ? 0xF : (1 << valid) - 1;
}

}  // namespace tessaron::dsp
