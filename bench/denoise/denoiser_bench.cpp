// Cost of one 10 ms block (480 samples at 48 kHz) on the real-time side of the threaded
// denoiser, beside the reference: the same samples copied one by one through a function the
// compiler cannot see into. The worker is given time to catch up between blocks, outside the
// timing, as a real worker would have between audio periods.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "apo/src/denoise/denoiser.h"
#include "apo/src/denoise/threaded_denoiser.h"
#include "apo/src/denoise/identity_frame_processor.h"
#include "lib/ring/sample_ring.h"

namespace {

using namespace tessaron;

constexpr std::size_t kBlock = 480;

std::vector<float> block_input() {
  std::vector<float> in(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) in[i] = 0.001f * static_cast<float>(i % 97);
  return in;
}

[[gnu::noinline]] float pass(float x) { return x; }

void BM_ReferenceCopy(benchmark::State& state) {
  const std::vector<float> in = block_input();
  std::vector<float> out(kBlock);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) out[i] = pass(in[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ReferenceCopy);

void BM_RingPushPop(benchmark::State& state) {
  auto ring = ring::make_sample_ring(15360);
  const std::vector<float> in = block_input();
  std::vector<float> out(kBlock);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      ring->producer.push(in[i]);
      ring->consumer.pop(out[i]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_RingPushPop);

void BM_ThreadedRealtimeBlock(benchmark::State& state) {
  denoise::ThreadedDenoiser::Options options;
  options.make_processor = &denoise::make_identity_frame_processor;
  auto d = std::make_unique<denoise::ThreadedDenoiser>(48000, denoise::make_tuning(true), std::move(options));
  denoise::ThreadedDenoiser& t = *d;
  while (t.state() == denoise::WorkerState::Starting) std::this_thread::yield();
  const std::vector<float> in = block_input();
  std::vector<float> out(kBlock);
  for (auto _ : state) {
    d->begin_block(denoise::DenoiseParams{});
    for (std::size_t i = 0; i < kBlock; ++i) out[i] = d->process(in[i]);
    d->end_block();
    benchmark::DoNotOptimize(out.data());
    state.PauseTiming();
    while (!t.worker_parked() && t.state() == denoise::WorkerState::Running) std::this_thread::yield();
    state.ResumeTiming();
  }
  if (t.bypassed()) state.SkipWithError("the denoiser fell back to the dry signal");
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ThreadedRealtimeBlock);

// The inline variant runs the engine itself: framing, and at 44100 Hz both converters.
void BM_InlineBlock(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  auto d = denoise::Denoiser::create_inline(rate, denoise::make_tuning(true),
                                            denoise::FrameProcessorMaker(&denoise::make_identity_frame_processor));
  const std::vector<float> in = block_input();
  std::vector<float> out(kBlock);
  for (auto _ : state) {
    d->begin_block(denoise::DenoiseParams{});
    for (std::size_t i = 0; i < kBlock; ++i) out[i] = d->process(in[i]);
    d->end_block();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_InlineBlock)->Arg(48000)->Arg(44100)->Arg(22050);

}  // namespace

BENCHMARK_MAIN();
