// One forward plus one inverse real transform of 960 points (the denoisers' frame), ours
// against FFTW's single-precision plans measured for this machine, in the same run.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <complex>
#include <random>
#include <vector>

#include "lib/fft/real_fft.h"

namespace {

std::vector<float> noise(std::size_t n) {
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (auto& v : x) v = dist(gen);
  return x;
}

void BM_Tessaron(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto fft = tessaron::fft::RealFft::plan(n);
  if (!fft) {
    state.SkipWithError("no plan");
    return;
  }
  const auto x = noise(n);
  std::vector<float> y(n);
  std::vector<std::complex<float>> spec(n / 2 + 1);
  std::vector<float> work(fft->work_size());
  for (auto _ : state) {
    fft->forward(x.data(), spec.data(), work.data());
    fft->inverse(spec.data(), y.data(), work.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
}

void BM_Fftw(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  float* x = fftwf_alloc_real(n);
  float* y = fftwf_alloc_real(n);
  fftwf_complex* spec = fftwf_alloc_complex(n / 2 + 1);
  // Planning with FFTW_MEASURE overwrites the arrays, so the input is filled afterwards.
  fftwf_plan fwd = fftwf_plan_dft_r2c_1d(static_cast<int>(n), x, spec, FFTW_MEASURE);
  // c2r may use the spectrum as scratch; the next forward transform rewrites it anyway.
  fftwf_plan inv = fftwf_plan_dft_c2r_1d(static_cast<int>(n), spec, y, FFTW_MEASURE);
  const auto init = noise(n);
  std::copy(init.begin(), init.end(), x);
  for (auto _ : state) {
    fftwf_execute(fwd);
    fftwf_execute(inv);
    benchmark::DoNotOptimize(y);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(fwd);
  fftwf_destroy_plan(inv);
  fftwf_free(spec);
  fftwf_free(y);
  fftwf_free(x);
}

}  // namespace

BENCHMARK(BM_Tessaron)->Arg(960)->Arg(480)->Arg(1920);
BENCHMARK(BM_Fftw)->Arg(960)->Arg(480)->Arg(1920);
BENCHMARK_MAIN();
