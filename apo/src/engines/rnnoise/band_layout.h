#pragma once
// The 22-band layout on the 481-bin spectrum: band energies and correlations with triangular
// weights, and the interpolation of per-band values back to bins.

#include <complex>

namespace tessaron::rnnoise {

// bands[22] = triangular-weighted |X|^2 per band (bands 0 and 21 doubled: they have only
// one half of a triangle).
void band_energy(const std::complex<float>* x, float* bands) noexcept;

// bands[22] = triangular-weighted Re(X conj(P)) per band, weighted like band_energy.
void band_correlation(const std::complex<float>* x, const std::complex<float>* p, float* bands) noexcept;

// bins[481]: linear interpolation between band centres; bins above 20 kHz get 0.
void interpolate_bands(const float* bands, float* bins) noexcept;

}  // namespace tessaron::rnnoise
