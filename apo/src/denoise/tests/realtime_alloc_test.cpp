// The threaded denoiser's real-time side must not allocate: this program replaces the global
// allocation functions and counts every allocation made by the test thread while it acts as
// the audio engine's real-time thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "apo/src/denoise/denoiser.h"
#include "apo/src/denoise/identity_frame_processor.h"
#include "apo/src/denoise/tests/scripted_processor.h"

namespace {

thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;

void* counted_alloc(std::size_t size, std::size_t align) {
  if (t_counting) ++t_allocations;
  if (size == 0) size = 1;
  void* p = align <= alignof(std::max_align_t) ? std::malloc(size)
                                                : std::aligned_alloc(align, (size + align - 1) / align * align);
  return p;
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = counted_alloc(size, 0)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_alloc(size, 0)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, 0); }
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = counted_alloc(size, static_cast<std::size_t>(align))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = counted_alloc(size, static_cast<std::size_t>(align))) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace tessaron::denoise {
namespace {

using testing::ProcessorScript;
using testing::scripted_maker;
using testing::wait_until;

// Runs `blocks` blocks of random size through the chain-facing calls, counting allocations of
// this thread inside them only, and waits for the worker between blocks outside the count.
std::size_t count_blocks(Denoiser& d, int blocks, bool wait_for_worker) {
  std::mt19937 rng(3);
  std::size_t allocations = 0;
  float x = 1.0f;
  for (int b = 0; b < blocks; ++b) {
    const std::size_t n = 1 + rng() % 480;
    t_allocations = 0;
    t_counting = true;
    d.begin_block(DenoiseParams{});
    for (std::size_t i = 0; i < n; ++i) x = d.process(x + 1.0f) + 1.0f;
    d.end_block();
    t_counting = false;
    allocations += t_allocations;
    if (wait_for_worker) {
      ThreadedDenoiser& t = *d.threaded_denoiser();
      EXPECT_TRUE(wait_until([&] { return t.worker_parked() || t.state() == WorkerState::Stopped; }));
    }
  }
  return allocations;
}

TEST(RealtimeAllocations, CountingSeesAllocations) {
  t_allocations = 0;
  t_counting = true;
  auto* v = new std::vector<float>(100);
  t_counting = false;
  delete v;
  EXPECT_EQ(t_allocations, 2u);
}

// Starting (dry), priming (silence), playing, skipping and re-priming, waking a parked worker.
TEST(RealtimeAllocations, ThreadedRunningPathAllocatesNothing) {
  auto script = std::make_shared<ProcessorScript>();
  script->hold_build = true;
  ThreadedDenoiser::Options options;
  options.make_processor = scripted_maker(script);
  auto d = Denoiser::create_threaded(48000, make_tuning(true), std::move(options));
  EXPECT_EQ(count_blocks(*d, 50, false), 0u);  // Starting
  script->hold_build = false;
  ASSERT_TRUE(wait_until([&] { return d->threaded_denoiser()->state() == WorkerState::Running; }));
  EXPECT_EQ(count_blocks(*d, 3000, true), 0u);
  EXPECT_FALSE(d->threaded_denoiser()->bypassed());
  // Unpaced the test outruns the worker: overflow, skipping, underruns, perhaps a bypass.
  EXPECT_EQ(count_blocks(*d, 3000, false), 0u);
}

// Draining a failed worker's output and the fall-back to the dry signal.
TEST(RealtimeAllocations, ThreadedFailurePathAllocatesNothing) {
  auto script = std::make_shared<ProcessorScript>();
  script->fail_at_frame = 20;
  ThreadedDenoiser::Options options;
  options.make_processor = scripted_maker(script);
  auto d = Denoiser::create_threaded(48000, make_tuning(true), std::move(options));
  ASSERT_TRUE(wait_until([&] { return d->threaded_denoiser()->state() == WorkerState::Running; }));
  EXPECT_EQ(count_blocks(*d, 100, true), 0u);
  ASSERT_TRUE(wait_until([&] { return d->threaded_denoiser()->state() == WorkerState::Stopped; }));
  EXPECT_EQ(count_blocks(*d, 200, false), 0u);
  EXPECT_TRUE(d->threaded_denoiser()->bypassed());
}

}  // namespace
}  // namespace tessaron::denoise
