// Real-time factor of the voice chain (48000 Hz mono, Studio profile, every option on) beside
// the cost of the same samples through one Biquad, measured in the same run.
//
// BM_VoiceStages runs the chain's stages alone (VoiceStages, which the chain runs around its
// denoiser), at full effect, so it measures them whatever the denoiser costs; its idle hum
// remover is included. BM_Stage/stage:N runs them one at a time (0 input high-pass, 1 clicks,
// 2 plosives, 3 tone, 4 leveler, 5 saturation, 6 de-esser, 7 limiter).
// BM_VoiceChainStudioAllOptions is the whole VoiceChain with the inline denoiser, i.e.
// including whatever denoise::Denoiser does today.
//
// BM_HumStage is the chain's hum removal alone, on the second as the chain hands it over.
//
// The "rtf" counter is processing time divided by audio time (shown in seconds per second).

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "apo/src/dsp/biquad.h"
#include "apo/src/dsp/hum/remover.h"
#include "apo/src/dsp/input_high_pass.h"
#include "apo/src/dsp/voice_chain.h"
#include "apo/src/engines/rnnoise/rnnoise_engine.h"
#include "apo/src/protection/frame_processing.h"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 480;  // 10 ms, the audio engine's usual period
constexpr std::uint32_t kStudioAllOn = 0x7FA;

// One second of something voice-like: a 150 Hz voiced tone in 4 Hz syllables, sibilant noise
// bursts, a key click now and then and a few peaks that make the limiter work.
std::vector<float> voice_like_second() {
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<float> x(kRate);
  double hp = 0.0, prev = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double syllable = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 4.0 * t);
    double voiced = 0.0;
    for (int h = 1; h <= 12; ++h) {
      voiced += std::sin(2.0 * std::numbers::pi * 150.0 * h * t) / h;
    }
    const double n = noise(rng);
    hp = 0.9 * (hp + n - prev);  // crude high-passed noise for the sibilants
    prev = n;
    const bool sibilant = std::fmod(t, 0.5) > 0.4;
    double v = 0.05 * syllable * voiced + (sibilant ? 0.03 * hp : 0.0);
    if (i % 9600 == 4000) v += 0.6;        // key click
    if (i % 24000 == 12000) v += 1.5;      // a peak over the ceiling
    x[i] = static_cast<float>(v);
  }
  return x;
}

// The voice stages, built for 48 kHz.
struct Stages {
  tessaron::dsp::InputHighPass input{kRate};
  tessaron::dsp::ClickSuppressor clicks{kRate};
  tessaron::dsp::PlosiveReducer plosives{kRate};
  tessaron::dsp::ToneEqualizer tone{kRate};
  tessaron::dsp::Leveler leveler{kRate, false};
  tessaron::dsp::DeEsser de_esser{kRate};
  tessaron::dsp::PeakLimiter limiter{kRate};
};

