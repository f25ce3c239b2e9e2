// What hum removal costs, beside one Biquad and the Economy chain (word 0x7F9, inline
// denoiser, hum removal left out) measured in the same run, 48000 Hz mono, 10 ms blocks.
//
// BM_HumRemoverIdle: noise in syllables; the stage only listens (decimation and a quarter-rate
// spectrum every 128 ms). BM_HumRemoverIdleOnVoice: the same on a hum-free voiced tone. BM_HumRemoverTracking: the same with a 50 Hz series under it, the
// stage engaged before timing starts (table learning, loop, 40 ms refreshes, analyses).
//
// The "rtf" counter is processing time divided by audio time.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "apo/src/dsp/biquad.h"
#include "apo/src/dsp/hum/remover.h"
#include "apo/src/dsp/voice_chain.h"
#include "apo/src/protection/frame_processing.h"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 480;

// Two seconds of syllables of a voiced tone gliding around 150 Hz with noise, optionally over
// mains hum.
std::vector<float> speech_like(bool with_hum) {
  std::mt19937 rng(2);
  std::normal_distribution<double> noise(0.0, 0.003);
  std::vector<float> x(2 * kRate);
  double phase = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double syllable = std::max(0.0, std::sin(2.0 * std::numbers::pi * 2.0 * t));
    double v = noise(rng);
    for (int h = 1; h <= 10; ++h) v += 0.03 * syllable * std::sin(2.0 * std::numbers::pi * h * phase) / h;
    phase += 150.0 * (1.0 + 0.1 * std::sin(2.0 * std::numbers::pi * t)) / kRate;
    if (with_hum) {
      for (int k = 1; k <= 7; ++k) v += 0.01 / k * std::sin(2.0 * std::numbers::pi * 50.0 * k * t + k);
    }
    x[i] = static_cast<float>(v);
  }
  return x;
}

void set_rtf(benchmark::State& state, std::size_t samples) {
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(samples) / kRate,
                                             benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}

template <typename Run>
void blocks(benchmark::State& state, const std::vector<float>& source, Run&& run) {
  std::vector<float> buffer = source;
  for (auto _ : state) {
    state.PauseTiming();
    buffer = source;
    state.ResumeTiming();
    for (std::size_t i = 0; i < buffer.size(); i += kBlock) run(std::span<float>(buffer).subspan(i, kBlock));
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  set_rtf(state, source.size());
}

void BM_OneBiquad(benchmark::State& state) {
  tessaron::dsp::Biquad section(tessaron::dsp::FilterKind::Peaking, kRate, 4000.0f, 0.7f);
  section.design(2.7f);
  blocks(state, speech_like(false), [&](std::span<float> b) {
    for (float& v : b) v = section.run(v);
  });
}
BENCHMARK(BM_OneBiquad)->Unit(benchmark::kMillisecond);

void BM_EconomyChain(benchmark::State& state) {
  tessaron::dsp::VoiceChain chain(kRate, 1, false, tessaron::denoise::make_tuning(true),
                                  &tessaron::protection::make_frame_processor);
  chain.set_hum_removal(false);
  const tessaron::VoiceParams params = tessaron::decode_params(0x7F9);
  blocks(state, speech_like(false), [&](std::span<float> b) { chain.process(b.data(), b.size(), params); });
}
BENCHMARK(BM_EconomyChain)->Unit(benchmark::kMillisecond);

// Noise in syllables: nothing harmonic to follow, so the stage only listens.
std::vector<float> noise_bursts() {
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 0.03);
  std::vector<float> x(2 * kRate);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    x[i] = static_cast<float>(std::max(0.05, std::sin(2.0 * std::numbers::pi * 2.0 * t)) * noise(rng));
  }
  return x;
}

void BM_HumRemoverIdle(benchmark::State& state) {
  tessaron::dsp::HumRemover remover(kRate);
  blocks(state, noise_bursts(), [&](std::span<float> b) { remover.process(b.data(), b.size(), true); });
  if (remover.tracking()) state.SkipWithError("the idle input was taken for hum");
}
BENCHMARK(BM_HumRemoverIdle)->Unit(benchmark::kMillisecond);

// Voiced syllables without hum (the gliding tone of speech_like): harmonic lines in most
// analyses, so the full analysis runs behind the listening look more often than on noise.
void BM_HumRemoverIdleOnVoice(benchmark::State& state) {
  tessaron::dsp::HumRemover remover(kRate);
  blocks(state, speech_like(false), [&](std::span<float> b) { remover.process(b.data(), b.size(), true); });
  if (remover.engaged()) state.SkipWithError("the voice was taken for hum");
}
BENCHMARK(BM_HumRemoverIdleOnVoice)->Unit(benchmark::kMillisecond);

void BM_HumRemoverTracking(benchmark::State& state) {
  const std::vector<float> source = speech_like(true);
  tessaron::dsp::HumRemover remover(kRate);
  // Engage it first (the hum alone, then the speech over it), so the timing is of tracking.
  std::vector<float> warm = source;
  for (int pass = 0; pass < 3; ++pass) {
    warm = source;
    remover.process(warm.data(), warm.size(), true);
  }
  if (!remover.engaged()) state.SkipWithError("the hum was not taken up");
  blocks(state, source, [&](std::span<float> b) { remover.process(b.data(), b.size(), true); });
}
BENCHMARK(BM_HumRemoverTracking)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
