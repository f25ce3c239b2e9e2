#include "apo/src/dsp/click_suppressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "apo/src/dsp/biquad.h"
#include "apo/src/dsp/tests/signal_helpers.h"

namespace tessaron::dsp {
namespace {

namespace ts = test_signal;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kLen = 96;        // 2 ms
constexpr std::uint32_t kHold = 384;    // 8 ms

// Quiet speech-like noise with a single key click (an impulse) at `click_at`.
std::vector<float> clicked_noise(std::size_t n, std::size_t click_at, float click) {
  std::mt19937 rng(42);
  std::normal_distribution<float> dist(0.0f, 0.0002f);
  std::vector<float> x(n);
  for (float& v : x) v = dist(rng);
  x[click_at] += click;
  return x;
}

std::vector<float> run(ClickSuppressor& cs, const std::vector<float>& x, bool armed, bool enable) {
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = cs(x[i], armed, enable);
  return y;
}

TEST(ClickSuppressor, LengthsFollowTheRate) {
  struct Case {
    std::uint32_t rate;
    std::size_t len;
    std::uint32_t hold;
  };
  const Case cases[] = {{8000, 16, 64}, {44100, 88, 352}, {48000, 96, 384}, {384000, 768, 3072},
                        {600000, 1024, 4800}};
  for (const Case& c : cases) {
    ClickSuppressor cs(c.rate);
    EXPECT_EQ(cs.len(), c.len) << c.rate;
    EXPECT_EQ(cs.hold_len(), c.hold) << c.rate;
  }
}

TEST(ClickSuppressor, DisabledIsABitExactDelay) {
  const std::vector<float> x = clicked_noise(4800, 1000, 0.9f);
  // Armed or not: without enable nothing is ever detected.
  for (bool armed : {false, true}) {
    ClickSuppressor cs(kRate);
    const std::vector<float> y = run(cs, x, armed, false);
    for (std::size_t i = 0; i < x.size(); ++i) {
      ASSERT_EQ(y[i], i >= kLen ? x[i - kLen] : 0.0f) << i;
    }
    EXPECT_EQ(cs.gain(), 1.0f);
  }
}

TEST(ClickSuppressor, NothingIsDetectedUnlessArmed) {
  const std::vector<float> x = clicked_noise(4800, 1000, 0.9f);
  ClickSuppressor cs(kRate);
  const std::vector<float> y = run(cs, x, false, true);
  for (std::size_t i = kLen; i < x.size(); ++i) {
    ASSERT_NEAR(y[i], x[i - kLen], 1e-7f) << i;  // lp + (d - lp) rounds
  }
  EXPECT_EQ(cs.hold(), 0u);
  EXPECT_EQ(cs.gain(), 1.0f);
}

TEST(ClickSuppressor, IsolatedClickDucksTheHighBand) {
  const std::size_t click_at = 2400;
  // An impulse of 0.5 / b0 puts exactly 0.5 into the 1500 Hz detector on the click sample.
  ButterworthHighPass detector(static_cast<float>(kRate), 1500.0f);
  const float click = 0.5f / detector.state().b0;
  const std::vector<float> x = clicked_noise(6000, click_at, click);

  // The detector's own view of the signal, to know when the last trigger falls: every sample
  // above 0.02 within 2 ms of the click (before the delayed envelope has seen it) triggers.
  std::vector<float> band(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) band[i] = std::fabs(detector.run(x[i]));
  ASSERT_NEAR(band[click_at], 0.5f, 1e-3f);  // plus the quiet noise
  std::size_t last_trigger = click_at;
  for (std::size_t i = click_at; i < click_at + kLen; ++i) {
    if (band[i] > 0.02f) last_trigger = i;
  }
  ASSERT_GT(last_trigger, click_at);  // the impulse rings for a few samples

  ClickSuppressor cs(kRate);
  std::vector<float> gain(x.size());
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    y[i] = cs(x[i], true, true);
    gain[i] = cs.gain();
  }

