// Cost of each converter per second of audio, run chunk by chunk as the denoiser runs it. The
// "core_%" counter is that cost as a share of one core in real time (1 s of audio per second).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "lib/resample/resampler.h"

namespace {

using tessaron::resample::Resampler;

void run_one_second(benchmark::State& state, std::unique_ptr<Resampler> r, double in_rate) {
  if (!r) {
    state.SkipWithError("converter not built");
    return;
  }
  // A second of a 1 kHz tone plus a chunk, so that the last chunk of the second always fits.
  std::vector<float> in(static_cast<std::size_t>(in_rate) + 4096);
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / in_rate));
  }
  std::vector<float> out(8192);
  const auto second = static_cast<std::size_t>(in_rate);
  for (auto _ : state) {
    std::size_t pos = 0;
    while (pos < second) {
      std::size_t consumed = 0, produced = 0;
      if (!r->process(in.data() + pos, in.size() - pos, out.data(), out.size(), consumed, produced)) {
        state.SkipWithError("converter failed");
        return;
      }
      pos += consumed;
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["core_%"] =
      benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FftUp44100(benchmark::State& s) { run_one_second(s, tessaron::resample::make_fft_resampler(44100, 48000, 480), 44100); }
void BM_FftDown44100(benchmark::State& s) { run_one_second(s, tessaron::resample::make_fft_resampler(48000, 44100, 441), 48000); }
void BM_FftUp16000(benchmark::State& s) { run_one_second(s, tessaron::resample::make_fft_resampler(16000, 48000, 480), 16000); }
void BM_FftDown16000(benchmark::State& s) { run_one_second(s, tessaron::resample::make_fft_resampler(48000, 16000, 160), 48000); }
void BM_SincUp22050(benchmark::State& s) {
  run_one_second(s, tessaron::resample::make_sinc_resampler(48000.0 / 22050.0, 480, 0), 22050);
}
void BM_SincDown22050(benchmark::State& s) {
  run_one_second(s, tessaron::resample::make_sinc_resampler(22050.0 / 48000.0, 0, 480), 48000);
}
void BM_SincUp44100(benchmark::State& s) {
  run_one_second(s, tessaron::resample::make_sinc_resampler(48000.0 / 44100.0, 480, 0), 44100);
}
void BM_SincDown44100(benchmark::State& s) {
  run_one_second(s, tessaron::resample::make_sinc_resampler(44100.0 / 48000.0, 0, 480), 48000);
}

}  // namespace

BENCHMARK(BM_FftUp44100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FftDown44100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FftUp16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FftDown16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SincUp22050)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SincDown22050)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SincUp44100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SincDown44100)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
