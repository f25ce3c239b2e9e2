// HumRemover on synthetic series: what it removes, what it leaves alone (bit for bit), how it
// follows drift, and how it fades in and out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "apo/src/dsp/hum/remover.h"

namespace tessaron::dsp {
namespace {

struct HumShape {
  double f0_hz;
  int harmonics;     // 1..harmonics
  bool odd_only;
  double drift_hz;   // peak of a 10 s sinusoidal drift of the fundamental
  double amplitude;  // of the fundamental; harmonic k has amplitude / k
};

// A series with 1/k harmonics and its own fixed phases, deterministic.
std::vector<float> hum(const HumShape& h, double rate, std::size_t n) {
  std::vector<float> out(n);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f = h.f0_hz + h.drift_hz * std::sin(2.0 * std::numbers::pi * t / 10.0);
    double v = 0.0;
    for (int k = 1; k <= h.harmonics; ++k) {
      if (h.odd_only && k % 2 == 0) continue;
      v += std::sin(2.0 * std::numbers::pi * k * phase + 0.7 * k) / k;
    }
    out[i] = static_cast<float>(h.amplitude * v);
    phase += f / rate;
    phase -= std::floor(phase);
  }
  return out;
}

std::vector<float> white(double rms, std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, rms);
  std::vector<float> out(n);
  for (float& v : out) v = static_cast<float>(g(rng));
  return out;
}

double power(const std::vector<float>& x, std::size_t begin, std::size_t end) {
  double s = 0.0;
  for (std::size_t i = begin; i < end; ++i) s += static_cast<double>(x[i]) * x[i];
  return s / static_cast<double>(end - begin);
}

std::vector<float> run(HumRemover& r, const std::vector<float>& x, bool enabled = true) {
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = r.process(x[i], enabled);
  return y;
}

struct RemovalCase {
  std::uint32_t rate;
  HumShape shape;
  double min_removal_db;
};

class Removal : public ::testing::TestWithParam<RemovalCase> {};

// Hum over a faint noise floor: after the detector has engaged, what is left of the hum
// (output minus the noise that went in) is far below the hum.
TEST_P(Removal, SeriesOverFaintNoiseIsSubtracted) {
  const RemovalCase c = GetParam();
  const double rate = c.rate;
  const std::size_t n = static_cast<std::size_t>(8.0 * rate);
  const std::vector<float> h = hum(c.shape, rate, n);
  const std::vector<float> noise = white(1e-4, n, 7);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = h[i] + noise[i];
  HumRemover r(c.rate);
  const std::vector<float> y = run(r, x);
  EXPECT_TRUE(r.engaged());
  EXPECT_NEAR(r.fundamental_hz(), c.shape.f0_hz, c.shape.drift_hz + 0.2);
  std::vector<float> left(n);
  for (std::size_t i = 0; i < n; ++i) left[i] = y[i] - noise[i];
  const std::size_t from = static_cast<std::size_t>(4.0 * rate);
  const double removal_db = 10.0 * std::log10(power(h, from, n) / power(left, from, n));
  std::printf("rate %u f0 %.1f: removal %.1f dB, f0 %.3f\n", c.rate, c.shape.f0_hz, removal_db, r.fundamental_hz());
  EXPECT_GE(removal_db, c.min_removal_db);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Removal,
    ::testing::Values(RemovalCase{48000, {50.0, 7, false, 0.0, 0.05}, 30.0},
                      RemovalCase{48000, {60.0, 7, false, 0.0, 0.05}, 30.0},
                      RemovalCase{48000, {100.0, 7, false, 0.0, 0.05}, 30.0},
                      RemovalCase{48000, {50.0, 9, true, 0.0, 0.05}, 30.0},
                      RemovalCase{48000, {50.0, 7, false, 0.5, 0.05}, 25.0},
                      RemovalCase{44100, {60.0, 5, false, 0.0, 0.02}, 30.0},
                      RemovalCase{16000, {50.0, 7, false, 0.0, 0.05}, 30.0},
                      RemovalCase{8000, {60.0, 7, false, 0.0, 0.05}, 30.0},
                      RemovalCase{96000, {50.0, 7, false, 0.0, 0.05}, 30.0},
                      RemovalCase{48000, {173.0, 5, false, 0.0, 0.05}, 30.0}));

