/*
 * Checks the speech tracker, the effective limit, the voicing factor and the frame sums against
 * worked-out numbers. The tracker tests feed one begin_frame and end_frame pair per frame and read
 * the state after the pair, so each expected value is the one left by that frame. The other tests
 * call plain functions on constants or generated signals. Results are compared exactly where they
 * must land on an end of their range, and within a tolerance elsewhere.
 */
#include "apo/src/protection/speech_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "apo/src/protection/frame_sums.h"

namespace tessaron::protection {
namespace {

struct Step {
  // Goes to both begin_frame and end_frame; the last two fields are the state expected once
  // end_frame has returned.
  float vad;
  bool voiced;
  std::uint32_t hangover;
  std::uint32_t low_run;
};

void run_steps(const std::vector<Step>& steps) {
  SpeechTracker t;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    t.begin_frame(s.vad);
    t.end_frame(s.vad, s.voiced);
    EXPECT_EQ(t.hangover(), s.hangover) << "frame " << i;
    EXPECT_EQ(t.low_vad_run(), s.low_run) << "frame " << i;
    EXPECT_EQ(t.speaking(), s.hangover != 0) << "frame " << i;
  }
}

// Five low frames count down one at a time, 30 to 25. The sixth drops the hangover straight to 0,
// and the run keeps counting past the cut.
TEST(SpeechTracker, ClearlyUnvoicedFramesCutTheHangoverAfterFive) {
  run_steps({{0.7f, false, 30, 0},
             {0.1f, false, 29, 1},
             {0.1f, false, 28, 2},
             {0.1f, false, 27, 3},
             {0.1f, false, 26, 4},
             {0.1f, false, 25, 5},
             {0.1f, false, 0, 6},
             {0.1f, false, 0, 7}});
}

TEST(SpeechTracker, UncertainFramesLetTheHangoverRunOut) {
  std::vector<Step> steps = {{0.9f, false, 30, 0}};
  for (std::uint32_t left = 29;; --left) {
    steps.push_back({0.4f, false, left, 0});
    // The loop has no condition of its own: left is unsigned, so it must stop here before the
    // decrement wraps 0 round.
    if (left == 0) break;
  }
  // One frame more at 0 shows that the count stays there and does not wrap.
  steps.push_back({0.4f, false, 0, 0});
  run_steps(steps);
}

TEST(SpeechTracker, VoicedOutputAndSureFramesRestartTheHangover) {
  run_steps({{0.0f, false, 0, 1},
             {0.0f, true, 30, 0},  // the engine's output says speech, the network does not
             {0.2f, false, 29, 1},
             {0.2f, false, 28, 2},
             {0.5f, false, 27, 0},  // uncertain: the low run starts over
             {0.6f, false, 30, 0},  // 0.6 is speech
             {0.59f, false, 29, 0}});
}

TEST(SpeechTracker, PresenceClimbsInFiveFramesAndFallsInTenAfterTheHangover) {
  SpeechTracker t;
  for (int i = 1; i <= 5; ++i) {
    t.begin_frame(0.8f);
    t.end_frame(0.8f, false);
    EXPECT_NEAR(t.presence(), 0.2f * static_cast<float>(i), 1e-6f);
  }
  // Exact, unlike the steps above: full presence has to be 1 itself, not a rounded sum close to
  // it.
  EXPECT_EQ(t.presence(), 1.0f);
  // Low frames: presence holds while the hangover lasts (five frames, then it is cut).
  for (int i = 0; i < 6; ++i) {
    t.begin_frame(0.05f);
    t.end_frame(0.05f, false);
    EXPECT_EQ(t.presence(), 1.0f) << i;
  }
  // The sixth low frame has already cut the hangover, yet presence was still 1 after it; the fall
  // starts with the next frame.
  EXPECT_EQ(t.hangover(), 0u);
  for (int i = 1; i <= 10; ++i) {
    t.begin_frame(0.05f);
    t.end_frame(0.05f, false);
    EXPECT_NEAR(t.presence(), 1.0f - 0.1f * static_cast<float>(i), 1e-6f);
  }
  EXPECT_EQ(t.presence(), 0.0f);
}

TEST(EffectiveLimit, EasesTowardTheSpeechLimitLinearlyInAmplitude) {
  const auto floor_of = [](double db) { return std::pow(10.0, -db / 20.0); };
  struct Case {
    float limit_db;
    float presence;
    double expected_db;
  };
  // At presence 0.5 a 30 dB limit gives 0.5 * 0.501 + 0.5 * 0.032 = 0.266, about 11.5 dB.
  // Averaging the decibels would give 18, so these rows tell the two apart.
  const Case cases[] = {
      {30.0f, 1.0f, 6.0},
      {30.0f, 0.0f, 30.0},
      {30.0f, 0.5f, -20.0 * std::log10(0.5 * floor_of(6.0) + 0.5 * floor_of(30.0))},
      {12.0f, 0.25f, -20.0 * std::log10(0.25 * floor_of(6.0) + 0.75 * floor_of(12.0))},
      {5.0f, 0.0f, 5.0},  // milder than the speech limit: stays whatever the presence
      {5.0f, 0.5f, 5.0},
      {5.0f, 1.0f, 5.0},
      {6.0f, 0.7f, 6.0},
      {0.5f, 1.0f, 0.5},
  };
  for (const auto& c : cases) {
    // The function takes the limit both in dB and as an amplitude, and the two must describe the
    // same limit.
    const float floor = static_cast<float>(floor_of(c.limit_db));
    EXPECT_NEAR(effective_limit_db(c.limit_db, 6.0f, floor, c.presence), c.expected_db, 1e-4)
        << c.limit_db << " dB at presence " << c.presence;
  }
}

TEST(VoicingFactor, WhiteNoiseIsUnvoicedAndTonesAreVoiced) {
  std::mt19937 rng(2);
  std::normal_distribution<float> v(0.0f, 0.1f);
  std::vector<float> noise(480);
  for (auto& s : noise) s = v(rng);
  // Over 480 samples the lag-one correlation of white noise scatters by about 1/sqrt(480) = 0.046,
  // so some seeds would pass 0.08; the fixed seed keeps the exact 0 repeatable.
  EXPECT_EQ(voicing_factor(noise.data(), noise.size()), 0.0f);

  std::vector<float> tone(480), alternating(480), silence(480, 0.0f);
  for (std::size_t i = 0; i < 480; ++i) {
    tone[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 200.0 * static_cast<double>(i) / 48000.0));
    alternating[i] = (i % 2 == 0) ? 0.1f : -0.1f;
  }
  EXPECT_EQ(voicing_factor(tone.data(), tone.size()), 1.0f);
  EXPECT_EQ(voicing_factor(alternating.data(), alternating.size()), 1.0f);  // |correlation| counts
  // Silence has no energy to divide by and must still come out as 0, not NaN.
  EXPECT_EQ(voicing_factor(silence.data(), silence.size()), 0.0f);

