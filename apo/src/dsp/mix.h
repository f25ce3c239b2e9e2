#pragma once
// The chain's crossfade rules, shared by the chain frame and the stages that fade themselves.

namespace tessaron::dsp {

// a when r is exactly 0, b when exactly 1, otherwise a + (b - a) * r. The exact ends keep a
// faded-out or fully-on stage bit-exact.
inline float mix(float a, float b, float r) noexcept {
  if (r == 0.0f) return a;
  if (r == 1.0f) return b;
  return a + (b - a) * r;
}

// Moves r toward t by at most s.
inline float ramp_toward(float r, float t, float s) noexcept {
  float delta = t - r;
  if (delta > s) delta = s;
  if (delta < -s) delta = -s;
  return r + delta;
}

}  // namespace tessaron::dsp
