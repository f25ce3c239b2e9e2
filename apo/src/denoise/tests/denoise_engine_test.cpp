#include "apo/src/denoise/denoise_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

#include "apo/src/denoise/identity_frame_processor.h"
#include "apo/src/denoise/tests/fake_resampler.h"
#include "apo/src/denoise/tests/scripted_processor.h"
#include "apo/src/denoise/threaded_sizes.h"

namespace tessaron::denoise {
namespace {

using testing::FakeResampler;
using testing::ProcessorScript;
using testing::scripted_maker;

std::vector<float> ramp(std::size_t n, float first = 1.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// The queue sizes and the converter kind for the common device rates.
TEST(DenoiseSizes, CommonRates) {
  struct Row {
    std::uint32_t rate;
    std::size_t prime, backlog;
    std::uint64_t starve;
    std::size_t capacity;
    Resampling resampling;
  };
  const Row rows[] = {
      {8000, 160, 400, 3200, 2560, Resampling::Fft},       {16000, 320, 800, 6400, 5120, Resampling::Fft},
      {22050, 441, 1103, 8820, 7056, Resampling::Sinc},    {44100, 882, 2205, 17640, 14112, Resampling::Fft},
      {48000, 960, 2400, 19200, 15360, Resampling::None},  {96000, 1920, 4800, 38400, 30720, Resampling::Fft},
      {11025, 221, 552, 4410, 3528, Resampling::Sinc},     {384000, 7680, 19200, 153600, 122880, Resampling::Fft},
  };
  for (const Row& row : rows) {
    const ThreadedSizes s = threaded_sizes(row.rate);
    EXPECT_EQ(s.prime_samples, row.prime) << row.rate;
    EXPECT_EQ(s.max_backlog_samples, row.backlog) << row.rate;
    EXPECT_EQ(s.starve_limit_samples, row.starve) << row.rate;
    EXPECT_EQ(s.ring_capacity, row.capacity) << row.rate;
    EXPECT_EQ(resampling_for_rate(row.rate), row.resampling) << row.rate;
    // The engine really gets that pair, and the FFT pair works on exact 10 ms chunks.
    DenoiseEngine engine(row.rate, make_tuning(true), nullptr, FrameProcessorMaker(&make_identity_frame_processor));
    EXPECT_TRUE(engine.usable()) << row.rate;
    EXPECT_EQ(engine.resampling(), row.resampling) << row.rate;
    EXPECT_EQ(engine.to_engine() != nullptr, row.resampling != Resampling::None) << row.rate;
    if (row.resampling == Resampling::Fft) {
      EXPECT_EQ(engine.to_engine()->next_input_frames(), row.rate / 100) << row.rate;
      EXPECT_EQ(engine.to_engine()->next_output_frames(), kFrameSamples) << row.rate;
      EXPECT_EQ(engine.from_engine()->next_input_frames(), kFrameSamples) << row.rate;
      EXPECT_EQ(engine.from_engine()->next_output_frames(), row.rate / 100) << row.rate;
    }
  }
}

// The 320 ms capacity never falls below prime + backlog (70 ms), whatever the rounding.
TEST(DenoiseSizes, CapacityHoldsPrimeAndBacklogAtEveryRate) {
  for (std::uint32_t rate = 1; rate <= 400000; rate += 997) {
    const ThreadedSizes s = threaded_sizes(rate);
    ASSERT_GE(s.ring_capacity, s.prime_samples + s.max_backlog_samples) << rate;
    ASSERT_GE(s.prime_samples * 50, rate) << rate;
    ASSERT_LT((s.prime_samples - 1) * 50, rate) << rate;
  }
}

// Without converters every complete frame comes out processed, in order, no matter how the
// input is split into calls; the rest waits for the next call.
TEST(DenoiseEngine, FramesAtTheEngineRateWhateverTheCallSizes) {
  auto script = std::make_shared<ProcessorScript>();
  script->gain = 0.5f;
  DenoiseEngine engine(kEngineRate, make_tuning(true), std::make_shared<VoiceActivity>(), scripted_maker(script));
  ASSERT_TRUE(engine.usable());
  EXPECT_EQ(engine.resampling(), Resampling::None);

  const std::vector<float> input = ramp(480 * 20 + 123);
  std::vector<float> out;
  std::mt19937 rng(7);
  std::size_t fed = 0;
  while (fed < input.size()) {
    const std::size_t n = std::min<std::size_t>(input.size() - fed, rng() % 1500);
    ASSERT_TRUE(engine.process(input.data() + fed, n, DenoiseParams{}, out));
    fed += n;
    ASSERT_EQ(out.size(), fed / kFrameSamples * kFrameSamples);
  }
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], input[i] * 0.5f) << i;
  EXPECT_EQ(script->frames_done.load(), 20);
}

TEST(DenoiseEngine, FrameErrorFailsTheCall) {
  auto script = std::make_shared<ProcessorScript>();
  script->fail_at_frame = 2;
  DenoiseEngine engine(kEngineRate, make_tuning(true), nullptr, scripted_maker(script));
  const std::vector<float> input = ramp(480);
  std::vector<float> out;
  EXPECT_TRUE(engine.process(input.data(), input.size(), DenoiseParams{}, out));
  EXPECT_TRUE(engine.process(input.data(), input.size(), DenoiseParams{}, out));
  EXPECT_FALSE(engine.process(input.data(), input.size(), DenoiseParams{}, out));
  EXPECT_EQ(out.size(), 960u);
}

TEST(DenoiseEngine, UnusableProcessorIsReportedButNotBypassed) {
  auto script = std::make_shared<ProcessorScript>();
  script->usable = false;
  DenoiseEngine engine(kEngineRate, make_tuning(false), nullptr, scripted_maker(script));
  EXPECT_FALSE(engine.usable());
  EXPECT_FALSE(engine.processor_usable());
  EXPECT_FALSE(engine.bypass());
}

// Bypass passes every sample straight through with no framing delay: a rate for which no
// converter can be built, a factory that makes nothing, a converter pair that is half missing.
TEST(DenoiseEngine, BypassPassesInputUnchanged) {
  std::vector<std::unique_ptr<DenoiseEngine>> engines;
  engines.push_back(std::make_unique<DenoiseEngine>(0, make_tuning(true), nullptr,
                                                    FrameProcessorMaker(&make_identity_frame_processor)));
  engines.push_back(std::make_unique<DenoiseEngine>(kEngineRate, make_tuning(true), nullptr,
                                                    [](const EngineTuning&, std::shared_ptr<VoiceActivity>) {
                                                      return std::unique_ptr<FrameProcessor>();
                                                    }));
  ResamplerPair half;
  half.kind = Resampling::Fft;
  half.to_engine = std::make_unique<FakeResampler>(441, 480);
  engines.push_back(std::make_unique<DenoiseEngine>(std::move(half), make_tuning(true), nullptr,
                                                    FrameProcessorMaker(&make_identity_frame_processor)));
  for (std::size_t e = 0; e < engines.size(); ++e) {
    DenoiseEngine& engine = *engines[e];
    EXPECT_TRUE(engine.bypass()) << e;
    EXPECT_FALSE(engine.usable()) << e;
    const std::vector<float> input = ramp(7);
    std::vector<float> out;
    ASSERT_TRUE(engine.process(input.data(), input.size(), DenoiseParams{}, out));
    EXPECT_EQ(out, input) << e;
  }
}

ResamplerPair fake_pair(std::int64_t fail_in = -1, std::int64_t fail_out = -1, bool stuck = false) {
  ResamplerPair pair;
  pair.kind = Resampling::Fft;
  pair.to_engine = std::make_unique<FakeResampler>(441, 480, fail_in, stuck);
  pair.from_engine = std::make_unique<FakeResampler>(480, 441, fail_out);
  return pair;
}

// Device samples go through the input converter in its chunks, frames are cut from what it
// makes, and the output converter's chunks come back; partial chunks wait. The fake
// converters map sample indices within a chunk, so a chunk that crossed a call boundary or a
// frame cut out of the wrong place would show.
TEST(DenoiseEngine, FeedsBothConvertersChunkByChunk) {
  DenoiseEngine engine(fake_pair(), make_tuning(true), nullptr, FrameProcessorMaker(&make_identity_frame_processor));
  ASSERT_TRUE(engine.usable());
  std::vector<float> out;
  const std::vector<float> input = ramp(441 * 10);
  std::size_t fed = 0;
  for (std::size_t n : {100u, 340u, 1u, 441u, 1000u, 2529u}) {
    ASSERT_TRUE(engine.process(input.data() + fed, n, DenoiseParams{}, out));
    fed += n;
    // Each complete 441-sample chunk makes one 480-sample frame and one 441-sample chunk back.
    ASSERT_EQ(out.size(), fed / 441 * 441) << "after " << fed;
  }
  // Each 441-sample chunk came back through both mappings on its own.
  std::vector<float> expected;
  for (std::size_t c = 0; c < input.size(); c += 441) {
    for (std::size_t j = 0; j < 441; ++j) expected.push_back(input[c + (j * 480 / 441) * 441 / 480]);
  }
  EXPECT_EQ(out, expected);
}

TEST(DenoiseEngine, ConverterErrorsFailTheCall) {
  const std::vector<float> input = ramp(441 * 3);
  for (int which = 0; which < 3; ++which) {
    ResamplerPair pair = which == 0 ? fake_pair(1) : which == 1 ? fake_pair(-1, 1) : fake_pair(-1, -1, true);
    DenoiseEngine engine(std::move(pair), make_tuning(true), nullptr,
                         FrameProcessorMaker(&make_identity_frame_processor));
    std::vector<float> out;
    EXPECT_FALSE(engine.process(input.data(), input.size(), DenoiseParams{}, out)) << "case " << which;
  }
}

// Normalised correlation of `b` delayed by `lag` against `a`, over the overlap after `skip`.
double correlation_at(const std::vector<float>& a, const std::vector<float>& b, std::size_t lag, std::size_t skip) {
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (std::size_t i = skip; i + lag < b.size() && i < a.size(); ++i) {
    ab += double{a[i]} * b[i + lag];
    aa += double{a[i]} * a[i];
    bb += double{b[i + lag]} * b[i + lag];
  }
  return ab / std::sqrt(aa * bb + 1e-30);
}

// The real converters: the output does not depend on how the input is split into calls, and
// two tones come back as the same tones, only delayed (a pair wired the wrong way round, or
// with the wrong ratio, would change their pitch).
TEST(DenoiseEngine, RealConvertersAreStreamingRoundTrips) {
  struct Row {
    std::uint32_t rate;
    Resampling kind;
  };
  for (const Row row : {Row{44100, Resampling::Fft}, Row{8000, Resampling::Fft}, Row{22050, Resampling::Sinc}}) {
    DenoiseEngine whole(row.rate, make_tuning(true), nullptr, FrameProcessorMaker(&make_identity_frame_processor));
    DenoiseEngine split(row.rate, make_tuning(true), nullptr, FrameProcessorMaker(&make_identity_frame_processor));
    ASSERT_TRUE(whole.usable()) << row.rate;
    ASSERT_EQ(whole.resampling(), row.kind) << row.rate;
    if (row.kind == Resampling::Sinc) {
      // Fixed 480-frame chunks on the 48 kHz side in both directions.
      EXPECT_EQ(whole.to_engine()->next_output_frames(), 480u);
      EXPECT_EQ(whole.from_engine()->next_input_frames(), 480u);
    }
    const double pi = std::numbers::pi;
    std::vector<float> input(row.rate);
    for (std::size_t i = 0; i < input.size(); ++i) {
      const double t = static_cast<double>(i) / row.rate;
      input[i] = static_cast<float>(0.3 * std::sin(2 * pi * 440.0 * t) + 0.2 * std::sin(2 * pi * 1730.0 * t));
    }
    std::vector<float> a;
    std::vector<float> b;
    ASSERT_TRUE(whole.process(input.data(), input.size(), DenoiseParams{}, a));
    std::mt19937 rng(row.rate);
    std::size_t fed = 0;
    while (fed < input.size()) {
      const std::size_t n = std::min<std::size_t>(input.size() - fed, 1 + rng() % 700);
      ASSERT_TRUE(split.process(input.data() + fed, n, DenoiseParams{}, b));
      fed += n;
    }
    EXPECT_EQ(a, b) << row.rate;
    // Only what waits in the accumulators and the converters' chunks is missing.
    EXPECT_GT(a.size() + 3 * 480, input.size()) << row.rate;
    EXPECT_LE(a.size(), input.size() + 2) << row.rate;

    double best = 0.0;
    for (std::size_t lag = 0; lag < row.rate / 20; ++lag) best = std::max(best, correlation_at(input, a, lag, row.rate / 10));
    // The best whole-sample lag leaves a fractional delay, hence not 1; a change of pitch gives ~0.
    EXPECT_GT(best, 0.99) << row.rate;
  }
}

}  // namespace
}  // namespace tessaron::denoise