  // Between 0.08 and 0.30 the factor is linear: a tone whose lag-one correlation is 0.19 of
  // its energy sits half way.
  const double omega = std::acos(0.19 * 480.0 / 479.0);
  std::vector<float> mid(480);
  for (std::size_t i = 0; i < 480; ++i) mid[i] = static_cast<float>(std::cos(omega * static_cast<double>(i)));
  // (0.19 - 0.08) / (0.30 - 0.08) = 0.5; the tolerance covers the partial cycle at the ends of the
  // frame.
  EXPECT_NEAR(voicing_factor(mid.data(), mid.size()), 0.5f, 0.06f);
}

// The frame sums in partial sums against the exact sums (double precision), for lengths that
// end on a whole group of eight, inside one and before the first.
TEST(FrameSums, PartialSumsStayWithinTheLastBits) {
  std::vector<float> x(481);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(0.4 * std::sin(0.37 * static_cast<double>(i)) + 0.05 * std::cos(2.9 * static_cast<double>(i)));
  }
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                              std::size_t{17}, std::size_t{480}, std::size_t{481}}) {
    double energy = 0.0, lag = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      energy += static_cast<double>(x[i]) * x[i];
      // A lag pair needs both samples inside n, so a length of 1 has energy but no lag.
      if (i + 1 < n) lag += static_cast<double>(x[i]) * x[i + 1];
    }
    const EnergyAndLag lanes = energy_and_lag1(x.data(), n);
    EXPECT_NEAR(sum_of_squares(x.data(), n), energy, 1e-6 * energy) << n;
    EXPECT_NEAR(lanes.energy, energy, 1e-6 * energy) << n;
    // Scaled by the energy, since the lag sum can be near zero or negative; at n = 0 the tolerance
    // is 0 and the sums must be exactly 0.
    EXPECT_NEAR(lanes.lag1, lag, 1e-6 * energy) << n;
  }
}

}  // namespace
}  // namespace tessaron::protection
