#pragma once
// Window functions and the ideal low-pass kernel that both converters build their filters from.
// Everything here runs at construction time, in double precision.

namespace tessaron::resample::design {

// sin(pi x) / (pi x), 1 at x = 0.
double sinc(double x) noexcept;

// Modified Bessel function of the first kind, order 0 (power series; converges for all x).
double bessel_i0(double x) noexcept;

// Kaiser's empirical beta for a stopband attenuation of `attenuation_db`.
double kaiser_beta(double attenuation_db) noexcept;

// Kaiser window at t in [-1, 1] (0 outside).
double kaiser(double t, double beta) noexcept;

// Kaiser's estimate of the transition width, in radians per sample, that `taps` taps achieve
// for `attenuation_db` of stopband attenuation.
double kaiser_transition_rad(double attenuation_db, double taps) noexcept;

// Four-term Blackman-Harris window (-92 dB side lobes) at x in [0, 1] (0 outside).
double blackman_harris(double x) noexcept;

}  // namespace tessaron::resample::design
