// The filter stages against references computed here from the analog prototypes, not from the
// coefficient formulas the stages use.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "apo/src/dsp/de_esser.h"
#include "apo/src/dsp/input_high_pass.h"
#include "apo/src/dsp/plosive_reducer.h"
#include "apo/src/dsp/saturator.h"
#include "apo/src/dsp/tests/signal_helpers.h"
#include "apo/src/dsp/tone_equalizer.h"
#include "common/voice_settings.h"

namespace tessaron::dsp {
namespace {

namespace ts = test_signal;
namespace an = test_signal::analog;

TEST(InputHighPass, ResponseAroundTheCorner) {
  for (std::uint32_t rate : {8000u, 48000u, 384000u}) {
    for (double f : {35.0, 70.0, 140.0}) {
      SCOPED_TRACE(::testing::Message() << f << " Hz @" << rate);
      InputHighPass hp(rate);
      const double expected =
          std::abs(an::butterworth_high_pass(an::s_at(f, 70.0, static_cast<double>(rate))));
      const double measured = ts::measured_gain([&](float v) { return hp(v); }, f,
                                                static_cast<double>(rate), 0.25, 0.3);
      EXPECT_NEAR(ts::to_db(measured), ts::to_db(expected), 0.02);
    }
  }
  // The corner itself is -3 dB.
  EXPECT_NEAR(ts::to_db(std::abs(an::butterworth_high_pass(an::s_at(70.0, 70.0, 48000.0)))),
              -3.0103, 1e-3);
}

TEST(InputHighPass, ClearForgetsHistory) {
  InputHighPass a(48000), b(48000);
  for (int i = 0; i < 100; ++i) a(0.5f);
  a.clear();
  for (int i = 0; i < 50; ++i) {
    const float v = 0.1f * static_cast<float>(i % 7);
    EXPECT_EQ(a(v), b(v));
  }
}

// The four sections' analog responses multiplied, with the mud cut derived from warmth.
double studio_expected(double f, double rate, const VoiceParams& p, bool air_on) {
  const double mud_db = -0.4 * std::max(static_cast<double>(p.warmth_db), 0.0);
  std::complex<double> h = an::low_shelf(an::s_at(f, 150.0, rate), 0.7, p.warmth_db);
  h *= an::peaking(an::s_at(f, 350.0, rate), 1.2, mud_db);
  h *= an::peaking(an::s_at(f, 4000.0, rate), 0.7, p.presence_db);
  if (air_on) h *= an::high_shelf(an::s_at(f, 9000.0, rate), 0.7, p.air_db);
  return std::abs(h);
}

TEST(ToneEqualizer, StudioProfileResponse) {
  const VoiceParams studio = decode_params(0x7FA);
  ASSERT_EQ(studio.warmth_db, 3.0f);
  ASSERT_EQ(studio.presence_db, 2.7f);
  ASSERT_EQ(studio.air_db, 1.0f);
  struct Case {
    std::uint32_t rate;
    double freq;
  };
  const Case cases[] = {{48000, 150.0}, {48000, 4000.0}, {48000, 9000.0},
                        {22050, 150.0}, {22050, 4000.0}, {22050, 9000.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.freq << " Hz @" << c.rate);
    ToneEqualizer eq(c.rate);
    eq.set_gains(studio.warmth_db, studio.presence_db, studio.air_db);
    const double rate = static_cast<double>(c.rate);
    const double expected = studio_expected(c.freq, rate, studio, c.rate >= 24000);
    const double measured = ts::measured_gain([&](float v) { return eq(v); }, c.freq, rate);
    EXPECT_NEAR(ts::to_db(measured), ts::to_db(expected), 0.01);
  }
  // The profile audibly shapes the tone: about +2 dB of warmth and presence.
  EXPECT_GT(ts::to_db(studio_expected(150.0, 48000.0, studio, true)), 1.0);
  EXPECT_GT(ts::to_db(studio_expected(4000.0, 48000.0, studio, true)), 2.0);
}

TEST(DeEsser, ReducesASibilantBurstAndLeavesSpeechAlone) {
  const double rate = 48000.0;
  const std::size_t quiet = 4800;
  const std::size_t burst = 9600;  // 200 ms
  const std::size_t settle = 2400;
  struct Case {
    double freq;
    double expected_db;
  };
  // At 7 kHz the band and full envelopes agree (the band-pass has 0 dB there), so the band
  // stands 2.5 times above its 40 % threshold: g = 2.5^(-5/6). Above 4.5 kHz the signal is
  // scaled by g, below it passes: s = g x + (1 - g) LP4500(x).
  const double g = std::pow(2.5, -5.0 / 6.0);
  const std::complex<double> lp7k = an::low_pass(an::s_at(7000.0, 4500.0, rate), 0.7);
  const Case cases[] = {
      {7000.0, ts::to_db(std::abs(g + (1.0 - g) * lp7k))},
      {1000.0, 0.0},  // the band-pass sees 17 % of a 1 kHz tone: well under 40 %
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freq);
    DeEsser de(48000);
    std::vector<float> x(quiet, 0.0f);
    const std::vector<float> tone = ts::sine(c.freq, rate, 0.3, burst, quiet);
    x.insert(x.end(), tone.begin(), tone.end());
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = de(x[i], 1.0f);
    const std::size_t n = ts::whole_periods(c.freq, rate, 0.1);
    const std::size_t begin = quiet + settle;
    const double gain = ts::amplitude_at(y, begin, n, c.freq, rate) /
                        ts::amplitude_at(x, begin, n, c.freq, rate);
    EXPECT_NEAR(ts::to_db(gain), c.expected_db, c.expected_db == 0.0 ? 1e-4 : 0.05);
  }
  EXPECT_LT(cases[0].expected_db, -6.0);
}

TEST(DeEsser, QuietHissIsBelowTheFloor) {
  // The band must exceed 0.003 before anything is reduced.
  DeEsser de(48000);
  const std::vector<float> x = ts::sine(7000.0, 48000.0, 0.002, 9600);
  for (float v : x) ASSERT_NEAR(de(v, 1.0f), v, 1e-9f);  // g = 1: lp + (x - lp) rounds
}

TEST(DeEsser, RampZeroIsBitExact) {
  DeEsser de(48000);
  const std::vector<float> x = ts::sine(7000.0, 48000.0, 0.5, 4800);
  for (float v : x) ASSERT_EQ(de(v, 0.0f), v);
  // The detectors ran all the same.
  EXPECT_GT(de.band_envelope(), 0.1f);
  EXPECT_GT(de.full_envelope(), 0.1f);
}

TEST(PlosiveReducer, LeavesVoiceAndQuietLowsAloneAndCutsLoudLows) {
  struct Case {
    double freq;
    double amplitude;
    bool reduced;
  };
  const Case cases[] = {
      {1000.0, 0.5012, false},  // -6 dBFS voice: the 160 Hz low-pass stays below 0.063
      {60.0, 0.01, false},      // -40 dBFS hum
      {60.0, 0.5012, true},     // -6 dBFS pop or bump
  };
  const double rate = 48000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.freq << " Hz, " << c.amplitude);
    PlosiveReducer pr(48000);
    const std::vector<float> x = ts::sine(c.freq, rate, c.amplitude, 24000);
    std::vector<float> y(x.size());
    float peak_env = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i) {
      y[i] = pr(x[i]);
      peak_env = std::max(peak_env, pr.envelope());
    }
    if (!c.reduced) {
      EXPECT_EQ(y, x);  // gain exactly 1
      EXPECT_LT(peak_env, PlosiveReducer::kThreshold);
    } else {
      EXPECT_GT(peak_env, PlosiveReducer::kThreshold);
      const std::size_t n = ts::whole_periods(c.freq, rate, 0.2);
      const double gain = ts::amplitude_at(y, 12000, n, c.freq, rate) /
                          ts::amplitude_at(x, 12000, n, c.freq, rate);
      EXPECT_LT(ts::to_db(gain), -6.0);
    }
  }
}

