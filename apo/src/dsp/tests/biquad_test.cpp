/*
 * Checks the second-order filter section and the tone equalizer built from four of them, through
 * their coefficients, histories and design counters as well as their output. A section is designed
 * for a gain, then run sample by sample; the tests pin down when a design is computed and that it
 * leaves the running history alone. Responses are measured on sines and held against analog
 * formulas. The equalizer tests then follow how one set of gains reaches the sections, and when a
 * section stays out of the path.
 */
#include "apo/src/dsp/biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "apo/src/dsp/tests/signal_helpers.h"
#include "apo/src/dsp/tone_equalizer.h"

namespace tessaron::dsp {
namespace {

using test_signal::amplitude_at;
using test_signal::sine;
using test_signal::whole_periods;

// The fixed seed repeats the same samples on every run, so a failure can be reproduced. Values
// stay within half of full scale.
std::vector<float> noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> out(n);
  for (float& v : out) v = dist(rng);
  return out;
}

// Exact comparison on purpose: one differing bit in a coefficient or history value counts as a
// change, though +0 and -0 compare equal and a NaN equals nothing.
bool same_state(const SectionState& a, const SectionState& b) {
  return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2 &&
         a.x1 == b.x1 && a.x2 == b.x2 && a.y1 == b.y1 && a.y2 == b.y2;
}

TEST(Biquad, StartsUndesignedAndPassesThrough) {
  Biquad b(FilterKind::Peaking, 48000.0f, 1000.0f, 0.7f);
  EXPECT_TRUE(std::isnan(b.last_gain_db()));
  EXPECT_EQ(b.design_count(), 0u);
  EXPECT_EQ(b.run(0.3f), 0.3f);
  // The second sample runs after 0.3 has passed through, so an exact result also shows that the
  // history terms add nothing.
  EXPECT_EQ(b.run(-0.7f), -0.7f);
  // NaN never equals, so the first design always computes, even at 0 dB.
  b.design(0.0f);
  EXPECT_EQ(b.design_count(), 1u);
  EXPECT_EQ(b.last_gain_db(), 0.0f);
}

TEST(Biquad, ZeroDbShelvesAndPeaksAreIdentity) {
  struct Case {
    FilterKind kind;
    float fs;
    float f0;
    float q;
  };
  const Case cases[] = {
      {FilterKind::LowShelf, 48000.0f, 150.0f, 0.7f},
      {FilterKind::Peaking, 48000.0f, 350.0f, 1.2f},
      {FilterKind::Peaking, 8000.0f, 4000.0f, 0.7f},
      {FilterKind::HighShelf, 44100.0f, 9000.0f, 0.7f},
      {FilterKind::HighShelf, 8000.0f, 9000.0f, 0.7f},  // capped corner
      {FilterKind::LowShelf, 384000.0f, 150.0f, 0.7f},
  };
  const std::vector<float> x = noise(4096, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " " << c.f0 << "@" << c.fs);
    Biquad b(c.kind, c.fs, c.f0, c.q);
    b.design(0.0f);
    const SectionState& s = b.state();
    // With b0 = 1, b1 = a1 and b2 = a2 the recursion becomes x + a1 * (x1 - y1) + a2 * (x2 - y2),
    // which stays at x as long as past outputs equal past inputs. Equality must be exact, since
    // any mismatch would be a real filter.
    EXPECT_EQ(s.b0, 1.0f);
    EXPECT_EQ(s.b1, s.a1);
    EXPECT_EQ(s.b2, s.a2);
    double worst = 0.0;
    for (float v : x) worst = std::max(worst, std::fabs(static_cast<double>(b.run(v)) - v));
    // Unchanged apart from rounding, which the recursion amplifies for low corners at high
    // rates (about -70 dB below this signal at 150 Hz and 384 kHz).
    EXPECT_LT(worst, 5e-4);
  }
}