// Sound without a stationary series passes bit for bit, and the remover never starts.
TEST(HumRemoverIdle, InputWithoutSeriesPassesBitForBit) {
  for (const std::uint32_t rate : {8000u, 44100u, 48000u, 96000u}) {
    SCOPED_TRACE(rate);
    const std::size_t n = static_cast<std::size_t>(4.0 * rate);
    std::vector<float> x = white(0.05, n, 3);
    // A slow sweep and a few silent stretches on top.
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / rate;
      x[i] += static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * (100.0 * t + 150.0 * t * t)));
      if (t > 2.0 && t < 2.5) x[i] = 0.0f;
    }
    HumRemover r(rate);
    bool ever_on = false;
    for (std::size_t i = 0; i < n; ++i) {
      const float y = r.process(x[i], true);
      ASSERT_EQ(y, x[i]) << "at sample " << i;
      ever_on = ever_on || r.gain() > 0.0f;
    }
    EXPECT_FALSE(ever_on);
    EXPECT_FALSE(r.engaged());
  }
}

TEST(HumRemoverIdle, DisabledNeverListens) {
  const std::size_t n = 4 * 48000;
  const std::vector<float> x = hum({50.0, 7, false, 0.0, 0.05}, 48000.0, n);
  HumRemover r(48000);
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(r.process(x[i], false), x[i]);
  EXPECT_FALSE(r.tracking());
}

// Engaging, switching off and a reset: the removed part (input minus output) never jumps, and
// once faded out the stage is bit-exact again.
TEST(HumRemoverFades, InAndOutWithoutClicks) {
  const double rate = 48000.0;
  const std::size_t n = 10 * 48000;
  const std::vector<float> h = hum({50.0, 7, false, 0.0, 0.05}, rate, n);
  const std::vector<float> noise = white(1e-4, n, 9);
  HumRemover r(48000);
  const std::size_t off_at = 6 * 48000;
  float prev_removed = 0.0f;
  float max_jump = 0.0f;
  std::size_t engaged_at = 0, idle_again_at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float x = h[i] + noise[i];
    const float y = r.process(x, i < off_at);
    const float removed = x - y;
    max_jump = std::max(max_jump, std::fabs(removed - prev_removed));
    prev_removed = removed;
    if (engaged_at == 0 && r.gain() >= 1.0f) engaged_at = i;
    if (i >= off_at && idle_again_at == 0 && !r.tracking()) idle_again_at = i;
    if (idle_again_at != 0) {
      ASSERT_EQ(y, x);
    }
  }
  ASSERT_GT(engaged_at, 0u);
  ASSERT_GT(idle_again_at, off_at);
  // The fade takes the ramp's 200 ms, not less.
  EXPECT_GE(idle_again_at - off_at, static_cast<std::size_t>(0.19 * rate));
  EXPECT_LE(idle_again_at - off_at, static_cast<std::size_t>(0.21 * rate));
  // The hum's own steepest step is about 2 pi * 50 Hz * 0.05 * 7 harmonics / 48000 = 0.0023;
  // a switch without a ramp would jump by up to the hum's peak (about 0.1).
  EXPECT_LT(max_jump, 0.004f);
  // A reset: the next sample is the input.
  HumRemover again(48000);
  for (std::size_t i = 0; i < 5 * 48000; ++i) again.process(h[i], true);
  ASSERT_TRUE(again.engaged());
  again.reset();
  EXPECT_EQ(again.process(0.25f, true), 0.25f);
  EXPECT_FALSE(again.tracking());
}

// The series doubles in level after the table has learned it: the residual then looks like
// speech to the learning, which must not hold it off for good.
TEST(HumRemoverFades, SeriesThatChangesLevelIsLearnedAgain) {
  const double rate = 48000.0;
  const std::size_t n = 16 * 48000, step_at = 6 * 48000;
  const std::vector<float> h = hum({50.0, 7, false, 0.0, 0.05}, rate, n);
  const std::vector<float> noise = white(1e-4, n, 13);
  std::vector<float> x(n), target(n);
  for (std::size_t i = 0; i < n; ++i) {
    target[i] = (i < step_at ? 1.0f : 2.0f) * h[i];
    x[i] = target[i] + noise[i];
  }
  HumRemover r(48000);
  const std::vector<float> y = run(r, x);
  EXPECT_TRUE(r.engaged());
  std::vector<float> left(n);
  for (std::size_t i = 0; i < n; ++i) left[i] = y[i] - noise[i];
  // Before the step, and from 6 s after it.
  const std::size_t before = step_at - 48000, after = step_at + 6 * 48000;
  const double removal_before = 10.0 * std::log10(power(target, before, step_at) / power(left, before, step_at));
  const double removal_after = 10.0 * std::log10(power(target, after, n) / power(left, after, n));
  std::printf("removal before the step %.1f dB, after %.1f dB\n", removal_before, removal_after);
  EXPECT_GE(removal_before, 30.0);
  EXPECT_GE(removal_after, 30.0);
}

