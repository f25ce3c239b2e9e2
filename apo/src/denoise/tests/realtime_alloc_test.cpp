// The threaded denoiser's real-time side must not allocate: this program links the counting
// allocation functions and counts every allocation made by the test thread while it acts as
// the audio engine's real-time thread.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "apo/src/denoise/denoiser.h"
#include "apo/src/denoise/threaded_denoiser.h"
#include "apo/src/denoise/identity_frame_processor.h"
#include "apo/src/denoise/tests/scripted_processor.h"
#include "tests/support/allocation_counter.h"

namespace tessaron::denoise {
namespace {

using testing::ProcessorScript;
using testing::scripted_maker;
using testing::wait_until;

// Runs `blocks` blocks of random size through the chain-facing calls, counting allocations of
// this thread inside them only, and waits for the worker between blocks outside the count.
std::size_t count_blocks(ThreadedDenoiser& d, int blocks, bool wait_for_worker) {
  std::mt19937 rng(3);
  std::size_t allocations = 0;
  float x = 1.0f;
  for (int b = 0; b < blocks; ++b) {
    const std::size_t n = 1 + rng() % 480;
    allocations += test_support::count_allocations([&] {
                     d.begin_block(DenoiseParams{});
                     for (std::size_t i = 0; i < n; ++i) x = d.process(x + 1.0f) + 1.0f;
                     d.end_block();
                   }).allocations;
    if (wait_for_worker) {
      EXPECT_TRUE(wait_until([&] { return d.worker_parked() || d.state() == WorkerState::Stopped; }));
    }
  }
  return allocations;
}

TEST(RealtimeAllocations, CountingSeesAllocations) {
  std::vector<float>* v = nullptr;
  const auto counted = test_support::count_allocations([&] { v = test_support::escape(new std::vector<float>(100)); });
  delete v;
  EXPECT_EQ(counted.allocations, 2u);
}

// Starting (dry), priming (silence), playing, skipping and re-priming, waking a parked worker.
TEST(RealtimeAllocations, ThreadedRunningPathAllocatesNothing) {
  auto script = std::make_shared<ProcessorScript>();
  script->hold_build = true;
  ThreadedDenoiser::Options options;
  options.make_processor = scripted_maker(script);
  auto d = std::make_unique<ThreadedDenoiser>(48000, make_tuning(true), std::move(options));
  EXPECT_EQ(count_blocks(*d, 50, false), 0u);  // Starting
  script->hold_build = false;
  ASSERT_TRUE(wait_until([&] { return d->state() == WorkerState::Running; }));
  EXPECT_EQ(count_blocks(*d, 3000, true), 0u);
  EXPECT_FALSE(d->bypassed());
  // Unpaced the test outruns the worker: overflow, skipping, underruns, perhaps a bypass.
  EXPECT_EQ(count_blocks(*d, 3000, false), 0u);
}

// Draining a failed worker's output and the fall-back to the dry signal.
TEST(RealtimeAllocations, ThreadedFailurePathAllocatesNothing) {
  auto script = std::make_shared<ProcessorScript>();
  script->fail_at_frame = 20;
  ThreadedDenoiser::Options options;
  options.make_processor = scripted_maker(script);
  auto d = std::make_unique<ThreadedDenoiser>(48000, make_tuning(true), std::move(options));
  ASSERT_TRUE(wait_until([&] { return d->state() == WorkerState::Running; }));
  EXPECT_EQ(count_blocks(*d, 100, true), 0u);
  ASSERT_TRUE(wait_until([&] { return d->state() == WorkerState::Stopped; }));
  EXPECT_EQ(count_blocks(*d, 200, false), 0u);
  EXPECT_TRUE(d->bypassed());
}

}  // namespace
}  // namespace tessaron::denoise
