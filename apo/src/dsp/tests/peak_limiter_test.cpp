#include "apo/src/dsp/peak_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace tessaron::dsp {
namespace {

constexpr float kCeiling = 0.8912509f;

TEST(PeakLimiter, CeilingIsMinusOneDb) {
  EXPECT_NEAR(PeakLimiter::kCeiling, std::pow(10.0, -1.0 / 20.0), 1e-7);
}

TEST(PeakLimiter, BelowTheCeilingIsAnExactDelay) {
  struct Case {
    std::uint32_t rate;
    std::size_t len;
  };
  const Case cases[] = {{8000, 12}, {22050, 33}, {44100, 66}, {48000, 72}, {384000, 576},
                        {800000, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    PeakLimiter lim(c.rate);
    EXPECT_EQ(lim.len(), c.len);
    std::mt19937 rng(c.rate);
    std::uniform_real_distribution<float> dist(-kCeiling, kCeiling);
    std::vector<float> x(4000);
    for (float& v : x) v = dist(rng);
    x[100] = kCeiling;  // exactly at the ceiling still passes
    x[200] = -kCeiling;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const float y = lim(x[i]);
      ASSERT_EQ(y, i >= c.len ? x[i - c.len] : 0.0f) << i;
      ASSERT_EQ(lim.gain(), 1.0f);
    }
  }
}

TEST(PeakLimiter, SingleOverloadedSampleAfterSilence) {
  PeakLimiter lim(48000);
  const std::size_t len = 72;
  for (int i = 0; i < 1000; ++i) lim(0.0f);
  EXPECT_EQ(lim(0.0f), 0.0f);

  lim(2.0f);
  const double target = kCeiling / 2.0;
  EXPECT_NEAR(lim.target(), target, 1e-7);
  EXPECT_NEAR(lim.target(), 0.4456, 1e-4);

  // The gain falls toward 0.977 * target with a 0.3 ms time constant, one step per sample;
  // the peak leaves the delay on the 73rd step after it went in.
  const double attack = std::exp(-1.0 / (48000.0 * 0.0003));
  const double g = 0.977 * target;
  float out = 0.0f;
  for (std::size_t i = 0; i < len; ++i) {
    out = lim(0.0f);
    if (i + 1 < len) {
      ASSERT_EQ(out, 0.0f);
    }
    ASSERT_NEAR(lim.target(), target, 1e-7) << "held for the look-ahead window";
  }
  const double expected = 2.0 * (g + (1.0 - g) * std::pow(attack, static_cast<double>(len + 1)));
  EXPECT_NEAR(out, expected, 1e-4);
  EXPECT_NEAR(out, 0.878, 1e-3);
  EXPECT_LT(out, kCeiling);  // reached by the gain, not by the clamp
}

TEST(PeakLimiter, ReleaseAfterTheHoldAndBackToUnity) {
  PeakLimiter lim(48000);
  lim(2.0f);
  for (int i = 0; i < 72; ++i) lim(0.0f);
  const float held = lim.target();
  ASSERT_NEAR(held, kCeiling / 2.0f, 1e-6f);

  // 60 ms after the hold, target has come 63 % of the way back to 1.
  for (int i = 0; i < 2880; ++i) lim(0.0f);
  EXPECT_NEAR((lim.target() - held) / (1.0f - held), 1.0 - std::exp(-1.0), 2e-3);
  // While target is below 1, the extra headroom is in force.
  EXPECT_NEAR(lim.gain(), lim.target() * 0.977f, 1e-6f);

  // The release reaches unity and the limiter is an exact delay again.
  for (int i = 0; i < 48000; ++i) lim(0.0f);
  EXPECT_EQ(lim.target(), 1.0f);
  EXPECT_EQ(lim.gain(), 1.0f);
  std::vector<float> x(200);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.8f * std::sin(0.05f * static_cast<float>(i));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const float y = lim(x[i]);
    if (i >= 72) {
      ASSERT_EQ(y, x[i - 72]) << i;
    }
  }
}

TEST(PeakLimiter, ReleaseReachesUnityAtEveryRate) {
  for (std::uint32_t rate : {8000u, 44100u, 48000u, 96000u, 384000u}) {
    PeakLimiter lim(rate);
    lim(10.0f);
    for (std::uint32_t i = 0; i < rate * 2; ++i) lim(0.0f);
    EXPECT_EQ(lim.target(), 1.0f) << rate;
    EXPECT_EQ(lim.gain(), 1.0f) << rate;
  }
}

TEST(PeakLimiter, NeverExceedsTheCeilingForAnyFiniteInput) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> exponent(-6.0f, 38.0f);
  std::uniform_int_distribution<int> pick(0, 9);
  for (std::uint32_t rate : {8000u, 48000u, 192000u}) {
    PeakLimiter lim(rate);
    for (int i = 0; i < 200000; ++i) {
      float x;
      switch (pick(rng)) {
        case 0: x = std::numeric_limits<float>::max(); break;
        case 1: x = -std::numeric_limits<float>::max(); break;
        case 2: x = std::numeric_limits<float>::denorm_min(); break;
        default:
          x = std::pow(10.0f, exponent(rng) * (pick(rng) < 8 ? 0.1f : 1.0f));
          if (pick(rng) < 5) x = -x;
      }
      const float y = lim(x);
      ASSERT_TRUE(std::isfinite(y)) << i;
      ASSERT_LE(std::fabs(y), kCeiling) << i << " at " << rate;
    }
  }
}

}  // namespace
}  // namespace tessaron::dsp