TEST(PlosiveReducer, KeepsTheVoiceDuringAPop) {
  // Only the band below 150 Hz is scaled: a 1 kHz tone riding on a loud 60 Hz pop keeps its
  // level to within the 150 Hz high-pass's own response at 1 kHz.
  const double rate = 48000.0;
  const std::size_t len = 24000;
  const std::vector<float> voice = ts::sine(1000.0, rate, 0.2, len);
  const std::vector<float> pop = ts::sine(60.0, rate, 0.5, len);
  std::vector<float> x(len), y(len);
  PlosiveReducer pr(48000);
  for (std::size_t i = 0; i < len; ++i) {
    x[i] = voice[i] + pop[i];
    y[i] = pr(x[i]);
  }
  const std::size_t n = ts::whole_periods(60.0, rate, 0.2);  // whole periods of both tones
  const double voice_gain = ts::amplitude_at(y, 12000, n, 1000.0, rate) /
                            ts::amplitude_at(x, 12000, n, 1000.0, rate);
  const double pop_gain = ts::amplitude_at(y, 12000, n, 60.0, rate) /
                          ts::amplitude_at(x, 12000, n, 60.0, rate);
  EXPECT_NEAR(ts::to_db(voice_gain), 0.0, 0.2);
  EXPECT_LT(ts::to_db(pop_gain), -6.0);
}

TEST(Saturator, CurveAgainstTanh) {
  struct Case {
    double x;
    double amount;
  };
  const Case cases[] = {{1.0, 0.32}, {-1.0, 0.32}, {0.25, 0.1}, {2.0, 1.0}, {2.0, 5.0}, {0.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.amount);
    const double expected = c.x + (std::tanh(2.5 * c.x) / 2.5 - c.x) * std::min(c.amount, 1.0) * 0.6;
    EXPECT_NEAR(saturate(static_cast<float>(c.x), static_cast<float>(c.amount)), expected, 2e-7);
  }
  EXPECT_NEAR(saturate(1.0f, 0.32f), 0.8838, 1e-4);
  // The one-exp tanh stays within 2e-7 of the real one over the whole range, and is +-1 where
  // its exp overflows or vanishes.
  for (double u = -50.0; u <= 50.0; u += 0.001) {
    ASSERT_NEAR(fast_tanh(static_cast<float>(u)), std::tanh(static_cast<float>(u)), 2e-7) << u;
  }
  EXPECT_EQ(fast_tanh(100.0f), 1.0f);
  EXPECT_EQ(fast_tanh(-100.0f), -1.0f);
  EXPECT_FLOAT_EQ(saturate(1e30f, 1.0f), 0.4e30f);  // finite: 40 % of a huge input
  EXPECT_EQ(saturate(2.0f, 5.0f), saturate(2.0f, 1.0f));  // amount saturates at 1
}

}  // namespace
}  // namespace tessaron::dsp
