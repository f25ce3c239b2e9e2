#include "apo/src/engines/rnnoise/rnnoise_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

#include "apo/src/engines/rnnoise/tests/engine_signals.h"

namespace tessaron::rnnoise {
namespace {

using testing::dc_removed;
using testing::harmonic_tone;
using testing::white_noise;

const std::vector<float> kUnityGains(kBands, 1.0f);

// Runs a whole signal through an engine, frame by frame; with gains, the network is bypassed.
std::vector<float> run(RnnoiseEngine& engine, const std::vector<float>& x, const std::vector<float>* gains = nullptr,
                       std::vector<float>* vads = nullptr) {
  std::vector<float> y(x.size());
  for (std::size_t start = 0; start + kFrameSize <= x.size(); start += kFrameSize) {
    std::span<const float> in(x.data() + start, kFrameSize);
    std::span<float> out(y.data() + start, kFrameSize);
    if (gains) {
      engine.process_frame_with_gains(out, in, *gains);
    } else {
      const float vad = engine.process_frame(out, in);
      if (vads) vads->push_back(vad);
    }
  }
  return y;
}

double max_error_one_frame_late(const std::vector<float>& y, const std::vector<double>& reference) {
  double worst = 0.0;
  for (std::size_t i = kFrameSize; i < y.size(); ++i) worst = std::max(worst, std::fabs(y[i] - reference[i - kFrameSize]));
  return worst;
}

// The DC filter runs in float with its poles close to 1: against a double reference it drifts
// by a few units in 10^4, which bounds how exact any comparison through it can be.
constexpr double kFilterPrecision = 1e-3;

TEST(RnnoiseEngine, UnityGainsReconstructTheInputOneFrameLate) {
  // Speech-like and band-limited below 20 kHz (the bins above are always removed), faded in
  // so that its start has no broadband click.
  auto x = harmonic_tone(213.7, 48000, 4000.0, 16000.0);
  const auto second = harmonic_tone(157.3, x.size(), 2000.0, 19000.0, 3);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double fade = i < 960 ? 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / 960.0) : 1.0;
    x[i] = static_cast<float>((x[i] + second[i]) * fade);
  }
  RnnoiseEngine engine(embedded_rnn_model());
  const auto y = run(engine, x, &kUnityGains);
  EXPECT_LT(max_error_one_frame_late(y, dc_removed(x)), kFilterPrecision * 6000.0);
  // Before the first frame there was silence.
  for (std::size_t i = 0; i < kFrameSize; ++i) EXPECT_LT(std::fabs(y[i]), 1e-3) << i;
}

TEST(RnnoiseEngine, SilentFramesPassTheWholeSpectrumUnchanged) {
  // Far below the silence threshold: nothing is analysed, not even the bins above 20 kHz go.
  const auto x = white_noise(9600, 0.002);
  RnnoiseEngine engine(embedded_rnn_model());
  std::vector<float> vads;
  const auto y = run(engine, x, nullptr, &vads);
  for (float v : vads) EXPECT_EQ(v, 0.0f);
  for (float f : engine.features()) EXPECT_EQ(f, 0.0f);
  EXPECT_LT(max_error_one_frame_late(y, dc_removed(x)), kFilterPrecision * 0.01);
}

TEST(RnnoiseEngine, ZeroFrameIsSilentWithProbabilityZero) {
  RnnoiseEngine engine(embedded_rnn_model());
  std::vector<float> in(kFrameSize, 0.0f), out(kFrameSize, 1.0f);
  EXPECT_EQ(engine.process_frame(out, in), 0.0f);
  EXPECT_EQ(out, std::vector<float>(kFrameSize, 0.0f));
  for (float f : engine.features()) EXPECT_EQ(f, 0.0f);
  for (auto c : engine.spectrum()) EXPECT_EQ(c, std::complex<float>(0.0f, 0.0f));
}

