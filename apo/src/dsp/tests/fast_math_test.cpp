// The voice stages' own exp, log and pow against the exact values (double precision), over the
// ranges the stages use them in, every 613th float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "apo/src/dsp/fast_math.h"
#include "apo/src/dsp/saturator.h"

namespace tessaron::dsp {
namespace {

float from_bits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// |got - exact| in units of the last place of exact as a float.
double ulps(float got, double exact) {
  const float e = static_cast<float>(exact);
  const double ulp = std::nextafter(std::fabs(e), std::numeric_limits<float>::infinity()) - std::fabs(e);
  return std::fabs(static_cast<double>(got) - exact) / ulp;
}

// Every 613th float from lo up to hi (both of one sign), as in the stages' use.
std::vector<float> floats_between(float lo, float hi) {
  std::vector<float> v;
  std::uint32_t a, b;
  std::memcpy(&a, &lo, sizeof a);
  std::memcpy(&b, &hi, sizeof b);
  if (a > b) std::swap(a, b);
  for (std::uint64_t k = a; k <= b; k += 613) v.push_back(from_bits(static_cast<std::uint32_t>(k)));
  return v;
}

double worst(const std::vector<float>& x, const std::vector<float>& got, double (*exact)(double)) {
  double w = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) w = std::max(w, ulps(got[i], exact(static_cast<double>(x[i]))));
  return w;
}

TEST(FastMath, ExpIsWithinTwoUlpsOverItsRange) {
  for (const auto& [lo, hi] : {std::pair{0.0f, 88.0f}, std::pair{-0.0f, -87.0f}}) {
    const std::vector<float> x = floats_between(lo, hi);
    std::vector<float> y(x.size());
    exp_n(x.data(), y.data(), x.size());
    const double w = worst(x, y, [](double v) { return std::exp(v); });
    EXPECT_LE(w, 2.0) << "from " << lo << " to " << hi;
  }
}

TEST(FastMath, LogIsWithinThreeUlpsFromTheFloorToFullScaleAndBeyond) {
  // The leveler's powers are floored at 1e-12; the de-esser's ratios run up to thousands.
  const std::vector<float> x = floats_between(1e-12f, 1e12f);
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = log1(x[i]);
  EXPECT_LE(worst(x, y, [](double v) { return std::log(v); }), 3.0);
}

TEST(FastMath, PowOfTheGainExponentsIsWithinTwelveUlps) {
  // The de-esser's and the plosive reducer's ratios above their thresholds: the logarithm's
  // error is multiplied by y ln x (up to about 8 here), still below 1e-6 of the gain.
  const std::vector<float> x = floats_between(1.0f, 1e4f);
  for (const float e : {-0.8333333f, -0.6666667f, 0.5f}) {
    std::vector<float> y(x.size());
    pow_n(x.data(), e, y.data(), x.size());
    double w = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      w = std::max(w, ulps(y[i], std::pow(static_cast<double>(x[i]), static_cast<double>(e))));
    }
    EXPECT_LE(w, 12.0) << e;
  }
}

TEST(FastMath, OneValueGivesTheBitsOfItsLaneAndEdgesStayMeaningful) {
  const float x[8] = {-3.5f, 0.0f, 1e-7f, 2.25f, 40.0f, -60.0f, 0.5f, 7.0f};
  for (const simd::Width width : {simd::Width::four, simd::Width::eight}) {
    float e[8], p[8];
    exp_n(x, e, 8, width);
    pow_n(x + 4, 1.5f, p, 4, width);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(exp1(x[i]), e[i]) << x[i];
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pow1(x[4 + i], 1.5f), p[i]) << x[4 + i];
  }
  EXPECT_EQ(exp1(0.0f), 1.0f);
  EXPECT_EQ(log1(1.0f), 0.0f);
  EXPECT_TRUE(std::isnan(exp1(std::numeric_limits<float>::quiet_NaN())));
  // Far beyond the range the exponential holds at its ends, so the saturation still reaches
  // exactly +-1 and never divides by infinity.
  EXPECT_GT(exp1(1000.0f), 1e38f);
  EXPECT_GT(exp1(-1000.0f), 0.0f);
  EXPECT_EQ(fast_tanh(50.0f), 1.0f);
  EXPECT_EQ(fast_tanh(-50.0f), -1.0f);
}

// Eight lanes (AVX2) give the bits of four (SSE2) over each function's whole range, groups of
// eight and the tails after them alike.
TEST(FastMath, EightLanesGiveTheBitsOfFour) {
  if (!simd::has_avx2()) GTEST_SKIP() << "this processor runs four lanes only";
  std::vector<float> x = floats_between(-0.0f, -87.0f);
  const std::vector<float> up = floats_between(1e-12f, 1e12f);
  x.insert(x.end(), up.begin(), up.end());
  x.resize(x.size() - x.size() % 8 + 5);  // a tail shorter than a group
  const auto both = [&](auto f) {
    std::vector<float> four(x.size()), eight(x.size());
    f(four.data(), simd::Width::four);
    f(eight.data(), simd::Width::eight);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < x.size(); ++i) differ += std::memcmp(&four[i], &eight[i], sizeof(float)) != 0;
    return differ;
  };
  EXPECT_EQ(both([&](float* y, simd::Width w) { exp_n(x.data(), y, x.size(), w); }), 0u);
  EXPECT_EQ(both([&](float* y, simd::Width w) { pow_n(up.data(), -0.8333333f, y, std::min(up.size(), x.size()), w); }), 0u);
}

}  // namespace
}  // namespace tessaron::dsp