TEST(Biquad, RedesignOnlyWhenTheGainChangesAndNeverTouchesHistory) {
  for (FilterKind kind : {FilterKind::LowShelf, FilterKind::Peaking, FilterKind::HighShelf}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Biquad b(kind, 48000.0f, 1000.0f, 0.7f);
    b.design(2.0f);
    for (float v : noise(500, 3)) b.run(v);
    const SectionState before = b.state();
    // Guards the comparisons below: with an empty history, a design that wrongly cleared it would
    // go unnoticed.
    ASSERT_NE(before.y1, 0.0f);

    b.design(2.0f);
    EXPECT_TRUE(same_state(b.state(), before));
    EXPECT_EQ(b.design_count(), 1u);

    // A new gain replaces the coefficients in mid-signal. The four history values must carry over,
    // because zeroing them would put a jump into the output.
    b.design(-3.0f);
    const SectionState after = b.state();
    EXPECT_EQ(b.design_count(), 2u);
    EXPECT_EQ(b.last_gain_db(), -3.0f);
    EXPECT_NE(after.b0, before.b0);
    EXPECT_EQ(after.x1, before.x1);
    EXPECT_EQ(after.x2, before.x2);
    EXPECT_EQ(after.y1, before.y1);
    EXPECT_EQ(after.y2, before.y2);
  }
}

TEST(Biquad, CornerIsCappedBelowNyquistAtLowRates) {
  // At 8000 Hz a 4500 Hz low-pass is designed at 0.49 * 8000 = 3920 Hz.
  Biquad capped(FilterKind::LowPass, 8000.0f, 4500.0f, 0.7f);
  Biquad direct(FilterKind::LowPass, 8000.0f, 3920.0f, 0.7f);
  capped.design(0.0f);
  direct.design(0.0f);
  EXPECT_TRUE(same_state(capped.state(), direct.state()));

  // And the response there is that of a low-pass at its corner: |H| = q.
  const double rate = 8000.0;
  // Half a second at 8000 Hz is left out of the measurement, so that the start-up transient does
  // not count.
  const std::size_t settle = 4000;
  const std::size_t n = whole_periods(3920.0, rate, 0.5);
  const std::vector<float> x = sine(3920.0, rate, 0.25, settle + n);
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = capped.run(x[i]);
  // Dividing by the input's amplitude, measured over the same stretch, cancels the 0.25 level of
  // the sine.
  const double gain = amplitude_at(y, settle, n, 3920.0, rate) / amplitude_at(x, settle, n, 3920.0, rate);
  EXPECT_NEAR(gain, 0.7, 0.7 * 2e-3);
}

TEST(Biquad, SectionResponsesMatchTheirAnalogPrototypes) {
  struct Case {
    FilterKind kind;
    double f0;
    double q;
    double gain_db;
    double freq;
  };
  const Case cases[] = {
      {FilterKind::LowPass, 160.0, 0.7, 0.0, 60.0},
      {FilterKind::LowPass, 160.0, 0.7, 0.0, 1000.0},
      {FilterKind::BandPass, 7000.0, 0.8, 0.0, 7000.0},
      {FilterKind::BandPass, 7000.0, 0.8, 0.0, 2000.0},
      {FilterKind::LowPass, 4500.0, 0.7, 0.0, 7000.0},
      {FilterKind::LowShelf, 150.0, 0.7, -6.0, 80.0},
      {FilterKind::HighShelf, 9000.0, 0.7, 4.0, 12000.0},
      {FilterKind::Peaking, 4000.0, 0.7, 6.0, 4000.0},
  };
  const double rate = 48000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " " << c.f0 << " at " << c.freq);
    Biquad b(c.kind, static_cast<float>(rate), static_cast<float>(c.f0), static_cast<float>(c.q));
    b.design(static_cast<float>(c.gain_db));
    // The point s depends on the rate and the corner as well as on the test frequency, so the
    // digital section is compared with its prototype at the matching place on the frequency axis.
    const auto s = test_signal::analog::s_at(c.freq, c.f0, rate);
    std::complex<double> h;
    // Only the shelves and the peak take a gain. A kind added to the table without a case here
    // would leave h at zero.
    switch (c.kind) {
      case FilterKind::LowShelf: h = test_signal::analog::low_shelf(s, c.q, c.gain_db); break;
      case FilterKind::HighShelf: h = test_signal::analog::high_shelf(s, c.q, c.gain_db); break;
      case FilterKind::Peaking: h = test_signal::analog::peaking(s, c.q, c.gain_db); break;
      case FilterKind::LowPass: h = test_signal::analog::low_pass(s, c.q); break;
      case FilterKind::BandPass: h = test_signal::analog::band_pass(s, c.q); break;
    }
    const double measured =
        test_signal::measured_gain([&](float v) { return b.run(v); }, c.freq, rate);
    // A tolerance of 0.01 dB is about 0.12 % in amplitude.
    EXPECT_NEAR(test_signal::to_db(measured), test_signal::to_db(std::abs(h)), 0.01);
  }
}