TEST(HumRemoverBlocks, BlockFormEqualsSampleForm) {
  const std::size_t n = 5 * 48000;
  const std::vector<float> h = hum({60.0, 5, false, 0.2, 0.03}, 48000.0, n);
  const std::vector<float> noise = white(1e-3, n, 11);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = h[i] + noise[i];
  HumRemover a(48000), b(48000);
  const std::vector<float> by_sample = run(a, x);
  std::vector<float> by_block = x;
  for (std::size_t i = 0; i < n; i += 480) {
    b.process(by_block.data() + i, std::min<std::size_t>(480, n - i), true);
  }
  EXPECT_EQ(by_block, by_sample);
  EXPECT_TRUE(a.engaged());
}

// A voice is not hum: a buzz that comes and goes with "speech" bursts, and a sung note with
// vibrato on a mains multiple, never engage.
TEST(HumRemoverVoice, SeriesThatIsNotPresentInPausesIsLeftAlone) {
  const double rate = 48000.0;
  const std::size_t n = 12 * 48000;
  const std::vector<float> buzz = hum({100.0, 7, false, 0.0, 0.1}, rate, n);
  const std::vector<float> noise = white(3e-4, n, 5);
  // What the buzz comes with: noise in syllables, louder than the buzz.
  const std::vector<float> babble = white(0.15, n, 6);
  std::vector<float> gated(n), note(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const bool talking = std::fmod(t, 3.5) >= 1.5;  // 2 s on, 1.5 s off
    const double syllable = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 4.0 * t);
    gated[i] = (talking ? buzz[i] + static_cast<float>(syllable) * babble[i] : 0.0f) + noise[i];
  }
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f = 150.0 * (1.0 + 0.015 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
    // Held for 4 s; a note held past the detector's six seconds of floor memory would count as hum.
    const double env = (t > 1.5 && t < 5.5) ? 0.1 : 0.0;
    double v = 0.0;
    for (int k = 1; k <= 8; ++k) v += std::sin(2.0 * std::numbers::pi * k * phase) / k;
    note[i] = static_cast<float>(env * v) + noise[i];
    phase += f / rate;
    phase -= std::floor(phase);
  }
  // A steady harmonic voice whose level falls to nothing at every syllable's end (four times a
  // second): at no moment of it is there a pause with the series in it.
  std::vector<float> syllables(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 4.0 * t);
    double v = 0.0;
    for (int k = 1; k <= 12; ++k) v += std::sin(2.0 * std::numbers::pi * 150.0 * k * t) / k;
    syllables[i] = static_cast<float>(0.05 * env * v) + noise[i];
  }
  const char* names[] = {"buzz with the talking", "sung note", "syllables on one pitch"};
  int which = 0;
  for (const auto* x : {&gated, &note, &syllables}) {
    SCOPED_TRACE(names[which++]);
    HumRemover r(48000);
    bool ever_on = false;
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(r.process((*x)[i], true), (*x)[i]);
      ever_on = ever_on || r.engaged();
    }
    EXPECT_FALSE(ever_on);
  }
}

}  // namespace
}  // namespace tessaron::dsp

