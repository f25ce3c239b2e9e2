/*
 * Checks an STFT with 960-sample frames and a 480-sample hop, and the per-band gain, against
 * values the tests work out themselves. The round trip feeds each analysis result straight into
 * synthesis on one object, as state carries over from hop to hop. The other tests look at one
 * spectrum each: its scale at bin 0, and which bins a gain reaches.
 */
#include "apo/src/engines/deepfilter/df_stft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "apo/src/engines/deepfilter/df_config.h"

namespace tessaron::deepfilter {
namespace {

TEST(DfStft, AnalysisThenSynthesisReconstructsOneHopLater) {
  DfStft stft(960, 480, erb_band_widths(48000, 960, 32, 2));
  ASSERT_TRUE(stft.valid());
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> input(480 * 20), output(input.size());
  for (float& v : input) v = u(rng);
  std::vector<Complex> bins(481);
  for (std::size_t f = 0; f < 20; ++f) {
    stft.analysis(&input[f * 480], bins.data());
    stft.synthesis(bins.data(), &output[f * 480]);
  }
  // Output hop f holds input hop f - 1, so the first 480 outputs have no counterpart and are
  // skipped.
  for (std::size_t i = 480; i < input.size(); ++i) ASSERT_NEAR(output[i], input[i - 480], 2e-6f) << i;
}

TEST(DfStft, AnalysisIsTheScaledWindowedSpectrum) {
  // A DC frame after a zero frame: bin 0 = wnorm * sum(window over the second half).
  DfStft stft(960, 480, erb_band_widths(48000, 960, 32, 2));
  std::vector<float> ones(480, 1.0f);
  std::vector<Complex> bins(481);
  stft.analysis(ones.data(), bins.data());
  double expected = 0.0;
  for (int i = 480; i < 960; ++i) {
    const double s = std::sin(std::numbers::pi * (i + 0.5) / 960);
    expected += std::sin(std::numbers::pi / 2 * s * s);
  }
  EXPECT_NEAR(bins[0].real(), expected / 960.0, 1e-6);
}

TEST(DfStft, BandGainCoversBandsInOrderAndLeavesTheRest) {
  std::vector<Complex> bins(8, Complex(1.0f, -1.0f));
  const std::vector<std::uint32_t> widths = {2, 3};
  const float gains[] = {0.5f, 2.0f};
  apply_band_gain(bins, widths, gains);
  // Widths 2 + 3 cover bins 0 to 4; bins 5 to 7 keep their value.
  const std::vector<Complex> expected = {{0.5f, -0.5f}, {0.5f, -0.5f}, {2, -2}, {2, -2}, {2, -2}, {1, -1}, {1, -1}, {1, -1}};
  // Exact comparison works because scaling by 0.5 or 2 does not round.
  EXPECT_EQ(bins, expected);
}

}  // namespace
}  // namespace tessaron::deepfilter
