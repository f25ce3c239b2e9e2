#include "apo/src/dsp/leveler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "apo/src/denoise/denoise_types.h"
#include "lib/simd/width.h"

namespace tessaron::dsp {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr int kSpeech = denoise::kVoice;
constexpr int kSilence = denoise::kNoVoice;
constexpr int kUnknown = denoise::kVoiceUnknown;

// A constant input whose mean square is exactly `level_db` below full scale.
float dc_at(double level_db) { return static_cast<float>(std::pow(10.0, level_db / 20.0)); }

// Runs `seconds` of a constant input; returns the last output.
float feed(Leveler& lv, float x, double seconds, float max_gain_db, int voice) {
  const auto n = static_cast<std::size_t>(seconds * kRate);
  float y = 0.0f;
  for (std::size_t i = 0; i < n; ++i) y = lv(x, max_gain_db, voice);
  return y;
}

TEST(Leveler, HoldLengthIsRoundedTo120Ms) {
  struct Case {
    std::uint32_t rate;
    std::uint32_t hold;
  };
  for (const Case& c : {Case{8000, 960}, Case{22050, 2646}, Case{44100, 5292}, Case{48000, 5760},
                        Case{11025, 1323}, Case{384000, 46080}}) {
    EXPECT_EQ(Leveler(c.rate, false).hold_len(), c.hold) << c.rate;
  }
}

TEST(Leveler, NoInformationNeverAdapts) {
  Leveler lv(kRate, false);
  ASSERT_EQ(lv.agc_gain_db(), 0.0f);
  feed(lv, dc_at(-40.0), 2.0, 12.0f, kUnknown);
  EXPECT_EQ(lv.agc_gain_db(), 0.0f);

  // After speech, "no information" stops adaptation at once, without the 120 ms hangover.
  feed(lv, dc_at(-40.0), 1.0, 12.0f, kSpeech);
  const float reached = lv.agc_gain_db();
  ASSERT_GT(reached, 2.0f);
  lv(dc_at(-40.0), 12.0f, kUnknown);
  EXPECT_EQ(lv.hold(), 0u);
  feed(lv, dc_at(-40.0), 1.0, 12.0f, kUnknown);
  EXPECT_EQ(lv.agc_gain_db(), reached);
}

TEST(Leveler, KeepsAdaptingFor120MsAfterSpeech) {
  Leveler lv(kRate, false);
  feed(lv, dc_at(-40.0), 1.0, 12.0f, kSpeech);
  const float at_end_of_speech = lv.agc_gain_db();
  feed(lv, dc_at(-40.0), 1.0, 12.0f, kSilence);
  // The hold was 5760 at the last speech sample; it adapts on the 5759 samples that follow.
  const double expected = at_end_of_speech + 5759.0 * 3.0 / kRate;
  EXPECT_NEAR(lv.agc_gain_db(), expected, 2e-3);
  EXPECT_EQ(lv.hold(), 0u);
}

TEST(Leveler, SlowGainMovesAtItsRatesTowardItsTarget) {
  struct Case {
    double level_db;
    float max_gain_db;
    double db_per_s;  // measured between 0.3 s and 0.8 s
    float final_db;
  };
  const Case cases[] = {
      {-40.0, 12.0f, 3.0, 12.0f},    // wants +17, capped at the ordinary ceiling
      {-40.0, 18.0f, 3.0, 17.0f},    // WeakMicrophone's ceiling lets it reach -23 dB
      {-10.0, 12.0f, -12.0, -10.0f}, // wants -13, floored at -10
      {-27.5, 12.0f, 3.0, 4.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.level_db << " dB, max " << c.max_gain_db);
    Leveler lv(kRate, false);
    const float x = dc_at(c.level_db);
    feed(lv, x, 0.3, c.max_gain_db, kSpeech);
    const float a = lv.agc_gain_db();
    feed(lv, x, 0.5, c.max_gain_db, kSpeech);
    const float b = lv.agc_gain_db();
    EXPECT_NEAR((b - a) / 0.5, c.db_per_s, 0.02);
    feed(lv, x, 7.0, c.max_gain_db, kSpeech);
    // The 300 ms power estimate settles a few thousandths of a dB short of its input in f32.
    EXPECT_NEAR(lv.agc_gain_db(), c.final_db, 1e-2);
    lv.publish();
    EXPECT_EQ(last_agc_gain_db.load(), lv.agc_gain_db());
  }
}

TEST(Leveler, QuietInputNeverMovesTheSlowGain) {
  struct Case {
    double level_db;
    bool moves;
  };
  for (const Case& c : {Case{-70.0, false}, Case{-51.0, false}, Case{-49.0, true}}) {
    SCOPED_TRACE(c.level_db);
    Leveler lv(kRate, false);
    feed(lv, dc_at(c.level_db), 2.0, 12.0f, kSpeech);
    if (c.moves) {
      EXPECT_GT(lv.agc_gain_db(), 3.0f);
    } else {
      EXPECT_EQ(lv.agc_gain_db(), 0.0f);
    }
  }
}

// The textbook soft-knee curve (threshold T, knee W, ratio R) with makeup M that is full from
// -45 dB up and fades linearly to nothing at -55 dB.
double soft_knee_target(double l) {
  const double t = -31.0, w = 8.0, r = 3.5, m = (-23.0 - t) * (1.0 - 1.0 / r);
  double comp = 0.0;
  const double over = l - t;
  if (2.0 * over >= w) {
    comp = -(1.0 - 1.0 / r) * over;
  } else if (2.0 * over > -w) {
    comp = -(1.0 - 1.0 / r) * (over + w / 2.0) * (over + w / 2.0) / (2.0 * w);
  }
  const double make = std::clamp((l + 55.0) / 10.0, 0.0, 1.0) * m;
  return comp + make;
}

TEST(Leveler, CompressorStaticCurve) {
  struct Case {
    double level_db;
    double target_db;
  };
  const Case points[] = {
      {-23.0, 0.0},       // the loudness target: compression and makeup cancel
      {-45.0, 5.714286},  // full makeup, below the knee
      {-60.0, 0.0},       // the noise floor is not lifted
      {-50.0, 2.857143},
      {-31.0, 5.0},       // middle of the knee
      {-10.0, -9.285714},
  };
  for (const Case& p : points) {
    SCOPED_TRACE(p.level_db);
    EXPECT_NEAR(soft_knee_target(p.level_db), p.target_db, 1e-5);
    EXPECT_NEAR(leveler_compressor_target_db(static_cast<float>(p.level_db)), p.target_db, 1e-5);

    // On the stage itself: with the slow gain frozen at 0 dB, a steady input settles at the
    // static curve's gain.
    Leveler lv(kRate, false);
    const float x = dc_at(p.level_db);
    const float y = feed(lv, x, 3.0, 12.0f, kUnknown);
    // A 120 ms follower in f32 stalls within about 0.0015 dB of its target.
    EXPECT_NEAR(lv.comp_gain_db(), p.target_db, 3e-3);
    EXPECT_NEAR(20.0 * std::log10(y / x), p.target_db, 3e-3);
  }
  // Between the points the two formulations agree everywhere.
  for (double l = -80.0; l <= 0.0; l += 0.25) {
    ASSERT_NEAR(leveler_compressor_target_db(static_cast<float>(l)), soft_knee_target(l), 1e-4) << l;
  }
}

// The makeup follows the voice: at -52 dB (below the knee and below where the slow gain adapts,
// 0.3 of the full makeup on the curve) a steady input settles at +1.714 dB while the denoiser
// reports speech, and also when it reports nothing (no information: the curve as it stands);
// in a pause the makeup is gone, so the residual noise is not lifted.
TEST(Leveler, MakeupLiftsOnlyWhileTheHoldSaysVoice) {
  struct Case {
    int voice;
    float makeup;
    double gain_db;
  };
  for (const Case& c : {Case{kSpeech, 1.0f, 1.714286}, Case{kUnknown, 1.0f, 1.714286}, Case{kSilence, 0.0f, 0.0}}) {
    SCOPED_TRACE(c.voice);
    Leveler lv(kRate, false);
    const float x = dc_at(-52.0);
    const float y = feed(lv, x, 3.0, 12.0f, c.voice);
    EXPECT_EQ(lv.makeup(), c.makeup);
    EXPECT_EQ(lv.agc_gain_db(), 0.0f);
    EXPECT_NEAR(lv.comp_gain_db(), c.gain_db, 3e-3);
    EXPECT_NEAR(20.0 * std::log10(y / x), c.gain_db, 3e-3);
  }
  // The compressor's part of the curve does not follow the voice.
  for (double l : {-31.0, -23.0, -10.0}) {
    EXPECT_NEAR(leveler_compressor_target_db(static_cast<float>(l), 0.0f),
                leveler_compressor_target_db(static_cast<float>(l)) - 5.714286, 1e-5) << l;
  }
}

// When speech stops, the makeup stays full while the hold runs (120 ms), then falls linearly
// to nothing over another 120 ms; the compressor's gain follows it down with its 5 ms attack,
// so on the ramp it stays the ramp's fall over 5 ms above it (1.714 dB / 120 ms * 5 ms).
TEST(Leveler, MakeupFadesWithTheHoldsTiming) {
  Leveler lv(kRate, false);
  const float x = dc_at(-52.0);
  feed(lv, x, 3.0, 12.0f, kSpeech);
  ASSERT_NEAR(lv.comp_gain_db(), 1.714286, 3e-3);
  const double lag = 1.714286 / 0.12 * 0.005;
  const std::size_t hold = lv.hold_len();
  struct Point {
    std::size_t after;  // samples of no speech
    float makeup;
    double gain_db, tolerance;
  };
  const Point points[] = {
      {hold, 1.0f, 1.714286, 3e-3},  // the hold has just run out
      {hold + hold / 2, 0.5f, 0.857143 + lag, 0.01},
      {2 * hold, 0.0f, lag, 0.01},
      {2 * hold + kRate / 20, 0.0f, 0.0, 1e-3},
  };
  std::size_t done = 0;
  for (const Point& p : points) {
    SCOPED_TRACE(p.after);
    for (; done < p.after; ++done) lv(x, 12.0f, kSilence);
    EXPECT_NEAR(lv.makeup(), p.makeup, 1e-3);
    EXPECT_NEAR(lv.comp_gain_db(), p.gain_db, p.tolerance);
  }
  // Speech again: full makeup at once.
  lv(x, 12.0f, kSpeech);
  EXPECT_EQ(lv.makeup(), 1.0f);
}

// The leveler over a span, in its passes, gives what it gives one sample at a time, with the
// voice activity changing from sample to sample as the denoiser reports it: with four lanes and
// with eight (where the processor has them).
TEST(Leveler, SpanMatchesOneSampleAtATime) {
  std::vector<float> x(kRate * 4);
  std::vector<std::uint8_t> voice(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double level = std::fmod(t, 1.0) < 0.5 ? 0.2 : 0.01;  // loud and quiet passages
    x[i] = static_cast<float>(level * std::sin(2.0 * 3.141592653589793 * 220.0 * t));
    voice[i] = static_cast<std::uint8_t>(i / 700 % 3);  // speech, no speech, unknown in turn
  }
  for (const simd::Width width : {simd::Width::four, simd::Width::eight}) {
    SCOPED_TRACE(width == simd::Width::four ? "four lanes" : "eight lanes where available");
    Leveler one(kRate, false, width);
    Leveler spans(kRate, false, width);
    std::vector<float> y_one(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y_one[i] = one(x[i], 12.0f, voice[i]);
    std::vector<float> y_spans = x;
    std::size_t span = 1;
    for (std::size_t at = 0; at < x.size(); at += span, span = span * 5 % Leveler::kMaxSpan + 1) {
      const std::size_t n = std::min(span, x.size() - at);
      spans.process(y_spans.data() + at, voice.data() + at, n, 12.0f);
    }
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y_spans[i], y_one[i]) << i;
    EXPECT_EQ(spans.agc_gain_db(), one.agc_gain_db());
    EXPECT_NE(one.agc_gain_db(), 0.0f) << "the slow gain never moved: the case shows nothing";
  }
}

TEST(Leveler, ProcessingObjectChainsStartAtTheLastGain) {
  // One leveler settles at +4.5 dB; a threaded one built afterwards starts there.
  Leveler first(kRate, false);
  feed(first, dc_at(-27.5), 4.0, 12.0f, kSpeech);
  ASSERT_NEAR(first.agc_gain_db(), 4.5f, 1e-3);
  first.publish();  // the chain does this after every block
  EXPECT_EQ(last_agc_gain_db.load(), first.agc_gain_db());

  EXPECT_EQ(Leveler(kRate, true).agc_gain_db(), first.agc_gain_db());
  EXPECT_EQ(Leveler(kRate, false).agc_gain_db(), 0.0f);
}

TEST(Leveler, ResetClearsPowerAndHoldOnly) {
  Leveler lv(kRate, false);
  feed(lv, dc_at(-35.0), 1.0, 12.0f, kSpeech);
  const float agc = lv.agc_gain_db();
  const float comp = lv.comp_gain_db();
  lv.reset();
  EXPECT_EQ(lv.hold(), 0u);
  EXPECT_EQ(lv.agc_gain_db(), agc);
  EXPECT_EQ(lv.comp_gain_db(), comp);
  // The power estimate starts from 0 again: the next speech sample reads as silence (below
  // -50 dB), so the slow gain stays put although voice is reported.
  lv(dc_at(-35.0), 12.0f, kSpeech);
  EXPECT_EQ(lv.agc_gain_db(), agc);
}

}  // namespace
}  // namespace tessaron::dsp
