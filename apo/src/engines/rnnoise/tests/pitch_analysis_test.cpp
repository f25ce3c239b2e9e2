#include "apo/src/engines/rnnoise/pitch_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace tessaron::rnnoise {
namespace {

// A voiced-like signal: ten harmonics of 48000 / period Hz with falling amplitudes and fixed
// random phases, at speech level in the 16-bit scale.
std::vector<float> harmonic_signal(double period, std::size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
  double phases[10];
  for (auto& p : phases) p = phase(rng);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    double v = 0.0;
    for (int h = 1; h <= 10; ++h)
      v += 3000.0 / h * std::sin(2.0 * std::numbers::pi * h * static_cast<double>(i) / period + phases[h - 1]);
    x[i] = static_cast<float>(v);
  }
  return x;
}

// Feeds the signal frame by frame through a pitch buffer, as the engine does, and returns the
// periods and gains of the frames after the buffer has filled.
struct Track {
  std::vector<int> periods;
  std::vector<float> gains;
};

Track track(const std::vector<float>& x) {
  PitchAnalyzer analyzer;
  std::vector<float> buffer(kPitchBufSize, 0.0f);
  Track t;
  for (std::size_t start = 0; start + kFrameSize <= x.size(); start += kFrameSize) {
    std::copy(buffer.begin() + kFrameSize, buffer.end(), buffer.begin());
    std::copy(x.begin() + static_cast<std::ptrdiff_t>(start), x.begin() + static_cast<std::ptrdiff_t>(start + kFrameSize),
              buffer.end() - kFrameSize);
    const int period = analyzer.analyze(buffer.data());
    EXPECT_EQ(period, analyzer.last_period());
    EXPECT_GE(period, static_cast<int>(kPitchMinPeriod));
    EXPECT_LE(period, static_cast<int>(kPitchMaxPeriod));
    if (start + kFrameSize >= kPitchBufSize) {
      t.periods.push_back(period);
      t.gains.push_back(analyzer.last_gain());
    }
  }
  return t;
}

TEST(PitchAnalysis, FindsThePeriodOfASteadyHarmonicTone) {
  // Periods below 180 samples lie outside the direct search and are only reached through the
  // sub-multiple check; 768 is the longest period there is. The search steps by two samples
  // with a half-step refinement, and near the longest periods the window runs out of history,
  // so the tolerance grows to about half a percent there.
  const double periods[] = {64.0, 96.0, 120.0, 150.0, 200.0, 240.0, 333.3, 480.0, 600.0, 760.0};
  for (double period : periods) {
    SCOPED_TRACE(period);
    const Track t = track(harmonic_signal(period, 48000));
    ASSERT_FALSE(t.periods.empty());
    for (std::size_t i = 0; i < t.periods.size(); ++i) {
      EXPECT_NEAR(t.periods[i], period, std::max(2.0, 0.006 * period)) << "frame " << i;
      EXPECT_GT(t.gains[i], 0.8f) << "frame " << i;
    }
  }
}

TEST(PitchAnalysis, WhiteNoiseHasALowPitchGain) {
  std::mt19937 rng(9);
  std::normal_distribution<float> v(0.0f, 3000.0f);
  std::vector<float> x(48000);
  for (auto& s : x) s = v(rng);
  const Track t = track(x);
  float mean = 0.0f;
  for (float g : t.gains) mean += g;
  mean /= static_cast<float>(t.gains.size());
  EXPECT_LT(mean, 0.3f);
}

TEST(PitchAnalysis, SilenceStaysInRange) {
  const Track t = track(std::vector<float>(9600, 0.0f));
  for (float g : t.gains) EXPECT_EQ(g, 0.0f);
}

// Yule-Walker for a first-order autoregressive signal x[n] = a x[n-1] + e[n]: the predictor
// is 1 - a z^-1, so with the 0.9 bandwidth expansion and the extra zero at 0.8 the filter is
// (1 - 0.9 a z^-1)(1 + 0.8 z^-1), and higher orders stay near zero.
TEST(PitchAnalysis, WhiteningFilterInvertsAFirstOrderProcess) {
  const double a = 0.9;
  std::mt19937 rng(4);
  std::normal_distribution<double> e(0.0, 1000.0);
  std::vector<float> x(200000);
  double prev = 0.0;
  for (auto& s : x) {
    prev = a * prev + e(rng);
    s = static_cast<float>(prev);
  }
  const auto b = pitch::whitening_filter(x.data(), x.size());
  const double p = -0.9 * a;  // first predictor coefficient after expansion
  EXPECT_NEAR(b[0], p + 0.8, 0.03);
  EXPECT_NEAR(b[1], 0.8 * p, 0.03);
  EXPECT_NEAR(b[2], 0.0, 0.03);
  EXPECT_NEAR(b[3], 0.0, 0.03);
  EXPECT_NEAR(b[4], 0.0, 0.03);

  // Applied, it takes most of the lag-one correlation (0.9 before) away.
  const auto lag_one = [](const std::vector<float>& v) {
    double r0 = 0.0, r1 = 0.0;
    for (std::size_t i = 1; i < v.size(); ++i) {
      r0 += static_cast<double>(v[i]) * v[i];
      r1 += static_cast<double>(v[i]) * v[i - 1];
    }
    return r1 / r0;
  };
  EXPECT_NEAR(lag_one(x), a, 0.01);
  pitch::apply_fir5(x.data(), x.size(), b);
  EXPECT_LT(std::fabs(lag_one(x)), 0.65);
}

TEST(PitchAnalysis, WhiteningFilterOfSilenceIsTheExtraZeroAlone) {
  const std::vector<float> x(864, 0.0f);
  const auto b = pitch::whitening_filter(x.data(), x.size());
  EXPECT_FLOAT_EQ(b[0], 0.8f);
  for (std::size_t k = 1; k < 5; ++k) EXPECT_EQ(b[k], 0.0f);
}

}  // namespace
}  // namespace tessaron::rnnoise
