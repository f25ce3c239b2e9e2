#pragma once
// One-pole smoothing used throughout the chain: c = exp(-1 / (fs * T)), and a follower moves by
// value = c * value + (1 - c) * input.

#include <cmath>
#include <cstdint>

namespace tessaron::dsp {

inline float one_pole_coef(std::uint32_t rate, float time_s) noexcept {
  return std::exp(-1.0f / (static_cast<float>(rate) * time_s));
}

// A follower that rises with one coefficient and falls with another. Both moves are computed
// and the comparison only chooses between them, so that it is not on the recursion's path.
// Made once per block from the stage's coefficients and kept in locals with the envelope.
struct AttackRelease {
  float attack;
  float attack_rest;
  float release;
  float release_rest;

  AttackRelease(float attack_coef, float release_coef) noexcept
      : attack(attack_coef), attack_rest(1.0f - attack_coef), release(release_coef), release_rest(1.0f - release_coef) {}

  float follow(float env, float in) const noexcept {
    const float rising = attack * env + attack_rest * in;
    const float falling = release * env + release_rest * in;
    return in > env ? rising : falling;
  }
};

}  // namespace tessaron::dsp
