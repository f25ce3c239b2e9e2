// Long runs of the threaded denoiser through the chain-facing interface, with blocks of random
// size as an audio engine would deliver them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "apo/src/denoise/denoiser.h"
#include "apo/src/denoise/threaded_denoiser.h"
#include "apo/src/denoise/identity_frame_processor.h"
#include "apo/src/denoise/tests/scripted_processor.h"
#include "apo/src/protection/frame_processing.h"

namespace tessaron::denoise {
namespace {

using testing::wait_until;

#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kScale = 8;  // ThreadSanitizer runs everything many times slower
#else
constexpr std::size_t kScale = 1;
#endif

std::unique_ptr<ThreadedDenoiser> make_identity(std::uint32_t rate) {
  ThreadedDenoiser::Options options;
  options.make_processor = &make_identity_frame_processor;
  auto d = std::make_unique<ThreadedDenoiser>(rate, make_tuning(true), std::move(options));
  wait_until([&] { return d->state() != WorkerState::Starting; });
  return d;
}

struct StreamRun {
  std::vector<float> out;
  std::size_t first_processed = SIZE_MAX;  // index of the output at which playback began
};

// One block as the chain runs it; with `paced`, waits until the worker has caught up, as a
// worker that keeps up with the audio engine's period would have.
void run_block(ThreadedDenoiser& d, const float* in, std::size_t n, bool paced, StreamRun& run,
               const DenoiseParams& params = DenoiseParams{}) {
  d.begin_block(params);
  for (std::size_t i = 0; i < n; ++i) {
    run.out.push_back(d.process(in[i]));
    if (run.first_processed == SIZE_MAX && d.primed()) {
      run.first_processed = run.out.size() - 1;
    }
  }
  d.end_block();
  if (paced) {
    ASSERT_TRUE(wait_until([&] { return d.worker_parked() || d.state() != WorkerState::Running; }));
  }
}

StreamRun run_stream(ThreadedDenoiser& d, const std::vector<float>& input, std::size_t max_block, bool paced,
                     std::uint32_t seed, const DenoiseParams& params = DenoiseParams{}) {
  StreamRun run;
  run.out.reserve(input.size());
  std::mt19937 rng(seed);
  std::size_t fed = 0;
  while (fed < input.size()) {
    const std::size_t n = std::min<std::size_t>(input.size() - fed, 1 + rng() % max_block);
    run_block(d, input.data() + fed, n, paced, run, params);
    fed += n;
  }
  return run;
}

std::vector<float> counting(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i + 1);  // exact below 2^24
  return v;
}

// At 48 kHz with periods up to 10 ms: after priming the output is the input delayed by one
// constant, with no gap and no repeated sample, over 100 s of audio.
TEST(ThreadedStream, EngineRateIsADelayedCopy) {
  auto d = make_identity(48000);
  ASSERT_EQ(d->state(), WorkerState::Running);
  const std::vector<float> input = counting(4'800'000 / kScale);
  const StreamRun run = run_stream(*d, input, 480, true, 11);
  ASSERT_NE(run.first_processed, SIZE_MAX);
  EXPECT_GE(run.first_processed, 960u);
  for (std::size_t i = 0; i < run.first_processed; ++i) ASSERT_EQ(run.out[i], 0.0f) << i;
  const std::size_t delay = run.first_processed;
  for (std::size_t i = run.first_processed; i < run.out.size(); ++i) {
    ASSERT_EQ(run.out[i], input[i - delay]) << "output " << i;
  }
  // The queue stays between 20 and 50 ms plus one frame of framing.
  EXPECT_LE(delay, 2400u + 480u);
  EXPECT_FALSE(d->bypassed());
}

// At 44100 Hz through both converters: after priming the output is exactly what the engine
// makes of the whole input in one go, delayed by one constant.
TEST(ThreadedStream, ConvertedRateMatchesTheEngineRunInOneGo) {
  constexpr std::uint32_t kRate = 44100;
  std::vector<float> input(kRate * 20 / kScale);
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  for (float& x : input) x = noise(rng);
  DenoiseEngine reference(kRate, make_tuning(true), nullptr, FrameProcessorMaker(&make_identity_frame_processor));
  std::vector<float> expected;
  ASSERT_TRUE(reference.process(input.data(), input.size(), DenoiseParams{}, expected));

  auto d = make_identity(kRate);
  ASSERT_EQ(d->state(), WorkerState::Running);
  const StreamRun run = run_stream(*d, input, 440, true, 12);
  ASSERT_NE(run.first_processed, SIZE_MAX);
  EXPECT_GE(run.first_processed, 882u);
  const std::size_t played = run.out.size() - run.first_processed;
  ASSERT_GT(played, input.size() - 4410);
  ASSERT_LE(played, expected.size());
  for (std::size_t k = 0; k < played; ++k) {
    ASSERT_EQ(run.out[run.first_processed + k], expected[k]) << "played sample " << k;
  }
  EXPECT_FALSE(d->bypassed());
}

// The engines the product runs (RNNoise; DeepFilterNet 3 in HighQuality): on the worker, with
// the parameters crossing through the control block, the played output is exactly what the
// same engine makes of the whole input in one go on one thread.
TEST(ThreadedStream, ProductEnginesMatchTheirSingleThreadedRun) {
  for (const std::uint32_t rate : {48000u, 44100u}) {
    for (const bool economy : {true, false}) {
      SCOPED_TRACE(::testing::Message() << rate << (economy ? " Economy" : " HighQuality"));
      std::vector<float> input(rate * 6 / kScale);
      std::mt19937 rng(rate);
      std::normal_distribution<float> noise(0.0f, 0.02f);
      for (std::size_t i = 0; i < input.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double burst = (i / (rate / 2)) % 2 == 0 ? 0.3 : 0.0;  // half a second on, half off
        input[i] = noise(rng) + static_cast<float>(burst * std::sin(2 * std::numbers::pi * 220.0 * t));
      }
      DenoiseParams params;
      params.limit_db = 30.0f;
      params.threshold_db = 2.0f;
      params.gate_enabled = true;
      const FrameProcessorMaker maker(&protection::make_frame_processor);
      DenoiseEngine reference(rate, make_tuning(economy), std::make_shared<VoiceActivity>(), maker);
      ASSERT_TRUE(reference.usable());  // the build embeds both models
      std::vector<float> expected;
      ASSERT_TRUE(reference.process(input.data(), input.size(), params, expected));

      ThreadedOptions options;
      options.make_processor = maker;
      auto d = std::make_unique<ThreadedDenoiser>(rate, make_tuning(economy), std::move(options));
      // A HighQuality model is prepared on the worker first: generous time-out.
      ASSERT_TRUE(wait_until([&] { return d->state() != WorkerState::Starting; },
                             std::chrono::minutes(5)));
      ASSERT_EQ(d->state(), WorkerState::Running);
      const StreamRun run = run_stream(*d, input, 480, true, rate, params);
      ASSERT_NE(run.first_processed, SIZE_MAX);
      const std::size_t played = run.out.size() - run.first_processed;
      ASSERT_GT(played, input.size() / 2);
      ASSERT_LE(played, expected.size());
      double in_energy = 0.0;
      double out_energy = 0.0;
      for (std::size_t k = 0; k < played; ++k) {
        ASSERT_EQ(run.out[run.first_processed + k], expected[k]) << "played sample " << k;
        in_energy += double{input[k]} * input[k];
        out_energy += double{expected[k]} * expected[k];
      }
      // Equal, and not merely both silent: the limit and the gate floor cap the attenuation.
      EXPECT_GT(out_energy, 1e-6 * in_energy);
      EXPECT_FALSE(d->bypassed());
    }
  }
}

// Periods far longer than the queue allows (up to 85 ms against a 50 ms backlog limit) cannot
// play gap-free: the queue alternately runs dry and overflows. What must hold all the same:
// processed samples come in order and never twice, silence fills the rest, and the denoiser
// never falls back to the dry signal.
TEST(ThreadedStream, LongPeriodsStayOrderedAndProcessed) {
  auto d = make_identity(48000);
  ASSERT_EQ(d->state(), WorkerState::Running);
  const std::vector<float> input = counting(2'000'000 / kScale);
  const StreamRun run = run_stream(*d, input, 4096, true, 13);
  float last = 0.0f;
  std::size_t processed = 0;
  for (std::size_t i = 0; i < run.out.size(); ++i) {
    const float y = run.out[i];
    if (y == 0.0f) continue;
    ASSERT_GT(y, last) << "output " << i;
    ASSERT_LT(y, input[i]) << "output " << i << " is not delayed";
    last = y;
    ++processed;
  }
  EXPECT_FALSE(d->bypassed());
  EXPECT_GT(processed, run.out.size() / 2);
}

// The worker runs freely beside a real-time side paced by the clock (four times real time), so
// the two threads really overlap. Whatever the scheduling: silence, processed samples in order
// and never twice, or, should the worker ever fall 400 ms behind, the dry signal for good.
TEST(ThreadedStream, UnpacedWorkerKeepsTheInvariants) {
  constexpr std::uint32_t kRate = 48000;
  constexpr double kSpeed = 4.0;
  auto d = make_identity(kRate);
  ASSERT_EQ(d->state(), WorkerState::Running);
  const std::vector<float> input = counting(kRate * 8 / kScale);
  StreamRun run;
  std::mt19937 rng(14);
  const auto start = std::chrono::steady_clock::now();
  std::size_t fed = 0;
  while (fed < input.size()) {
    const std::size_t n = std::min<std::size_t>(input.size() - fed, 1 + rng() % 480);
    run_block(*d, input.data() + fed, n, false, run);
    fed += n;
    std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(fed) / kRate / kSpeed));
  }
  float last = 0.0f;
  bool dry = false;
  for (std::size_t i = 0; i < run.out.size(); ++i) {
    const float y = run.out[i];
    if (dry || y == input[i]) {
      dry = true;
      ASSERT_EQ(y, input[i]) << "output " << i << " after the fall-back to dry";
      continue;
    }
    if (y == 0.0f) continue;
    ASSERT_GT(y, last) << "output " << i;
    last = y;
  }
  EXPECT_EQ(dry, d->bypassed());
  // Without a fall-back processed samples came at least every 400 ms of the 8 s played.
  if (!dry) {
    EXPECT_GT(last, 0.0f);
  }
}

}  // namespace
}  // namespace tessaron::denoise