namespace tessaron::dsp {
namespace {

// A hum that starts in a pause three quarters of a second before the talking is taken up
// in that pause (the removal is on before the talking's first second is over), not only in
// the pause after it.
TEST(HumRemoverOnset, HumStartingShortlyBeforeTalkingIsTakenUpAtOnce) {
  const double rate = 48000.0;
  const std::size_t n = 8 * 48000;
  const std::vector<float> h = hum({60.0, 7, false, 0.0, 0.03}, rate, n);
  const std::vector<float> floor_noise = white(1e-4, n, 12);
  const std::vector<float> babble = white(0.1, n, 13);
  const double onset = 2.0, talk_from = 2.75, talk_to = 6.5;
  HumRemover r(48000);
  double full_at = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double syllable = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 4.0 * t);
    float x = floor_noise[i] + (t >= onset ? h[i] : 0.0f);
    if (t >= talk_from && t < talk_to) x += static_cast<float>(syllable) * babble[i];
    r.process(x, true);
    if (full_at == 0.0 && r.gain() >= 1.0f) full_at = t;
  }
  std::printf("removal fully on at %.2f s (hum from %.2f s, talking %.2f-%.2f s)\n", full_at, onset, talk_from, talk_to);
  EXPECT_GT(full_at, onset);
  EXPECT_LT(full_at, talk_from + 1.0);
  EXPECT_TRUE(r.engaged());
}

}  // namespace
}  // namespace tessaron::dsp

namespace tessaron::dsp {
namespace {

// The detector's run feed analyses on the same samples as its per-sample feed, and
// until_analysis() names them in advance.
TEST(HumDetectorFeed, RunsAnalyseWhereSamplesDo) {
  const std::size_t n = 3 * 44100;
  const std::vector<float> h = hum({50.0, 7, false, 0.0, 0.05}, 44100.0, n);
  HumDetector by_sample(44100), by_run(44100);
  std::vector<std::size_t> at_sample, at_run;
  for (std::size_t i = 0; i < n; ++i) {
    if (by_sample.push(h[i])) at_sample.push_back(i);
  }
  std::size_t i = 0;
  while (i < n) {
    const std::size_t left = by_run.until_analysis();
    ASSERT_GE(left, 1u);
    const std::size_t run = std::min<std::size_t>({left, n - i, 1000});
    const bool analysed = by_run.push_run(h.data() + i, run);
    EXPECT_EQ(analysed, run == left);
    i += run;
    if (analysed) at_run.push_back(i - 1);
  }
  EXPECT_FALSE(at_sample.empty());
  EXPECT_EQ(at_run, at_sample);
  EXPECT_EQ(by_run.fundamental_hz(), by_sample.fundamental_hz());
  EXPECT_EQ(by_run.state(), by_sample.state());
}

}  // namespace
}  // namespace tessaron::dsp