TEST(RnnoiseEngine, ImpulseLeavesAtTheSameSampleOfTheNextFrame) {
  for (std::size_t k : {0u, 1u, 100u, 239u, 240u, 241u, 478u, 479u}) {
    SCOPED_TRACE(k);
    std::vector<float> x(10 * kFrameSize, 0.0f);
    const std::size_t at = 4 * kFrameSize + k;
    x[at] = 20000.0f;
    RnnoiseEngine engine(embedded_rnn_model());
    const auto y = run(engine, x, &kUnityGains);
    const auto peak = std::max_element(y.begin(), y.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(static_cast<std::size_t>(peak - y.begin()), at + kFrameSize);
    // What the bins above 20 kHz carried of the impulse is gone (81 of 481 bins).
    EXPECT_NEAR(*peak, 20000.0f * 400.0f / 480.0f, 0.02f * 20000.0f);
  }
}

TEST(RnnoiseEngine, BinsAbove20kHzAreZeroInEveryNonSilentFrame) {
  const auto x = white_noise(48000, 5000.0);
  RnnoiseEngine engine(embedded_rnn_model());
  std::vector<float> out(kFrameSize);
  for (std::size_t start = 0; start + kFrameSize <= x.size(); start += kFrameSize) {
    engine.process_frame(out, std::span<const float>(x.data() + start, kFrameSize));
    const auto spectrum = engine.spectrum();
    double below = 0.0;
    for (std::size_t k = 0; k < kBandedBins; ++k) below += std::norm(spectrum[k]);
    ASSERT_GT(below, 0.0) << start;  // the frame is not silent, and not all removed
    for (std::size_t k = kBandedBins; k < kFreqBins; ++k) ASSERT_EQ(spectrum[k], std::complex<float>(0.0f, 0.0f)) << k;
  }
}

TEST(RnnoiseEngine, SteadyToneReportsItsPitchPeriod) {
  for (double period : {96.0, 240.0, 400.0}) {
    SCOPED_TRACE(period);
    const auto x = harmonic_tone(period, 24000);
    RnnoiseEngine engine(embedded_rnn_model());
    std::vector<float> out(kFrameSize);
    for (std::size_t start = 0; start + kFrameSize <= x.size(); start += kFrameSize) {
      engine.process_frame(out, std::span<const float>(x.data() + start, kFrameSize));
      if (start >= 4 * kFrameSize) {
        EXPECT_NEAR(engine.pitch_period(), period, 2.0) << start;
        EXPECT_NEAR(engine.features()[40], 0.01 * (engine.pitch_period() - 300), 1e-6);
      }
    }
  }
}

// Energy near the harmonics of f0 against the rest, below 8 kHz, over a 0.1 s segment.
double harmonic_to_noise_db(const std::vector<float>& x, std::size_t start, double f0) {
  const std::size_t n = 4800;  // 10 Hz resolution: harmonics of 200 Hz fall on every 20th bin
  double harmonic = 0.0, rest = 0.0;
  for (std::size_t k = 1; k < 800; ++k) {
    std::complex<double> acc = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      acc += static_cast<double>(x[start + i]) * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * i) / static_cast<double>(n));
    const double hz = 10.0 * static_cast<double>(k);
    const double nearest = std::round(hz / f0) * f0;
    (std::fabs(hz - nearest) <= 10.0 ? harmonic : rest) += std::norm(acc);
  }
  return 10.0 * std::log10(harmonic / rest);
}

TEST(RnnoiseEngine, PitchFilterRaisesTheHarmonicsAboveTheNoiseBetweenThem) {
  // With every band gain at 0.5 the gains alone change no ratio; what the comb filter adds
  // back is periodic.
  auto x = harmonic_tone(240.0, 48000, 3000.0, 8000.0);
  const auto noise = white_noise(x.size(), 1500.0, 5);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += noise[i];
  const std::vector<float> half(kBands, 0.5f);
  RnnoiseEngine engine(embedded_rnn_model());
  const auto y = run(engine, x, &half);
  const double before = harmonic_to_noise_db(x, 20 * kFrameSize, 200.0);
  const double after = harmonic_to_noise_db(y, 21 * kFrameSize, 200.0);
  EXPECT_GT(after, before + 1.5) << before << " dB -> " << after << " dB";
}

TEST(RnnoiseEngine, ProbabilityStaysInRangeAndOutputFiniteOnExtremeInput) {
  std::vector<float> x(24000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = ((i / 37) % 2 == 0) ? 32767.0f : -32768.0f;
  RnnoiseEngine engine(embedded_rnn_model());
  std::vector<float> vads;
  const auto y = run(engine, x, nullptr, &vads);
  for (float v : vads) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  for (float s : y) ASSERT_TRUE(std::isfinite(s));
}

TEST(RnnoiseEngine, EnginesShareNoMutableStateAcrossThreads) {
  auto x = harmonic_tone(180.0, 24000);
  const auto noise = white_noise(x.size(), 800.0, 8);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += noise[i];
  auto single = RnnoiseEngine::create();
  std::vector<float> vads_single;
  const auto expected = run(*single, x, nullptr, &vads_single);
  std::vector<std::vector<float>> outputs(4);
  std::vector<std::thread> threads;
  for (auto& o : outputs)
    threads.emplace_back([&o, &x] {
      auto engine = RnnoiseEngine::create();
      o = run(*engine, x);
    });
  for (auto& t : threads) t.join();
  for (const auto& o : outputs) EXPECT_EQ(o, expected);
}

TEST(RnnoiseEngineDeathTest, AFrameOfAnyOtherLengthAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RnnoiseEngine engine(embedded_rnn_model());
  std::vector<float> in(kFrameSize - 1, 0.0f), out(kFrameSize, 0.0f);
  EXPECT_DEATH(engine.process_frame(out, in), "");
  std::vector<float> in_ok(kFrameSize, 0.0f), out_long(kFrameSize + 1, 0.0f);
  EXPECT_DEATH(engine.process_frame(out_long, in_ok), "");
}

}  // namespace
}  // namespace tessaron::rnnoise