  // Ducked from 2 ms before the click reaches the output until 8 ms after the last trigger.
  const std::size_t duck_begin = click_at;                 // output carries input click_at - 96
  const std::size_t duck_end = last_trigger + kHold;       // first sample after the hold
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i < duck_begin) {
      ASSERT_EQ(gain[i], 1.0f) << i;
    } else if (i < duck_end) {
      ASSERT_EQ(gain[i], 0.25f) << i;
    }
  }
  // Then it recovers with a 6 ms time constant.
  const double c = std::exp(-1.0 / (48000.0 * 0.006));
  for (std::size_t k : {1u, 48u, 288u, 1000u}) {
    EXPECT_NEAR(gain[duck_end - 1 + k], 1.0 - 0.75 * std::pow(c, static_cast<double>(k)), 1e-4) << k;
  }

  // On the signal: the band above 1.5 kHz of the delayed input, scaled by the gain. The
  // reference split is a separate low-pass on the delayed input.
  Biquad split(FilterKind::LowPass, static_cast<float>(kRate), 1500.0f, 0.7f);
  split.design(0.0f);
  double worst = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const float d = i >= kLen ? x[i - kLen] : 0.0f;
    const float lp = split.run(d);
    const double expected = lp + (static_cast<double>(d) - lp) * gain[i];
    worst = std::max(worst, std::fabs(expected - y[i]));
  }
  EXPECT_LT(worst, 1e-6);
  // The click itself left the output 12 dB quieter above 1.5 kHz: its peak drops a lot.
  EXPECT_LT(std::fabs(y[click_at + kLen]), 0.5f * click);
}

TEST(ClickSuppressor, WeakTransientsDoNotTrigger) {
  // Magnitude 0.015 is below the 0.02 floor even though the band was silent before.
  ButterworthHighPass detector(static_cast<float>(kRate), 1500.0f);
  const float click = 0.015f / detector.state().b0;
  std::vector<float> x(4800, 0.0f);
  x[2000] = click;
  ClickSuppressor cs(kRate);
  for (float v : x) {
    cs(v, true, true);
    ASSERT_EQ(cs.hold(), 0u);
  }
}

TEST(ClickSuppressor, SteadyHighBandNeverTriggers) {
  // A 6 kHz tone whose detector magnitude peaks at 0.1: once the delayed envelope has seen it,
  // six times the envelope (0.6) is far above any new sample.
  const double rate = 48000.0;
  const auto s = ts::analog::s_at(6000.0, 1500.0, rate);
  const double band_gain = std::abs(ts::analog::butterworth_high_pass(s));
  const std::vector<float> x = ts::sine(6000.0, rate, 0.1 / band_gain, 48000);
  ClickSuppressor cs(kRate);
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Armed only after the onset, which from silence does look like a click.
    const bool armed = i >= 2 * kLen;
    cs(x[i], armed, true);
    if (armed) {
      ASSERT_EQ(cs.hold(), 0u) << i;
    }
  }
  EXPECT_EQ(cs.gain(), 1.0f);

  // The same tone armed from the start triggers at its onset: the test would see a trigger.
  ClickSuppressor cold(kRate);
  bool triggered = false;
  for (std::size_t i = 0; i < kLen; ++i) {
    cold(x[i], true, true);
    triggered = triggered || cold.hold() > 0;
  }
  EXPECT_TRUE(triggered);
}

TEST(ClickSuppressor, SwitchingOffMidDuckReturnsToAnExactDelay) {
  const std::vector<float> x = clicked_noise(9600, 2400, 0.8f);
  ClickSuppressor cs(kRate);
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const bool enable = i < 2500;  // off while the band is still ducked
    y[i] = cs(x[i], true, enable);
  }
  EXPECT_EQ(cs.gain(), 1.0f);
  // Recovery ends once the gain reaches 0.9999; from then on the output is the input exactly.
  for (std::size_t i = 6000; i < x.size(); ++i) ASSERT_EQ(y[i], x[i - kLen]) << i;
}

}  // namespace
}  // namespace tessaron::dsp
