/*
 * Moves values between spectrum bins and bands through one shared walk over the intervals between
 * neighbouring band edges. Energy and correlation split each bin's value between the two edges
 * around it; interpolation reads the same two weights the other way. Sharing the walk keeps both
 * directions on identical weights.
 */
#include "apo/src/engines/rnnoise/band_layout.h"

#include <cstddef>

#include "apo/src/engines/rnnoise/rnnoise_layout.h"

namespace tessaron::rnnoise {
namespace {

// Visits every banded bin with its interval b and its position frac in [0, 1) from edge b.
template <typename Visit>
inline void for_each_banded_bin(Visit&& visit) noexcept {
  for (std::size_t b = 0; b + 1 < kBands; ++b) {
    const std::size_t first = kBinsPerEdgeUnit * kBandEdges[b];
    const std::size_t width = kBinsPerEdgeUnit * (kBandEdges[b + 1] - kBandEdges[b]);
    const float inv_width = 1.0f / static_cast<float>(width);
    // frac stops short of 1 because the next edge's bin opens the next interval, so no bin is
    // visited twice. With width 4 it runs 0, 0.25, 0.5, 0.75.
    for (std::size_t j = 0; j < width; ++j) visit(b, first + j, static_cast<float>(j) * inv_width);
  }
}

template <typename Value>
inline void accumulate_bands(float* bands, Value&& value) noexcept {
  // Cleared first, since each interval adds into two bands.
  for (std::size_t b = 0; b < kBands; ++b) bands[b] = 0.0f;
  for_each_banded_bin([&](std::size_t b, std::size_t bin, float frac) {
    const float v = value(bin);
    bands[b] += (1.0f - frac) * v;
    bands[b + 1] += frac * v;
  });
  // The end bands collect from one interval, the inner ones from two.
  bands[0] *= 2.0f;
  bands[kBands - 1] *= 2.0f;
}

}  // namespace

void band_energy(const std::complex<float>* x, float* bands) noexcept {
  accumulate_bands(bands, [x](std::size_t k) { return x[k].real() * x[k].real() + x[k].imag() * x[k].imag(); });
}

void band_correlation(const std::complex<float>* x, const std::complex<float>* p, float* bands) noexcept {
  accumulate_bands(bands, [x, p](std::size_t k) { return x[k].real() * p[k].real() + x[k].imag() * p[k].imag(); });
}

void interpolate_bands(const float* bands, float* bins) noexcept {
  for_each_banded_bin([&](std::size_t b, std::size_t bin, float frac) {
    bins[bin] = (1.0f - frac) * bands[b] + frac * bands[b + 1];
  });
  // The walk never reaches these bins, so they are set here.
  for (std::size_t k = kBandedBins; k < kFreqBins; ++k) bins[k] = 0.0f;
}

}  // namespace tessaron::rnnoise