void set_rtf(benchmark::State& state, std::size_t samples_per_iteration) {
  state.counters["rtf"] = benchmark::Counter(
      static_cast<double>(samples_per_iteration) / kRate,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_VoiceChainStudioAllOptions(benchmark::State& state) {
  const std::vector<float> source = voice_like_second();
  std::vector<float> buffer = source;
  tessaron::dsp::VoiceChain chain(kRate, 1, false, tessaron::denoise::make_tuning(true),
                                  &tessaron::protection::make_frame_processor);
  const tessaron::VoiceParams params = tessaron::decode_params(kStudioAllOn);
  for (auto _ : state) {
    state.PauseTiming();
    buffer = source;
    state.ResumeTiming();
    for (std::size_t i = 0; i < buffer.size(); i += kBlock) {
      chain.process(buffer.data() + i, kBlock, params);
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  set_rtf(state, source.size());
}
BENCHMARK(BM_VoiceChainStudioAllOptions)->Unit(benchmark::kMillisecond);

// The voice-like second through `block` (called with each 10 ms block in turn, in place),
// restored before every iteration outside the timing.
template <class Block>
void run_blocks(benchmark::State& state, Block&& block) {
  const std::vector<float> source = voice_like_second();
  std::vector<float> buffer = source;
  for (auto _ : state) {
    state.PauseTiming();
    buffer = source;
    state.ResumeTiming();
    for (std::size_t i = 0; i < buffer.size(); i += kBlock) block(buffer.data() + i);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  set_rtf(state, source.size());
}

// The voice stages as the chain runs them (its own VoiceStages), each over a 10 ms block in
// turn, with every option on and the fades complete; the denoiser is left out (its voice flag
// says speech throughout).
void BM_VoiceStages(benchmark::State& state) {
  using namespace tessaron::dsp;
  const tessaron::VoiceParams p = tessaron::decode_params(kStudioAllOn);
  VoiceStages stages(kRate, false);
  stages.begin_block(p);
  stages.start(p);
  const std::vector<std::uint8_t> speech(kBlock, tessaron::denoise::kVoice);
  run_blocks(state, [&](float* y) {
    stages.begin_block(p);
    stages.before_denoiser(y, kBlock, p);
    stages.after_denoiser(y, speech.data(), kBlock, p, true);
    stages.end_block();
  });
}
BENCHMARK(BM_VoiceStages)->Unit(benchmark::kMillisecond);

// One stage of BM_VoiceStages alone, on the raw second (so the figures show where the stages'
// time goes, not their exact cost inside the chain, whose input differs).
enum class StageId : int { Input, Clicks, Plosives, Tone, Leveler, Saturation, DeEsser, Limiter };

void BM_Stage(benchmark::State& state) {
  using namespace tessaron::dsp;
  const auto id = static_cast<StageId>(state.range(0));
  const tessaron::VoiceParams p = tessaron::decode_params(kStudioAllOn);
  Stages st;
  auto& [input, clicks, plosives, tone, leveler, de_esser, limiter] = st;
  tone.set_gains(p.warmth_db, p.presence_db, p.air_db);
  const std::vector<std::uint8_t> speech(kBlock, tessaron::denoise::kVoice);
  run_blocks(state, [&](float* y) {
    float ramp = 1.0f;
    switch (id) {
      case StageId::Input: input.process(y, kBlock); break;
      case StageId::Clicks: clicks.process(y, kBlock, true, true); break;
      case StageId::Plosives: plosives.process(y, kBlock); break;
      case StageId::Tone: tone.process(y, kBlock); break;
      case StageId::Leveler: leveler.process(y, speech.data(), kBlock, 12.0f); break;
      case StageId::Saturation: saturate(y, kBlock, p.saturation); break;
      case StageId::DeEsser: de_esser.process(y, kBlock, ramp, 1.0f, 0.01f); break;
      case StageId::Limiter: limiter.process(y, kBlock); break;
    }
  });
}
BENCHMARK(BM_Stage)
    ->ArgName("stage")
    ->DenseRange(static_cast<int>(StageId::Input), static_cast<int>(StageId::Limiter))
    ->Unit(benchmark::kMicrosecond);

// The same stages composed as the chain did before it ran in blocks: every sample through all
// of them in turn. Same arithmetic, same output; the difference is only the order of work.
void BM_VoiceStagesPerSample(benchmark::State& state) {
  using namespace tessaron::dsp;
  const std::vector<float> source = voice_like_second();
  std::vector<float> buffer = source;
  const tessaron::VoiceParams p = tessaron::decode_params(kStudioAllOn);
  Stages st;
  auto& [input, clicks, plosives, tone, leveler, de_esser, limiter] = st;
  const float gain = output_gain(p.gain_db);
  for (auto _ : state) {
    state.PauseTiming();
    buffer = source;
    state.ResumeTiming();
    for (std::size_t i = 0; i < buffer.size(); i += kBlock) {
      tone.set_gains(p.warmth_db, p.presence_db, p.air_db);
      for (std::size_t k = i; k < i + kBlock; ++k) {
        const float h = clicks(input(buffer[k]), true, true);
        float y = tone(plosives(h));
        y = leveler(y, 12.0f, tessaron::denoise::kVoice);
        y = saturate(y, p.saturation);
        y = de_esser(y, 1.0f);
        buffer[k] = limiter(y * gain);
      }
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  set_rtf(state, source.size());
}
BENCHMARK(BM_VoiceStagesPerSample)->Unit(benchmark::kMillisecond);

// The whole chain with the Economy engine at 48 kHz (the default word), 10 ms blocks, through
// the inline denoiser, against one RNNoise frame per 10 ms (BM_RnnoiseFrameReference): the
// chain's own cost is what it adds on top of that frame.
void BM_EconomyChain48k(benchmark::State& state) {
  const std::vector<float> source = voice_like_second();
  std::vector<float> buffer = source;
  tessaron::dsp::VoiceChain chain(kRate, 1, false, tessaron::denoise::make_tuning(true),
                                  &tessaron::protection::make_frame_processor);
  const tessaron::VoiceParams params = tessaron::decode_params(0x7F9);
  for (auto _ : state) {
    state.PauseTiming();
    buffer = source;
    state.ResumeTiming();
    for (std::size_t i = 0; i < buffer.size(); i += kBlock) chain.process(buffer.data() + i, kBlock, params);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  set_rtf(state, source.size());
}
BENCHMARK(BM_EconomyChain48k)->Unit(benchmark::kMillisecond);

// One RNNoise frame for every 10 ms of the same second.
void BM_RnnoiseFrameReference(benchmark::State& state) {
  const std::vector<float> source = voice_like_second();
  std::vector<float> scaled(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) scaled[i] = source[i] * 32768.0f;
  auto engine = tessaron::rnnoise::RnnoiseEngine::create();
  std::vector<float> out(kBlock);
  for (auto _ : state) {
    for (std::size_t i = 0; i < scaled.size(); i += kBlock) {
      benchmark::DoNotOptimize(engine->process_frame(out, std::span<const float>(scaled.data() + i, kBlock)));
    }
    benchmark::ClobberMemory();
  }
  set_rtf(state, source.size());
}
BENCHMARK(BM_RnnoiseFrameReference)->Unit(benchmark::kMillisecond);

// The chain's hum stage alone on what it gets there: the voice-like second after the input
// high-pass (filtered once, outside the timing), with noise suppression on. Nothing in it is
// hum, so the stage listens: decimation, the quarter-rate look, and the full search where the
// voice's lines pass that look.
void BM_HumStage(benchmark::State& state) {
  std::vector<float> source = voice_like_second();
  tessaron::dsp::InputHighPass high_pass{kRate};
  for (std::size_t i = 0; i < source.size(); i += kBlock) high_pass.process(source.data() + i, kBlock);
  std::vector<float> buffer = source;
  tessaron::dsp::HumRemover remover(kRate);
  for (auto _ : state) {
    state.PauseTiming();
    buffer = source;
    state.ResumeTiming();
    for (std::size_t i = 0; i < buffer.size(); i += kBlock) {
      remover.process(buffer.data() + i, kBlock, true);
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  if (remover.engaged()) state.SkipWithError("the voice was taken for hum");
  set_rtf(state, source.size());
}
BENCHMARK(BM_HumStage)->Unit(benchmark::kMicrosecond);

// The reference: the same samples through one peaking section.
void BM_OneBiquad(benchmark::State& state) {
  const std::vector<float> source = voice_like_second();
  std::vector<float> buffer = source;
  tessaron::dsp::Biquad section(tessaron::dsp::FilterKind::Peaking, kRate, 4000.0f, 0.7f);
  section.design(2.7f);
  for (auto _ : state) {
    state.PauseTiming();
    buffer = source;
    state.ResumeTiming();
    for (float& v : buffer) v = section.run(v);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  set_rtf(state, source.size());
}
BENCHMARK(BM_OneBiquad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