// The expected cut is -0.4 times the warmth, and zero for warmth at or below zero: 3.0 dB gives
// -1.2 dB, 0.5 dB gives -0.2 dB.
TEST(ToneEqualizer, MudCutFollowsOnlyPositiveWarmth) {
  struct Case {
    float warmth_db;
    float mud_db;
  };
  const Case cases[] = {
      {-1.0f, 0.0f},  // NoisyRoom
      {0.0f, 0.0f},
      {0.5f, -0.2f},  // Communication
      {3.0f, -1.2f},  // Studio
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warmth_db);
    ToneEqualizer eq(48000);
    eq.set_gains(c.warmth_db, 0.0f, 0.0f);
    // The cut is a computed product and may differ in the last bits, while the warmth reaches
    // section 0 unchanged and is compared exactly.
    EXPECT_FLOAT_EQ(eq.section(1).last_gain_db(), c.mud_db);
    EXPECT_EQ(eq.section(0).last_gain_db(), c.warmth_db);
    if (c.mud_db == 0.0f) {
      const SectionState& s = eq.section(1).state();
      EXPECT_EQ(s.b0, 1.0f);
      EXPECT_EQ(s.b1, s.a1);
      EXPECT_EQ(s.b2, s.a2);
    }
  }
}

TEST(ToneEqualizer, AirSectionOnlyFromTwentyFourKilohertz) {
  const std::vector<float> x = noise(2048, 11);
  for (std::uint32_t rate : {22050u, 24000u, 48000u}) {
    SCOPED_TRACE(rate);
    ToneEqualizer eq(rate);
    eq.set_gains(3.0f, 2.7f, 1.0f);
    for (float v : x) eq(v);
    const Biquad& air = eq.section(3);
    const SectionState& s = air.state();
    // Below 24 kHz the requested 1 dB must not reach the section: it keeps its 0 dB design, and
    // its zero history after 2048 noise samples shows that it never ran.
    if (rate < 24000) {
      EXPECT_FALSE(eq.air_on());
      EXPECT_EQ(air.last_gain_db(), 0.0f);
      EXPECT_EQ(s.x1, 0.0f);
      EXPECT_EQ(s.x2, 0.0f);
      EXPECT_EQ(s.y1, 0.0f);
      EXPECT_EQ(s.y2, 0.0f);
    } else {
      EXPECT_TRUE(eq.air_on());
      EXPECT_EQ(air.last_gain_db(), 1.0f);
      EXPECT_NE(s.y1, 0.0f);
    }
  }
}

TEST(ToneEqualizer, ConstantGainsDesignOnlyOnce) {
  ToneEqualizer eq(48000);
  const std::uint32_t at_build = eq.design_count();
  EXPECT_EQ(at_build, 4u);  // every section designed at 0 dB
  eq.set_gains(3.0f, 2.7f, 1.0f);
  // All four gains leave 0 dB, the mud cut through the warmth, so the count goes from 4 to 8. The
  // ten repeats below must leave it there, and the presence change alone makes it 9.
  EXPECT_EQ(eq.design_count(), at_build + 4);
  for (int block = 0; block < 10; ++block) eq.set_gains(3.0f, 2.7f, 1.0f);
  EXPECT_EQ(eq.design_count(), at_build + 4);
  eq.set_gains(3.0f, 2.0f, 1.0f);  // only the presence section changes
  EXPECT_EQ(eq.design_count(), at_build + 5);
}

TEST(ToneEqualizer, ClearForgetsHistoryButKeepsCoefficients) {
  ToneEqualizer eq(48000);
  eq.set_gains(3.0f, 2.7f, 1.0f);
  for (float v : noise(256, 5)) eq(v);
  // Section 2 holds the 2.7 dB presence gain, so its b0 is not the 1.0 of a flat section and a
  // lost design would show. Losing it would last: setting the same gains again computes nothing.
  const float b0 = eq.section(2).state().b0;
  eq.clear();
  for (std::size_t i = 0; i < ToneEqualizer::kSections; ++i) {
    const SectionState& s = eq.section(i).state();
    EXPECT_EQ(s.x1, 0.0f);
    EXPECT_EQ(s.x2, 0.0f);
    EXPECT_EQ(s.y1, 0.0f);
    EXPECT_EQ(s.y2, 0.0f);
  }
  EXPECT_EQ(eq.section(2).state().b0, b0);
}

}  // namespace
}  // namespace tessaron::dsp