namespace tessaron::dsp {
namespace {

// A steady buzz: harmonics 1..count at amplitude / k, phases 0.
std::vector<float> buzz(double f0_hz, int count, double amplitude, double rate, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    double v = 0.0;
    for (int k = 1; k <= count && f0_hz * k < 0.45 * rate; ++k) {
      v += std::sin(2.0 * std::numbers::pi * f0_hz * k * static_cast<double>(i) / rate) / k;
    }
    out[i] = static_cast<float>(amplitude * v);
  }
  return out;
}

struct SilenceCase {
  const char* name;
  double f0_hz;
  int harmonics;
  double buzz_s;     // the buzz before the silence
  double floor_rms;  // noise under the buzz (none in the silence)
  bool must_engage;  // long enough that the removal is on when the silence starts
};

// Digital silence after a buzz the stage has taken up comes out as digital silence, exactly,
// from 20 ms after it starts. A different buzz after the silence, while the old series is still
// followed, is weighed against the old table: what the table shares with it for a moment is
// taken out and put back 5 ms later, so it comes out within the half decibel a pause is
// allowed and far from being rewritten.
TEST(HumRemoverNeverAdds, DigitalSilenceAfterABuzzStaysSilent) {
  const SilenceCase cases[] = {
      {"140 Hz, 1 s", 140.0, 14, 1.0, 0.0, false},
      {"140 Hz, 4 s", 140.0, 14, 4.0, 0.0, true},
      {"50 Hz, 4 s over noise", 50.0, 7, 4.0, 1e-4, true},
      {"233 Hz, 5 s over noise", 233.0, 9, 5.0, 3e-4, true},
      {"100 Hz, 3 odd, 4 s", 100.0, 3, 4.0, 0.0, true},
  };
  for (const std::uint32_t rate : {48000u, 44100u, 16000u}) {
    for (const SilenceCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
      const double fs = rate;
      const auto on = static_cast<std::size_t>(c.buzz_s * fs), silent = static_cast<std::size_t>(fs);
      const std::size_t n = on + silent + static_cast<std::size_t>(fs);
      std::vector<float> x = buzz(c.f0_hz, c.harmonics, 0.2 / 2.0, fs, n);
      const std::vector<float> next = buzz(173.0, 14, 0.1, fs, n);
      const std::vector<float> noise = white(c.floor_rms, n, 21);
      for (std::size_t i = 0; i < n; ++i) {
        x[i] = i < on ? x[i] + noise[i] : i < on + silent ? 0.0f : next[i];
      }
      HumRemover r(rate);
      std::vector<float> y = x;
      bool removing = false;
      for (std::size_t i = 0; i < n; i += 480) {
        const std::size_t len = std::min<std::size_t>(480, n - i);
        r.process(y.data() + i, len, true);
        if (i + len <= on) removing = r.gain() > 0.0f && r.engaged();
      }
      if (c.must_engage) {
        ASSERT_TRUE(removing) << "the buzz was never taken up, so the case shows nothing";
      }
      const std::size_t from = on + static_cast<std::size_t>(0.02 * fs);
      std::size_t nonzero = 0;
      for (std::size_t i = from; i < on + silent; ++i) nonzero += y[i] != 0.0f ? 1 : 0;
      EXPECT_EQ(nonzero, 0u) << "samples of the silence that are not zero from 20 ms on";
      double in = 0.0, out = 0.0, diff = 0.0;
      for (std::size_t i = on + silent; i < n; ++i) {
        in += static_cast<double>(x[i]) * x[i];
        out += static_cast<double>(y[i]) * y[i];
        diff += static_cast<double>(y[i] - x[i]) * (y[i] - x[i]);
      }
      std::printf("%s at %u: next buzz out/in %+.2f dB, changed by %.1f dB under it\n", c.name, rate,
                  10.0 * std::log10(out / in), 10.0 * std::log10(diff / in + 1e-30));
      EXPECT_LE(10.0 * std::log10(out / in), 0.5) << "the next buzz came out louder";
      EXPECT_LT(10.0 * std::log10(diff / in + 1e-30), -10.0) << "the stage changed the next buzz";
    }
  }
}

// A buzz over a noise floor that stops while the noise goes on (a pause in a buzz, the end of
// a voiced sound): from 20 ms after it stops, the stage takes nothing away and adds nothing,
// and the noise comes out as it went in.
TEST(HumRemoverNeverAdds, NoiseAfterTheBuzzStopsIsLeftAsItCame) {
  for (const double f0 : {50.0, 100.0, 140.0, 233.0}) {
    for (const double floor_rms : {1e-4, 3e-3}) {
      SCOPED_TRACE(std::to_string(f0) + " Hz over " + std::to_string(floor_rms));
      const double fs = 48000.0;
      const std::size_t on = 5 * 48000, n = 8 * 48000;
      const std::vector<float> b = buzz(f0, 10, 0.05, fs, n);
      const std::vector<float> noise = white(floor_rms, n, 31);
      std::vector<float> x(n);
      for (std::size_t i = 0; i < n; ++i) x[i] = noise[i] + (i < on ? b[i] : 0.0f);
      HumRemover r(48000);
      std::vector<float> y = x;
      bool removing = false;
      for (std::size_t i = 0; i < n; i += 480) {
        r.process(y.data() + i, 480, true);
        if (i + 480 <= on) removing = r.gain() > 0.0f;
      }
      ASSERT_TRUE(removing);
      const std::size_t from = on + 960;
      const double before = power(x, from, n), after = power(y, from, n);
      std::vector<float> change(n);
      for (std::size_t i = 0; i < n; ++i) change[i] = y[i] - x[i];
      std::printf("buzz %.0f Hz, floor %.0e: after it stops, out/in %+.3f dB, change %.1f dB under the noise\n", f0,
                  floor_rms, 10.0 * std::log10(after / before), 10.0 * std::log10(before / power(change, from, n)));
      EXPECT_LE(10.0 * std::log10(after / before), 0.1);
      EXPECT_LT(power(change, from, n), 0.01 * before);
    }
  }
}

}  // namespace
}  // namespace tessaron::dsp
