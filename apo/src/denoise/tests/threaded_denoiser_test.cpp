// The threaded denoiser's states, driven from the test thread as the real-time side, with
// frame processors that misbehave on cue. Values pushed are distinct integers, so every output
// shows whether it is dry, silent, or which processed sample it is.
#include "apo/src/denoise/threaded_denoiser.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "apo/src/denoise/tests/scripted_processor.h"

namespace tessaron::denoise {
namespace {

using testing::ProcessorScript;
using testing::scripted_maker;
using testing::wait_until;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kPrime = 960;
constexpr std::size_t kBacklog = 2400;
constexpr std::uint64_t kStarveLimit = 19200;
constexpr std::size_t kCapacity = 15360;

std::unique_ptr<ThreadedDenoiser> make(const std::shared_ptr<ProcessorScript>& script,
                                       std::size_t stack_bytes = kWorkerStackBytes) {
  ThreadedDenoiser::Options options;
  options.make_processor = scripted_maker(script);
  options.stack_bytes = stack_bytes;
  return std::make_unique<ThreadedDenoiser>(kRate, make_tuning(true), std::move(options));
}

void wait_running(ThreadedDenoiser& d) {
  ASSERT_TRUE(wait_until([&] { return d.state() == WorkerState::Running; }));
}

// Pushes values first .. first + count - 1 without taking, wakes the worker and waits until it
// has processed all of them and sleeps again.
void feed(ThreadedDenoiser& d, float first, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) d.push(first + static_cast<float>(i));
  d.wake();
  ASSERT_TRUE(wait_until([&] { return d.worker_parked(); }));
}

TEST(ThreadedDenoiser, SizesFollowTheRate) {
  auto script = std::make_shared<ProcessorScript>();
  auto d = make(script);
  EXPECT_EQ(d->sizes().prime_samples, kPrime);
  EXPECT_EQ(d->sizes().max_backlog_samples, kBacklog);
  EXPECT_EQ(d->sizes().starve_limit_samples, kStarveLimit);
  EXPECT_EQ(d->sizes().ring_capacity, kCapacity);
}

// While the engine is being built the output is dry; once the worker runs, at least 20 ms of
// silence precede the first processed sample, and from then on nothing is missing.
TEST(ThreadedDenoiser, DryWhileBuildingThenSilenceThenProcessed) {
  auto script = std::make_shared<ProcessorScript>();
  script->hold_build = true;
  auto d = make(script);
  ASSERT_TRUE(wait_until([&] { return script->build_entered.load(); }));
  for (int i = 1; i <= 1000; ++i) {
    d->push(static_cast<float>(-i));
    ASSERT_EQ(d->take(static_cast<float>(-i)), static_cast<float>(-i));
  }
  d->wake();
  EXPECT_EQ(d->state(), WorkerState::Starting);
  EXPECT_FALSE(d->gate_open());
  EXPECT_EQ(d->voice_activity(), kVoiceUnknown);

  script->hold_build = false;
  wait_running(*d);
  std::vector<float> out;
  float next = 1.0f;
  for (int block = 0; block < 10; ++block) {
    for (int i = 0; i < 480; ++i, next += 1.0f) {
      d->push(next);
      out.push_back(d->take(next));
    }
    d->wake();
    ASSERT_TRUE(wait_until([&] { return d->worker_parked(); }));
  }
  std::size_t silent = 0;
  while (silent < out.size() && out[silent] == 0.0f) ++silent;
  EXPECT_GE(silent, kPrime);
  ASSERT_LT(silent, out.size());
  for (std::size_t i = silent; i < out.size(); ++i) {
    ASSERT_EQ(out[i], static_cast<float>(i - silent + 1)) << "output " << i;
  }
  EXPECT_FALSE(d->bypassed());
}

// An engine that never becomes usable, or whose build throws: the worker ends with state
// Stopped, the very first take() returns the dry sample and the denoiser stays bypassed.
TEST(ThreadedDenoiser, UnusableOrThrowingEngineBypassesAtOnce) {
  for (int variant = 0; variant < 2; ++variant) {
    auto script = std::make_shared<ProcessorScript>();
    script->usable = false;
    script->throw_in_build = variant == 0;
    auto d = make(script);
    ASSERT_TRUE(wait_until([&] { return d->state() == WorkerState::Stopped; })) << variant;
    // The worker has released its engine.
    ASSERT_TRUE(wait_until([&] { return script->alive.load() == 0; }));
    EXPECT_TRUE(script->build_finished);
    for (int i = 1; i <= 3000; ++i) {
      d->push(static_cast<float>(i));
      ASSERT_EQ(d->take(static_cast<float>(i)), static_cast<float>(i)) << variant;
      ASSERT_TRUE(d->bypassed());
    }
    d->wake();
    EXPECT_FALSE(d->gate_open());
    EXPECT_EQ(d->voice_activity(), kVoiceUnknown);
    EXPECT_EQ(script->frames_entered.load(), 0);
  }
}

TEST(ThreadedDenoiser, WorkerThatCannotStartBypassesAtOnce) {
  auto script = std::make_shared<ProcessorScript>();
  // No system hands out a stack of a petabyte.
  auto d = make(script, std::size_t{1} << 50);
  EXPECT_FALSE(d->has_worker());
  EXPECT_EQ(d->state(), WorkerState::Stopped);
  d->push(5.0f);
  EXPECT_EQ(d->take(5.0f), 5.0f);
  EXPECT_TRUE(d->bypassed());
  d->wake();
  EXPECT_FALSE(script->build_entered);
}

// A frame error stops the worker; what it had queued is still played, then the dry signal.
TEST(ThreadedDenoiser, FrameErrorDrainsThenBypasses) {
  auto script = std::make_shared<ProcessorScript>();
  script->fail_at_frame = 3;
  auto d = make(script);
  wait_running(*d);
  feed(*d, 1.0f, 1440);
  ASSERT_EQ(d->output_queued(), 1440u);
  EXPECT_EQ(d->take(-1.0f), 1.0f);  // primes and starts playing
  for (std::size_t i = 0; i < 480; ++i) d->push(1441.0f + static_cast<float>(i));
  d->wake();
  ASSERT_TRUE(wait_until([&] { return d->state() == WorkerState::Stopped; }));
  EXPECT_EQ(d->voice_activity(), kVoiceUnknown);
  EXPECT_FALSE(d->gate_open());
  for (int i = 2; i <= 1440; ++i) ASSERT_EQ(d->take(-1.0f), static_cast<float>(i));
  EXPECT_FALSE(d->bypassed());
  EXPECT_EQ(d->take(-7.0f), -7.0f);
  EXPECT_TRUE(d->bypassed());
  d->push(9.0f);
  EXPECT_EQ(d->take(9.0f), 9.0f);
  ASSERT_TRUE(wait_until([&] { return script->alive.load() == 0; }));
}

// A worker that fails before playback began: what it queued is not played at all.
TEST(ThreadedDenoiser, FrameErrorBeforePlaybackBypassesAtOnce) {
  auto script = std::make_shared<ProcessorScript>();
  script->fail_at_frame = 2;
  auto d = make(script);
  wait_running(*d);
  feed(*d, 1.0f, 960);
  for (std::size_t i = 0; i < 480; ++i) d->push(961.0f + static_cast<float>(i));
  d->wake();
  ASSERT_TRUE(wait_until([&] { return d->state() == WorkerState::Stopped; }));
  ASSERT_EQ(d->output_queued(), 960u);
  EXPECT_EQ(d->take(-1.0f), -1.0f);
  EXPECT_TRUE(d->bypassed());
}

// A worker that stops producing: silence for 400 ms of calls, then the dry signal for good;
// the worker is told to stop and ends as soon as its frame returns, leaving the state Running.
TEST(ThreadedDenoiser, StalledWorkerStarvesToBypass) {
  auto script = std::make_shared<ProcessorScript>();
  script->stall = true;
  auto d = make(script);
  wait_running(*d);
  for (int i = 0; i < 480; ++i) d->push(1.0f);
  d->wake();
  ASSERT_TRUE(wait_until([&] { return script->frames_entered.load() == 1; }));
  for (std::uint64_t call = 1; call < kStarveLimit; ++call) {
    ASSERT_EQ(d->take(-2.0f), 0.0f) << "call " << call;
  }
  EXPECT_FALSE(d->bypassed());
  EXPECT_EQ(d->take(-3.0f), -3.0f);
  EXPECT_TRUE(d->bypassed());
  const FallbackCounts counts = d->fallbacks();
  EXPECT_EQ(counts.priming_silence_samples, kStarveLimit - 1);
  EXPECT_EQ(counts.underruns, 0u);
  EXPECT_TRUE(counts.bypassed);

  script->stall = false;
  ASSERT_TRUE(wait_until([&] { return script->alive.load() == 0; }));
  EXPECT_EQ(d->state(), WorkerState::Running);
  d->push(4.0f);
  EXPECT_EQ(d->take(4.0f), 4.0f);
  EXPECT_EQ(d->gate_open(), false);
  EXPECT_EQ(d->voice_activity(), kVoiceUnknown);
}

// A queue that runs dry goes silent and primes again; every processed sample starts the starve
// count afresh, so two long underruns in a row do not add up to a bypass.
TEST(ThreadedDenoiser, UnderrunRePrimesAndProcessedOutputResetsTheStarveCount) {
  auto script = std::make_shared<ProcessorScript>();
  auto d = make(script);
  wait_running(*d);
  feed(*d, 1.0f, kPrime);
  for (int i = 1; i <= 960; ++i) ASSERT_EQ(d->take(-1.0f), static_cast<float>(i));
  for (std::uint64_t call = 1; call < kStarveLimit - 1; ++call) ASSERT_EQ(d->take(-1.0f), 0.0f);
  EXPECT_FALSE(d->primed());
  EXPECT_FALSE(d->bypassed());

  // Fewer than prime_samples queued: still silent, and the call still counts (one short of
  // the limit here).
  feed(*d, 961.0f, 480);
  EXPECT_EQ(d->take(-1.0f), 0.0f);
  EXPECT_FALSE(d->bypassed());
  feed(*d, 1441.0f, 480);
  for (int i = 961; i <= 1920; ++i) ASSERT_EQ(d->take(-1.0f), static_cast<float>(i));
  for (std::uint64_t call = 1; call < kStarveLimit; ++call) ASSERT_EQ(d->take(-1.0f), 0.0f);
  EXPECT_FALSE(d->bypassed());
  EXPECT_EQ(d->fallbacks().underruns, 2u);
  EXPECT_EQ(d->fallbacks().underrun_silence_samples, (kStarveLimit - 2) + 1 + (kStarveLimit - 1));
  EXPECT_EQ(d->fallbacks().priming_silence_samples, 0u);
  EXPECT_EQ(d->take(-5.0f), -5.0f);
  EXPECT_TRUE(d->bypassed());
  EXPECT_TRUE(d->fallbacks().bypassed);
}

// 60 ms queued: every call consumes two samples and plays the second until 50 ms remain, then
// one per call again.
TEST(ThreadedDenoiser, BacklogAboveFiftyMsSkipsOneSamplePerCall) {
  auto script = std::make_shared<ProcessorScript>();
  auto d = make(script);
  wait_running(*d);
  feed(*d, 1.0f, 2880);
  ASSERT_EQ(d->output_queued(), 2880u);
  for (int k = 0; k < 240; ++k) ASSERT_EQ(d->take(-1.0f), static_cast<float>(2 * k + 2)) << k;
  EXPECT_EQ(d->output_queued(), kBacklog);
  EXPECT_EQ(d->fallbacks().skipped_samples, 240u);
  for (int v = 481; v <= 2880; ++v) ASSERT_EQ(d->take(-1.0f), static_cast<float>(v));
  EXPECT_EQ(d->take(-1.0f), 0.0f);
  EXPECT_EQ(d->fallbacks().skipped_samples, 240u);
  EXPECT_EQ(d->fallbacks().underruns, 1u);
}

// A batch larger than the room left in the output ring: its first part is queued, the rest is
// dropped. Reading back (with backlog skipping) shows exactly which samples made it.
TEST(ThreadedDenoiser, OutputRingOverflowDropsTheRestOfTheBatch) {
  auto script = std::make_shared<ProcessorScript>();
  auto d = make(script);
  wait_running(*d);
  feed(*d, 1.0f, 14400);
  feed(*d, 14401.0f, 1440);
  ASSERT_EQ(d->output_queued(), kCapacity);
  const int skipping = static_cast<int>(kCapacity - kBacklog) / 2;
  for (int k = 0; k < skipping; ++k) ASSERT_EQ(d->take(-1.0f), static_cast<float>(2 * k + 2)) << k;
  for (int v = 2 * skipping + 1; v <= static_cast<int>(kCapacity); ++v) {
    ASSERT_EQ(d->take(-1.0f), static_cast<float>(v));
  }
  EXPECT_EQ(d->take(-1.0f), 0.0f);  // 15361 .. 15840 were dropped
  EXPECT_EQ(d->fallbacks().discarded_output_samples, 15840u - kCapacity);
}

// A full input ring loses the sample for the worker; take() goes on regardless.
TEST(ThreadedDenoiser, InputRingOverflowLosesTheNewestSamples) {
  auto script = std::make_shared<ProcessorScript>();
  auto d = make(script);
  wait_running(*d);
  ASSERT_TRUE(wait_until([&] { return d->worker_parked(); }));
  // Nobody wakes the parked worker, so nothing is consumed while these go in.
  for (std::size_t i = 1; i <= kCapacity + 10; ++i) {
    d->push(static_cast<float>(i));
    ASSERT_EQ(d->take(static_cast<float>(i)), 0.0f);
  }
  d->wake();
  ASSERT_TRUE(wait_until([&] { return d->worker_parked(); }));
  EXPECT_EQ(d->output_queued(), kCapacity);
  EXPECT_EQ(script->frames_done.load(), static_cast<std::int64_t>(kCapacity / 480));
  EXPECT_EQ(d->fallbacks().lost_input_samples, 10u);
  EXPECT_TRUE(d->settled());
}

// Destroying the denoiser while its engine is still being built waits for the build, and the
// worker then sees stop before it processes anything.
TEST(ThreadedDenoiser, DestroyWaitsForAnEngineBuildInProgress) {
  auto script = std::make_shared<ProcessorScript>();
  script->hold_build = true;
  auto d = make(script);
  ASSERT_TRUE(wait_until([&] { return script->build_entered.load(); }));
  std::atomic<bool> destroyed{false};
  std::thread owner([&] {
    d.reset();
    destroyed = true;
  });
  // Gives a destroy that does not wait the time to return; a correct one cannot.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(destroyed);
  EXPECT_FALSE(script->build_finished);
  script->hold_build = false;
  owner.join();
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(script->build_finished);
  EXPECT_EQ(script->alive.load(), 0);
  EXPECT_EQ(script->frames_entered.load(), 0);
}

// Parameters reach the worker through the control block (with its initial values before the
// chain writes any), and the worker's gate and voice reports come back the same way.
TEST(ThreadedDenoiser, ControlBlockCarriesParamsGateAndVoice) {
  auto script = std::make_shared<ProcessorScript>();
  auto d = make(script);
  wait_running(*d);
  feed(*d, 1.0f, 480);
  EXPECT_EQ(script->last_limit_db.load(), 100.0f);
  EXPECT_EQ(script->last_threshold_db.load(), 2.0f);
  EXPECT_TRUE(script->last_gate_enabled);
  EXPECT_TRUE(script->last_long_hold);
  EXPECT_FALSE(d->gate_open());
  EXPECT_EQ(d->voice_activity(), kNoVoice);

  DenoiseParams params;
  params.limit_db = 17.5f;
  params.threshold_db = -3.0f;
  params.gate_enabled = false;
  params.long_hold = false;
  d->set_params(params);
  script->gate_hold = 5;
  script->voice = true;
  feed(*d, 481.0f, 480);
  EXPECT_EQ(script->last_limit_db.load(), 17.5f);
  EXPECT_EQ(script->last_threshold_db.load(), -3.0f);
  EXPECT_FALSE(script->last_gate_enabled);
  EXPECT_FALSE(script->last_long_hold);
  EXPECT_TRUE(d->gate_open());
  EXPECT_EQ(d->voice_activity(), kVoice);

  script->gate_hold = 0;
  script->voice = false;
  feed(*d, 961.0f, 480);
  EXPECT_FALSE(d->gate_open());
  EXPECT_EQ(d->voice_activity(), kNoVoice);
}

}  // namespace
}  // namespace tessaron::denoise
