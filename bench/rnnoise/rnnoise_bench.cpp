// Cost of one RNNoise frame (480 samples, 10 ms at 48 kHz) on speech-like input, of the whole
// Economy frame processing around it, and of one 960-point real FFT as the reference unit
// (the frame runs two forward transforms and one inverse).
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "apo/src/engines/rnnoise/rnnoise_engine.h"
#include "apo/src/protection/frame_processing.h"
#include "lib/fft/real_fft.h"

namespace {

constexpr std::size_t kN = tessaron::rnnoise::kFrameSize;

// Two seconds of a voiced-like signal with a wandering pitch, syllable-rate amplitude and
// background noise, in [-1, 1].
std::vector<float> speech_like() {
  // The fixed seed gives every benchmark the same samples, so runs can be compared with each
  // other.
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0.0, 0.003);
  std::vector<float> x(96000);
  double phase = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    const double f0 = 140.0 + 40.0 * std::sin(2.0 * std::numbers::pi * 1.3 * t);
    // The phase is summed step by step because the pitch moves between 100 and 180 Hz; computing
    // it as pitch times time would distort the glide. The 20 harmonics below top out at 3600 Hz,
    // far under the 24 kHz Nyquist limit.
    phase += 2.0 * std::numbers::pi * f0 / 48000.0;
    const double envelope = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 4.0 * t);
    double v = 0.0;
    for (int h = 1; h <= 20; ++h) v += std::sin(h * phase) / h;
    x[i] = static_cast<float>(0.05 * envelope * v + noise(rng));
  }
  return x;
}

void BM_RnnoiseFrame(benchmark::State& state) {
  const auto x = speech_like();
  std::vector<float> in(x.size());
  // RNNoise works on floats in the 16-bit sample range, so the [-1, 1] signal is scaled up before
  // the timed loop. The Economy benchmark below feeds the unscaled signal.
  for (std::size_t i = 0; i < x.size(); ++i) in[i] = x[i] * 32768.0f;
  auto engine = tessaron::rnnoise::RnnoiseEngine::create();
  std::vector<float> out(kN);
  std::size_t start = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine->process_frame(out, std::span<const float>(in.data() + start, kN)));
    benchmark::ClobberMemory();
    // Frames follow one another, so the engine's state sees a continuous signal until the wrap.
    // With 96000 samples the modulus is 95521: the last start is 95520, and the next, 96000, wraps
    // to 479, so a full frame always fits.
    start = (start + kN) % (in.size() - kN + 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RnnoiseFrame);

void BM_EconomyFrame(benchmark::State& state) {
  const auto x = speech_like();
  auto voice = std::make_shared<tessaron::denoise::VoiceActivity>();
  auto p = tessaron::protection::make_frame_processor(tessaron::denoise::make_tuning(true), voice);
  tessaron::denoise::DenoiseParams params;
  params.limit_db = 30.0f;
  params.gate_enabled = true;
  std::vector<float> out(kN);
  std::size_t start = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p->process_frame(x.data() + start, out.data(), params));
    benchmark::ClobberMemory();
    start = (start + kN) % (x.size() - kN + 1);
  }
  // One item is one frame, so the reported rate reads as frames per second; 100 per second is real
  // time.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EconomyFrame);

void BM_RealFft960(benchmark::State& state) {
  const auto plan = tessaron::fft::RealFft::plan(2 * kN);
  const auto x = speech_like();
  // A real transform of 960 points has 481 distinct bins, from DC to Nyquist inclusive.
  std::vector<std::complex<float>> spectrum(kN + 1);
  std::vector<float> work(plan->work_size());
  std::size_t start = 0;
  for (auto _ : state) {
    plan->forward(x.data() + start, spectrum.data(), work.data());
    benchmark::DoNotOptimize(spectrum.data());
    benchmark::ClobberMemory();
    // The window is two frames long but moves by one, so successive inputs overlap by half; the
    // smaller modulus keeps all 960 samples inside the signal.
    start = (start + kN) % (x.size() - 2 * kN + 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RealFft960);

}  // namespace

BENCHMARK_MAIN();
