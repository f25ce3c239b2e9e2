#include "apo/src/engines/rnnoise/band_layout.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "apo/src/engines/rnnoise/rnnoise_layout.h"

namespace tessaron::rnnoise {
namespace {

std::vector<std::complex<float>> random_spectrum(unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> v(0.0f, 1.0f);
  std::vector<std::complex<float>> x(kFreqBins);
  for (auto& c : x) c = {v(rng), v(rng)};
  return x;
}

// The triangles overlap to a partition of unity, so undoing the doubling of the two edge
// bands gives back the total energy of every banded bin, and nothing above 20 kHz counts.
TEST(BandLayout, EnergyIsConservedAcrossTheTriangles) {
  auto x = random_spectrum(1);
  for (std::size_t k = kBandedBins; k < kFreqBins; ++k) x[k] = {1000.0f, -1000.0f};
  float bands[kBands];
  band_energy(x.data(), bands);
  double total = 0.0;
  for (std::size_t k = 0; k < kBandedBins; ++k) total += std::norm(x[k]);
  double sum = 0.0;
  for (std::size_t b = 0; b < kBands; ++b) sum += bands[b];
  sum -= 0.5 * bands[0] + 0.5 * bands[kBands - 1];
  EXPECT_NEAR(sum, total, 1e-4 * total);
}

TEST(BandLayout, SingleBinSplitsBetweenItsTwoBandsByDistance) {
  // Bin 50 lies between edges 12 (bin 48) and 14 (bin 56): a quarter of the way along the
  // interval of band 10 (edge index 10 is 12).
  std::vector<std::complex<float>> x(kFreqBins, {0.0f, 0.0f});
  x[50] = {2.0f, 0.0f};
  float bands[kBands];
  band_energy(x.data(), bands);
  for (std::size_t b = 0; b < kBands; ++b) {
    const float expected = b == 10 ? 0.75f * 4.0f : (b == 11 ? 0.25f * 4.0f : 0.0f);
    EXPECT_FLOAT_EQ(bands[b], expected) << b;
  }
}

TEST(BandLayout, CorrelationWithItselfIsEnergyAndWithItsNegativeIsMinusEnergy) {
  const auto x = random_spectrum(2);
  std::vector<std::complex<float>> neg(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) neg[k] = -x[k];
  float e[kBands], c[kBands], n[kBands];
  band_energy(x.data(), e);
  band_correlation(x.data(), x.data(), c);
  band_correlation(x.data(), neg.data(), n);
  for (std::size_t b = 0; b < kBands; ++b) {
    EXPECT_FLOAT_EQ(c[b], e[b]);
    EXPECT_FLOAT_EQ(n[b], -e[b]);
  }
}

TEST(BandLayout, InterpolationIsLinearBetweenCentresAndZeroAbove20kHz) {
  float bands[kBands];
  for (std::size_t b = 0; b < kBands; ++b) bands[b] = static_cast<float>(kBinsPerEdgeUnit * kBandEdges[b]);
  float bins[kFreqBins];
  for (auto& v : bins) v = -1.0f;
  interpolate_bands(bands, bins);
  for (std::size_t k = 0; k < kBandedBins; ++k) EXPECT_NEAR(bins[k], static_cast<float>(k), 1e-4f) << k;
  for (std::size_t k = kBandedBins; k < kFreqBins; ++k) EXPECT_EQ(bins[k], 0.0f) << k;
}

}  // namespace
}  // namespace tessaron::rnnoise
