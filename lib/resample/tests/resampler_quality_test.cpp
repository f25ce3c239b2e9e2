// Conversion quality, measured against analytic signals: round trips device rate -> 48 kHz ->
// device rate, passband flatness, rejection above the lower Nyquist frequency, the transition
// band between them, and a long stream fed in uneven pieces.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "lib/resample/resampler.h"
#include "lib/resample/tests/resample_test_support.h"

namespace tessaron::resample {
namespace {

using namespace testing;

constexpr double kEngineRate = 48000.0;

std::string kind_of(std::uint32_t rate) { return rate % 100 == 0 ? "fft" : "sinc"; }

class RoundTrip : public ::testing::TestWithParam<std::uint32_t> {};

// The delay is found on a sweep (whose correlation has one clear peak), must agree with what the
// converters report, and then both a 1 kHz sine and the sweep must come back within 80 dB.
TEST_P(RoundTrip, ComesBackWithin80Db) {
  const std::uint32_t rate = GetParam();
  const double fs = rate;
  const double low_nyquist = 0.5 * std::min(fs, kEngineRate);
  constexpr double kSeconds = 2.0;
  const auto frames = static_cast<std::size_t>(fs * kSeconds);

  const Signal probe = sweep(50.0, 0.8 * low_nyquist, kSeconds);
  auto probe_pair = make_pair_for_rate(rate);
  ASSERT_TRUE(probe_pair.up && probe_pair.down);
  const auto probe_back = convert(*probe_pair.down, convert(*probe_pair.up, sample(probe, fs, frames)));
  const double delay = find_delay(probe_back, probe, fs, 4000);
  const double reported = probe_pair.up->delay_output_frames() * fs / kEngineRate + probe_pair.down->delay_output_frames();
  EXPECT_NEAR(delay, reported, 0.01) << rate;

  const Signal tone = sine(1000.0);
  auto pair = make_pair_for_rate(rate);
  const auto back = convert(*pair.down, convert(*pair.up, sample(tone, fs, frames)));
  // Skip the start-up (the delay plus 50 ms) and the last 50 ms, which the converters may still hold.
  const auto first = static_cast<std::size_t>(delay + 0.05 * fs);
  ASSERT_GT(back.size(), first + static_cast<std::size_t>(0.1 * fs));
  const std::size_t count = back.size() - first - static_cast<std::size_t>(0.05 * fs);
  const double tone_ser = signal_to_error_db(back, tone, fs, delay, first, count);
  const double sweep_ser = signal_to_error_db(probe_back, probe, fs, delay, first, count);
  EXPECT_GE(tone_ser, 80.0) << rate;
  EXPECT_GE(sweep_ser, 80.0) << rate;
  std::printf("[%s %u] round-trip delay %.4f frames (%.2f ms), 1 kHz SER %.1f dB, sweep to 0.8 Nyquist SER %.1f dB\n",
              kind_of(rate).c_str(), rate, delay, 1000.0 * delay / fs, tone_ser, sweep_ser);
}

// 22051 Hz has no small fraction against 48 kHz and takes the sinc converter's general path.
INSTANTIATE_TEST_SUITE_P(Rates, RoundTrip, ::testing::Values(8000u, 11025u, 16000u, 22050u, 22051u, 44100u, 96000u),
                         [](const auto& p) { return std::to_string(p.param); });

// One converter of a pair: the rates on either side and how it is built.
struct Leg {
  std::uint32_t device_rate;
  bool to_engine;  // device -> 48 kHz, else 48 kHz -> device
  double in_rate() const { return to_engine ? device_rate : kEngineRate; }
  double out_rate() const { return to_engine ? kEngineRate : device_rate; }
  double low_nyquist() const { return 0.5 * std::min<double>(device_rate, kEngineRate); }
  std::unique_ptr<Resampler> make() const {
    auto p = make_pair_for_rate(device_rate);
    return to_engine ? std::move(p.up) : std::move(p.down);
  }
  std::string name() const {
    return kind_of(device_rate) + " " + std::to_string(static_cast<int>(in_rate())) + "->" +
           std::to_string(static_cast<int>(out_rate()));
  }
};

// A tone of `freq` through the leg: its gain when it lies below the output Nyquist frequency,
// else the level of whatever comes out, relative to the tone put in; the level of the image a
// leg converting up makes at in_rate - freq; and everything at 1.05 of the lower Nyquist
// frequency and above, relative to the rest.
struct ToneResult {
  double gain_db = 0.0;
  double image_db = -300.0;
  double above_db = -300.0;
};

ToneResult tone_through(const Leg& leg, double freq) {
  constexpr double kAmplitude = 0.5;
  const auto in = sample(sine(freq, kAmplitude), leg.in_rate(), static_cast<std::size_t>(0.3 * leg.in_rate()));
  auto r = leg.make();
  const auto out = convert(*r, in);
  const auto first = static_cast<std::size_t>(r->delay_output_frames() + 0.03 * leg.out_rate());
  const auto count = static_cast<std::size_t>(0.2 * leg.out_rate());
  if (out.size() < first + count) {
    ADD_FAILURE() << leg.name() << ": only " << out.size() << " frames out";
    return {};
  }
  ToneResult t;
  if (freq < 0.5 * leg.out_rate()) {
    t.gain_db = db(fit_tone(out, leg.out_rate(), freq, first, count).amplitude / kAmplitude);
    t.above_db = level_above_db(out, leg.out_rate(), 1.05 * leg.low_nyquist(), first, count);
  } else {
    t.gain_db = db(rms(out, first, count) * std::sqrt(2.0) / kAmplitude);
  }
  const double image = leg.in_rate() - freq;
  if (leg.out_rate() > leg.in_rate() && image < 0.5 * leg.out_rate()) {
    t.image_db = db(windowed_amplitude(out, leg.out_rate(), image, first, count) / kAmplitude);
  }
  return t;
}

class LegQuality : public ::testing::TestWithParam<Leg> {};

TEST_P(LegQuality, PassbandIsFlatTo0p8OfNyquist) {
  const Leg leg = GetParam();
  double worst = 0.0;
  for (int i = 1; i <= 40; ++i) {
    const double f = leg.low_nyquist() * 0.8 * i / 40.0;
    const auto t = tone_through(leg, f);
    EXPECT_LE(std::abs(t.gain_db), 0.1) << leg.name() << " at " << f << " Hz";
    worst = std::max(worst, std::abs(t.gain_db));
  }
  std::printf("[%s] passband ripple up to 0.8 Nyquist: %.2g dB\n", leg.name().c_str(), worst);
}

// Above 1.05 of the lower Nyquist frequency nothing may come through: when converting down the
// tone itself must be gone, when converting up its image (mirrored about the input Nyquist
// frequency) must be; for tones up to 0.95 of Nyquist the image lies at 1.05 and above.
TEST_P(LegQuality, RejectsEverythingFrom1p05OfNyquist) {
  const Leg leg = GetParam();
  const bool down = leg.out_rate() < leg.in_rate();
  double worst = -1000.0;
  for (int i = 0; i <= 30; ++i) {
    double f;
    double level;
    if (down) {
      f = leg.low_nyquist() * (1.05 + (leg.in_rate() / leg.out_rate() - 1.05 - 0.02) * i / 30.0);
      level = tone_through(leg, f).gain_db;
    } else {
      f = leg.low_nyquist() * (0.95 - 0.9 * i / 30.0);
      level = tone_through(leg, f).above_db;
    }
    EXPECT_LE(level, -80.0) << leg.name() << " tone at " << f << " Hz";
    worst = std::max(worst, level);
  }
  std::printf("[%s] worst level from 1.05 Nyquist up: %.1f dB\n", leg.name().c_str(), worst);
}

// Where the response actually falls: the last frequency still within 0.1 dB and the first from
// which everything stays 80 dB down, as shares of the lower Nyquist frequency.
TEST_P(LegQuality, TransitionBandLiesWithin0p8And1p05OfNyquist) {
  const Leg leg = GetParam();
  const bool down = leg.out_rate() < leg.in_rate();
  double pass_edge = 0.0, stop_edge = 2.0;
  bool still_flat = true;
  for (int i = 0; i <= 120; ++i) {
    const double share = 0.8 + 0.0025 * i;  // 0.8 .. 1.1
    if (down) {
      const double level = tone_through(leg, share * leg.low_nyquist()).gain_db;
      if (still_flat && std::abs(level) <= 0.1) pass_edge = share;
      else still_flat = false;
      if (level > -80.0) stop_edge = 2.0;
      else if (stop_edge == 2.0) stop_edge = share;
    } else if (share < 1.0) {
      // Converting up, a tone at s Nyquist shows the gain at s and, in its image, at 2 - s.
      const auto t = tone_through(leg, share * leg.low_nyquist());
      if (still_flat && std::abs(t.gain_db) <= 0.1) pass_edge = share;
      else still_flat = false;
      if (t.image_db <= -80.0) stop_edge = std::min(stop_edge, 2.0 - share);
    }
  }
  std::printf("[%s] transition band: within 0.1 dB up to %.4f, 80 dB down from %.4f of Nyquist\n",
              leg.name().c_str(), pass_edge, stop_edge);
  EXPECT_GE(pass_edge, 0.8) << leg.name();
  EXPECT_LE(stop_edge, 1.05) << leg.name();
}

INSTANTIATE_TEST_SUITE_P(
    Legs, LegQuality,
    ::testing::Values(Leg{8000, true}, Leg{8000, false}, Leg{16000, true}, Leg{16000, false}, Leg{22050, true},
                      Leg{22050, false}, Leg{44100, true}, Leg{44100, false}, Leg{96000, true}, Leg{96000, false},
                      Leg{11025, true}, Leg{11025, false}, Leg{22051, true}, Leg{22051, false}),
    [](const auto& p) {
      return std::string(p.param.device_rate % 100 == 0 ? "fft" : "sinc") + std::to_string(p.param.device_rate) +
             (p.param.to_engine ? "_up" : "_down");
    });

// A minute of a slow sweep, delivered in uneven pieces as a streaming caller does: the output
// keeps the rate ratio, and it matches the analytic signal everywhere, which a lost or a
// repeated frame anywhere would break.
TEST(LongStream, LosesAndRepeatsNothing) {
  for (const Leg leg : {Leg{22050, true}, Leg{22050, false}, Leg{22051, true}, Leg{22051, false}, Leg{44100, true},
                        Leg{44100, false}}) {
    constexpr double kSeconds = 60.0;
    const Signal s = sweep(200.0, 0.7 * leg.low_nyquist(), kSeconds);
    const auto in = sample(s, leg.in_rate(), static_cast<std::size_t>(kSeconds * leg.in_rate()));
    auto r = leg.make();
    const auto out = convert_streaming(*r, in, 1500, 99);
    const double expected = static_cast<double>(in.size()) * leg.out_rate() / leg.in_rate();
    // At most one chunk may still be waiting for input at the end.
    EXPECT_LE(std::abs(static_cast<double>(out.size()) - expected), 482.0) << leg.name();
    const auto first = static_cast<std::size_t>(r->delay_output_frames() + 0.03 * leg.out_rate());
    const double worst = max_error(out, s, leg.out_rate(), r->delay_output_frames(), first,
                                   out.size() - first - static_cast<std::size_t>(0.03 * leg.out_rate()));
    EXPECT_LT(worst, 5e-4) << leg.name();
    std::printf("[%s] 60 s streamed: %zu frames out for %.1f expected, worst error %.2g\n", leg.name().c_str(),
                out.size(), expected, worst);
  }
}

}  // namespace
}  // namespace tessaron::resample
