#pragma once
// The voice stages' building blocks in four lanes (lib/simd). Every lane does exactly the
// scalar arithmetic of the code it stands for (the same IEEE operations in the same order, no
// fused multiply-add), so the output is the same bit for bit.
//
// - SectionLanes / SectionPair: up to four second-order sections side by side in the lanes of
//   one register. Their recursions then cost the latency of one, which is what bounds a
//   section on its own.
// - FollowerPair: AttackRelease (time_constant.h) on several envelopes at once.
// - mix_lanes: the chain's crossfade rule.
// - append_lanes: the index list of the samples that need a power, built without a branch per
//   sample, so that the power runs only where it is needed and no unpredictable branch sits in
//   the loop that decides it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "apo/src/dsp/biquad.h"
#include "apo/src/dsp/time_constant.h"
#include "lib/simd/lanes.h"

namespace tessaron::dsp {

using L4 = simd::Lanes4;
using F4 = L4::F;

// mix() of mix.h in every lane: a where r is 0, b where r is 1, otherwise a + (b - a) * r.
inline F4 mix_lanes(F4 a, F4 b, F4 r) noexcept {
  const F4 between = L4::add(a, L4::mul(L4::sub(b, a), r));
  const F4 ends = L4::select(L4::equal(r, L4::set1(1.0f)), b, between);
  return L4::select(L4::equal(r, L4::zero()), a, ends);
}

// Up to four second-order sections side by side, section k in lane k; unused lanes have zero
// coefficients and history.
struct SectionLanes {
  F4 b0, b1, b2, a1, a2;
  F4 x1, x2, y1, y2;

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
    b0 = L4::load(v[0]);
    b1 = L4::load(v[1]);
    b2 = L4::load(v[2]);
    a1 = L4::load(v[3]);
    a2 = L4::load(v[4]);
    x1 = L4::load(v[5]);
    x2 = L4::load(v[6]);
    y1 = L4::load(v[7]);
    y2 = L4::load(v[8]);
  }

  // SectionState::run in every lane, term by term in the same order.
  F4 run(F4 x) noexcept {
    const F4 y = out(x);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }

  // run() in the lanes of `live` (a comparison mask); the other lanes keep their history.
  F4 run_where(F4 live, F4 x) noexcept {
    const F4 y = out(x);
    x2 = L4::select(live, x1, x2);
    x1 = L4::select(live, x, x1);
    y2 = L4::select(live, y1, y2);
    y1 = L4::select(live, y, y1);
    return y;
  }

  // The histories back into the sections' states (coefficients untouched).
  void history_to(SectionState* s, std::size_t count) const noexcept {
    alignas(16) float v[4][4];
    L4::store(v[0], x1);
    L4::store(v[1], x2);
    L4::store(v[2], y1);
    L4::store(v[3], y2);
    for (std::size_t k = 0; k < count; ++k) {
      s[k].x1 = v[0][k];
      s[k].x2 = v[1][k];
      s[k].y1 = v[2][k];
      s[k].y2 = v[3][k];
    }
  }

 private:
  F4 out(F4 x) const noexcept {
    return L4::sub(L4::sub(L4::add(L4::add(L4::mul(b0, x), L4::mul(b1, x1)), L4::mul(b2, x2)), L4::mul(a1, y1)),
                   L4::mul(a2, y2));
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
  F4 attack, attack_rest, release, release_rest;

  explicit FollowerPair(const AttackRelease& f) noexcept
      : attack(L4::set1(f.attack)),
        attack_rest(L4::set1(f.attack_rest)),
        release(L4::set1(f.release)),
        release_rest(L4::set1(f.release_rest)) {}

  F4 follow(F4 env, F4 in) const noexcept {
    const F4 rising = L4::add(L4::mul(attack, env), L4::mul(attack_rest, in));
    const F4 falling = L4::add(L4::mul(release, env), L4::mul(release_rest, in));
    return L4::select(L4::greater(in, env), rising, falling);
  }
};

// Appends first + k to list for every set bit k of a four-lane mask (L4::lane_bits) and
// returns the new count.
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
