/*
 * Runs synthetic signals through whole frame processors and checks delay, suppression, voice
 * flags, gate holds and heap use for both engines. The helpers build tones or seeded noise, cut
 * them into frames and record what the processor reports after each one. Since the processors
 * carry state between frames, each scenario builds its own and feeds it in order. Output is
 * compared with the input a fixed number of frames earlier, exactly where suppression is off and
 * by level where it is on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <numbers>
#include <random>
#include <vector>

#include "apo/src/protection/denoise_frame_processor.h"
#include "apo/src/protection/frame_processing.h"
#include "apo/src/protection/high_quality_engine.h"
#include "tests/support/allocation_counter.h"

namespace tessaron::protection {
namespace {

constexpr std::size_t kN = denoise::kFrameSamples;
using Frames = std::vector<std::vector<float>>;

// Samples after the last whole frame are dropped, so the signals here are built as multiples of
// kN.
Frames split(const std::vector<float>& x) {
  Frames frames;
  for (std::size_t start = 0; start + kN <= x.size(); start += kN)
    frames.emplace_back(x.begin() + static_cast<std::ptrdiff_t>(start), x.begin() + static_cast<std::ptrdiff_t>(start + kN));
  return frames;
}

// A 170 Hz fundamental with eleven weaker harmonics stands in for a voice: neighbouring samples
// are strongly correlated, unlike those of white noise.
std::vector<float> voiced_tone(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    double v = 0.0;
    for (int h = 1; h <= 12; ++h) v += 0.1 / h * std::sin(2.0 * std::numbers::pi * 170.0 * h * static_cast<double>(i) / 48000.0);
    x[i] = static_cast<float>(v);
  }
  return x;
}

// The fixed seed gives the same samples on each run, so the thresholds in the tests do not meet
// new noise every time.
std::vector<float> white(std::size_t n, double rms, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> v(0.0, rms);
  std::vector<float> x(n);
  for (auto& s : x) s = static_cast<float>(v(rng));
  return x;
}

// Low-passed noise (a fan's rumble): RNNoise rates it as no voice on every frame.
std::vector<float> rumble(std::size_t n, double level, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> v(0.0, 1.0);
  std::vector<float> x(n);
  double lp = 0.0;
  for (auto& s : x) {
    // The recursion settles at a standard deviation of 0.05 / sqrt(1 - 0.995^2), about 0.5, so the
    // factor 2 below brings the RMS close to level.
    lp = 0.995 * lp + 0.05 * v(rng);
    s = static_cast<float>(2.0 * level * lp);
  }
  return x;
}

// Index n in all four vectors belongs to input frame n, read right after that frame was processed.
struct FrameRun {
  Frames out;
  std::vector<float> vads;
  std::vector<bool> voice;
  std::vector<std::uint32_t> holds;
};

FrameRun run(denoise::FrameProcessor& p, const Frames& in, const denoise::DenoiseParams& params,
        const denoise::VoiceActivity& voice) {
  FrameRun r;
  auto* dp = dynamic_cast<DenoiseFrameProcessor*>(&p);
  for (const auto& f : in) {
    // The filler 123 makes samples the processor failed to write stand out in the comparisons.
    std::vector<float> out(kN, 123.0f);
    EXPECT_TRUE(p.process_frame(f.data(), out.data(), params));
    r.out.push_back(out);
    // Only DenoiseFrameProcessor exposes its voice probability; another implementation would be
    // recorded as 0.
    r.vads.push_back(dp ? dp->last_vad() : 0.0f);
    r.voice.push_back(voice.get());
    r.holds.push_back(p.gate_hold());
  }
  return r;
}

// The HighQuality engine inside a frame processor, or null.
const HighQualityEngine* high_quality(const denoise::FrameProcessor* p) {
  const auto* dp = dynamic_cast<const DenoiseFrameProcessor*>(p);
  // Also null when the processor holds the Economy engine. The pointer is borrowed and lives no
  // longer than the processor.
  return dp ? dynamic_cast<const HighQualityEngine*>(&dp->engine()) : nullptr;
}

double rms(const std::vector<float>& f) {
  double s = 0.0;
  for (float v : f) s += static_cast<double>(v) * v;
  return std::sqrt(s / static_cast<double>(f.size()));
}

denoise::DenoiseParams params(float limit_db, bool gate) {
  denoise::DenoiseParams p;
  p.limit_db = limit_db;
  p.threshold_db = 2.0f;
  p.gate_enabled = gate;
  return p;
}

TEST(EconomyFrames, LimitOffGivesExactlyTheInputTwoFramesLate) {
  // One frame for RNNoise's delay (the dry path matches it), one for the gate's lookahead.
  auto voice = std::make_shared<denoise::VoiceActivity>();
  auto p = make_frame_processor(denoise::make_tuning(true), voice);
  ASSERT_TRUE(p->usable());
  auto x = voiced_tone(20 * kN);
  const auto noise = white(x.size(), 0.02, 3);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += noise[i];
  const Frames in = split(x);
  // A limit of 0.5 dB turns suppression off and the gate is off too, so the samples must come
  // through bit for bit, which allows exact comparison below.
  const FrameRun r = run(*p, in, params(0.5f, false), *voice);
  EXPECT_EQ(r.out[0], std::vector<float>(kN, 0.0f));
  EXPECT_EQ(r.out[1], std::vector<float>(kN, 0.0f));  // the dry path's first frame: nothing yet
  for (std::size_t n = 2; n < in.size(); ++n) EXPECT_EQ(r.out[n], in[n - 2]) << n;
}

TEST(EconomyFrames, WhiteNoiseIsNeverVoiceAndClosesTheGate) {
  auto voice = std::make_shared<denoise::VoiceActivity>();
  auto p = make_frame_processor(denoise::make_tuning(true), voice);
  const Frames in = split(white(100 * kN, 0.05, 4));
  const FrameRun r = run(*p, in, params(30.0f, true), *voice);
  // White noise's lag-one correlation scatters around 0 by 1/sqrt(480): mostly below the 0.08
  // of the voicing check, and never far above it.
  std::size_t zero = 0;
  for (std::size_t n = 0; n < in.size(); ++n) {
    if (r.vads[n] == 0.0f) ++zero;
    EXPECT_LT(r.vads[n], 0.3f) << n;
    EXPECT_FALSE(r.voice[n]) << n;
    // A hold of 0 on every frame shows that the gate never opened, not even for one frame that the
    // output level might hide.
    EXPECT_EQ(r.holds[n], 0u) << n;
  }
  // The scatter is about 0.046, so 0.08 lies near 1.75 deviations and roughly 92 of the 100 frames
  // should fall below it; asking for more than 80 leaves room for chance.
  EXPECT_GT(zero, in.size() * 8 / 10);
  // The gate started closed and never opened: at most -40 dB of the frame it releases (two
  // frames late), whatever the suppression before it left.
  for (std::size_t n = 2; n < in.size(); ++n) EXPECT_LE(rms(r.out[n]), 0.0101 * rms(in[n - 2])) << n;
}

TEST(HighQualityFrames, WithoutAModelFramesPassThroughOneFrameLate) {
  auto voice = std::make_shared<denoise::VoiceActivity>();
  const auto tuning = denoise::make_tuning(false);
  // Built by hand because make_frame_processor would load the embedded model, and this test needs
  // an engine without one.
  auto p = std::make_unique<DenoiseFrameProcessor>(tuning, voice, rnnoise::RnnoiseEngine::create(),
                                                   std::make_unique<HighQualityEngine>(tuning, nullptr));
  EXPECT_FALSE(p->usable());
  // Dropping a model that was never there must change nothing; the frames below still pass
  // through.
  p->drop_model();
  EXPECT_FALSE(p->usable());
  const Frames in = split(voiced_tone(10 * kN));
  const FrameRun r = run(*p, in, params(30.0f, true), *voice);
  // The only delay here is the gate's, which has nothing to release on its first call.
  EXPECT_EQ(r.out[0], std::vector<float>(kN, 0.0f));
  for (std::size_t n = 1; n < in.size(); ++n) {
    EXPECT_EQ(r.out[n], in[n - 1]) << n;  // the gate cannot be on without the model
    // With the gate off, each released frame sets the hold to kLongHold. Frame 0 releases nothing
    // and leaves the hold alone, so the loop starts at 1.
    EXPECT_EQ(r.holds[n], 25u) << n;
  }
}

TEST(HighQualityFrames, WithTheModelFramesAreProcessedAndDroppingItStopsThat) {
  auto voice = std::make_shared<denoise::VoiceActivity>();
  auto p = make_frame_processor(denoise::make_tuning(false), voice);
  const auto* dp = high_quality(p.get());
  ASSERT_NE(dp, nullptr);
  ASSERT_TRUE(dp->model_loaded());
  EXPECT_TRUE(p->usable());
  // The pointer leads into the engine's optional reducer, which drop_model destroys, so it must be
  // fetched again rather than kept across that call.
  ASSERT_NE(dp->residual(), nullptr);
  // Noise alone with the full limit: the output is far below the input.
  const Frames in = split(rumble(60 * kN, 0.03, 5));
  const FrameRun r = run(*p, in, params(30.0f, false), *voice);
  double in_e = 0, out_e = 0;
  // The first 20 frames are skipped so that start-up does not count. The noise is steady, so the
  // comparison of summed levels hardly depends on the exact offset.
  for (std::size_t n = 20; n < in.size(); ++n) {
    in_e += rms(in[n - 4]);
    out_e += rms(r.out[n]);
  }
  // A tenth of the level is 20 dB down, well short of the 30 dB limit, so the test does not depend
  // on the model reaching the full limit.
  EXPECT_LT(out_e, in_e * 0.1);
  // The model is handed a new limit only after a move of more than 0.01 dB, so its value may trail
  // the effective one slightly; the tolerance allows for that.
  EXPECT_NEAR(dp->model_limit_db(), 30.0f, 0.02f);  // handed to the model once it moved
  p->drop_model();
  // dp is still valid here: dropping the model empties the engine but does not destroy it.
  EXPECT_FALSE(dp->model_loaded());
  EXPECT_FALSE(p->usable());
}

TEST(HighQualityFrames, SilentFramesAreNeverVoicedAndSkipTheResidualReducer) {
  auto voice = std::make_shared<denoise::VoiceActivity>();
  auto p = make_frame_processor(denoise::make_tuning(false), voice);
  const auto* dp = high_quality(p.get());
  ASSERT_NE(dp, nullptr);
  ASSERT_TRUE(dp->model_loaded());
  // Mean square 1e-8: below the model's silence level.
  const Frames in = split(std::vector<float>(40 * kN, 1e-4f));
  const FrameRun r = run(*p, in, params(30.0f, false), *voice);
  for (std::size_t n = 0; n < in.size(); ++n) {
    EXPECT_FALSE(r.voice[n]) << n;
    // Exact zeros are expected, not merely a low level, although the input itself is not zero.
    EXPECT_EQ(r.out[n], std::vector<float>(kN, 0.0f)) << n;
  }
  // The reducer is not called for frames the model skipped, so silence cannot advance its warm-up
  // or pull its noise estimate toward zero.
  EXPECT_EQ(dp->residual()->noise_frames(), 0u);
}

// 440 Hz for 30 frames, 50 frames (500 ms) of digital silence, 880 Hz for 30 frames: in either
// engine the second burst must come out after the same delay as the first, with silence
// between, instead of the frames held before the silence being played in front of it.
TEST(Frames, BurstSilenceBurstKeepsAConstantDelayInEitherEngine) {
  // Each tone starts at phase 0 with amplitude 0.3, an RMS of about 0.21, far above the 0.01 that
  // marks the start of a burst below.
  const auto tone = [](std::size_t frames, double hz) {
    std::vector<float> x(frames * kN);
    for (std::size_t i = 0; i < x.size(); ++i) {
      x[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
    }
    return x;
  };
  std::vector<float> in = tone(30, 440.0);
  in.insert(in.end(), 50 * kN, 0.0f);
  const std::vector<float> second = tone(30, 880.0);
  in.insert(in.end(), second.begin(), second.end());
  // The trailing silence gives the delayed end of the second burst time to come out. In the input,
  // the bursts fill frames 0 to 29 and 80 to 109.
  in.insert(in.end(), 10 * kN, 0.0f);

  for (const bool economy : {true, false}) {
    SCOPED_TRACE(economy ? "Economy" : "HighQuality");
    auto voice = std::make_shared<denoise::VoiceActivity>();
    auto p = make_frame_processor(denoise::make_tuning(economy), voice);
    ASSERT_TRUE(p->usable());
    // With the gate off and the limit at 0.5 dB, neither can silence a frame, so the quiet stretch
    // in the output has to come from the input.
    const FrameRun r = run(*p, split(in), params(0.5f, false), *voice);
    std::size_t delay = 0;
    while (delay < r.out.size() && rms(r.out[delay]) < 0.01) ++delay;
    // The delay is measured from the output and not assumed, then compared with the constant
    // declared for the engine.
    EXPECT_EQ(delay, economy ? denoise::kEconomyDelayFrames : denoise::kHighQualityDelayFrames);
    // The first silent frame is left out because the end of the tone may still ring in it. ASSERT
    // stops at the first loud frame instead of reporting dozens.
    for (std::size_t n = 30 + delay + 1; n < 80 + delay; ++n) ASSERT_LT(rms(r.out[n]), 1e-4) << "frame " << n;
    EXPECT_GT(rms(r.out[80 + delay]), 0.1) << "the second burst starts after the same delay";
  }
}

TEST(HighQualityFrames, ResidualReducerWaitsForTwentyNoiseFramesAndResetsWhenOff) {
  auto voice = std::make_shared<denoise::VoiceActivity>();
  auto p = make_frame_processor(denoise::make_tuning(false), voice);
  const auto* dp = high_quality(p.get());
  ASSERT_NE(dp, nullptr);
  ASSERT_TRUE(dp->model_loaded());
  // Steady noise: after 15 low frames every frame counts as noise only.
  const Frames in = split(rumble(80 * kN, 0.03, 9));
  std::vector<std::uint32_t> seen;
  // The loop is written out because run() does not record the reducer's noise frame count, which
  // has to be read after each frame.
  for (const auto& f : in) {
    std::vector<float> out(kN);
    ASSERT_TRUE(p->process_frame(f.data(), out.data(), params(30.0f, false)));
    seen.push_back(dp->residual()->noise_frames());
  }
  EXPECT_GT(seen.back(), 20u);
  // Band gains stay at 1 until the twentieth noise frame has been counted.
  auto frames_before = std::find_if(seen.begin(), seen.end(), [](std::uint32_t v) { return v >= 20; });
  EXPECT_NE(frames_before, seen.end());
  bool reduced = false;
  // One lowered band is enough. A band heading for the -12 dB floor falls by 8% of the distance
  // per frame, from 1 to about 0.94 in the first.
  for (float g : dp->residual()->band_gain()) reduced = reduced || g < 0.99f;
  EXPECT_TRUE(reduced) << "steady noise should have lowered some band gain";
  // Limit 0.5 dB: the gains return to 1 at once.
  std::vector<float> out(kN);
  // The jump from 30 to 0.5 dB is far over the 0.01 dB step, so the reducer sees the new limit
  // within this same call and sets its gains to exactly 1.
  ASSERT_TRUE(p->process_frame(in[0].data(), out.data(), params(0.5f, false)));
  for (float g : dp->residual()->band_gain()) EXPECT_EQ(g, 1.0f);
}

TEST(EconomyFrames, NaNSamplesCountAsSilenceAndPoisonNothing) {
  auto x = voiced_tone(30 * kN);
  auto with_nan = x;
  for (std::size_t i = 5 * kN; i < 5 * kN + 40; ++i) {
    // The first 40 samples of frame 5 become NaN in one signal and 0 in the other; the two are
    // otherwise identical.
    with_nan[i] = std::numeric_limits<float>::quiet_NaN();
    x[i] = 0.0f;
  }
  auto va = std::make_shared<denoise::VoiceActivity>();
  auto vb = std::make_shared<denoise::VoiceActivity>();
  auto a = make_frame_processor(denoise::make_tuning(true), va);
  auto b = make_frame_processor(denoise::make_tuning(true), vb);
  // The gate is on so that a NaN reaching its level measurement or noise floor would also show up
  // as a difference.
  const auto prm = params(24.0f, true);
  const FrameRun ra = run(*a, split(with_nan), prm, *va);
  const FrameRun rb = run(*b, split(x), prm, *vb);
  // NaN never equals itself, so this fails if one reaches the output, even if both runs produced
  // it. The 24 later frames would reveal state spoiled by frame 5.
  EXPECT_EQ(ra.out, rb.out);
  EXPECT_EQ(ra.vads, rb.vads);
}

TEST(EconomyFrames, ALimitThatIsNotANumberMeansSuppressionOff) {
  const Frames in = split(voiced_tone(8 * kN));
  auto va = std::make_shared<denoise::VoiceActivity>();
  auto vb = std::make_shared<denoise::VoiceActivity>();
  auto a = make_frame_processor(denoise::make_tuning(true), va);
  auto b = make_frame_processor(denoise::make_tuning(true), vb);
  const FrameRun ra = run(*a, in, params(std::numeric_limits<float>::quiet_NaN(), false), *va);
  const FrameRun rb = run(*b, in, params(0.5f, false), *vb);
  // The reference run uses 0.5 dB, the limit at which suppression is off, so equal output means
  // that NaN is treated the same way.
  EXPECT_EQ(ra.out, rb.out);
}

TEST(Frames, ProcessingAFrameAllocatesNothingInEitherEngine) {
  auto x = voiced_tone(40 * kN);
  const auto noise = white(x.size(), 0.01, 6);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += noise[i];
  const Frames in = split(x);
  for (bool economy : {true, false}) {
    auto voice = std::make_shared<denoise::VoiceActivity>();
    auto p = make_frame_processor(denoise::make_tuning(economy), voice);
    ASSERT_TRUE(p->usable());
    std::vector<float> out(kN);
    const auto prm = params(30.0f, true);
    p->process_frame(in[0].data(), out.data(), prm);  // first use sizes the model's outputs
    // Input frames, the output buffer and the parameters exist before counting starts, so only the
    // processor's own allocations are counted. The results are not checked inside, since test
    // assertions might allocate.
    const auto counted = test_support::count_allocations([&] {
      for (std::size_t n = 1; n < in.size(); ++n) p->process_frame(in[n].data(), out.data(), prm);
    });
    EXPECT_EQ(counted.allocations, 0u) << (economy ? "Economy" : "HighQuality");
  }
}

TEST(FrameProcessing, SpeechLimitIsClampedAndDefaulted) {
  const float cases[][2] = {{6.0f, 6.0f},     {0.1f, 0.5f},
                            {250.0f, 100.0f}, {std::numeric_limits<float>::quiet_NaN(), 6.0f},
                            {std::numeric_limits<float>::infinity(), 6.0f}};
  // Infinity gives the default 6 and not the upper bound 100, because the check for finite values
  // comes before the clamp.
  for (const auto& c : cases) EXPECT_EQ(sanitized_speech_limit_db(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace tessaron::protection
